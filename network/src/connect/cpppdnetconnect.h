// CPPPDNetConnect: a PPP connection on a port through the system's pppd, run
// as a child of the connection job. The job writes pppd's options file (the
// peer script, by a subclass), starts pppd with it, follows the log that pppd
// writes and turns its lines into the connection's steps: LCP, authentication,
// IPCP with the link's addresses and DNS servers, and the IPv4 side of the PPP
// interface. While the link is up the port's bind device is the PPP interface.
// The job ends when pppd ends, or stops pppd when it is told to stop.
//
// Exactly one final report (switch off) follows each run of pppd.
#pragma once

#include "cbasenetconnect.h"
#include "pppd_wire.h"

#include <netinet/in.h>
#include <sys/types.h>

struct stPPPDConfig {
    char pppd_sesname[64];
    char pppd_script[128];
    char pppd_logfile[128];
    int32_t flag_manual_mtu;
    int32_t flag_manual_dns;
    int32_t lcp_mtu;
    int32_t lcp_echoreq_time;
    ePPP_auth_type ppp_auth_type;
    char ppp_auth_user[128];
    char ppp_auth_pass[128];
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
};

struct stPPPDStatus {
    int32_t flag_running;
    pid_t pppd_pid;
    int32_t modem_hangup;
    enet_step_type lcpconf_step;
    enet_step_type lcpauth_step;
    enet_step_type ncpconf_step;
    enet_step_type inet4up_step;
    char ppp_ifname[64];
    uint8_t ppp_peermac[32];
    enet_step_type lcpauth_chap_step;
    enet_step_type lcpauth_pap_step;
    enet_step_type lcpauth_eap_step;
    in_addr ipcp_inet4_his;
    in_addr ipcp_inet4_our;
    in_addr ipcp_inet4_dns1;
    in_addr ipcp_inet4_dns2;
};

class CPPPDNetConnect : public CBaseNetConnect {
public:
    CPPPDNetConnect(int iPortID, unsigned uiReceiver);
    ~CPPPDNetConnect() override;

    int connectNet() override;
    int disconnectNet(int report) override;
    int evalDevBindName(char* out) override;
    int onClearNetConfig() override;
    int onLoadNetConfigBegin() override;
    int onLoadNetConfig(const char* key, const char* value) override;
    int onLoadNetConfigEnd() override;
    int onSaveNetConfigBegin() override;
    int onSaveNetConfig(FILE* file) override;
    int onSaveNetConfigEnd() override;
    int onClearNetStatus() override;
    int onLoadNetStatusBegin() override;
    int onLoadNetStatus(const char* key, const char* value) override;
    int onLoadNetStatusEnd() override;
    int onSaveNetStatusBegin() override;
    int onSaveNetStatus(FILE* file) override;
    int onSaveNetStatusEnd() override;

    // Added virtual operations, in this order.
    virtual int connectNetPPPD();
    // The program and its argument vector (path: 256 bytes; argv: room for
    // 256 pointers, null-terminated); 0 when pppd is to be started.
    virtual int getPPPDExecVP(char* path, char** argv);
    virtual int onPPPDBegin();
    virtual int onPPPDEnd();
    virtual int onWritePPPDScripts();
    virtual int onBindDialModem();
    virtual int configNET_inet4();
    virtual int clearNET_inet4();
    virtual int procPPPDLog(const char* line);
    // The device of the link could not be made (a VLAN level): the subclass
    // marks the step of its link layer failed. The base marks nothing.
    virtual int onPPPDDeviceFail();

    const stPPPDConfig& pppdConfig() const { return m_stPPPDConfig; }
    const stPPPDStatus& pppdStatus() const { return m_stPPPDStatus; }

    // The waits of a stop: SIGSEGV this long after SIGTERM, SIGKILL this
    // long after SIGSEGV; a log that never appears is given up after
    // kLogWaitMs; after pppd's end its log is read until kTailQuietMs pass
    // without data.
    static constexpr int kSegvAfterMs = 3000;
    static constexpr int kKillAfterMs = 1000;
    static constexpr int kLogWaitMs = 10000;
    static constexpr int kTailQuietMs = 2000;

    static int& NETPPP_DBGLEVEL;

protected:
    // The peer script written safely: directory checked (made 0700 when
    // missing), the file created new, 0600, synced. -1 when it cannot be.
    int writePeerScript(const std::string& text);
    // pppd stopped and reaped (SIGTERM, then SIGKILL after waitMs); true
    // once it is gone.
    bool stopPppd(int waitMs);
    // One pass of the signals of a stop (SIGTERM, SIGSEGV, SIGKILL by time).
    void signalStop();
    // The run that cannot start for want of its device: the failure report,
    // no pppd.
    void failNoDevice();

    stPPPDConfig m_stPPPDConfig;
    int32_t m_bMarkDisconnect;
    stPPPDStatus m_stPPPDStatus;

    // The child that runs pppd (what the job waits for and signals).
    pid_t m_childPid = -1;
    int64_t m_termAtUs = 0;
    int m_stopStage = 0;  // 0 none, 1 SIGTERM, 2 SIGSEGV, 3 SIGKILL sent
};
