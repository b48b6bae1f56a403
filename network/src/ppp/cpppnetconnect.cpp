// The PPP connection object: its configuration and status keys, the PPPoX
// channel and the PPP unit, the PPP frame and control-packet senders and the
// receiver of the channel descriptor.
#include "cpppnetconnect.h"

#include "conn_text.h"
#include "koutil.h"
#include "netlog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/ppp-ioctl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

// These members are references to the globals of the same names, so a change through either is
// seen by both.
int& CPPPNetConnect::NETPPP_DBGLEVEL = ::NETPPP_DBGLEVEL;
int& CPPPNetConnect::NETPPP_DBGECHO = ::NETPPP_DBGECHO;
int& CPPPNetConnect::DIALUP_DBGLEVEL = ::DIALUP_DBGLEVEL;

namespace {

const char kTermData[] = "Unit Abort PPPoE Connect";  // 24 bytes, sent without its NUL

}  // namespace

// Does nothing without a record or a time, so callers need not test for null themselves.
void record_lcp_recv(lcprecv_record* rec, const timeval* t, uint32_t code, uint32_t id, const uint8_t* data, int len)
{
    if (!rec || !t)
        return;
    pppwire::recordFill(rec, *t, code, id, data, len);
}

void record_ipcp_recv(ipcprecv_record* rec, const timeval* t, uint32_t code, uint32_t id, const uint8_t* data,
                      int len)
{
    record_lcp_recv(rec, t, code, id, data, len);
}

// A null sys selects the real kernel calls. Only the pointer is kept, so a table passed in must
// outlive the object.
CPPPNetConnect::CPPPNetConnect(int iPortID, uint32_t uiReceiver, const PppSysCalls* sys)
    : CBaseNetConnect(iPortID, uiReceiver), m_pSys(sys ? sys : &pppKernelCalls())
{
    KO_MODULE_READ(NETPPP_DBGLEVEL);
    KO_MODULE_READ(NETPPP_DBGECHO);
    KO_MODULE_READ(DIALUP_DBGLEVEL);
    memset(&m_stPPPConfig, 0, sizeof m_stPPPConfig);
    // Zero stands for "not set"; initPPPoE() turns it into its default number of PADI tries.
    discover_trymax = 0;
    memset(&m_stPPPStatus, 0, sizeof m_stPPPStatus);
    memset(&m_stPPPWork, 0, sizeof m_stPPPWork);
    clearDiscovery();
}

// Closes no descriptors itself: connectNetPPPoE() runs closePPPoE() before it returns.
CPPPNetConnect::~CPPPNetConnect() = default;

timeval CPPPNetConnect::nowTv()
{
    timeval t{};
    ko_get_clock(&t);
    return t;
}

// Forgets the descriptors without closing them, so any that are open must go through closeFd()
// first. They are set to -1 because the zeroes from memset would name a valid descriptor.
void CPPPNetConnect::clearDiscovery()
{
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    memset(&d, 0, sizeof d);
    d.disc_sock = d.pppox_sock = d.chan_fd = d.unit_fd = -1;
}

// Sleeps towards a fixed end time, so a signal that interrupts nanosleep only starts another round
// for what is left. The exit flag is looked at between sleeps, not during one. For 999999 us the
// timespec is 0 s and 999999000 ns.
void CPPPNetConnect::pauseUs(int64_t us, bool watchExit)
{
    const int64_t end = clockUs() + us;
    for (int64_t left = us; left > 0 && !(watchExit && isExecExit()); left = end - clockUs()) {
        timespec ts{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        nanosleep(&ts, nullptr);
    }
}

// The -1 left behind makes a second call do nothing, so the close paths can run over descriptors
// that were never opened or are already closed.
int CPPPNetConnect::closeFd(int32_t* fd)
{
    // 0 is a descriptor like any other.
    if (*fd >= 0) {
        m_pSys->close(*fd);
        *fd = -1;
    }
    return 0;
}

// --- life cycle ---------------------------------------------------------------

int CPPPNetConnect::connectNet()
{
    connectNetGen();
    connectNetPPPoE();
    disconnectNetGen();
    reportNetResult(0);
    return 0;
}

int CPPPNetConnect::disconnectNet(int)
{
    disconnectNetGen();
    return 0;
}

// The PPP interface is the answer only while inet4up_step stands at pass; before that, and after
// closePPP() has cleared it, the base class decides. A null out asks for the return code alone.
// Otherwise out must hold as many bytes as ppp_ifname.
int CPPPNetConnect::evalDevBindName(char* out)
{
    if (m_stPPPStatus.inet4up_step == eNET_step_pass) {
        if (out)
            snprintf(out, sizeof m_stPPPStatus.ppp_ifname, "%s", m_stPPPStatus.ppp_ifname);
        return 0;
    }
    return CBaseNetConnect::evalDevBindName(out);
}

// Appends each VLAN id to the device name: "eth0" with the tags 100 and 7 gives "eth0.100.7", ten
// characters. Fails on an empty name and on one of 16 characters or more, as out needs room for
// the NUL.
bool CPPPNetConnect::pppoxDevName(char out[16]) const
{
    char name[256];
    size_t len = static_cast<size_t>(snprintf(name, sizeof name, "%s", m_szNetDevName));
    const stNetVlanStack& s = m_stNetStatVlan;
    // snprintf returns the length it wanted, not what it wrote, so len can pass the end of name.
    // The loop test then stops further writes, and the check against 16 refuses the result.
    for (uint32_t k = 0; k < s.vlan_tags && k < kNetVlanLevels && len < sizeof name; ++k)
        len += static_cast<size_t>(snprintf(name + len, sizeof name - len, ".%u", s.vlan_identity[k]));
    memset(out, 0, 16);
    if (len == 0 || len >= 16)
        return false;
    // A name that is too long is refused rather than cut, since a shortened one could mean a
    // different interface. The NUL comes from the memset.
    memcpy(out, name, len);
    return true;
}

// --- configuration and status keys ------------------------------------------

int CPPPNetConnect::onClearNetConfig()
{
    CBaseNetConnect::onClearNetConfig();
    memset(&m_stPPPConfig, 0, sizeof m_stPPPConfig);
    return 0;
}

int CPPPNetConnect::onLoadNetConfigBegin() { return CBaseNetConnect::onLoadNetConfigBegin(); }

// The base class sees every key first, then the PPP keys are picked out here. Unknown keys are
// ignored, and the result is 0 in all cases.
int CPPPNetConnect::onLoadNetConfig(const char* key, const char* value)
{
    CBaseNetConnect::onLoadNetConfig(key, value);
    stPPPConfig& c = m_stPPPConfig;
    if (!strcmp(key, "ppp_auth_type")) {
        readPPPAuthType(value, &c.ppp_auth_type);
    } else if (!strcmp(key, "ppp_auth_user")) {
        connTextDecode(value, c.ppp_auth_user, sizeof c.ppp_auth_user);
    } else if (!strcmp(key, "ppp_auth_pass")) {
        loadSecretKey(value);
    } else if (!strcmp(key, "with_dns")) {
        // Starts at 0 so that a value readIntValue() leaves alone counts as 0. The result is held
        // within 0 to 2: -1 becomes 0 and 7 becomes 2.
        int v = 0;
        readIntValue(value, &v);
        c.with_dns = v < 0 ? 0 : (v > 2 ? 2 : v);
    } else if (!strcmp(key, "dns1_addr")) {
        readINET4Addr(value, &c.dns1_addr);
    } else if (!strcmp(key, "dns2_addr")) {
        readINET4Addr(value, &c.dns2_addr);
    }
    return 0;
}

int CPPPNetConnect::onLoadNetConfigEnd() { return CBaseNetConnect::onLoadNetConfigEnd(); }
int CPPPNetConnect::onSaveNetConfigBegin() { return CBaseNetConnect::onSaveNetConfigBegin(); }

int CPPPNetConnect::onSaveNetConfig(FILE* file)
{
    CBaseNetConnect::onSaveNetConfig(file);
    // The file holds the protected password: only its owner reads it.
    if (file)
        fchmod(fileno(file), 0600);
    const stPPPConfig& c = m_stPPPConfig;
    char text[64];
    writePPPAuthType(c.ppp_auth_type, text);
    writeFileLine(file, "ppp_auth_type", text);
    writeFileLine(file, "ppp_auth_user", connTextEncode(c.ppp_auth_user).c_str());
    saveSecretKey(file);
    writeIntValue(c.with_dns, text);
    writeFileLine(file, "with_dns", text);
    writeINET4Addr(&c.dns1_addr, text);
    writeFileLine(file, "dns1_addr", text);
    writeINET4Addr(&c.dns2_addr, text);
    writeFileLine(file, "dns2_addr", text);
    return 0;
}

int CPPPNetConnect::onSaveNetConfigEnd() { return CBaseNetConnect::onSaveNetConfigEnd(); }

int CPPPNetConnect::onClearNetStatus()
{
    CBaseNetConnect::onClearNetStatus();
    memset(&m_stPPPStatus, 0, sizeof m_stPPPStatus);
    memset(&m_stPPPWork, 0, sizeof m_stPPPWork);
    clearDiscovery();
    return 0;
}

int CPPPNetConnect::onLoadNetStatusBegin() { return CBaseNetConnect::onLoadNetStatusBegin(); }

int CPPPNetConnect::onLoadNetStatus(const char* key, const char* value)
{
    // The session's keys are written for observers and never read back.
    return CBaseNetConnect::onLoadNetStatus(key, value);
}

int CPPPNetConnect::onLoadNetStatusEnd() { return CBaseNetConnect::onLoadNetStatusEnd(); }
int CPPPNetConnect::onSaveNetStatusBegin() { return CBaseNetConnect::onSaveNetStatusBegin(); }

int CPPPNetConnect::onSaveNetStatus(FILE* file)
{
    CBaseNetConnect::onSaveNetStatus(file);
    char text[32];
    const stPPPStatus& s = m_stPPPStatus;
    const struct {
        const char* key;
        enet_step_type step;
    } steps[] = {{"lcpconf_step", s.lcpconf_step},
                 {"lcpauth_step", s.lcpauth_step},
                 {"ncpconf_step", s.ncpconf_step},
                 {"inet4up_step", s.inet4up_step}};
    for (const auto& e : steps) {
        writeStatusType(e.step, text);
        writeFileLine(file, e.key, text);
    }
    // The Host-Uniq is fifteen letters and a NUL: its text is the letters.
    const ppp_bytes16& hu = m_stPPPoEDiscovery.host_uniq;
    // One byte more than the 16 the tag can hold, so the text always ends in a NUL. The copy stops
    // at the first zero byte, and a cleared discovery block yields an empty text.
    char uniq[17] = {};
    for (int i = 0; i < hu.length && i < 16 && hu.data[i]; ++i)
        uniq[i] = static_cast<char>(hu.data[i]);
    writeFileLine(file, "host_uniq", uniq);
    writeStatusType(m_stPPPoEDiscovery.discover_step, text);
    writeFileLine(file, "discover_step", text);
    return 0;
}

int CPPPNetConnect::onSaveNetStatusEnd() { return CBaseNetConnect::onSaveNetStatusEnd(); }

// --- session block ----------------------------------------------------------------

int CPPPNetConnect::initPPP()
{
    memset(&m_stPPPStatus, 0, sizeof m_stPPPStatus);
    memset(&m_stPPPWork, 0, sizeof m_stPPPWork);
    return 0;
}

int CPPPNetConnect::closePPP()
{
    initPPP();
    writeSysCtrlConf("inet4_dns2", "0.0.0.0");
    writeSysCtrlConf("inet4_dns1", "0.0.0.0");
    writeSysCtrlConf("inet4_gw", "0.0.0.0");
    return 0;
}

// --- channel and unit ----------------------------------------------------------------

int CPPPNetConnect::initPPPoE_lcp()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "init PPPoE LCP ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    d.lcp_running = 0;
    d.pppox_sock = d.chan_fd = d.unit_fd = -1;
    int ret = 0;

    ppp_pppoe_sockaddr sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_family = AF_PPPOX;
    sa.sa_protocol = kPxProtoOE;
    // The session id goes in network byte order. Together with the concentrator's MAC and the
    // device name it tells the kernel which frames belong to this socket.
    sa.sid = htons(static_cast<uint16_t>(d.session_id));
    memcpy(sa.remote, d.ac_mac, 6);
    if (!pppoxDevName(sa.dev))
        ret = 11;

    int chan = -1, unit = -1;
    if (!ret && (d.pppox_sock = m_pSys->socket(AF_PPPOX, SOCK_STREAM, kPxProtoOE)) < 0)
        ret = 11;
    // The socket has to be connected to its session first: PPPIOCGCHAN gives a channel number only
    // for a connected one.
    if (!ret && m_pSys->connect(d.pppox_sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
        ret = 41;
    if (!ret && m_pSys->ioctl(d.pppox_sock, PPPIOCGCHAN, &chan) < 0)
        ret = 13;
    if (!ret)
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "got pppoe channel %d!", chan);
    // The first /dev/ppp descriptor is attached to the channel and carries LCP, PAP and CHAP. The
    // second becomes the unit and carries IPCP.
    if (!ret && (d.chan_fd = m_pSys->open("/dev/ppp", O_RDWR | O_CLOEXEC)) < 0)
        ret = 31;
    if (!ret && m_pSys->ioctl(d.chan_fd, PPPIOCATTCHAN, &chan) < 0)
        ret = 33;
    int flags = 0;
    // The existing flags are read and kept, with O_NONBLOCK added. The session loop reads both
    // descriptors itself, and a blocking read would hold up its timers.
    if (!ret && (flags = fcntl(d.chan_fd, F_GETFL)) < 0)
        ret = 34;
    if (!ret && fcntl(d.chan_fd, F_SETFL, flags | O_NONBLOCK) < 0)
        ret = 35;
    if (!ret && (d.unit_fd = m_pSys->open("/dev/ppp", O_RDWR | O_CLOEXEC)) < 0)
        ret = 41;
    if (!ret && (flags = fcntl(d.unit_fd, F_GETFL)) < 0)
        ret = 42;
    if (!ret && fcntl(d.unit_fd, F_SETFL, flags | O_NONBLOCK) < 0)
        ret = 43;
    if (!ret) {
        // With -1 the kernel picks a free unit number and writes it back here; that number later
        // forms the interface name.
        unit = -1;
        if (m_pSys->ioctl(d.unit_fd, PPPIOCNEWUNIT, &unit) != 0)
            ret = 44;
        else
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "new pppoe interface %d created", unit);
    }
    // Joins channel and unit, so it needs both to exist. From then on the interface's traffic
    // travels over the PPPoE session.
    if (!ret && m_pSys->ioctl(d.chan_fd, PPPIOCCONNECT, &unit) < 0)
        ret = 51;

    if (!ret) {
        stPPPStatus& s = m_stPPPStatus;
        s.lcpconf_step = eNET_step_init;
        d.lcp_running = 1;
        snprintf(s.ppp_ifname, sizeof s.ppp_ifname, "ppp%d", unit);
        // The 1500 bytes of an Ethernet payload less 6 for the PPPoE header and 2 for the PPP
        // protocol number.
        s.lcp_mru = 1492;
        s.lcp_confreq_id = 1;
        // Our magic number: random on every unit and never 0 (RFC 1661 6.4).
        uint32_t magic = 0;
        while (magic == 0)
            magic = ko_random_u32();
        s.lcp_magic.length = 4;
        // Copied in host byte order, which does not matter for a random number as long as the same
        // four bytes are used throughout. The echo data below starts out as these bytes.
        memcpy(s.lcp_magic.data, &magic, 4);
        s.lcp_echo_data = s.lcp_magic;
        s.lcp_term_data.length = static_cast<int32_t>(sizeof kTermData - 1);
        memcpy(s.lcp_term_data.data, kTermData, sizeof kTermData - 1);
        s.lcpconf_step = eNET_step_inprogress;
    } else {
        // Works for a failure at any step, since closeFd() passes over those still at -1. The next
        // attempt sets all three to -1 again and relies on nothing being open.
        closeFd(&d.unit_fd);
        closeFd(&d.chan_fd);
        closeFd(&d.pppox_sock);
        NETLOG(NETLOG_ERR, "init PPPoE LCP failed: %s", strerror(errno));
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "init PPPoE LCP done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// --- frames and control packets ----------------------------------------------------

int CPPPNetConnect::sendPPPSESPacket(int fd, uint32_t protocol, const void* data, int len)
{
    int ret = 0;
    uint8_t frame[pppwire::kPppBufferSize];
    // Null data is allowed only with length 0. The limit below leaves two bytes of the buffer for
    // the protocol number.
    if ((!data && len > 0) || len < 0)
        ret = 1;
    else if (len > pppwire::kPppBufferSize - 2)
        ret = 21;
    if (!ret) {
        frame[0] = static_cast<uint8_t>(protocol >> 8);
        frame[1] = static_cast<uint8_t>(protocol & 0xFF);
        if (len > 0)
            memcpy(frame + 2, data, static_cast<size_t>(len));
        // The whole frame must go out in one write; a shorter count is a failure, as the rest
        // cannot follow as a separate frame.
        if (m_pSys->write(fd, frame, static_cast<size_t>(len) + 2) != len + 2)
            ret = 41;
    }
    if (ret)
        NETLOG_MOD(NETPPP_DBGLEVEL, 1, "send PPP session frame done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// The common path for control packets: builds code, id, length and data, then sends them through
// sendPPPSESPacket(). Code and id are cut to one byte on the wire, while the record keeps them as
// they were passed.
int CPPPNetConnect::sendCtlPacket(int fd, uint16_t proto, uint32_t code, uint32_t id, const void* data, int len,
                                  pppwire::ppp_record* rec)
{
    int ret = 0;
    uint8_t pkt[pppwire::kPppBufferSize];
    if ((!data && len > 0) || len < 0)
        ret = 1;
    else if (len > pppwire::kPppBufferSize - pppwire::kCtlHeaderSize)
        ret = 21;
    if (!ret) {
        int size = pppwire::buildCtlPacket(static_cast<uint8_t>(code), static_cast<uint8_t>(id), data, len, pkt,
                                           sizeof pkt);
        if (size < 0 || sendPPPSESPacket(fd, proto, pkt, size) != 0)
            ret = 41;
    }
    // Filled only after the send succeeded, so a record that is not empty means the packet really
    // left. The terminate loop relies on this when it decides whether an answer is worth waiting
    // for. A null rec means the caller wants no record.
    if (!ret && rec)
        pppwire::recordFill(rec, nowTv(), code, id, static_cast<const uint8_t*>(data), len);
    if (ret)
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP control packet(proto=0x%.4x, code=%u) done!(ret=%d)", proto, code,
                   ret);
    return ret ? -1 : 0;
}

int CPPPNetConnect::sendPPPSESPacket_lcp(int fd, uint32_t code, uint32_t id, const void* data, int len,
                                         lcpsend_record* rec)
{
    return sendCtlPacket(fd, pppwire::kProtoLCP, code, id, data, len, rec);
}

// Returns the length without the two protocol bytes, so a read of 10 gives 8 and a bare protocol
// number gives 0. pkt points into the caller's frame and is valid only as long as that buffer is.
int readPPPFrame(int fd, uint8_t (&frame)[pppwire::kPppBufferSize], uint16_t* proto, const uint8_t** pkt)
{
    const ssize_t n = read(fd, frame, sizeof frame);
    // Covers a read error, end of file and a frame too short for its protocol number alike; proto
    // and pkt are then left as they were.
    if (n < 2)
        return -1;
    *proto = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
    *pkt = frame + 2;
    return static_cast<int>(n) - 2;
}

// Reads one frame per call; waitAndHandle in connectNetPPPoE() repeats the call for a burst. A
// read that yields no frame returns -1, which that loop ignores.
int CPPPNetConnect::onPPPoELCPReply(int fd)
{
    uint8_t frame[pppwire::kPppBufferSize];
    uint16_t proto = 0;
    const uint8_t* pkt = nullptr;
    const int len = readPPPFrame(fd, frame, &proto, &pkt);
    if (len < 0) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 1, "PPPoE LCP receive packet done!(ret=%d)", 11);
        return -1;
    }
    // Only the packet header: the rest may hold what authenticates us.
    NETLOG_MOD(NETPPP_DBGLEVEL, 1, "PPPoE LCP receive packet(proto=0x%.4x, datasize=%d, data=%.2x %.2x %.2x %.2x)",
               proto, len, len > 0 ? pkt[0] : 0, len > 1 ? pkt[1] : 0, len > 2 ? pkt[2] : 0, len > 3 ? pkt[3] : 0);
    // Handlers receive a pointer into the local frame, so whatever they need later has to be
    // copied. A len of 0 can reach them and leaves no byte to read.
    switch (proto) {
    case pppwire::kProtoPAP:
        onPPPoELCP_pap(pkt, len);
        break;
    case pppwire::kProtoCHAP:
        onPPPoELCP_chap(pkt, len);
        break;
    case pppwire::kProtoLCP:
        onPPPoELCP_lcp(pkt, len);
        break;
    default:
        NETLOG(NETLOG_ERR, "PPPoE LCP receive unrecognized packet(proto=0x%.4x)", proto);
        break;
    }
    return 0;
}
