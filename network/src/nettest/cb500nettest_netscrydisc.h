// CB500NetTest_NetScryDisc: the network discovery. It sweeps an IPv4 range
// of the port's network with ARP, then asks each host found for its SNMP
// system description, sends it one ICMP echo and asks it for its NetBIOS
// names; each phase is a bit of the command's option word. Progress and
// findings go out as stIPC_NwDISCREQ_result reports (type 20122).
//
// Every wait polls in slices of at most 250 ms and looks at the test's stop
// flag, which SIGINT and SIGTERM raise (the job's own handler), so a stop
// gives the final report within a second.
#pragma once

#include "cb500nettest_base.h"
#include "cnettest.h"
#include "discovery_core.h"
#include "discovery_records.h"

#include <csignal>

struct stNetScryDiscConfig {
    int32_t switch_on;
    uint16_t wOption;
    uint32_t ipstart;          // host order
    uint32_t ipstop;
};

class CB500NetTest_NetScryDisc : public CNetTest, public CB500NetTest_Base {
public:
    CB500NetTest_NetScryDisc(int iPortID, unsigned uiReceiver);
    ~CB500NetTest_NetScryDisc() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    // Sends rec (null: m_discResult) as report 20122. 0.
    virtual int reportNetScryDiscResult(const void* rec, int size);
    // The phases; each 0 or -1.
    virtual int onTestARP(stMachineNode* tail);
    virtual int onTestSNMP(stMachineNode* root);
    virtual int onTestNetBios(stMachineNode* root);
    virtual int onTestPing(stMachineNode* root);
    // One echo exchange with addr (network order): 0 answered, else -1.
    virtual int pingTest(in_addr addr);
    // The frame counters of the report since the main loop began. 0.
    virtual int updateStatics();

    stMachineNode* AddNewHost(stMachineNode* tail, uint32_t ip, const uint8_t* mac);
    void AddEndNode(stMachineNode* tail);

    // What the signal handler does: raise the stop flag.
    void raiseStop() { m_exit_flag = 1; }
    const stNetScryDiscConfig& config() const { return m_stNetScryDiscConfig; }
    const stIPC_NwDISCREQ_result& result() const { return m_discResult; }
    const DiscLists& lists() const { return m_lists; }

    static int& B500NWDISC_DBGLEVEL;

protected:
    // True once the test is to stop (its flag, or the process's exit flag);
    // logs a caught signal once, here rather than in the handler.
    bool stopping();
    // Waits until fd is ready for events or deadlineUs: 1 ready (revents in
    // *revents), 0 deadline, -1 stop, -2 the poll failed.
    int waitFd(int fd, short events, int64_t deadlineUs, short* revents);
    // The bind device without its alias (for SO_BINDTODEVICE).
    const char* bindIface();
    void setState(eDiscovery_state_type s) { m_discResult.disc_state = s; }

    stNetScryDiscConfig m_stNetScryDiscConfig;
    stIPC_NwDISCREQ_result m_discResult;
    DiscLists m_lists;         // the host list (root), the network list and their counts
    sockaddr_in m_localAddr;
    volatile sig_atomic_t m_exit_flag;
    unsigned long long m_ulTxFrames_prev, m_ulTxFrames_last;
    unsigned long long m_ulRxFrames_prev, m_ulRxFrames_last;
    unsigned long m_ulRxErrors_prev, m_ulRxErrors_last;
    // The SNMP read community; never logged or reported.
    char m_szCommunity[32];
    char m_szIface[64];
    struct sigaction m_oldInt, m_oldTerm;
};

// The discovery object of this process while a run is active.
extern CB500NetTest_NetScryDisc* volatile g_DisoverOBJ;
// SIGINT and SIGTERM: raises the stop flag of g_DisoverOBJ, nothing more.
void discover_exitsig_handler(int signum);
