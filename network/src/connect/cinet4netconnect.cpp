// The IPv4 connection's steps, files and conflict detection; the DHCP step
// lives in cinet4_dhcp.cpp.
#include "cinet4netconnect.h"

#include "cbasenetman.h"
#include "conn_keys.h"
#include "conn_text.h"
#include "inet_steps.h"
#include "koutil.h"
#include "netlog.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int& CINET4NetConnect::NETINET4_DBGLEVEL = ::NETINET4_DBGLEVEL;
int& CINET4NetConnect::NETINET4_DBGDHCP = ::NETINET4_DBGDHCP;

namespace {

using Steps = InetSteps<InetFamily4, CINET4NetConnect>;
const Steps::Ops kOps = {&CINET4NetConnect::connectNetINET4, &CINET4NetConnect::connectINET4_ip,
                         &CINET4NetConnect::connectINET4_route, &CINET4NetConnect::connectINET4_dns,
                         &CINET4NetConnect::connectINET4_probe};

bool isZero(in_addr a) { return a.s_addr == 0; }
std::string dotted(in_addr a) { return InetFamily4::text(a); }

// "AB-CD-..." bytes, read back while two hex digits follow. A value longer
// than a line of the file can hold goes without the dashes, which the
// reader takes as well.
std::string hexBytes(const uint8_t* b, int n)
{
    const bool dashes = n * 3 - 1 <= 127;
    std::string s;
    char part[4];
    for (int i = 0; i < n; ++i) {
        snprintf(part, sizeof part, i && dashes ? "-%.2X" : "%.2X", b[i]);
        s += part;
    }
    return s;
}

int readHexBytes(const char* text, uint8_t* out, int max)
{
    int n = 0;
    const char* p = text;
    while (n < max && isxdigit(static_cast<unsigned char>(p[0])) && isxdigit(static_cast<unsigned char>(p[1]))) {
        char pair[3] = {p[0], p[1], 0};
        out[n++] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
        p += 2;
        if (*p == '-')
            ++p;
    }
    return n;
}

int flagValue(const char* text)
{
    int v = 0;
    CNetBase::readIntValue(text, &v);
    return v != 0 ? 1 : 0;
}

// The address or mask of an interface (SIOCGIFADDR / SIOCGIFNETMASK); false
// when it has none.
bool ifAddr(int sock, const char* dev, unsigned long req, in_addr* out)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    size_t n = strlen(dev);
    if (n == 0 || n >= sizeof ifr.ifr_name)
        return false;
    memcpy(ifr.ifr_name, dev, n);
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(sock, req, &ifr) < 0)
        return false;
    *out = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr;
    return true;
}

bool setIfAddr(int sock, const char* dev, unsigned long req, in_addr a)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    size_t n = strlen(dev);
    if (n == 0 || n >= sizeof ifr.ifr_name)
        return false;
    memcpy(ifr.ifr_name, dev, n);
    auto* sa = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
    sa->sin_family = AF_INET;
    sa->sin_addr = a;
    return ioctl(sock, req, &ifr) == 0;
}

std::string deviceOf(const char* bind) { return std::string(bind, strcspn(bind, ":")); }

// Takes the bind device's address off. Another port's address in the same
// subnet on that device (an alias) stays: the kernel takes the later
// addresses of a subnet off with its first one unless the device promotes
// them, so the device promotes them for this one change.
bool removeAddress(int sock, const char* bind)
{
    const std::string promote = b500::unitPath("/proc/sys/net/ipv4/conf/" + deviceOf(bind) + "/promote_secondaries");
    char was[8] = {};
    int len = sizeof was - 1;
    const bool changed = ko_sysctl_readwrite(promote.c_str(), was, &len, nullptr, 0) == 0 && was[0] == '0' &&
                         ko_sysctl_readwrite(promote.c_str(), nullptr, nullptr, "1", 1) == 0;
    const bool ok = setIfAddr(sock, bind, SIOCSIFADDR, in_addr{});
    if (changed)
        ko_sysctl_readwrite(promote.c_str(), nullptr, nullptr, "0", 1);
    return ok;
}

}  // namespace

const char* CINET4NetConnect::probeHost4()
{
    const char* env = getenv("NETCONN_PROBEHOST4");
    return env && *env ? env : "example.com";
}

CINET4NetConnect::CINET4NetConnect(int iPortID, unsigned uiReceiver) : CBaseNetConnect(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETINET4_DBGLEVEL);
    KO_MODULE_READ(NETINET4_DBGDHCP);
    CINET4NetConnect::onClearNetConfig();
    CINET4NetConnect::onClearNetStatus();
}

CINET4NetConnect::~CINET4NetConnect() = default;

int CINET4NetConnect::isNeedDisconnect(const void*) { return 1; }

int CINET4NetConnect::connectNet() { return Steps::connect(*this, kOps); }

int CINET4NetConnect::disconnectNet(int report)
{
    return Steps::disconnect(*this, &CINET4NetConnect::disconnectNetINET4, report);
}

int CINET4NetConnect::connectNetINET4()
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "connect inet4 ...");
    m_eNetProto = m_eNetConfProto;
    const bool dhcp = m_eNetConfProto == eNET_proto_inet4_dhcp;
    int ret = 0;
    bool stop = false;
    auto exiting = [&] {
        if (isExecExit())
            stop = true;
        return stop;
    };

    if (dhcp && !exiting()) {
        if (dhcp_status != eNET_step_pass) {
            if (connectINET4_dhcp(0) != 0)
                ret = 11;
            else if (dhcp_status != eNET_step_pass)
                ret = 12;
        } else if (dhcp_renew) {
            if (connectINET4_dhcp(1) != 0)
                ret = 16;
            else if (dhcp_status != eNET_step_pass)
                ret = 17;
        }
    }
    if (!ret && !stop) {
        if (dhcp) {
            m_stWorkAddr = dhcp_ip_addr;
            m_stWorkMask = dhcp_ip_mask;
            m_iGwInUse = with_gw;
            m_stWorkGw = dhcp_gw_addr;
            if (isZero(m_stWorkGw))
                m_iGwInUse = 0;
            m_iDnsCount = with_dns;
            m_stWorkDns1 = dhcp_dns1_addr;
            m_stWorkDns2 = dhcp_dns2_addr;
            if (isZero(m_stWorkDns1))
                m_iDnsCount = 0;
            else if (isZero(m_stWorkDns2) && m_iDnsCount > 1)
                m_iDnsCount = 1;
        } else {
            m_stWorkAddr = ip_addr;
            m_stWorkMask = ip_mask;
            m_iGwInUse = with_gw;
            m_stWorkGw = gw_addr;
            m_iDnsCount = with_dns;
            m_stWorkDns1 = dns1_addr;
            m_stWorkDns2 = dns2_addr;
        }
        Steps::settleWorking(*this);
    }
    return Steps::finishConnect(*this, kOps, ret, stop);
}

int CINET4NetConnect::connectINET4_ip()
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "start ...");
    ip_status = eNET_step_inprogress;
    int ret = 0;
    bool reportConflict = false;
    int sock = -1;
    if (!dhcp4UsableAddress(m_stWorkAddr)) {
        // 0.0.0.0 would take the address off the device and still pass.
        NETLOG(NETLOG_ERR, "address %s cannot be a port's address", dotted(m_stWorkAddr).c_str());
        ret = 23;
    } else if ((sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0) {
        ret = 11;
    } else if (detectINET4_conflict() != 0) {
        ret = 21;
    } else if (Steps::conflictStops(*this, &reportConflict)) {
        ret = 25;
    }
    if (!ret) {
        in_addr cur{};
        if (!ifAddr(sock, m_szBindDevName, SIOCGIFADDR, &cur) || cur.s_addr != m_stWorkAddr.s_addr) {
            if (!setIfAddr(sock, m_szBindDevName, SIOCSIFADDR, m_stWorkAddr)) {
                NETLOG(NETLOG_ERR, "address %s not set on %s: %s", dotted(m_stWorkAddr).c_str(), m_szBindDevName,
                       strerror(errno));
                ret = 31;
            }
        }
    }
    if (!ret) {
        in_addr cur{};
        if (!ifAddr(sock, m_szBindDevName, SIOCGIFNETMASK, &cur) || cur.s_addr != m_stWorkMask.s_addr) {
            if (!setIfAddr(sock, m_szBindDevName, SIOCSIFNETMASK, m_stWorkMask))
                ret = 41;
        }
    }
    if (!ret) {
        ip_status = eNET_step_pass;
        char text[128];
        readSysCtrlConf("inet4_ip", text);
        if (dotted(m_stWorkAddr) != text)
            writeSysCtrlConf("inet4_ip", dotted(m_stWorkAddr).c_str());
    }
    if (sock >= 0)
        close(sock);
    if (ret)
        ip_status = eNET_step_fail;
    if (reportConflict)
        reportNetConflict();
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CINET4NetConnect::detectINET4_conflict()
{
    conflict_addrdup = conflict_subndup = conflict_hostdup = 0;
    const std::string ownDev = deviceOf(m_szBindDevName);
    Steps::detectPortDuplicate(*this, m_stWorkMask, [&](CNetBase& other, in_addr* a, in_addr* m, bool* sameDev) {
        *sameDev = deviceOf(other.getBindDevName()) == ownDev;
        return other.getINET4Info(a, m, nullptr) == 0 && !isZero(*a) && !isZero(*m);
    });
    if (!conflict_addrdup && !conflict_subndup)
        Steps::detectHostDuplicate(*this);
    return 0;
}

int CINET4NetConnect::connectINET4_route() { return Steps::route(*this); }
int CINET4NetConnect::connectINET4_dns() { return Steps::dns(*this); }
int CINET4NetConnect::connectINET4_probe() { return Steps::probe(*this, probeHost4()); }

// A renewal the server refused: the lease is gone and with it what the
// port took from it. Its address leaves the device (no other address does),
// the attributes say none, and the later steps are undone, so that the next
// fix takes a new lease and sets it up again.
void CINET4NetConnect::dropRefusedLease(in_addr refused)
{
    NETLOG(NETLOG_WRN, "lease of %s refused: taken off %s", dotted(refused).c_str(), m_szBindDevName);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool off = sock >= 0;
    in_addr cur{};
    if (off && ifAddr(sock, m_szBindDevName, SIOCGIFADDR, &cur) && !isZero(cur) && cur.s_addr == refused.s_addr)
        off = removeAddress(sock, m_szBindDevName);
    if (!off)
        NETLOG(NETLOG_ERR, "address %s not taken off %s: %s", dotted(refused).c_str(), m_szBindDevName,
               strerror(errno));
    if (sock >= 0)
        close(sock);
    Steps::resetAttributes(*this);
    Steps::clearStatus(*this);
    m_stWorkMask.s_addr = 0;
    dhcp_ip_addr.s_addr = dhcp_ip_mask.s_addr = dhcp_gw_addr.s_addr = 0;
    dhcp_dns1_addr.s_addr = dhcp_dns2_addr.s_addr = 0;
    dhcp_leasetime = 0;
}

int CINET4NetConnect::disconnectNetINET4()
{
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "start ...");
    int ret = 0;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        ret = 11;
    } else {
        Steps::resetAttributes(*this);
        in_addr cur{};
        if (ifAddr(sock, m_szBindDevName, SIOCGIFADDR, &cur) && !isZero(cur))
            removeAddress(sock, m_szBindDevName);
        clearConnectionStatus();
        close(sock);
    }
    saveNetStatus();
    NETLOG_MOD(NETINET4_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// --- files ---------------------------------------------------------------------

int CINET4NetConnect::onClearNetConfig()
{
    CBaseNetConnect::onClearNetConfig();
    m_eAddrDupPolicy = m_eSubnDupPolicy = m_eHostDupPolicy = eNET_fix_noforce;
    m_iDhcpUnicast = 0;
    dhcp_renew = 0;
    m_iDhcpTTL = 0;
    dhcp_addr.s_addr = INADDR_BROADCAST;
    dhcp_port = htons(67);
    with_dhcpopt_hostname = 0;
    memset(dhcpopt_hostname, 0, sizeof dhcpopt_hostname);
    with_dhcpopt_clientid = dhcpopt_clientid_man = dhcpopt_clientid_len = 0;
    memset(dhcpopt_clientid, 0, sizeof dhcpopt_clientid);
    with_dhcpopt_clientfqdn = dhcpopt_clientfqdn_man = dhcpopt_clientfqdn_len = 0;
    memset(dhcpopt_clientfqdn, 0, sizeof dhcpopt_clientfqdn);
    with_dhcpopt_vendorclassid = 0;
    memset(dhcpopt_vendorclassid, 0, sizeof dhcpopt_vendorclassid);
    ip_addr.s_addr = ip_mask.s_addr = gw_addr.s_addr = dns1_addr.s_addr = dns2_addr.s_addr = 0;
    with_gw = with_dns = 0;
    return 0;
}

int CINET4NetConnect::onLoadNetConfigBegin() { return CBaseNetConnect::onLoadNetConfigBegin(); }

int CINET4NetConnect::onLoadNetConfig(const char* key, const char* value)
{
    CBaseNetConnect::onLoadNetConfig(key, value);
    struct AddrKey {
        const char* key;
        in_addr* field;
    };
    const AddrKey addrs[] = {{"dhcp_addr", &dhcp_addr}, {"ip_addr", &ip_addr},     {"ip_mask", &ip_mask},
                             {"gw_addr", &gw_addr},     {"dns1_addr", &dns1_addr}, {"dns2_addr", &dns2_addr}};
    for (const AddrKey& a : addrs)
        if (!strcmp(key, a.key)) {
            readINET4Addr(value, a.field);
            return 0;
        }
    int v = 0;
    if (!strcmp(key, "dhcp_port")) {
        readIntValue(value, &v);
        dhcp_port = htons(static_cast<uint16_t>(v));
    } else if (!strcmp(key, "with_gw")) {
        readIntValue(value, &with_gw);
    } else if (!strcmp(key, "with_dns")) {
        readIntValue(value, &with_dns);
    } else if (!strcmp(key, "with_dhcpopt_clientid")) {
        with_dhcpopt_clientid = flagValue(value);
    } else if (!strcmp(key, "dhcpopt_clientid_man")) {
        dhcpopt_clientid_man = flagValue(value);
    } else if (!strcmp(key, "with_dhcpopt_clientfqdn")) {
        with_dhcpopt_clientfqdn = flagValue(value);
    } else if (!strcmp(key, "dhcpopt_clientfqdn_man")) {
        dhcpopt_clientfqdn_man = flagValue(value);
    } else if (!strcmp(key, "dhcpopt_clientid")) {
        dhcpopt_clientid_len = readHexBytes(value, dhcpopt_clientid, 64);
    } else if (!strcmp(key, "dhcpopt_clientfqdn")) {
        dhcpopt_clientfqdn_len = readHexBytes(value, dhcpopt_clientfqdn, 64);
    } else if (!strcmp(key, "dhcpopt_hostname")) {
        with_dhcpopt_hostname = 1;
        connTextDecode(value, dhcpopt_hostname, sizeof dhcpopt_hostname);
    } else if (!strcmp(key, "dhcpopt_vendorclassid")) {
        with_dhcpopt_vendorclassid = 1;
        connTextDecode(value, dhcpopt_vendorclassid, sizeof dhcpopt_vendorclassid);
    }
    return 0;
}

int CINET4NetConnect::onLoadNetConfigEnd()
{
    CBaseNetConnect::onLoadNetConfigEnd();
    if (m_eNetConfProto == eNET_proto_inet4_static) {
        if (with_dns > 1 && isZero(dns2_addr))
            with_dns = 1;
        if (with_dns > 0 && isZero(dns1_addr))
            with_dns = 0;
        if (with_gw > 0 && isZero(gw_addr))
            with_gw = 0;
    }
    return 0;
}

int CINET4NetConnect::onSaveNetConfigBegin() { return CBaseNetConnect::onSaveNetConfigBegin(); }

int CINET4NetConnect::onSaveNetConfig(FILE* f)
{
    CBaseNetConnect::onSaveNetConfig(f);
    connkeys::writeAddr4(f, "dhcp_addr", dhcp_addr);
    connkeys::writeInt(f, "dhcp_port", ntohs(static_cast<uint16_t>(dhcp_port)));
    if (with_dhcpopt_hostname && dhcpopt_hostname[0])
        writeFileLine(f, "dhcpopt_hostname", connTextEncode(dhcpopt_hostname).c_str());
    if (with_dhcpopt_clientid && !dhcpopt_clientid_man) {
        writeFileLine(f, "with_dhcpopt_clientid", "1");
        writeFileLine(f, "dhcpopt_clientid_man", "0");
    } else if (with_dhcpopt_clientid && dhcpopt_clientid_man && dhcpopt_clientid_len > 1) {
        writeFileLine(f, "with_dhcpopt_clientid", "1");
        writeFileLine(f, "dhcpopt_clientid_man", "1");
        writeFileLine(f, "dhcpopt_clientid", hexBytes(dhcpopt_clientid, dhcpopt_clientid_len).c_str());
    }
    if (with_dhcpopt_clientfqdn && !dhcpopt_clientfqdn_man) {
        writeFileLine(f, "with_dhcpopt_clientfqdn", "1");
        writeFileLine(f, "dhcpopt_clientfqdn_man", "0");
    } else if (with_dhcpopt_clientfqdn && dhcpopt_clientfqdn_man && dhcpopt_clientfqdn_len > 1) {
        writeFileLine(f, "with_dhcpopt_clientfqdn", "1");
        writeFileLine(f, "dhcpopt_clientfqdn_man", "1");
        writeFileLine(f, "dhcpopt_clientfqdn", hexBytes(dhcpopt_clientfqdn, dhcpopt_clientfqdn_len).c_str());
    }
    if (with_dhcpopt_vendorclassid && dhcpopt_vendorclassid[0])
        writeFileLine(f, "dhcpopt_vendorclassid", connTextEncode(dhcpopt_vendorclassid).c_str());
    connkeys::writeAddr4(f, "ip_addr", ip_addr);
    connkeys::writeAddr4(f, "ip_mask", ip_mask);
    connkeys::writeInt(f, "with_gw", with_gw);
    connkeys::writeAddr4(f, "gw_addr", gw_addr);
    connkeys::writeInt(f, "with_dns", with_dns);
    connkeys::writeAddr4(f, "dns1_addr", dns1_addr);
    connkeys::writeAddr4(f, "dns2_addr", dns2_addr);
    return 0;
}

int CINET4NetConnect::onSaveNetConfigEnd() { return CBaseNetConnect::onSaveNetConfigEnd(); }

int CINET4NetConnect::onClearNetStatus()
{
    CBaseNetConnect::onClearNetStatus();
    clearConnectionStatus();
    memset(m_szDhcpDevName, 0, sizeof m_szDhcpDevName);
    m_ucHwType = 1;
    m_ucHwLen = 6;
    memset(m_ucHwAddr, 0, sizeof m_ucHwAddr);
    m_uiDiscoverXid = m_uiRequestXid = 0;
    m_stRequested.s_addr = 0;
    m_iOffers = 0;
    memset(m_stOffers, 0, sizeof m_stOffers);
    memset(&m_stAck, 0, sizeof m_stAck);
    return 0;
}

void CINET4NetConnect::clearConnectionStatus()
{
    Steps::clearStatus(*this);
    m_stWorkMask.s_addr = 0;
    dhcp_status = eNET_step_unknown;
    dhcp_srv_addr.s_addr = 0;
    dhcp_srv_port = 0;
    dhcp_dis_xid = dhcp_req_xid = 0;
    dhcp_ip_addr.s_addr = dhcp_ip_mask.s_addr = dhcp_gw_addr.s_addr = 0;
    dhcp_dns1_addr.s_addr = dhcp_dns2_addr.s_addr = 0;
    dhcp_leasetime = 0;
}

int CINET4NetConnect::onLoadNetStatusBegin() { return CBaseNetConnect::onLoadNetStatusBegin(); }

int CINET4NetConnect::onLoadNetStatus(const char* key, const char* value)
{
    CBaseNetConnect::onLoadNetStatus(key, value);
    if (Steps::loadStatusKey(*this, key, value))
        return 0;
    if (!strcmp(key, "dhcp_status")) {
        readStatusType(value, &dhcp_status);
        return 0;
    }
    struct AddrKey {
        const char* key;
        in_addr* field;
    };
    const AddrKey addrs[] = {{"dhcp_srv_addr", &dhcp_srv_addr},   {"dhcp_ip_addr", &dhcp_ip_addr},
                             {"dhcp_ip_mask", &dhcp_ip_mask},     {"dhcp_gw_addr", &dhcp_gw_addr},
                             {"dhcp_dns1_addr", &dhcp_dns1_addr}, {"dhcp_dns2_addr", &dhcp_dns2_addr}};
    for (const AddrKey& a : addrs)
        if (!strcmp(key, a.key)) {
            readINET4Addr(value, a.field);
            return 0;
        }
    if (!strcmp(key, "dhcp_srv_port")) {
        int v = 0;
        readIntValue(value, &v);
        dhcp_srv_port = htons(static_cast<uint16_t>(v));
    } else if (!strcmp(key, "dhcp_dis_xid") || !strcmp(key, "dhcp_req_xid")) {
        unsigned v = 0;
        if (sscanf(value, "0x%x", &v) != 1)
            v = 0;
        (key[5] == 'd' ? dhcp_dis_xid : dhcp_req_xid) = ntohl(v);
    } else if (!strcmp(key, "dhcp_leasetime"))
        readIntValue(value, &dhcp_leasetime);
    return 0;
}

int CINET4NetConnect::onLoadNetStatusEnd()
{
    CBaseNetConnect::onLoadNetStatusEnd();
    in_addr a{}, m{}, g{};
    getINET4Info(&a, &m, &g);
    m_stWorkAddr = a;
    m_stWorkMask = m;
    m_stWorkGw = g;
    m_iGwInUse = isZero(g) ? 0 : 1;
    Steps::loadWorkingDns(*this);
    if (dhcp_status == eNET_step_pass) {
        m_uiDiscoverXid = dhcp_dis_xid;
        m_uiRequestXid = dhcp_req_xid;
        m_iOffers = 1;
        m_stOffers[0].server = dhcp_srv_addr;
        m_stOffers[0].port = dhcp_srv_port;
        // The address the device holds now; once lost, the lease's.
        m_stOffers[0].yiaddr = isZero(a) ? dhcp_ip_addr : a;
    }
    return 0;
}

int CINET4NetConnect::onSaveNetStatusBegin() { return CBaseNetConnect::onSaveNetStatusBegin(); }

int CINET4NetConnect::onSaveNetStatus(FILE* f)
{
    CBaseNetConnect::onSaveNetStatus(f);
    Steps::saveConflictKeys(*this, f);
    char text[32];
    connkeys::writeStep(f, "dhcp_status", dhcp_status);
    connkeys::writeAddr4(f, "dhcp_srv_addr", dhcp_srv_addr);
    connkeys::writeInt(f, "dhcp_srv_port", ntohs(static_cast<uint16_t>(dhcp_srv_port)));
    snprintf(text, sizeof text, "0x%.8x", htonl(dhcp_dis_xid));
    writeFileLine(f, "dhcp_dis_xid", text);
    snprintf(text, sizeof text, "0x%.8x", htonl(dhcp_req_xid));
    writeFileLine(f, "dhcp_req_xid", text);
    connkeys::writeAddr4(f, "dhcp_ip_addr", dhcp_ip_addr);
    connkeys::writeAddr4(f, "dhcp_ip_mask", dhcp_ip_mask);
    connkeys::writeAddr4(f, "dhcp_gw_addr", dhcp_gw_addr);
    connkeys::writeAddr4(f, "dhcp_dns1_addr", dhcp_dns1_addr);
    connkeys::writeAddr4(f, "dhcp_dns2_addr", dhcp_dns2_addr);
    connkeys::writeInt(f, "dhcp_leasetime", dhcp_leasetime);
    Steps::saveStepKeys(*this, f);
    return 0;
}

int CINET4NetConnect::onSaveNetStatusEnd() { return CBaseNetConnect::onSaveNetStatusEnd(); }
