// CPPPNetConnect: a PPPoE client inside netagent. PPPoE discovery on a packet
// socket, then the PPP session on the kernel's PPPoE channel with a kernel
// PPP unit, LCP, PAP, CHAP-MD5 and IPCP negotiated here, and the unit's
// interface ("ppp<N>") configured from the IPCP results.
//
// It follows the connection base's life cycle: a connection job makes it,
// loads the port's files, connects (which runs the session loop until the
// job is told to stop, a step fails or the peer ends the session), saves the
// status and deletes it. Only the base manager's factory makes it; the agent's
// own manager never does, so it lies on no road of the running agent.
//
// The members are defined in files by topic:
//   cpppnetconnect.cpp  keys, channel and unit, frames, the channel receiver
//   cppp_lcp.cpp        LCP: configure, echo, terminate
//   cppp_auth.cpp       PAP, CHAP, IPCP and the interface set-up
//   cppp_pppoe.cpp      discovery and the session loop
#pragma once

#include "cbasenetconnect.h"
#include "ppp_syscalls.h"
#include "ppp_wire.h"

#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include <cstring>

using lcpsend_record = pppwire::ppp_record;
using lcprecv_record = pppwire::ppp_record;
using ipcpsend_record = pppwire::ppp_record;
using ipcprecv_record = pppwire::ppp_record;

struct ppp_bytes4 {
    int32_t length;
    uint8_t data[4];
};
struct ppp_bytes16 {
    int32_t length;
    uint8_t data[16];
};
struct ppp_bytes64 {
    int32_t length;
    uint8_t data[64];
};
struct ppp_time {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct stPPPConfig {
    int32_t flag_manual_dns;  // not kept in net-conf
    ePPP_auth_type ppp_auth_type;
    char ppp_auth_user[128];
    char ppp_auth_pass[128];
    int32_t with_dns;
    in_addr dns1_addr;
    in_addr dns2_addr;
};

struct stPPPStatus {
    enet_step_type lcpconf_step;
    enet_step_type lcpauth_step;
    enet_step_type ncpconf_step;
    enet_step_type inet4up_step;
    char ppp_ifname[64];
    int32_t lcp_mru;
    int32_t lcp_confreq_id;
    ppp_bytes4 lcp_magic;
    lcpsend_record lcp_confreq_sent;
    lcpsend_record lcp_termreq_sent;
    lcprecv_record lcp_confreq_recv;
    lcprecv_record lcp_confack_recv;
    lcprecv_record lcp_confnak_recv;
    lcprecv_record lcp_confrej_recv;
    lcprecv_record lcp_coderej_recv;
    lcprecv_record lcp_protorej_recv;
    lcprecv_record lcp_termreq_recv;
    lcprecv_record lcp_termack_recv;
    lcpsend_record lcp_confreply_sent;
    lcpsend_record lcp_termack_sent;
    ppp_bytes4 lcp_echo_data;
    int32_t lcp_echoreq_count;
    lcpsend_record lcp_echoreq_sent;
    lcprecv_record lcp_echorep_recv;
    lcprecv_record lcp_echoreq_recv;
    lcpsend_record lcp_echorep_sent;
    ppp_bytes64 lcp_term_data;
    uint32_t chap_id;
    ppp_bytes64 chap_challenge;  // the value kept when its size is 1 to 63; the size in any case
    ppp_bytes64 chap_name;
    uint32_t pap_id;
    uint32_t ipcp_id;
    in_addr ipcp_inet4_his;
    in_addr ipcp_inet4_our;
    in_addr ipcp_inet4_dns1;
    in_addr ipcp_inet4_dns2;
    ipcpsend_record ipcp_confreq_sent;
    ipcprecv_record ipcp_confreq_recv;
    ipcprecv_record ipcp_confack_recv;
    ipcprecv_record ipcp_confnak_recv;
    ipcprecv_record ipcp_confrej_recv;
    ipcpsend_record ipcp_confack_sent;
    ipcpsend_record ipcp_nakreply_sent;
    ipcpsend_record ipcp_rejreply_sent;
};

struct stPPPoEDiscovery {
    ppp_bytes16 host_uniq;
    int32_t disc_sock;
    int32_t pppox_sock;
    int32_t chan_fd;
    int32_t unit_fd;
    int32_t peer_terminated;
    enet_step_type discover_step;
    int32_t discover_running;
    int32_t padi_sent;
    int32_t pado_accepted;
    int32_t padr_sent;
    int32_t pads_accepted;
    int32_t padt_sent;
    int32_t padt_received;
    int32_t lcp_running;
    int32_t chap_agreed;
    int32_t pap_agreed;
    int32_t chap_started;
    int32_t chap_challenged;
    int32_t chap_responded;
    int32_t chap_succeeded;
    int32_t chap_failed;
    int32_t pap_started;
    int32_t pap_requested;
    int32_t pap_acked;
    int32_t pap_naked;
    int32_t ipcp_running;
    int32_t inet4_up;
    int32_t session_id;
    uint8_t ac_mac[16];
    int32_t padi_count;
    ppp_time padi_time;
    ppp_time pado_time;
    ppp_time padr_time;
    ppp_time pads_time;
    ppp_bytes64 service_name;
    ppp_bytes64 ac_name;
    ppp_bytes64 ac_cookie;
    ppp_bytes64 padt_error;
};

// Whole packets the answers are built from (the records keep 64 bytes of
// each), and what the resends need. Cleared with the session block.
struct ppp_packet_copy {
    int32_t length;
    uint8_t data[pppwire::kPppBufferSize];
};
struct stPPPWork {
    ppp_packet_copy lcp_confreq;   // the peer's last LCP Configure-Request (options)
    ppp_time lcp_confreq_dropped;  // the time of a request whose options could not be walked
    ppp_packet_copy lcp_echoreq;   // the peer's last Echo-Request (data)
    ppp_packet_copy ipcp_confreq;  // the peer's last IPCP Configure-Request (options)
    ppp_time ipcp_confreq_dropped;
    ppp_packet_copy ipcp_confnak;  // the peer's last IPCP Configure-Nak
    ppp_packet_copy ipcp_confrej;  // the peer's last IPCP Configure-Reject
    int32_t chap_value_len;        // the last Challenge's value, up to 255 bytes
    uint8_t chap_value[pppwire::kChapMaxValue];
    pppwire::IpcpWishes ipcp_wishes;  // what our last IPCP request asked for
    int32_t ipcp_wishes_set;
    ppp_time ipcp_req_time;          // our last IPCP Configure-Request
    ppp_time pap_req_time;           // our last PAP Authenticate-Request
    int32_t disc_ifindex;            // the device discovery frames leave on
};

// A whole packet kept (at most a frame buffer of it).
inline void keepCopy(ppp_packet_copy* c, const uint8_t* data, int len)
{
    c->length = len > 0 ? (len < pppwire::kPppBufferSize ? len : pppwire::kPppBufferSize) : 0;
    if (c->length > 0)
        memcpy(c->data, data, static_cast<size_t>(c->length));
}

inline ppp_time toPppTime(const timeval& t)
{
    return {static_cast<int32_t>(t.tv_sec), static_cast<int32_t>(t.tv_usec)};
}

// One PPP frame read from a channel or unit descriptor: its protocol and the
// packet after it. The packet's length, or -1 for fewer than 2 bytes.
int readPPPFrame(int fd, uint8_t (&frame)[pppwire::kPppBufferSize], uint16_t* proto, const uint8_t** pkt);

class CPPPNetConnect : public CBaseNetConnect {
public:
    // sys: the system calls of the kernel's PPP drivers; null for the C library.
    CPPPNetConnect(int iPortID, uint32_t uiReceiver, const PppSysCalls* sys = nullptr);
    ~CPPPNetConnect() override;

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

    // --- session block, channel and unit, frames ---------------------------
    int initPPP();
    int closePPP();
    int initPPPoE_lcp();
    int sendPPPSESPacket(int fd, uint32_t protocol, const void* data, int len);
    int sendPPPSESPacket_lcp(int fd, uint32_t code, uint32_t id, const void* data, int len, lcpsend_record* rec);
    int onPPPoELCPReply(int fd);

    // --- LCP ----------------------------------------------------------------
    int onPPPoELCP_lcp(const uint8_t* pkt, int len);
    int pppoe_LCPConf_Request(int fd);
    int pppoe_LCPConf_Reply(int fd);
    int pppoe_LCPEcho_Request(int fd);
    int pppoe_LCPEcho_Reply(int fd);
    int sendPPPLCP_termreq(int fd);
    int sendPPPLCP_termack(int fd);
    int isNeed_LCPConf_Request(const timeval& now);
    int isNeed_LCPConf_Reply();
    int isNeed_LCPEcho_Request(const timeval& now);
    int isNeed_LCPEcho_Reply();

    // --- PAP, CHAP, IPCP, interface ---------------------------------------
    int initPPPoE_chap();
    int initPPPoE_pap();
    int initPPPoE_ipcp();
    int sendPPPSESPacket_chap(int fd, uint32_t code, const void* data, int len);
    int sendPPPSESPacket_pap(int fd, uint32_t code, const void* data, int len);
    int sendPPPSESPacket_ipcp(int fd, uint32_t code, uint32_t id, const void* data, int len, ipcpsend_record* rec);
    int sendPPPCHAP_response(int fd);
    int sendPPPPAP_authreq(int fd);
    int pppoe_IPCPConf_Request(int fd);
    int pppoe_IPCPConf_Reply(int fd);
    int onPPPoELCP_chap(const uint8_t* pkt, int len);
    int onPPPoELCP_pap(const uint8_t* pkt, int len);
    int onPPPoENCPReply(int fd);
    int onPPPoENCP_ipcp(const uint8_t* pkt, int len);
    // Due when the request was never sent or is unanswered for a second.
    int isNeed_PAPAuth_Request(const timeval& now);
    int isNeed_IPCPConf_Request(const timeval& now);
    int isNeed_IPCPConf_Reply();
    int initPPPoE_inet4();

    // --- discovery and session loop -----------------------------------------
    int connectNetPPPoE();
    int initPPPoE();
    int initPPPoE_discover();
    int closePPPoE();
    int disconnectNetPPPoE();
    int sendPADIPacket(int sock);
    int sendPADRPacket(int sock);
    int sendPADTPacket(int sock);
    int onPPPoEDiscoveryReply(int sock);
    int onPPPoEDiscovery_pado(const void* src_mac, const void* tags, int len);
    int onPPPoEDiscovery_pads(const void* src_mac, int session, const void* tags, int len);
    int onPPPoEDiscovery_padt(const void* src_mac, int session, const void* tags, int len);

    // Read access for reports, tools and tests.
    const stPPPConfig& pppConfig() const { return m_stPPPConfig; }
    const stPPPStatus& pppStatus() const { return m_stPPPStatus; }
    const stPPPoEDiscovery& pppoeDiscovery() const { return m_stPPPoEDiscovery; }
    int discoverTrymax() const { return discover_trymax; }

    static int& NETPPP_DBGLEVEL;
    static int& NETPPP_DBGECHO;
    static int& DIALUP_DBGLEVEL;

protected:
    // The monotonic time of this moment.
    static timeval nowTv();
    // Sleeps us microseconds; with watchExit, less once the exit flag is set.
    static void pauseUs(int64_t us, bool watchExit);
    // Clears the discovery block; its descriptors read -1 (closed).
    void clearDiscovery();
    // LCP is open: both Configure-Acks exist. Without an authentication to do,
    // the authentication step passes with it.
    void onLcpOpened();
    // The PPPoX device: the port's device and a dot and the id of each VLAN
    // level of the status. false when it does not fit an interface name.
    bool pppoxDevName(char out[16]) const;
    int closeFd(int32_t* fd);
    void saveAndReport();
    bool sendDiscovery(int sock, uint8_t code, int session, const uint8_t* mac, const uint8_t* payload, int len);
    // One control packet of a protocol, recorded in rec (may be null) once sent.
    int sendCtlPacket(int fd, uint16_t proto, uint32_t code, uint32_t id, const void* data, int len,
                      pppwire::ppp_record* rec);
    int sendIpcpRequest(int fd, ipcpsend_record* rec);
    // "ppp_auth_pass" in net-conf: the protected form, never the password.
    void loadSecretKey(const char* value);
    void saveSecretKey(FILE* file);

    stPPPConfig m_stPPPConfig;
    int32_t discover_trymax;
    stPPPStatus m_stPPPStatus;
    stPPPoEDiscovery m_stPPPoEDiscovery;
    stPPPWork m_stPPPWork;
    const PppSysCalls* m_pSys;
};

// Clears rec, then the time, code, identifier, the length cut to 64 and that
// many bytes of data.
void record_lcp_recv(lcprecv_record* rec, const timeval* t, uint32_t code, uint32_t id, const uint8_t* data,
                     int len);
void record_ipcp_recv(ipcprecv_record* rec, const timeval* t, uint32_t code, uint32_t id, const uint8_t* data,
                      int len);
