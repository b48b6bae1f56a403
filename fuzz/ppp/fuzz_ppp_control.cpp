// PPP control packets of arbitrary bytes through the connection object's
// receivers (LCP, CHAP, PAP on the channel, IPCP on the unit), each followed
// by every answer that is then due, as the session loop sends them. Each
// record is one packet; its selector picks the protocol. The first record's
// selector also picks the authentication the client accepts.
// Every frame we write fits 1500 bytes; an LCP or IPCP Configure-Ack repeats
// the request it answers byte for byte, with its identifier.
#include "cpppnetconnect.h"
#include "fuzz_common.h"
#include "koutil.h"

#include <fcntl.h>
#include <sys/socket.h>

using namespace pppwire;

namespace {

class Conn : public CPPPNetConnect {
public:
    Conn() : CPPPNetConnect(1, 0) {}
    using CPPPNetConnect::m_stPPPConfig;
    using CPPPNetConnect::m_stPPPoEDiscovery;
    using CPPPNetConnect::m_stPPPStatus;
    using CPPPNetConnect::m_stPPPWork;
};

const uint16_t kProtos[4] = {kProtoLCP, kProtoCHAP, kProtoPAP, kProtoIPCP};

// Reads every frame we wrote on fd and checks it; the request an Ack must
// repeat is req (options) with identifier id.
void drain(int fd, uint16_t ackProto, const ppp_packet_copy& req, uint32_t id)
{
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            return;
        if (n > kPppBufferSize || n < 2)
            abort();
        const uint16_t proto = static_cast<uint16_t>(buf[0] << 8 | buf[1]);
        CtlPacket p;
        if (parseCtlPacket(buf + 2, static_cast<int>(n) - 2, &p) != 0 || p.length != n - 2)
            abort();
        if (proto == ackProto && p.code == kConfAck &&
            (p.id != (id & 0xFF) || p.dataLen != req.length ||
             (p.dataLen > 0 && memcmp(p.data, req.data, static_cast<size_t>(p.dataLen)) != 0)))
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pppfuzz::initRoot("fuzz-pppctl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int chan[2], unit[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, chan) != 0)
        abort();
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, unit) != 0)
        abort();
    {
        Conn c;
        c.initPPPoE();
        stPPPoEDiscovery& d = c.m_stPPPoEDiscovery;
        stPPPStatus& s = c.m_stPPPStatus;
        d.lcp_running = 1;
        d.chan_fd = chan[0];
        d.unit_fd = unit[0];
        s.lcpconf_step = eNET_step_inprogress;
        s.lcp_mru = 1492;
        s.lcp_confreq_id = 1;
        s.lcp_magic = {4, {1, 2, 3, 4}};
        s.lcp_echo_data = s.lcp_magic;
        c.m_stPPPConfig.ppp_auth_type = static_cast<ePPP_auth_type>(size > 0 ? (data[0] >> 4) & 3 : 0);
        strcpy(c.m_stPPPConfig.ppp_auth_user, "u1");
        strcpy(c.m_stPPPConfig.ppp_auth_pass, "pw");

        pppfuzz::Cursor cur{data, size};
        uint8_t sel;
        const uint8_t* pkt;
        size_t len;
        while (cur.next(&sel, &pkt, &len)) {
            const uint16_t proto = kProtos[sel & 3];
            if (proto == kProtoLCP)
                c.onPPPoELCP_lcp(pkt, static_cast<int>(len));
            else if (proto == kProtoCHAP)
                c.onPPPoELCP_chap(pkt, static_cast<int>(len));
            else if (proto == kProtoPAP)
                c.onPPPoELCP_pap(pkt, static_cast<int>(len));
            else
                c.onPPPoENCP_ipcp(pkt, static_cast<int>(len));
            if (c.m_stPPPWork.chap_value_len < 0 || c.m_stPPPWork.chap_value_len > kChapMaxValue ||
                s.chap_challenge.length < 0 || s.chap_challenge.length > 255 || s.chap_name.length < 0 ||
                s.chap_name.length > 63)
                abort();

            // The phases move on as the session loop moves them.
            if (s.lcpconf_step == eNET_step_pass && d.chap_agreed && !d.chap_started)
                c.initPPPoE_chap();
            if (s.lcpconf_step == eNET_step_pass && d.pap_agreed && !d.pap_started)
                c.initPPPoE_pap();
            if (s.lcpconf_step == eNET_step_pass && s.lcpauth_step == eNET_step_pass && !d.ipcp_running)
                c.initPPPoE_ipcp();

            // Every resend is due: the time is well past the last send.
            timeval later;
            ko_get_clock(&later);
            later.tv_sec += 20;
            if (c.isNeed_LCPConf_Request(later))
                c.pppoe_LCPConf_Request(chan[0]);
            const ppp_packet_copy lcpReq = c.m_stPPPWork.lcp_confreq;
            const uint32_t lcpId = s.lcp_confreq_recv.identifier;
            if (c.isNeed_LCPConf_Reply())
                c.pppoe_LCPConf_Reply(chan[0]);
            if (c.isNeed_LCPEcho_Request(later))
                c.pppoe_LCPEcho_Request(chan[0]);
            if (c.isNeed_LCPEcho_Reply())
                c.pppoe_LCPEcho_Reply(chan[0]);
            if (d.chap_started && d.chap_challenged && !d.chap_responded)
                c.sendPPPCHAP_response(chan[0]);
            if (c.isNeed_PAPAuth_Request(later))
                c.sendPPPPAP_authreq(chan[0]);
            drain(chan[1], kProtoLCP, lcpReq, lcpId);
            if (c.isNeed_IPCPConf_Request(later))
                c.pppoe_IPCPConf_Request(unit[0]);
            const ppp_packet_copy ipcpReq = c.m_stPPPWork.ipcp_confreq;
            const uint32_t ipcpId = s.ipcp_confreq_recv.identifier;
            if (c.isNeed_IPCPConf_Reply())
                c.pppoe_IPCPConf_Reply(unit[0]);
            drain(unit[1], kProtoIPCP, ipcpReq, ipcpId);
        }
    }
    for (int fd : {chan[0], chan[1], unit[0], unit[1]})
        close(fd);
    return 0;
}
