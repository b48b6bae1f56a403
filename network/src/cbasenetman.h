// CBaseNetManager: the base of netagent's manager. It keeps the job table
// (one child process per job kind and port), forks, stops and reaps job
// processes, and owns the port map. Every connection and test runs in a child
// forked from the daemon; its slot tells the daemon whether a job of that kind
// runs on that port.
//
// A starter returns the child's pid in the daemon, 0 in the process that has
// just run the job's body (the child, or the daemon itself when jobs run
// without fork), -1 when nothing was started. A 0 makes the dispatcher set the
// exit flag, so that process leaves the loop and ends.
#pragma once

#include "b500ipc.h"
#include "cnettest.h"
#include "netportmap.h"

#include <sys/types.h>

#include <memory>

class CBaseNetConnect;

// Rows of the job table.
enum eNetJobRow : int {
    eNETJOB_connect = 0,  // connect, fix, disconnect
    eNETJOB_vlanarp,
    eNETJOB_addrres,
    eNETJOB_ping,
    eNETJOB_traceroute,
    eNETJOB_ftpget,
    eNETJOB_ftpput,
    eNETJOB_httpget,
    eNETJOB_tcpthrpt,
    eNETJOB_netscrydisc,
    eNETJOB_wifiscan,
    eNETJOB_wificonn,
    eNETJOB_pcap,
    eNETJOB_ROWS
};

class CBaseNetManager;

// How a job kind starts and stops.
enum eNetJobRule : int {
    eNETJOB_rule_connection,  // row 0: the connection starters of the manager
    eNETJOB_rule_model,       // forkChild / waitChild with 5 s
    eNETJOB_rule_ftp,         // kill the older job (1 s), fork at once; stop kills within 2 s
};

// One row of the job family: everything the dispatcher, the starters, the
// bodies and the reaper need to know of a kind.
struct NetJobKind {
    int row;
    const char* reaper;  // "<reaper> process(pic=..) terminated!"
    const char* child;   // "child <child> process(pid=..) start ..."
    const char* test;    // "start <test> test!" / "stop <test> test!"
    int command;         // command type, 0 for the connection row
    int size;            // fixed size of the command's record
    int report;          // the type of the kind's reports
    CNetTest* (CBaseNetManager::*alloc)(int port, unsigned receiver);
    eNetJobRule rule;
};

extern const NetJobKind g_netJobKinds[eNETJOB_ROWS];
// The kind whose command type is type, or nullptr.
const NetJobKind* netJobKindOfCommand(int type);

// The kind whose object takes a port's old connection down before a connect
// of kind wanted, from the kind the port's net-type records: that kind
// whenever it differs from the new one (each kind's object removes only what
// its own kind set up: address, route, attributes), and also when it is the
// same and the new object asks for a take-down. -1: nothing is taken down.
int netTakeDownProto(int recorded, int wanted, int wantedAsks);

// Waits for the slot's job to end (SIGTERM once, then SIGKILL after wait_s)
// and, with do_fork, forks a new child into the slot. 1 on success, 0 on
// failure. death_signal: the child ends with the daemon.
int wait_fork_child(volatile int* slot, int wait_s, int do_fork, int death_signal = 0);

// The reaper passes every ended child that is not in the job table to this
// hook (processes that other parts of the daemon record, so they forget a
// pid that has gone). Null: none.
using NetChildReapedHook = void (*)(pid_t pid);
void setNetChildReapedHook(NetChildReapedHook hook);

class CBaseNetManager : public CNetPortMap {
public:
    CBaseNetManager();
    virtual ~CBaseNetManager();

    virtual int closeAllNetwork(unsigned receiver, const stIPC_CLOSEALLNET_setting* setting);
    virtual int probeNetwork(int port, unsigned receiver);
    virtual int openNetwork(int port, unsigned receiver, const stIPC_NETPORT_setting* setting);
    virtual int closeNetwork(int port, unsigned receiver);
    // Reaps every ended child (loop context only).
    virtual void onSignal_sigchld(int signal);
    virtual CBaseNetConnect* allocNetConnect(int proto, int port, unsigned receiver);
    virtual CNetTest* allocNetVlanArp(int port, unsigned receiver);
    virtual CNetTest* allocNetAddrRes(int port, unsigned receiver);
    virtual CNetTest* allocNetPing(int port, unsigned receiver);
    virtual CNetTest* allocNetTraceRoute(int port, unsigned receiver);
    virtual CNetTest* allocNetFtpGet(int port, unsigned receiver);
    virtual CNetTest* allocNetFtpPut(int port, unsigned receiver);
    virtual CNetTest* allocNetHttpGet(int port, unsigned receiver);
    virtual CNetTest* allocNetTcpThrpt(int port, unsigned receiver);
    virtual CNetTest* allocNetNetScryDisc(int port, unsigned receiver);
    virtual CNetTest* allocNetWifiScan(int port, unsigned receiver);
    virtual CNetTest* allocNetWifiConn(int port, unsigned receiver);
    virtual CNetTest* allocNetPCap(int port, unsigned receiver);

    // --- job processes ----------------------------------------------------
    // The new child's pid in the parent, 0 in the child (and without fork
    // when NOFORK_NETCHILD is set), -1 when the older job survived or the
    // fork failed.
    int forkChild(volatile int* slot, int wait_s);
    // 0 once the slot's job has ended (or there was none), else -1.
    int waitChild(volatile int* slot, int wait_s);
    // Handler of SIGCHLD: only wakes the command loop, which then calls
    // onSignal_sigchld.
    static void _onSignal_sigchld(int signal);
    volatile int* jobSlot(int row, int index) { return &m_iJobPid[row][index]; }

    static CBaseNetManager* g_pBaseNetManager;
    static int NOFORK_NETCHILD;

    // --- connection jobs (row 0) ------------------------------------------
    int connectNet(int proto, int port, unsigned receiver, const void* setup);
    int fixNetConnect(int port, unsigned receiver, const void* fix);
    int disconnectNet(int port, unsigned receiver);
    int connectNet_child(int proto, int port, unsigned receiver, const void* setup);
    int fixNetConnect_child(int port, unsigned receiver, const void* fix);
    int disconnectNet_child(int port, unsigned receiver);

    // --- test jobs (rows 1-12) --------------------------------------------
    int startTestJob(int row, int port, unsigned receiver, const void* setup, int size);
    int stopTestJob(int row, int port, unsigned receiver);
    int runTestJob(int row, int port, unsigned receiver, const void* setup, int size);

    int startVlanArpTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_vlanarp, port, r, s, n); }
    int stopVlanArpTest(int port, unsigned r) { return stopTestJob(eNETJOB_vlanarp, port, r); }
    int vlanArpTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_vlanarp, port, r, s, n); }
    int startAddrResTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_addrres, port, r, s, n); }
    int stopAddrResTest(int port, unsigned r) { return stopTestJob(eNETJOB_addrres, port, r); }
    int addrResTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_addrres, port, r, s, n); }
    int startPingTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_ping, port, r, s, n); }
    int stopPingTest(int port, unsigned r) { return stopTestJob(eNETJOB_ping, port, r); }
    int pingTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_ping, port, r, s, n); }
    int startTraceRouteTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_traceroute, port, r, s, n); }
    int stopTraceRouteTest(int port, unsigned r) { return stopTestJob(eNETJOB_traceroute, port, r); }
    int traceRouteTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_traceroute, port, r, s, n); }
    int startFtpGetTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_ftpget, port, r, s, n); }
    int stopFtpGetTest(int port, unsigned r) { return stopTestJob(eNETJOB_ftpget, port, r); }
    int ftpGetTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_ftpget, port, r, s, n); }
    int startFtpPutTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_ftpput, port, r, s, n); }
    int stopFtpPutTest(int port, unsigned r) { return stopTestJob(eNETJOB_ftpput, port, r); }
    int ftpPutTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_ftpput, port, r, s, n); }
    int startHttpGetTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_httpget, port, r, s, n); }
    int stopHttpGetTest(int port, unsigned r) { return stopTestJob(eNETJOB_httpget, port, r); }
    int httpGetTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_httpget, port, r, s, n); }
    int startTcpThrptTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_tcpthrpt, port, r, s, n); }
    int stopTcpThrptTest(int port, unsigned r) { return stopTestJob(eNETJOB_tcpthrpt, port, r); }
    int tcpThrptTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_tcpthrpt, port, r, s, n); }
    int startNetScryDiscTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_netscrydisc, port, r, s, n); }
    int stopNetScryDiscTest(int port, unsigned r) { return stopTestJob(eNETJOB_netscrydisc, port, r); }
    int netScryDiscTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_netscrydisc, port, r, s, n); }
    int startWifiScanTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_wifiscan, port, r, s, n); }
    int stopWifiScanTest(int port, unsigned r) { return stopTestJob(eNETJOB_wifiscan, port, r); }
    int wifiScanTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_wifiscan, port, r, s, n); }
    int startWifiConnTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_wificonn, port, r, s, n); }
    int stopWifiConnTest(int port, unsigned r) { return stopTestJob(eNETJOB_wificonn, port, r); }
    int wifiConnTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_wificonn, port, r, s, n); }
    int startPCapTest(int port, unsigned r, const void* s, int n) { return startTestJob(eNETJOB_pcap, port, r, s, n); }
    int stopPCapTest(int port, unsigned r) { return stopTestJob(eNETJOB_pcap, port, r); }
    int pcapTest_child(int port, unsigned r, const void* s, int n) { return runTestJob(eNETJOB_pcap, port, r, s, n); }

protected:
    // Stops every job of the port's index, the connection job first (with
    // close_wait_s), then every test job (5 s each). 0 when all are gone.
    int stopPortJobs(int index, int close_wait_s);
    // Registers the port on a device text. A port registered on another
    // device leaves it first, while its files still name it: every job of
    // the port ends and its connection is taken down as a change of kind
    // takes it down. 0, or -1 with the port left on its old device.
    int bindPort(int port, const char* dev, int alias, unsigned receiver);

    volatile int m_iJobPid[eNETJOB_ROWS][kPorts];

private:
    // The FTP kinds: an older job is killed, not waited for, and the new one
    // forks at once; a stop kills within 2 s.
    int startFtpJob(int row, int port, unsigned receiver, const void* setup, int size);
    int stopFtpJob(int row, int port);

    // The port's connection taken down without a report by an object of
    // kind (the caller holds the port's lock); the object, or null.
    std::unique_ptr<CBaseNetConnect> takeDownAs(int kind, int port, unsigned receiver);

    enum { kConnect, kFix, kDisconnect };
    int startConnJob(int body, int proto, int port, unsigned receiver, const void* record);
    // The disconnect body; asked is the port's kind when the disconnect was
    // asked for, taken when the port's files say "off" by now.
    int disconnectAs(int asked, int port, unsigned receiver);
};
