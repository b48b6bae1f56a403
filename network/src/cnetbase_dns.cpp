// CNetBase: the agent's own DNS client. Every lookup asks the port's own
// servers from a socket bound to the port's device and address, so a test
// resolves its target the way the port sees the network, not the way the
// unit does.
//
// The wire format is kodns.h; here are the sockets, the waits and the log.
#include "cnetbase.h"

#include "kodns.h"
#include "koutil.h"
#include "netlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

// Module level of the kodns_ lines; every lookup copies DNSRES_DBGLEVEL into it.
int KODNS_DBGPROTO = -1;

namespace {

constexpr int kDnsPort = 53;

hostent g_ownHost;   // the result record when the caller gives none

// SRV results: the targets' names and first addresses, kept apart from the
// parser's storage, which the targets' own lookups overwrite.
char g_srvName[KODNS_NAME_MAX + 1];
char g_srvAliasNames[KODNS_LIST_MAX][KODNS_NAME_MAX + 1];
char* g_srvAliases[KODNS_LIST_MAX + 1];
unsigned char g_srvAddrs[KODNS_LIST_MAX][16];
char* g_srvAddrList[KODNS_LIST_MAX + 1];

const char* esc(const char* name, char* buf, size_t size)
{
    return kodns_escape(name, buf, size);
}

void clearHost(hostent* h)
{
    static char* none[1] = {nullptr};
    static char empty[1] = "";
    h->h_name = empty;
    h->h_aliases = none;
    h->h_addrtype = 0;
    h->h_length = 0;
    h->h_addr_list = none;
}

}  // namespace

// Builds the query for pszName and sends it on the connected socket sock
// (pServer, when given, is the destination of an unconnected socket).
static int kodns_send(int family, int sock, const char* pszName, int id, const sockaddr* pServer, int qtype)
{
    NETLOG_MOD(KODNS_DBGPROTO, 0, "start ...");
    unsigned char buf[KODNS_MSG_MAX];
    int step = 0;
    int ret = 0;
    int len = kodns_fill_dnsquery(buf, sizeof buf, pszName, id, qtype, &step);
    if (len < 0)
        ret = step;
    else {
        ssize_t n;
        if (pServer)
            n = sendto(sock, buf, static_cast<size_t>(len), 0, pServer,
                       family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
        else
            n = send(sock, buf, static_cast<size_t>(len), 0);
        if (n != len)
            ret = 31;
    }
    NETLOG_MOD(KODNS_DBGPROTO, 0, "done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int kodns_send_query(int family, int sock, const char* pszName, int id, const sockaddr* pServer)
{
    return kodns_send(family, sock, pszName, id, pServer, kodns_qtype_of(family));
}

int kodns_send_srv_query(int family, int sock, const char* pszName, int id, const sockaddr* pServer)
{
    return kodns_send(family, sock, pszName, id, pServer, KODNS_TYPE_SRV);
}

// Decodes a response to the query (id, qtype, pszQName) and fills pHost.
// 0 answered; -1 not ours or not usable (keep waiting); -2 the server
// answered with an error (ask the next one).
int kodns_parse_dnsres(int family, const char* buf, int len, int id, hostent* pHost, const char* pszQName,
                       int qtype)
{
    static kodns_answer ans;
    char e[4 * KODNS_NAME_MAX + 1];
    if (qtype == 0)
        qtype = kodns_qtype_of(family);
    int code = kodns_decode_response(reinterpret_cast<const unsigned char*>(buf), len, id, qtype, pszQName, &ans);
    int ret = code ? -1 : 0;
    if (!code) {
        for (int i = 0; i < ans.alias_count; ++i)
            NETLOG_MOD(KODNS_DBGPROTO, 1, "CNAME & IN (%s) parsed!", esc(ans.aliases[i], e, sizeof e));
        for (int i = 0; i < ans.target_count; ++i)
            NETLOG_MOD(KODNS_DBGPROTO, 1, "Target: %s, Size: %d", esc(ans.targets[i], e, sizeof e),
                       static_cast<int>(strlen(ans.targets[i])));
        for (int i = 0; i < ans.addr_count; ++i) {
            char text[INET6_ADDRSTRLEN] = "";
            inet_ntop(ans.addr_len == 4 ? AF_INET : AF_INET6, ans.addrs[i], text, sizeof text);
            NETLOG_MOD(KODNS_DBGPROTO, 1, "%s & IN (%s) parsed!", ans.addr_len == 4 ? "A" : "AAAA", text);
        }
        switch (kodns_judge(&ans)) {
        case KODNS_ANSWERED:
            if (pHost)
                kodns_fill_hostent(&ans, family, qtype, pHost);
            break;
        case KODNS_REFUSED:
            NETLOG_MOD(KODNS_DBGPROTO, 0, "server answered with error code %d", ans.rcode);
            ret = -2;
            code = 71;
            break;
        case KODNS_IGNORED:
            ret = -1;
            code = 72;
            break;
        }
    }
    NETLOG_MOD(KODNS_DBGPROTO, 0, "parse done!(CNAME=%d, A=%d, ret=%d)", ans.alias_count, ans.addr_count, code);
    return ret;
}

// Waits until the deadline for the answer to query id on the connected
// socket. 0 with pHost filled; -1 on time-out, exit flag or an error answer.
int kodns_recv_response(int family, int sock, int id, int timeout, hostent* pHost, const char* pszQName,
                        int qtype)
{
    NETLOG_MOD(KODNS_DBGPROTO, 0, "start ...");
    int ret = 0;
    if (timeout < 0)
        ret = 1;
    const int64_t deadline = CNetBase::clockUs() + (timeout > 0 ? timeout : 0);
    char buf[KODNS_MSG_MAX];
    while (!ret) {
        int64_t left = deadline - CNetBase::clockUs();
        if (left <= 0) {
            ret = 51;
            break;
        }
        NETLOG_MOD(KODNS_DBGPROTO, 1, "wait DNS response(sec=%d, usec=%d) ...", static_cast<int>(left / 1000000),
                   static_cast<int>(left % 1000000));
        int r = CNetBase::waitReady(sock, POLLIN, deadline);
        if (CNetBase::isExecExit()) {
            ret = 21;
            break;
        }
        if (r < 0) {
            ret = 22;
            break;
        }
        if (r == 0)
            continue;
        // The socket is connected to the server: the system drops other senders.
        ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == ECONNREFUSED) {
                ret = 23;   // nobody serves DNS there
                break;
            }
            continue;
        }
        if (n > static_cast<ssize_t>(sizeof buf)) {
            NETLOG_MOD(KODNS_DBGPROTO, 0, "DNS response of %d bytes dropped", static_cast<int>(n));
            continue;
        }
        int p = kodns_parse_dnsres(family, buf, static_cast<int>(n), id, pHost, pszQName, qtype);
        if (p == 0)
            break;
        if (p == -2) {
            ret = 41;
            break;
        }
    }
    NETLOG_MOD(KODNS_DBGPROTO, 0, "recv DNS response done(ret=%d)!", ret);
    return ret ? -1 : 0;
}

static hostent* lookup(CNetBase* self, int family, const char* pszHostName, hostent* pHost, int bUseDNS1,
                       int timeout, int qtype)
{
    char e[4 * KODNS_NAME_MAX + 1];
    NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "start(hostname=%s, bUseDNS1=%d) ...",
               esc(pszHostName ? pszHostName : "", e, sizeof e), bUseDNS1);
    KODNS_DBGPROTO = CNetBase::DNSRES_DBGLEVEL;
    hostent* host = pHost ? pHost : &g_ownHost;
    int ret = 0;
    if (!pszHostName || !*pszHostName)
        ret = 1;
    else if (family == AF_INET && !self->isINET4Connected())
        ret = 5;
    else if (family == AF_INET6 && !self->isINET6Connected())
        ret = 6;
    else if (family != AF_INET && family != AF_INET6)
        ret = 9;
    clearHost(host);

    sockaddr_storage server;
    memset(&server, 0, sizeof server);
    char text[128];
    if (!ret) {
        const char* attr = family == AF_INET ? (bUseDNS1 ? "inet4_dns1" : "inet4_dns2")
                                             : (bUseDNS1 ? "inet6_dns1" : "inet6_dns2");
        bool set = false;
        if (self->readSysCtrlConf(attr, text) == 0) {
            if (family == AF_INET) {
                auto* sa = reinterpret_cast<sockaddr_in*>(&server);
                sa->sin_family = AF_INET;
                sa->sin_port = htons(kDnsPort);
                CNetBase::readINET4Addr(text, &sa->sin_addr);
                set = sa->sin_addr.s_addr != 0;
            } else {
                auto* sa = reinterpret_cast<sockaddr_in6*>(&server);
                sa->sin6_family = AF_INET6;
                sa->sin6_port = htons(kDnsPort);
                CNetBase::readINET6Addr(text, &sa->sin6_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&sa->sin6_addr))
                    sa->sin6_scope_id = static_cast<uint32_t>(self->getBindDevIface());
                set = !IN6_IS_ADDR_UNSPECIFIED(&sa->sin6_addr);
            }
        }
        if (!set)
            ret = family == AF_INET ? 31 : 32;
    }
    int sock = -1;
    if (!ret && CNetBase::isExecExit())
        ret = 41;
    if (!ret) {
        // From the port's own address: the answer comes back to this port,
        // and no server learns another port's address on this one's link.
        sock = self->openPortSocket(family, SOCK_DGRAM, 0, 0);
        socklen_t slen = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (sock < 0 || connect(sock, reinterpret_cast<sockaddr*>(&server), slen) < 0)
            ret = 42;
    }
    // A fresh random id for every query, from the kernel's generator.
    const int id = static_cast<int>(ko_random_u32() & 0xFFFF);
    if (!ret && CNetBase::isExecExit())
        ret = 51;
    if (!ret && kodns_send(family, sock, pszHostName, id, nullptr, qtype) != 0)
        ret = 52;
    if (!ret && CNetBase::isExecExit())
        ret = 53;
    if (!ret) {
        if (kodns_recv_response(family, sock, id, timeout, host, pszHostName, qtype) != 0 || !host->h_name[0])
            ret = 61;
    }
    if (!ret) {
        for (int i = 0; host->h_aliases[i]; ++i)
            NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "got alias(%d) %s", i, esc(host->h_aliases[i], e, sizeof e));
        for (int i = 0; host->h_addr_list[i]; ++i) {
            char a[INET6_ADDRSTRLEN] = "";
            inet_ntop(family, host->h_addr_list[i], a, sizeof a);
            NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "got address(%d) %s", i, a);
        }
    }
    if (sock >= 0)
        close(sock);
    NETLOG_MOD(CNetBase::DNSRES_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return ret ? nullptr : host;
}

hostent* CNetBase::getHostAddr2(int family, const char* pszHostName, hostent* pHost, int bUseDNS1, int timeout)
{
    return lookup(this, family, pszHostName, pHost, bUseDNS1, timeout, kodns_qtype_of(family));
}

// Rounds over server 1 and server 2, the time-out doubling after each round.
template <typename One>
static hostent* rounds(int firstTimeout, One one)
{
    const int count = CNetBase::DNSREQ_TRYOUT > 0 ? CNetBase::DNSREQ_TRYOUT : 5;
    int64_t timeout = firstTimeout;
    hostent* result = nullptr;
    for (int i = 0; i < count && !result && !CNetBase::isExecExit(); ++i) {
        const int t = timeout > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeout);
        result = one(1, t);
        if (!result && !CNetBase::isExecExit())
            result = one(0, t);
        timeout *= 2;
    }
    return result;
}

hostent* CNetBase::getHostAddr(int family, const char* pszHostName, hostent* pHost)
{
    return rounds(1000000, [&](int first, int t) { return getHostAddr2(family, pszHostName, pHost, first, t); });
}

hostent* CNetBase::getHostSrv2(int family, const char* pszHostName, hostent* pHost, int bUseDNS1, int timeout)
{
    hostent* answer = lookup(this, family, pszHostName, nullptr, bUseDNS1, timeout, KODNS_TYPE_SRV);
    if (!answer)
        return nullptr;
    // The targets' own lookups overwrite the parser's storage: copy first.
    char targets[KODNS_LIST_MAX][KODNS_NAME_MAX + 1];
    int count = 0;
    for (; answer->h_aliases[count] && count < KODNS_LIST_MAX; ++count)
        snprintf(targets[count], sizeof targets[count], "%s", answer->h_aliases[count]);
    snprintf(g_srvName, sizeof g_srvName, "%s", answer->h_name);
    const int length = family == AF_INET ? 4 : 16;
    int kept = 0;
    for (int i = 0; i < count && !isExecExit(); ++i) {
        hostent* t = getHostAddr(family, targets[i], nullptr);
        if (!t || !t->h_addr_list[0])
            continue;   // a target that does not resolve contributes nothing
        memcpy(g_srvAliasNames[kept], targets[i], sizeof g_srvAliasNames[kept]);
        memcpy(g_srvAddrs[kept], t->h_addr_list[0], static_cast<size_t>(length));
        g_srvAliases[kept] = g_srvAliasNames[kept];
        g_srvAddrList[kept] = reinterpret_cast<char*>(g_srvAddrs[kept]);
        ++kept;
    }
    g_srvAliases[kept] = nullptr;
    g_srvAddrList[kept] = nullptr;
    hostent* host = pHost ? pHost : &g_ownHost;
    host->h_name = g_srvName;
    host->h_aliases = g_srvAliases;
    host->h_addrtype = family;
    host->h_length = length;
    host->h_addr_list = g_srvAddrList;
    return host;
}

hostent* CNetBase::getHostSrv(int family, const char* pszHostName, hostent* pHost)
{
    return rounds(5000000, [&](int first, int t) { return getHostSrv2(family, pszHostName, pHost, first, t); });
}
