/*
 * Loads and saves a port's connection settings and state as key='value' text, stacks VLAN devices
 * on the port's device and removes them again, and sends the records that subclasses build.
 * Loading clears the fields and then hands the entries to a virtual hook; saving hands the open
 * file to one, so the two hooks must agree on key names. connectNetGen copies the configured stack
 * into the status stack level by level, and disconnectNetGen works from that status alone. A
 * teardown in a new process therefore needs the status loaded first, and either operation needs it
 * saved afterwards. When they succeed, both commit the bind device name that evalDevBindName
 * derives from the status stack.
 */
#include "cbasenetconnect.h"

#include "koutil.h"
#include "netlog.h"
#include "unitpath.h"
#include "vlan_ops.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Bound to the global of the same name: inside the class the member hides the global, yet both
// reach one variable.
int& CBaseNetConnect::NETCONN_DBGLEVEL = ::NETCONN_DBGLEVEL;

namespace {

// A vlan_tags of 0 marks the stack as empty; the zeroed arrays also make a level key missing from
// the file read as 0.
void clearStack(stNetVlanStack* s) { memset(s, 0, sizeof *s); }

// Brings the interface up when it is not; failures are left to the caller's
// later steps.
void bringUp(int sock, const char* name)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    size_t n = strlen(name);
    // A name that leaves no room for the terminating NUL is refused rather than cut, since a
    // shortened name could match another interface. The memset above supplies the NUL.
    if (n == 0 || n >= sizeof ifr.ifr_name)
        return;
    memcpy(ifr.ifr_name, name, n);
    if (ioctl(sock, SIOCGIFFLAGS, &ifr) < 0)
        return;
    // SIOCSIFFLAGS replaces the whole flag word, so the flags are read first and IFF_UP is added
    // to them.
    if (!(ifr.ifr_flags & IFF_UP)) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ioctl(sock, SIOCSIFFLAGS, &ifr);
    }
}

// The VLAN keys of a stack: "vlan_tags" and, per level, protocol, priority
// and identity. Values outside the ranges are ignored.
void loadVlanKey(stNetVlanStack* s, const char* key, const char* value)
{
    int v = 0;
    CNetBase::readIntValue(value, &v);
    if (!strcmp(key, "vlan_tags")) {
        // A count outside 0..4 leaves the old one, which is 0 after the clearing that precedes a
        // load.
        if (v >= 0 && v <= kNetVlanLevels)
            s->vlan_tags = static_cast<uint32_t>(v);
        return;
    }
    static const char* const kNames[] = {"vlan_protocol", "vlan_priority", "vlan_identity"};
    uint32_t* fields[] = {s->vlan_protocol, s->vlan_priority, s->vlan_identity};
    for (int f = 0; f < 3; ++f) {
        size_t n = strlen(kNames[f]);
        if (strncmp(key, kNames[f], n) != 0)
            continue;
        const char* idx = key + n;
        // The rest of the key must be one digit, 0 to 3: "vlan_identity2" sets level 2, while
        // "vlan_identity" and "vlan_identity12" are dropped. The id's own range is checked later,
        // in connectNetGen.
        if (idx[0] >= '0' && idx[0] <= '3' && idx[1] == '\0')
            fields[f][idx[0] - '0'] = static_cast<uint32_t>(v);
        return;
    }
}

// Writes the keys loadVlanKey reads. With two tags the file gets vlan_tags and then six entries,
// vlan_protocol0 to vlan_identity1; levels above the count are not written. The second loop bound
// keeps a count above 4 from running past the arrays.
void saveVlanKeys(FILE* file, const stNetVlanStack& s)
{
    char key[32], value[32];
    snprintf(value, sizeof value, "%u", s.vlan_tags);
    CNetBase::writeFileLine(file, "vlan_tags", value);
    for (uint32_t n = 0; n < s.vlan_tags && n < kNetVlanLevels; ++n) {
        snprintf(key, sizeof key, "vlan_protocol%u", n);
        snprintf(value, sizeof value, "%u", s.vlan_protocol[n]);
        CNetBase::writeFileLine(file, key, value);
        snprintf(key, sizeof key, "vlan_priority%u", n);
        snprintf(value, sizeof value, "%u", s.vlan_priority[n]);
        CNetBase::writeFileLine(file, key, value);
        snprintf(key, sizeof key, "vlan_identity%u", n);
        snprintf(value, sizeof value, "%u", s.vlan_identity[n]);
        CNetBase::writeFileLine(file, key, value);
    }
}

// Reads every key='value' line of an open file into hook; the first line
// that is no entry ends the reading.
template <typename Hook>
void readEntries(FILE* f, Hook hook)
{
    // A file that could not be opened counts as empty, so the caller keeps the values it has just
    // cleared.
    if (!f)
        return;
    char key[128], value[CNetBase::kLongValueMax + 1];
    while (CNetBase::readFileLineLong(f, key, value) == 0)
        hook(key, value);
    // The function takes over the open file; callers must not close it again.
    fclose(f);
}

}  // namespace

int _isVLANExist(const char* name)
{
    if (!name)
        return 0;
    return vlan::ops().exists(name);
}

CBaseNetConnect::CBaseNetConnect(int iPortID, unsigned uiReceiver) : CNetBase(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETCONN_DBGLEVEL);
    memset(m_szNetDevName, 0, sizeof m_szNetDevName);
    m_iNetDevAlias = 0;
    m_eNetConfProto = eNET_proto_off;
    clearStack(&m_stNetConfVlan);
    clearStack(&m_stNetStatVlan);
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "net-connect");
    char devname[128];
    if (readSysCtrlConf("devname", devname) == 0) {
        // A device name may carry an alias: "eth0:2" gives the name "eth0" and alias 2. Without a
        // colon the alias stays 0, which evalDevBindName takes as none.
        char* colon = strchr(devname, ':');
        if (colon) {
            *colon = '\0';
            m_iNetDevAlias = atoi(colon + 1);
        }
        snprintf(m_szNetDevName, sizeof m_szNetDevName, "%s", devname);
    }
}

CBaseNetConnect::~CBaseNetConnect() = default;

// The files are loaded here and not in the constructor because the load hooks are virtual: during
// construction the calls would reach this class's versions and miss those of the subclass.
int CBaseNetConnect::init()
{
    CNetBase::init();
    loadNetConfig();
    loadNetStatus();
    return 0;
}

int CBaseNetConnect::saveStatus() { return saveNetStatus(); }

int CBaseNetConnect::connectNet()
{
    connectNetGen();
    return 0;
}

int CBaseNetConnect::disconnectNet(int)
{
    disconnectNetGen();
    return 0;
}

int CBaseNetConnect::isNeedDisconnect(const void*) { return 0; }

// Builds the name from the levels recorded in the status, not from those configured. Device eth0
// with levels 100 and 200 and alias 2 gives "eth0.100.200:2".
int CBaseNetConnect::evalDevBindName(char* out)
{
    char buf[256];
    size_t len = static_cast<size_t>(snprintf(buf, sizeof buf, "%s", m_szNetDevName));
    // snprintf returns the length it wanted to write, so len can pass the end of buf. The test on
    // len stops the loop before sizeof buf - len would wrap around.
    for (uint32_t k = 0; k < m_stNetStatVlan.vlan_tags && k < kNetVlanLevels && len < sizeof buf; ++k)
        len += static_cast<size_t>(snprintf(buf + len, sizeof buf - len, ".%u", m_stNetStatVlan.vlan_identity[k]));
    if (m_iNetDevAlias > 0 && len < sizeof buf)
        snprintf(buf + len, sizeof buf - len, ":%u", static_cast<unsigned>(m_iNetDevAlias));
    // There is no length argument, so out must have room for 256 bytes, the size of buf.
    if (out)
        strcpy(out, buf);
    return 0;
}

// Loading and applying both start from these values, so whatever the file or the setup leaves out
// ends up off and without VLANs.
int CBaseNetConnect::onClearNetConfig()
{
    m_eNetConfProto = eNET_proto_off;
    clearStack(&m_stNetConfVlan);
    return 0;
}

int CBaseNetConnect::onLoadNetConfigBegin() { return 0; }

int CBaseNetConnect::onLoadNetConfig(const char* key, const char* value)
{
    if (!strcmp(key, "type"))
        readNetprotoType(value, &m_eNetConfProto);
    // Every key is offered to both readers. Each ignores names it does not know, which lets
    // subclasses keep their own keys in the same file.
    loadVlanKey(&m_stNetConfVlan, key, value);
    return 0;
}

int CBaseNetConnect::onLoadNetConfigEnd() { return 0; }
int CBaseNetConnect::onSaveNetConfigBegin() { return 0; }

int CBaseNetConnect::onSaveNetConfig(FILE* file)
{
    char text[32];
    writeNetprotoType(m_eNetConfProto, text);
    writeFileLine(file, "type", text);
    saveVlanKeys(file, m_stNetConfVlan);
    return 0;
}

int CBaseNetConnect::onSaveNetConfigEnd() { return 0; }
int CBaseNetConnect::onApplyNetConfig(const void*) { return 0; }
int CBaseNetConnect::onApplyFixConfig(const void*) { return 0; }

// The kind is cleared with the stack although it is stored apart from it, in the net-type
// attribute.
int CBaseNetConnect::onClearNetStatus()
{
    clearStack(&m_stNetStatVlan);
    m_eNetProto = eNET_proto_off;
    return 0;
}

int CBaseNetConnect::onLoadNetStatusBegin() { return 0; }

int CBaseNetConnect::onLoadNetStatus(const char* key, const char* value)
{
    loadVlanKey(&m_stNetStatVlan, key, value);
    return 0;
}

int CBaseNetConnect::onLoadNetStatusEnd() { return 0; }
int CBaseNetConnect::onSaveNetStatusBegin() { return 0; }

int CBaseNetConnect::onSaveNetStatus(FILE* file)
{
    saveVlanKeys(file, m_stNetStatVlan);
    return 0;
}

int CBaseNetConnect::onSaveNetStatusEnd() { return 0; }

// The base has nothing to report, and the null makes reportNetResult send nothing. An override
// must return memory that free() accepts, because the caller releases it, and must set type and
// size.
void* CBaseNetConnect::readNetResult(int, int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    return nullptr;
}

int CBaseNetConnect::fixNetResult(int, void*, int, int) { return 0; }

void* CBaseNetConnect::readNetConflict(int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    return nullptr;
}

int CBaseNetConnect::fixNetConflict(void*, int, int) { return 0; }

// Clearing first means the setup is laid over the defaults, and nothing of the previous
// configuration survives. The new values reach the file only through saveConfig.
int CBaseNetConnect::applyNetConfig(const void* setup)
{
    onClearNetConfig();
    onApplyNetConfig(setup);
    return 0;
}

// Unlike applyNetConfig this does not clear, so the fix is laid over the configuration already in
// place.
int CBaseNetConnect::applyFixConfig(const void* fix)
{
    onApplyFixConfig(fix);
    return 0;
}

int CBaseNetConnect::saveConfig() { return saveNetConfig(); }

int CBaseNetConnect::saveNetConfig()
{
    onSaveNetConfigBegin();
    if (FILE* f = openSysCtrlFile("net-conf", 1)) {
        onSaveNetConfig(f);
        // stdio buffers the lines, so a failed write may show up only when fclose flushes them. It
        // is logged, and the end hook still runs.
        if (fclose(f) != 0)
            NETLOG(NETLOG_ERR, "port %d: net-conf not written", m_iPortID);
    }
    onSaveNetConfigEnd();
    return 0;
}

int CBaseNetConnect::loadNetConfig()
{
    onClearNetConfig();
    onLoadNetConfigBegin();
    // The call inside the lambda is virtual, so a subclass sees each entry of the file, including
    // those this class handles.
    readEntries(openSysCtrlFile("net-conf", 0), [this](const char* k, const char* v) { onLoadNetConfig(k, v); });
    onLoadNetConfigEnd();
    return 0;
}

int CBaseNetConnect::saveNetStatus()
{
    char text[32];
    writeNetprotoType(m_eNetProto, text);
    // The kind goes into its own attribute, where readNetProto can fetch it without loading a
    // connection object.
    writeSysCtrlConf("net-type", text);
    onSaveNetStatusBegin();
    if (FILE* f = openSysCtrlFile("net-stat", 1)) {
        onSaveNetStatus(f);
        if (fclose(f) != 0)
            NETLOG(NETLOG_ERR, "port %d: net-stat not written", m_iPortID);
    }
    onSaveNetStatusEnd();
    return 0;
}

int CBaseNetConnect::loadNetStatus()
{
    // Must come before net-type is read: clearing sets the kind to off and would wipe out a value
    // read earlier. If the attribute is unreadable, off remains.
    onClearNetStatus();
    char text[128];
    if (readSysCtrlConf("net-type", text) == 0)
        readNetprotoType(text, &m_eNetProto);
    onLoadNetStatusBegin();
    readEntries(openSysCtrlFile("net-stat", 0), [this](const char* k, const char* v) { onLoadNetStatus(k, v); });
    onLoadNetStatusEnd();
    return 0;
}

// For device eth0 with identities 100 and 200, k = 0 gives "eth0.100" and k = 1 gives
// "eth0.100.200". k indexes vlan_identity and must stay below 4. False means the name was cut
// short or is not a valid device name.
bool CBaseNetConnect::levelName(const stNetVlanStack& s, int k, char* out, size_t size) const
{
    size_t len = static_cast<size_t>(snprintf(out, size, "%s", m_szNetDevName));
    for (int i = 0; i <= k && len < size; ++i)
        len += static_cast<size_t>(snprintf(out + len, size - len, ".%u", s.vlan_identity[i]));
    return len < size && vlan::validName(out);
}

int CBaseNetConnect::connectNetGen()
{
    NETLOG_MOD(NETCONN_DBGLEVEL, 0, "start ...");
    // The status must list just the levels handled by this run, so it restarts empty and grows by
    // one as each is finished.
    clearStack(&m_stNetStatVlan);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        NETLOG(NETLOG_ERR, "done!(ret=%d)", 11);
        return -1;
    }
    bringUp(sock, m_szNetDevName);
    vlan::Ops& ops = vlan::ops();
    int ret = 0;
    // A count above 4 is treated as no VLAN at all, not cut down to 4.
    const uint32_t levels = m_stNetConfVlan.vlan_tags <= kNetVlanLevels ? m_stNetConfVlan.vlan_tags : 0;
    for (uint32_t k = 0; k < levels && !ret; ++k) {
        char parent[256], name[256];
        // Level 0 sits on the port's device, and a higher level on the device of the level below.
        // The result of levelName is not looked at here because parent is checked together with
        // name further down.
        if (k == 0)
            snprintf(parent, sizeof parent, "%s", m_szNetDevName);
        else
            levelName(m_stNetConfVlan, static_cast<int>(k) - 1, parent, sizeof parent);
        const uint32_t vid = m_stNetConfVlan.vlan_identity[k];
        // A name the kernel would not take, or an id outside 1..4094, fails
        // like a refused creation.
        bool named = levelName(m_stNetConfVlan, static_cast<int>(k), name, sizeof name) && vlan::validName(parent);
        if (!named || vid < 1 || vid > 4094) {
            NETLOG(NETLOG_ERR, "vlan level %u (%s, id %u) refused: bad name or id", k, m_szNetDevName, vid);
            // The code tells the level: 101 for level 0, 201 for level 1, up to 401 for level 3.
            // It goes to the log, while the caller gets -1.
            ret = 101 + 100 * static_cast<int>(k);
            break;
        }
        // A device that exists already is taken over: creation is skipped, but its flag, priority
        // and up state are set again below.
        if (!ops.exists(name)) {
            bringUp(sock, parent);
            if (ops.add(parent, vid) != 0) {
                NETLOG(NETLOG_ERR, "vlan device %s not made: %s", name, strerror(errno));
                ret = 101 + 100 * static_cast<int>(k);
                break;
            }
            // The path exists only once the device does. Writing 0 turns IPv6 on for it even if
            // the system's default for new interfaces is off.
            std::string path = b500::unitPath(std::string("/proc/sys/net/ipv6/conf/") + name + "/disable_ipv6");
            ko_sysctl_readwrite(path.c_str(), nullptr, nullptr, "0", 1);
        }
        ops.setFlag(name, 1, 0);
        // An 802.1Q priority has three bits, so the mask keeps 0..7; a configured 9 would be sent
        // as 1.
        ops.setEgressPriority(name, 0, m_stNetConfVlan.vlan_priority[k] & 7);
        bringUp(sock, name);
        // Recorded once the device is there, with the count raised last. If level 2 then fails,
        // vlan_tags stays 2 and disconnectNetGen can still remove levels 0 and 1.
        m_stNetStatVlan.vlan_protocol[k] = m_stNetConfVlan.vlan_protocol[k];
        m_stNetStatVlan.vlan_priority[k] = m_stNetConfVlan.vlan_priority[k];
        m_stNetStatVlan.vlan_identity[k] = vid;
        m_stNetStatVlan.vlan_tags = k + 1;
    }
    // After a failure the earlier bind name stays, in memory and in the attribute.
    if (!ret)
        commitDevBindName();
    close(sock);
    NETLOG_MOD(NETCONN_DBGLEVEL, 0, "done!(ret=%d)", ret);
    if (ret)
        NETLOG(NETLOG_ERR, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CBaseNetConnect::disconnectNetGen()
{
    NETLOG_MOD(NETCONN_DBGLEVEL, 0, "start ...");
    int ret = 0;
    if (m_stNetStatVlan.vlan_tags > 0) {
        vlan::Ops& ops = vlan::ops();
        const int top = static_cast<int>(m_stNetStatVlan.vlan_tags <= kNetVlanLevels ? m_stNetStatVlan.vlan_tags : 0);
        // Runs from the top level down, because the device of level k is the parent of level k +
        // 1.
        for (int k = top - 1; k >= 0; --k) {
            char name[256];
            if (!levelName(m_stNetStatVlan, k, name, sizeof name) || !ops.exists(name))
                continue;  // gone already: stays recorded
            if (ops.del(name) != 0) {
                NETLOG(NETLOG_ERR, "vlan device %s not removed: %s", name, strerror(errno));
                // Stops here, since the levels below still carry this one; they stay recorded for
                // a later attempt.
                ret = 101 + 100 * k;
                break;
            }
            m_stNetStatVlan.vlan_protocol[k] = 0;
            m_stNetStatVlan.vlan_priority[k] = 0;
            m_stNetStatVlan.vlan_identity[k] = 0;
            // The count shrinks with each removal: taking level 2 off a stack of three leaves 2,
            // so a later failure still finds a matching status.
            m_stNetStatVlan.vlan_tags = static_cast<uint32_t>(k);
        }
    }
    if (!ret)
        commitDevBindName();
    NETLOG_MOD(NETCONN_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CBaseNetConnect::commitDevBindName()
{
    char name[256];
    // evalDevBindName is virtual; an override that returns non-zero keeps the current bind name.
    if (evalDevBindName(name) != 0)
        return 0;
    snprintf(m_szBindDevName, sizeof m_szBindDevName, "%s", name);
    writeSysCtrlConf("devbind", m_szBindDevName);
    return 0;
}

int CBaseNetConnect::leaveDevice()
{
    const int top = static_cast<int>(m_stNetStatVlan.vlan_tags <= kNetVlanLevels ? m_stNetStatVlan.vlan_tags : 0);
    // All recorded levels are looked at before anything changes, so a refusal leaves the status as
    // it was.
    for (int k = 0; k < top; ++k) {
        char name[256];
        if (levelName(m_stNetStatVlan, k, name, sizeof name) && vlan::ops().exists(name)) {
            NETLOG(NETLOG_ERR, "port %d: vlan device %s is still there", m_iPortID, name);
            return -1;
        }
    }
    // Comes after the check, because the level names are built from the status being cleared here.
    // Saving it keeps the next job from loading the old stack.
    onClearNetStatus();
    saveStatus();
    return 0;
}

enet_proto_type CBaseNetConnect::readNetProto(int iPortID)
{
    enet_proto_type proto = eNET_proto_off;
    // A plain CNetBase is enough to read one attribute, so neither net-conf nor net-stat is
    // loaded.
    CNetBase port(iPortID, 0);
    char text[128];
    if (port.readSysCtrlConf("net-type", text) == 0)
        readNetprotoType(text, &proto);
    return proto;
}

// The subclass builds the record, may amend it in fixNetResult, and it is then sent and freed
// here. The hooks must not keep the pointer. A null record means there is nothing to send and is
// no error.
int CBaseNetConnect::reportNetResult(int running)
{
    int type = 0, size = 0;
    void* record = readNetResult(running, &type, &size);
    if (record) {
        fixNetResult(running, record, type, size);
        sendMeasResult(type, m_iPortID, record, size);
        free(record);
    }
    return 0;
}

// Follows the same steps and ownership as reportNetResult, with the conflict hooks.
int CBaseNetConnect::reportNetConflict()
{
    int type = 0, size = 0;
    void* record = readNetConflict(&type, &size);
    if (record) {
        fixNetConflict(record, type, size);
        sendMeasResult(type, m_iPortID, record, size);
        free(record);
    }
    return 0;
}
