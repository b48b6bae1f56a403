/*
 * Holds what a network object knows of its port: the device and protocol kinds, the bind device's
 * name and its hardware address. The constructor only sets defaults and takes the debug settings
 * from the environment. init() has to follow, because it loads the kinds and the device name from
 * the port's files, and the address and interface lookups work from that name. The switch methods
 * need only the port number and read their files at each call. The debug settings, the daemon's
 * pid and the exit flag are shared by all objects of a process.
 */
#include "cnetbase.h"

#include "konet_store.h"
#include "netlog.h"
#include "process.h"
#include "unitpath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

int CNetBase::DNSREQ_TRYOUT = -1;
// These are references, so a level set through the class changes the global of the same name as
// well.
int& CNetBase::NETIPC_DBGLEVEL = ::NETIPC_DBGLEVEL;
int& CNetBase::ETHPACKET_DBGLEVEL = ::ETHPACKET_DBGLEVEL;
int& CNetBase::ADDRRES_DBGLEVEL = ::ADDRRES_DBGLEVEL;
int& CNetBase::DNSRES_DBGLEVEL = ::DNSRES_DBGLEVEL;

namespace {

// 0 until setDaemonPid() runs, and no process sees 0 as its own pid. A forked child inherits the
// value but has another getpid(), which is how init() tells the two apart.
pid_t g_daemonPid = 0;

// The interface name of a bind device: the text before the first ':', or ""
// when that does not fit an interface name.
bool ifaceName(const char* bindDev, char out[IFNAMSIZ])
{
    // "eth0:1" gives length 4 and "eth0"; without a colon the whole text counts. IFNAMSIZ includes
    // the terminator, so 15 characters is the longest name accepted.
    size_t len = strcspn(bindDev, ":");
    if (len == 0 || len >= IFNAMSIZ) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, bindDev, len);
    out[len] = '\0';
    return true;
}

}  // namespace

CNetBase::CNetBase(int iPortID, unsigned uiReceiver)
{
    // An unset or non-numeric variable leaves the earlier value, which is static and so outlives
    // the object.
    if (const char* env = getenv("DNSREQ_TRYOUT")) {
        int n;
        if (sscanf(env, "%d", &n) == 1)
            DNSREQ_TRYOUT = n;
    }
    NETIPC_DBGLEVEL = netlog_str2level(getenv("NETIPC_DBGLEVEL"));
    ETHPACKET_DBGLEVEL = netlog_str2level(getenv("ETHPACKET_DBGLEVEL"));
    ADDRRES_DBGLEVEL = netlog_str2level(getenv("ADDRRES_DBGLEVEL"));
    DNSRES_DBGLEVEL = netlog_str2level(getenv("DNSRES_DBGLEVEL"));

    m_iPortID = iPortID;
    m_uiReceiver = uiReceiver;
    memset(m_szBindDevName, 0, sizeof m_szBindDevName);
    memset(m_cBindDevMAC, 0, sizeof m_cBindDevMAC);
    snprintf(m_szSysCtrlDir, sizeof m_szSysCtrlDir, "%s", konet::store().portDir(iPortID).c_str());
    m_eDevType = eDEV_type_unknown;
    m_eNetProto = eNET_proto_off;
    memset(m_szProcTitle, 0, sizeof m_szProcTitle);
}

CNetBase::~CNetBase() = default;

int CNetBase::init()
{
    // The daemon keeps its own name, so that a restart by name still finds it.
    if (m_szProcTitle[0] && getpid() != g_daemonPid)
        prctl(PR_SET_NAME, m_szProcTitle, 0, 0, 0);

    char value[128];
    if (readSysCtrlAttr("dev-type", "type", value) == 0)
        readDeviceType(value, &m_eDevType);
    if (readSysCtrlAttr("net-type", "type", value) == 0)
        readNetprotoType(value, &m_eNetProto);
    // Emptied first, so that a repeated init() whose read fails does not keep the old device. The
    // two kinds above do keep their earlier values then.
    m_szBindDevName[0] = '\0';
    if (readSysCtrlConf("devbind", value) == 0) {
        size_t n = strnlen(value, sizeof m_szBindDevName - 1);  // cut, never overrun
        memcpy(m_szBindDevName, value, n);
        m_szBindDevName[n] = '\0';
    }
    return 0;
}

int CNetBase::saveStatus() { return 0; }

int CNetBase::debug() { return 0; }

int CNetBase::onMainLoop() { return 0; }

// An all-zero address means "not known yet": it is looked up on the first call and again after
// each failure, while a known one is returned from the cache unless bRefresh is set. The result
// points into the object and is never null, but stays all zero when the lookup fails.
unsigned char* CNetBase::getBindDevHWAddr(int bRefresh)
{
    if (bRefresh)
        memset(m_cBindDevMAC, 0, 6);
    static const unsigned char zero[6] = {};
    if (memcmp(m_cBindDevMAC, zero, 6) != 0)
        return m_cBindDevMAC;

    int ret = 0;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        // The codes only reach the log: 11 for no socket, 21 for an unusable name or a failed
        // ioctl.
        ret = 11;
    } else {
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        size_t len = strlen(m_szBindDevName);
        if (len == 0 || len >= sizeof ifr.ifr_name)
            ret = 21;  // an over-long name is no interface at all
        if (ret == 0) {
            memcpy(ifr.ifr_name, m_szBindDevName, len + 1);
            if (ioctl(sock, SIOCGIFHWADDR, &ifr) < 0)
                ret = 21;
            else
                memcpy(m_cBindDevMAC, ifr.ifr_hwaddr.sa_data, 6);
        }
        close(sock);
    }
    if (ret)
        NETLOG(NETLOG_ERR, "failure(ret==%d)!", ret);
    return m_cBindDevMAC;
}

// 0 means no interface, both for a name that does not fit and for one the system does not know.
int CNetBase::getBindDevIface()
{
    char name[IFNAMSIZ];
    if (!ifaceName(m_szBindDevName, name))
        return 0;
    return static_cast<int>(if_nametoindex(name));
}

// lstat does not follow links, so even a dangling symlink counts as the marker.
int CNetBase::isDevOnEthSwitch()
{
    struct stat st;
    std::string marker = b500::unitPath("/var/etc/eswitch/port-" + std::to_string(m_iPortID));
    return lstat(marker.c_str(), &st) == 0 ? 1 : 0;
}

// Returns 0 in every case; the script's outcome is only logged. The call can block for up to the
// 10 s timeout.
int CNetBase::eswitchAllowPort(int bOnlyThis)
{
    if (!isDevOnEthSwitch()) {
        NETLOG(NETLOG_INF, "device not on switch, needn't allow.");
        return 0;
    }
    char devname[128];
    int number = 0;
    if (readSysCtrlConf("devname", devname) == 0) {
        // "eth0:3" gives 3. A failed read, a missing colon or text that is no number leaves 0,
        // which selects switch port 1 below.
        if (const char* colon = strchr(devname, ':'))
            number = atoi(colon + 1);
    }
    std::string arg;
    if (!bOnlyThis) {
        NETLOG(NETLOG_INF, "device on switch, allow all.");
        arg = "--enable-all";
    } else if (number == 0) {
        NETLOG(NETLOG_INF, "device on switch, only allow port=%d.", m_iPortID);
        arg = "--enable-port1";  // a port without alias is switch port 1
    } else if (number > 0) {
        NETLOG(NETLOG_INF, "device on switch, only allow port=%d alias=%d.", m_iPortID, number);
        arg = "--enable-port" + std::to_string(number);
    } else {
        // A negative alias names no switch port, so the script is not run.
        return 0;
    }
    b500::ProcessOptions opts;
    opts.timeoutMs = 10000;
    opts.capture = false;
    b500::ProcessResult r = b500::runProcess({b500::unitPath("/usr/local/sbin/b500-portcfg.sh"), arg}, opts);
    NETLOG(NETLOG_DBG0, "switch script %s: started=%d exit=%d signal=%d timed_out=%d", arg.c_str(), r.started,
           r.exitCode, r.signal, r.timedOut);
    return 0;
}

// Only raises the flag; the process goes on until its loop checks it.
void CNetBase::exitExec() { g_bNetAppExitFlag = 1; }

int CNetBase::isExecExit() { return g_bNetAppExitFlag ? 1 : 0; }

pid_t CNetBase::daemonPid() { return g_daemonPid; }

void CNetBase::setDaemonPid(pid_t pid) { g_daemonPid = pid; }
