#include "cbasenetman.h"

#include "cbasenetconnect.h"
#include "cinet4netconnect.h"
#include "cinet6netconnect.h"
#include "conn_lock.h"
#include "cpppnetconnect.h"

#include "clock.h"
#include "cnettest_ping.h"
#include "kolog.h"
#include "koutil.h"
#include "netlog.h"
#include "netsignal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <semaphore.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

const NetJobKind g_netJobKinds[eNETJOB_ROWS] = {
    {eNETJOB_connect, "Net Connect", "connection", "", 0, 0, 0, nullptr, eNETJOB_rule_connection},
    {eNETJOB_vlanarp, "VLAN Arp", "vlan arp req", "vlan arp req", 10112, 64, 20110, &CBaseNetManager::allocNetVlanArp, eNETJOB_rule_model},
    {eNETJOB_addrres, "Addr Resolve", "addr resolve", "addr resolve", 10113, 36, 20111, &CBaseNetManager::allocNetAddrRes, eNETJOB_rule_model},
    {eNETJOB_ping, "Net Ping", "ping", "ping", 10114, 96, 20112, &CBaseNetManager::allocNetPing, eNETJOB_rule_model},
    {eNETJOB_traceroute, "Trace Route", "trace route", "traceroute", 10115, 80, 20113, &CBaseNetManager::allocNetTraceRoute, eNETJOB_rule_model},
    {eNETJOB_ftpget, "FTP Get", "ftp get", "ftp get", 10116, 356, 20114, &CBaseNetManager::allocNetFtpGet, eNETJOB_rule_ftp},
    {eNETJOB_ftpput, "FTP Put", "ftp put", "ftp put", 10117, 352, 20115, &CBaseNetManager::allocNetFtpPut, eNETJOB_rule_ftp},
    {eNETJOB_httpget, "HTTP Get", "http get", "http get", 10119, 160, 20116, &CBaseNetManager::allocNetHttpGet, eNETJOB_rule_model},
    {eNETJOB_tcpthrpt, "TCP Thrpt", "tcp throughput", "tcp-throughput", 10122, 88, 20118, &CBaseNetManager::allocNetTcpThrpt, eNETJOB_rule_model},
    {eNETJOB_netscrydisc, "NetScry Discover", "netscry discovery", "netscry discovery", 10121, 88, 20122, &CBaseNetManager::allocNetNetScryDisc, eNETJOB_rule_model},
    {eNETJOB_wifiscan, "WiFi Scan", "wifi scan", "wifi scan", 10210, 32, 20210, &CBaseNetManager::allocNetWifiScan, eNETJOB_rule_model},
    {eNETJOB_wificonn, "WiFi Connect", "wifi conn", "wifi connect", 10211, 184, 20211, &CBaseNetManager::allocNetWifiConn, eNETJOB_rule_model},
    {eNETJOB_pcap, "Net PCAP", "pcap", "pcap", 10123, 76, 20123, &CBaseNetManager::allocNetPCap, eNETJOB_rule_model},
};

const NetJobKind* netJobKindOfCommand(int type)
{
    for (const NetJobKind& k : g_netJobKinds)
        if (k.command != 0 && k.command == type)
            return &k;
    return nullptr;
}

CBaseNetManager* CBaseNetManager::g_pBaseNetManager = nullptr;
int CBaseNetManager::NOFORK_NETCHILD = 0;

namespace {

sem_t g_forkLock;
bool g_forkLockReady = false;
NetChildReapedHook g_reapedHook = nullptr;

int64_t nowNs() { return b500::clock().monotonicNs(); }

// True once pid is no more a child of ours to wait for (ended and reaped
// here, or reaped elsewhere). A stopped child is still there.
bool reaped(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
        if (WIFEXITED(status))
            NETLOG(NETLOG_INF, "child(pid=%d) exited, status=%d", pid, WEXITSTATUS(status));
        return true;
    }
    return r < 0 && errno == ECHILD;
}

// Checks every 10 ms until pid is reaped or the time is over.
bool reapedWithin(pid_t pid, int64_t ns)
{
    const int64_t end = nowNs() + ns;
    for (;;) {
        if (reaped(pid))
            return true;
        if (nowNs() >= end)
            return false;
        b500::clock().sleepMs(10);
    }
}

// SIGTERM once and wait_s seconds to end, then SIGKILL and up to 1 s more.
bool stopChild(pid_t pid, int wait_s)
{
    if (reaped(pid))
        return true;
    if (wait_s <= 0)
        return false;
    kill(pid, SIGTERM);
    if (reapedWithin(pid, int64_t(wait_s) * b500::kNsPerSec))
        return true;
    kill(pid, SIGKILL);
    NETLOG(NETLOG_WRN, "kill process(pid=%d) by SIGKILL.", pid);
    return reapedWithin(pid, b500::kNsPerSec);
}

// What a freshly forked job sets up before it runs its body.
void setUpChild(int death_signal, pid_t parent, bool applyNice = true)
{
    signal(SIGCHLD, SIG_DFL);  // its programs' children are its own business
    netWakeClose();  // the loop's, not the job's
    const char* env = applyNice ? getenv("NETAPP_NICEVAL") : nullptr;
    if (env) {
        char* end = nullptr;
        long n = strtol(env, &end, 10);
        if (end != env && *end == '\0') {
            errno = 0;
            if (nice(static_cast<int>(n)) != -1 || errno == 0)
                NETLOG(NETLOG_INF, "adjust net app's priority to %d!", static_cast<int>(n));
        }
    }
    if (death_signal) {
        prctl(PR_SET_PDEATHSIG, death_signal);
        if (getppid() != parent)
            _exit(0);  // the daemon is already gone
    }
}

}  // namespace

void setNetChildReapedHook(NetChildReapedHook hook)
{
    g_reapedHook = hook;
}

int wait_fork_child(volatile int* slot, int wait_s, int do_fork, int death_signal)
{
    if (!g_forkLockReady) {
        sem_init(&g_forkLock, 0, 1);
        g_forkLockReady = true;
    }
    if (!slot) {
        NETLOG(NETLOG_ERR, "wait or fork child failed(ret=%d)!", 1);
        return 0;
    }
    while (sem_wait(&g_forkLock) != 0 && errno == EINTR) {
    }
    int ret = 0;
    if (CBaseNetManager::NOFORK_NETCHILD) {
        *slot = 0;
    } else {
        if (*slot > 0) {
            if (stopChild(*slot, wait_s))
                *slot = 0;
            else
                ret = 11;
        }
        if (ret == 0 && do_fork) {
            pid_t parent = getpid();
            fflush(nullptr);  // nothing buffered is written twice
            pid_t pid = fork();
            if (pid < 0) {
                ret = 21;
            } else if (pid == 0) {
                *slot = 0;
                setUpChild(death_signal, parent);
            } else {
                *slot = pid;
            }
        }
    }
    sem_post(&g_forkLock);
    if (ret)
        NETLOG(NETLOG_ERR, "wait or fork child failed(ret=%d)!", ret);
    return ret ? 0 : 1;
}

CBaseNetManager::CBaseNetManager()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    srand(static_cast<unsigned>(ts.tv_sec));
    const char* nofork = getenv("NOFORK_NETCHILD");
    NOFORK_NETCHILD = nofork && atoi(nofork) != 0 ? 1 : 0;
    for (auto& row : m_iJobPid)
        for (auto& slot : row)
            slot = 0;
    CNetBase::setDaemonPid(getpid());
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = _onSignal_sigchld;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
    g_pBaseNetManager = this;
}

CBaseNetManager::~CBaseNetManager()
{
    if (g_pBaseNetManager == this)
        g_pBaseNetManager = nullptr;
}

void CBaseNetManager::_onSignal_sigchld(int signal)
{
    // Async-signal context: only wake the loop, which reaps in its own time.
    if (g_pBaseNetManager)
        netWakeSignal(signal);
}

void CBaseNetManager::onSignal_sigchld(int)
{
    for (;;) {
        int status;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid <= 0)
            break;
        bool inTable = false;
        for (int index = 0; index < kPorts && !inTable; ++index) {
            for (int row = 0; row < eNETJOB_ROWS; ++row) {
                if (m_iJobPid[row][index] == pid) {
                    m_iJobPid[row][index] = -1;
                    NETLOG(NETLOG_WRN, "%s process(pic=%d, port_id=%d, index=%d) terminated!",
                           g_netJobKinds[row].reaper, pid, m_mapDevTable[index].port_id, index);
                    inTable = true;
                    break;
                }
            }
        }
        if (!inTable) {
            NETLOG(NETLOG_DBG0, "child process(pid=%d) reaped, status=%d", pid, status);
            if (g_reapedHook)
                g_reapedHook(pid);
        }
    }
}

int CBaseNetManager::forkChild(volatile int* slot, int wait_s)
{
    // Every job ends with the daemon (its stop path: a connection job stops
    // its pppd and reports): a job holds the command port it inherited, and
    // the next daemon could not serve while one ran on (a link through pppd
    // and the autoconfiguration wait have no end of their own).
    if (!wait_fork_child(slot, wait_s, 1, SIGTERM))
        return -1;
    return *slot;
}

int CBaseNetManager::waitChild(volatile int* slot, int wait_s)
{
    return wait_fork_child(slot, wait_s, 0) ? 0 : -1;
}

int CBaseNetManager::stopPortJobs(int index, int close_wait_s)
{
    int ret = waitChild(&m_iJobPid[eNETJOB_connect][index], close_wait_s);
    for (int row = eNETJOB_connect + 1; row < eNETJOB_ROWS; ++row)
        if (waitChild(&m_iJobPid[row][index], 5) != 0)
            ret = -1;
    return ret;
}

// --- base port commands (the product manager overrides them) -------------

int CBaseNetManager::probeNetwork(int, unsigned) { return -1; }

int CBaseNetManager::openNetwork(int, unsigned, const stIPC_NETPORT_setting*) { return -1; }

int CBaseNetManager::closeNetwork(int, unsigned) { return -1; }

int CBaseNetManager::closeAllNetwork(unsigned receiver, const stIPC_CLOSEALLNET_setting*)
{
    NETLOG(NETLOG_INF, "close all network ...");
    // Each port registered now is closed at most once, so a port that
    // refuses to close cannot hold the loop.
    int ports[kPorts];
    int count = registeredPorts(ports);
    for (int i = 0; i < count; ++i)
        if (closeNetwork(ports[i], receiver) != 0)
            NETLOG(NETLOG_ERR, "close network port %d failed", ports[i]);
    NETLOG(NETLOG_INF, "close all network done!");
    return 0;
}

// --- factories: each kind's object comes with its own classes ------------

// The base factory: the user-space PPP stack for PPPoE and dial-up, the IPv4
// and IPv6 connections for their kinds; the other kinds get the plain base.
CBaseNetConnect* CBaseNetManager::allocNetConnect(int proto, int port, unsigned receiver)
{
    if (proto == eNET_proto_ppp_pppoe || proto == eNET_proto_ppp_dialup)
        return new (std::nothrow) CPPPNetConnect(port, receiver);
    if (proto == eNET_proto_inet4_static || proto == eNET_proto_inet4_dhcp)
        return new (std::nothrow) CINET4NetConnect(port, receiver);
    if (proto == eNET_proto_inet6_static || proto == eNET_proto_inet6_auto || proto == eNET_proto_inet6_dhcp)
        return new (std::nothrow) CINET6NetConnect(port, receiver);
    return new (std::nothrow) CBaseNetConnect(port, receiver);
}
CNetTest* CBaseNetManager::allocNetVlanArp(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetAddrRes(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetPing(int port, unsigned receiver)
{
    return new (std::nothrow) CNetTest_Ping(port, receiver);
}
CNetTest* CBaseNetManager::allocNetTraceRoute(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetFtpGet(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetFtpPut(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetHttpGet(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetTcpThrpt(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetNetScryDisc(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetWifiScan(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetWifiConn(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetPCap(int, unsigned) { return nullptr; }

// --- connection jobs -------------------------------------------------------

int CBaseNetManager::startConnJob(int body, int proto, int port, unsigned receiver, const void* record)
{
    int index = findRegPortIndex(port);
    if (index < 0)
        return -1;
    int pid = forkChild(&m_iJobPid[eNETJOB_connect][index], 5);
    if (pid != 0)
        return pid;
    switch (body) {
    case kConnect:
        connectNet_child(proto, port, receiver, record);
        break;
    case kFix:
        fixNetConnect_child(port, receiver, record);
        break;
    default:
        disconnectAs(proto, port, receiver);
        break;
    }
    return 0;
}

int CBaseNetManager::connectNet(int proto, int port, unsigned receiver, const void* setup)
{
    return startConnJob(kConnect, proto, port, receiver, setup);
}

int CBaseNetManager::fixNetConnect(int port, unsigned receiver, const void* fix)
{
    return startConnJob(kFix, 0, port, receiver, fix);
}

int CBaseNetManager::disconnectNet(int port, unsigned receiver)
{
    // The kind is read before the port's running job is stopped: a job that
    // runs pppd takes its link down as it ends and leaves the kind "off",
    // and the disconnect still answers its client as that connection.
    return startConnJob(kDisconnect, CBaseNetConnect::readNetProto(port), port, receiver, nullptr);
}

namespace {

// Takes the port's connection lock for a body; a job names itself so that a
// later holder can tell it is one.
bool lockPort(CConnLock& lock, int port)
{
    if (lock.acquire(port) != 0)
        return false;
    if (getpid() != CNetBase::daemonPid())
        prctl(PR_SET_NAME, CConnLock::kJobTitle, 0, 0, 0);
    return true;
}

// A connection taken down without a report, its status saved.
void takeDown(CBaseNetConnect& conn)
{
    conn.disconnectNet(0);
    conn.onMainLoop();
    conn.saveStatus();
}

}  // namespace

std::unique_ptr<CBaseNetConnect> CBaseNetManager::takeDownAs(int kind, int port, unsigned receiver)
{
    std::unique_ptr<CBaseNetConnect> conn(allocNetConnect(kind, port, receiver));
    if (conn) {
        conn->init();
        takeDown(*conn);
    }
    return conn;
}

int CBaseNetManager::bindPort(int port, const char* dev, int alias, unsigned receiver)
{
    const int index = findRegPortIndex(port);
    char text[16];
    if (index < 0 || !recordText(dev, alias, text) || !strcmp(m_mapDevTable[index].dev, text))
        return registerPort(port, dev, alias);
    char was[sizeof text];
    memcpy(was, m_mapDevTable[index].dev, sizeof was);
    NETLOG(NETLOG_INF, "port %d moves from %s to %s ...", port, was, text);
    // Nothing of the port may go on on the old device: its jobs would report
    // from there, and its addresses, routes and VLAN levels would stay.
    if (stopPortJobs(index, 10) != 0) {
        NETLOG(NETLOG_ERR, "port %d stays on %s: a job of it did not end", port, was);
        return -1;
    }
    {
        CConnLock lock;
        std::unique_ptr<CBaseNetConnect> old;
        if (lockPort(lock, port))
            old = takeDownAs(CBaseNetConnect::readNetProto(port), port, receiver);
        if (!old || old->leaveDevice() != 0) {
            NETLOG(NETLOG_ERR, "port %d stays on %s: its connection is not taken down", port, was);
            return -1;
        }
    }
    return registerPort(port, dev, alias);
}

int netTakeDownProto(int recorded, int wanted, int wantedAsks)
{
    return recorded != wanted || wantedAsks ? recorded : -1;
}

int CBaseNetManager::connectNet_child(int proto, int port, unsigned receiver, const void* setup)
{
    NETLOG(NETLOG_INF, "child connection process(pid=%d) start ...", getpid());
    CConnLock lock;
    std::unique_ptr<CBaseNetConnect> conn;
    if (lockPort(lock, port))
        conn.reset(allocNetConnect(proto, port, receiver));
    if (conn) {
        conn->init();
        const int down = netTakeDownProto(CBaseNetConnect::readNetProto(port), proto, conn->isNeedDisconnect(setup));
        if (down == proto) {
            takeDown(*conn);
        } else if (down >= 0) {
            // Another kind is up: an object of that kind takes down what it
            // set up, and the new one starts from the status it leaves.
            conn.reset();
            char was[32], next[32];
            CNetBase::writeNetprotoType(static_cast<enet_proto_type>(down), was);
            CNetBase::writeNetprotoType(static_cast<enet_proto_type>(proto), next);
            NETLOG(NETLOG_INF, "take down %s connection of port %d before %s ...", was, port, next);
            takeDownAs(down, port, receiver);
            conn.reset(allocNetConnect(proto, port, receiver));
            if (conn)
                conn->init();
        }
    }
    if (conn) {
        conn->applyNetConfig(setup);
        conn->saveConfig();
        conn->connectNet();
        conn->onMainLoop();
        conn->saveStatus();
    }
    conn.reset();
    NETLOG(NETLOG_INF, "child connection process(pid=%d) finished", getpid());
    return 0;
}

int CBaseNetManager::fixNetConnect_child(int port, unsigned receiver, const void* fix)
{
    NETLOG(NETLOG_INF, "child fix net connection process(pid=%d) start ...", getpid());
    CConnLock lock;
    std::unique_ptr<CBaseNetConnect> conn;
    if (lockPort(lock, port))
        conn.reset(allocNetConnect(CBaseNetConnect::readNetProto(port), port, receiver));
    if (conn) {
        conn->init();
        conn->applyFixConfig(fix);
        conn->saveConfig();
        conn->connectNet();
        conn->onMainLoop();
        conn->saveStatus();
    }
    conn.reset();
    NETLOG(NETLOG_INF, "child fix net connection process(pid=%d) finished", getpid());
    return 0;
}

int CBaseNetManager::disconnectNet_child(int port, unsigned receiver)
{
    return disconnectAs(eNET_proto_off, port, receiver);
}

int CBaseNetManager::disconnectAs(int asked, int port, unsigned receiver)
{
    NETLOG(NETLOG_INF, "child disconnect process(pid=%d) start ...", getpid());
    CConnLock lock;
    std::unique_ptr<CBaseNetConnect> conn;
    if (lockPort(lock, port)) {
        int proto = CBaseNetConnect::readNetProto(port);
        if (proto == eNET_proto_off)
            proto = asked;
        conn.reset(allocNetConnect(proto, port, receiver));
    }
    if (conn) {
        conn->init();
        conn->disconnectNet(1);
        conn->onMainLoop();
        conn->saveStatus();
    }
    conn.reset();
    NETLOG(NETLOG_INF, "child disconnect process(pid=%d) finished", getpid());
    return 0;
}

// --- test jobs -------------------------------------------------------------

int CBaseNetManager::startTestJob(int row, int port, unsigned receiver, const void* setup, int size)
{
    if (g_netJobKinds[row].rule == eNETJOB_rule_ftp)
        return startFtpJob(row, port, receiver, setup, size);
    int index = findRegPortIndex(port);
    if (index < 0)
        return -1;
    int pid = forkChild(&m_iJobPid[row][index], 5);
    if (pid != 0)
        return pid;
    runTestJob(row, port, receiver, setup, size);
    return 0;
}

int CBaseNetManager::stopTestJob(int row, int port, unsigned)
{
    if (g_netJobKinds[row].rule == eNETJOB_rule_ftp)
        return stopFtpJob(row, port);
    int index = findRegPortIndex(port);
    if (index < 0)
        return -1;
    return waitChild(&m_iJobPid[row][index], 5);
}

int CBaseNetManager::startFtpJob(int row, int port, unsigned receiver, const void* setup, int size)
{
    int index = findRegPortIndex(port);
    if (index < 0)
        return -1;
    if (NOFORK_NETCHILD) {
        // The transfer runs in the daemon, which then goes on serving.
        runTestJob(row, port, receiver, setup, size);
        return -1;
    }
    volatile int* slot = &m_iJobPid[row][index];
    if (*slot > 0) {
        int pid = *slot;
        // SIGTERM, 1 s, then SIGKILL and a reap: the slot is never reused
        // while its job may still run. One that outlives even that is left to
        // the reaper, which collects whatever child ends.
        if (ko_proc_killwait(KO_WRN, &pid, 1, 1000000) != 0)
            NETLOG(NETLOG_WRN, "%s process(pid=%d) not reaped yet, left to the reaper", g_netJobKinds[row].child, pid);
        *slot = 0;
    }
    const pid_t parent = getpid();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        *slot = -1;
        return -1;
    }
    if (pid == 0) {
        *slot = 0;
        setUpChild(SIGTERM, parent, false);
        runTestJob(row, port, receiver, setup, size);
        fflush(nullptr);
        _exit(0);
    }
    *slot = pid;
    return pid;
}

int CBaseNetManager::stopFtpJob(int row, int port)
{
    int index = findRegPortIndex(port);
    if (index < 0)
        return -1;
    volatile int* slot = &m_iJobPid[row][index];
    if (*slot > 0) {
        int pid = *slot;
        if (ko_proc_killwait(KO_WRN, &pid, 1, 2000000) == 0)
            *slot = 0;
    }
    return 0;
}

int CBaseNetManager::runTestJob(int row, int port, unsigned receiver, const void* setup, int size)
{
    const NetJobKind& kind = g_netJobKinds[row];
    NETLOG(NETLOG_INF, "child %s process(pid=%d) start ...", kind.child, getpid());
    CNetTest* test = kind.alloc ? (this->*kind.alloc)(port, receiver) : nullptr;
    if (test) {
        test->init();
        test->applyTestSetting(setup, size);
        test->startTest();
        test->onMainLoop();
        delete test;
    }
    NETLOG(NETLOG_INF, "child %s process(pid=%d) finished", kind.child, getpid());
    return 0;
}
