// LCP (RFC 1661) of the PPP connection: the link's Configure exchange, the
// echo keep-alive and the termination, on the channel descriptor. The
// session loop decides when each packet goes out through the predicates;
// the operations only send, receive and record.
#include "cpppnetconnect.h"

#include "netlog.h"

#include <cstring>

using namespace pppwire;

namespace {

// The predicates' common gate: no LCP packet is due once the job is ending,
// without a channel, or before or after negotiation.
bool lcpGate(const stPPPoEDiscovery& d, const stPPPStatus& s)
{
    // A passed step keeps the gate open because the echo keep-alive runs after LCP has opened, and
    // a later Configure-Request from the peer still needs its answer.
    return !CNetBase::isExecExit() && d.lcp_running &&
           (s.lcpconf_step == eNET_step_inprogress || s.lcpconf_step == eNET_step_pass);
}

}  // namespace

// Called from both places where LCP can open, the receipt of the peer's Ack and the sending of
// ours. The agreed flags must be final by then, since they decide whether authentication is
// skipped.
void CPPPNetConnect::onLcpOpened()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "LCP Configure success!");
    // A peer that asks for no authentication has none to pass.
    if (!m_stPPPoEDiscovery.chap_agreed && !m_stPPPoEDiscovery.pap_agreed)
        m_stPPPStatus.lcpauth_step = eNET_step_pass;
}

// Records each packet with its time and sends nothing. The isNeed predicates compare these times
// with those of our own packets, and the senders then answer from the records and copies. Returns
// -1 only when the packet does not parse.
int CPPPNetConnect::onPPPoELCP_lcp(const uint8_t* pkt, int len)
{
    CtlPacket p;
    int r = parseCtlPacket(pkt, len, &p);
    if (r) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP packet dropped(ret=%d)", r);
        return -1;
    }
    stPPPStatus& s = m_stPPPStatus;
    const timeval now = nowTv();
    switch (p.code) {
    case kConfReq:
        // The record supplies the time and the identifier for the reply, and the copy supplies the
        // options that pppoe_LCPConf_Reply examines.
        record_lcp_recv(&s.lcp_confreq_recv, &now, p.code, p.id, p.data, p.dataLen);
        keepCopy(&m_stPPPWork.lcp_confreq, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Configure-Req) received!");
        break;
    case kConfAck:
        record_lcp_recv(&s.lcp_confack_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Configure-Ack) received!");
        // The peer's Ack opens LCP only if our last reply was an Ack as well; the same slot may
        // hold a Nak or a Reject, hence the test of the code. The step test lets onLcpOpened run
        // once and not again for a repeated Ack.
        if (!recordEmpty(s.lcp_confreply_sent) && s.lcp_confreply_sent.code == kConfAck &&
            s.lcpconf_step == eNET_step_inprogress) {
            s.lcpconf_step = eNET_step_pass;
            onLcpOpened();
        }
        break;
    case kConfNak:
        record_lcp_recv(&s.lcp_confnak_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Configure-Nak) received!");
        break;
    case kConfRej:
        record_lcp_recv(&s.lcp_confrej_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Configure-Reject) received!");
        break;
    case kTermReq:
        record_lcp_recv(&s.lcp_termreq_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Terminate-Request) received!");
        break;
    case kTermAck:
        record_lcp_recv(&s.lcp_termack_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Terminate-Ack) received!");
        break;
    case kCodeRej:
        record_lcp_recv(&s.lcp_coderej_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Code-Reject) received!");
        break;
    case kProtoRej:
        record_lcp_recv(&s.lcp_protorej_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Protocol-Reject) received!");
        break;
    case kEchoReq:
        record_lcp_recv(&s.lcp_echoreq_recv, &now, p.code, p.id, p.data, p.dataLen);
        keepCopy(&m_stPPPWork.lcp_echoreq, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGECHO, 0, "PPPoE LCP(LCP Echo-Request) received!");
        break;
    case kEchoRep: {
        // Ours when it answers our last request by its identifier and carries
        // what followed our magic (nothing); one carrying our own magic is our
        // request come back: a looped link, not an answer.
        const ppp_bytes4& mine = s.lcp_echo_data;
        // Before the first Echo-Request there is no identifier to compare with, so any reply
        // counts as unrecognized.
        const bool sent = s.lcp_echoreq_count > 0 && !recordEmpty(s.lcp_echoreq_sent);
        const bool looped = p.dataLen >= 4 && mine.length == 4 && memcmp(p.data, mine.data, 4) == 0;
        // With our last request sent as identifier 7, a reply with identifier 7 and four bytes
        // other than our magic is recorded. A late reply with identifier 6 is only logged and does
        // not refresh the keep-alive record.
        if (sent && p.id == s.lcp_echoreq_sent.identifier && p.dataLen == 4 && !looped) {
            record_lcp_recv(&s.lcp_echorep_recv, &now, p.code, p.id, p.data, p.dataLen);
            NETLOG_MOD(NETPPP_DBGECHO, 0, "PPPoE LCP(LCP Echo-Reply) received!");
        } else {
            NETLOG(NETLOG_ERR, "LCP Echo-Reply unrecognized echo reply(id=0x%.2x)!", p.id);
        }
        break;
    }
    case kDiscardReq:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP Discard-Request) received!");
        break;
    default:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(LCP code=%d) received!", p.code);
        break;
    }
    return 0;
}

// Asks for our MRU and, if we have one, a magic number. An MRU of 1492 is 0x05D4 and goes out as
// 05 D4, high byte first. The two options take 4 + 6 = 10 bytes, exactly the size of opts, so
// another option needs a larger buffer.
int CPPPNetConnect::pppoe_LCPConf_Request(int fd)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP LCP Configure-Request ...");
    stPPPStatus& s = m_stPPPStatus;
    uint8_t opts[10];
    int len = 0;
    opts[len++] = kLcpMru;
    opts[len++] = 4;
    opts[len++] = static_cast<uint8_t>(s.lcp_mru >> 8);
    opts[len++] = static_cast<uint8_t>(s.lcp_mru & 0xFF);
    if (s.lcp_magic.length > 0) {
        opts[len++] = kLcpMagic;
        opts[len++] = 6;
        memcpy(opts + len, s.lcp_magic.data, 4);
        len += 4;
    }
    int ret = sendPPPSESPacket_lcp(fd, kConfReq, static_cast<uint32_t>(s.lcp_confreq_id), opts, len,
                                   &s.lcp_confreq_sent) ? 41 : 0;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP LCP Configure-Request done!(ret=%d)", ret);
    return 0;
}

int CPPPNetConnect::pppoe_LCPConf_Reply(int fd)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "do PPP LCP Configure-Request Reply ...");
    stPPPStatus& s = m_stPPPStatus;
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    // The previous reply is forgotten first. If this request ends up dropped, an older Ack can
    // then no longer count as our half of the exchange when the peer's Ack arrives.
    memset(&s.lcp_confreply_sent, 0, sizeof s.lcp_confreply_sent);
    LcpReply* reply = new LcpReply;
    lcpDecideReply(m_stPPPWork.lcp_confreq.data, m_stPPPWork.lcp_confreq.length, s.lcp_mru, m_stPPPConfig.ppp_auth_type,
                   reply);
    const uint32_t id = s.lcp_confreq_recv.identifier;
    int ret = 0;
    switch (reply->code) {
    case kConfRej:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "reply PPP LCP Configure-Request with Configure-Rej");
        ret = sendPPPSESPacket_lcp(fd, kConfRej, id, reply->opts, reply->len, &s.lcp_confreply_sent) ? 41 : 0;
        s.lcpconf_step = eNET_step_fail;
        break;
    case kConfNak:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "reply PPP LCP Configure-Request with Configure-Nak");
        ret = sendPPPSESPacket_lcp(fd, kConfNak, id, reply->opts, reply->len, &s.lcp_confreply_sent) ? 41 : 0;
        break;
    case kConfAck:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "reply PPP LCP Configure-Request with Configure-Ack");
        // The acknowledged MRU replaces our own value. initPPPoE_inet4 later sets it as the MTU of
        // the interface.
        if (reply->hasMru)
            s.lcp_mru = reply->mru;
        // These flags select the authentication protocol and have to be set before onLcpOpened
        // below, which treats two zeros as no authentication wanted.
        d.chap_agreed = reply->chapAgreed ? 1 : 0;
        d.pap_agreed = reply->papAgreed ? 1 : 0;
        ret = sendPPPSESPacket_lcp(fd, kConfAck, id, reply->opts, reply->len, &s.lcp_confreply_sent) ? 41 : 0;
        // Covers the order in which the peer's Ack came first; onPPPoELCP_lcp covers the other
        // one. A request that arrives after LCP has opened is answered without running onLcpOpened
        // again.
        if (!recordEmpty(s.lcp_confack_recv) && s.lcpconf_step == eNET_step_inprogress) {
            s.lcpconf_step = eNET_step_pass;
            onLcpOpened();
        }
        break;
    default:
        // Options that cannot be walked: the request is dropped, unanswered.
        m_stPPPWork.lcp_confreq_dropped = {s.lcp_confreq_recv.tv_sec, s.lcp_confreq_recv.tv_usec};
        ret = 11;
        break;
    }
    delete reply;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "do PPP LCP Configure-Request Reply done!(ret=%d)", ret);
    return 0;
}

int CPPPNetConnect::pppoe_LCPEcho_Request(int fd)
{
    NETLOG_MOD(NETPPP_DBGECHO, 0, "send PPP LCP Echo-Request...");
    stPPPStatus& s = m_stPPPStatus;
    // Identifiers start at 0 and wrap after 255: (255 + 1) & 0xFF is 0. A new one per request lets
    // onPPPoELCP_lcp tell a current reply from a late one.
    const uint32_t id = recordEmpty(s.lcp_echoreq_sent) ? 0 : (s.lcp_echoreq_sent.identifier + 1) & 0xFF;
    int ret = sendPPPSESPacket_lcp(fd, kEchoReq, id, s.lcp_echo_data.data, s.lcp_echo_data.length,
                                   &s.lcp_echoreq_sent) ? 41 : 0;
    // A count above zero ends the rule that the first echo is due at once, and allows replies to
    // be matched.
    ++s.lcp_echoreq_count;
    NETLOG_MOD(NETPPP_DBGECHO, 0, "send PPP LCP Echo-Request done!(ret=%d)", ret);
    return 0;
}

int CPPPNetConnect::pppoe_LCPEcho_Reply(int fd)
{
    NETLOG_MOD(NETPPP_DBGECHO, 0, "send PPP LCP Echo-Reply ...");
    stPPPStatus& s = m_stPPPStatus;
    // Our magic, then whatever followed the peer's magic in its request.
    uint8_t data[kPppBufferSize];
    int len = 0;
    if (s.lcp_echo_data.length == 4) {
        memcpy(data, s.lcp_echo_data.data, 4);
        len = 4;
    }
    const ppp_packet_copy& req = m_stPPPWork.lcp_echoreq;
    // The first four bytes of the request are the peer's magic and are not sent back. A request
    // with 7 bytes of data gives a reply of 4 + 3 = 7 bytes. A tail that would exceed kCtlMaxData
    // is left out, and the reply then carries only our magic.
    if (req.length > 4 && req.length - 4 <= kCtlMaxData - len) {
        memcpy(data + len, req.data + 4, static_cast<size_t>(req.length - 4));
        len += req.length - 4;
    }
    int ret = sendPPPSESPacket_lcp(fd, kEchoRep, s.lcp_echoreq_recv.identifier, data, len, &s.lcp_echorep_sent) ? 41
                                                                                                                  : 0;
    NETLOG_MOD(NETPPP_DBGECHO, 0, "send PPP LCP Echo-Reply done!(ret=%d)", ret);
    return 0;
}

int CPPPNetConnect::sendPPPLCP_termreq(int fd)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP LCP Terminate-Request ...");
    stPPPStatus& s = m_stPPPStatus;
    // The send is recorded in lcp_termreq_sent, and the peer's answer in lcp_termack_recv. The
    // return value is 0 even when the send failed; the failure shows only in the log.
    int ret = sendPPPSESPacket_lcp(fd, kTermReq, 0, s.lcp_term_data.data, s.lcp_term_data.length,
                                   &s.lcp_termreq_sent) ? 41 : 0;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP LCP Terminate-Request done!(ret=%d)", ret);
    return 0;
}

int CPPPNetConnect::sendPPPLCP_termack(int fd)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP LCP Terminate-Ack ...");
    stPPPStatus& s = m_stPPPStatus;
    // The Ack repeats the identifier of the peer's Terminate-Request so that the peer can match
    // it, and carries no data.
    int ret = sendPPPSESPacket_lcp(fd, kTermAck, s.lcp_termreq_recv.identifier, nullptr, 0, &s.lcp_termack_sent) ? 41
                                                                                                                 : 0;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP LCP Terminate-Ack done!(ret=%d)", ret);
    return 0;
}

// Due at once for the first request, then once a whole second has passed since the last one. The
// first recorded Configure-Ack ends the repeats.
int CPPPNetConnect::isNeed_LCPConf_Request(const timeval& now)
{
    const stPPPStatus& s = m_stPPPStatus;
    if (!lcpGate(m_stPPPoEDiscovery, s) || !recordEmpty(s.lcp_confack_recv))
        return 0;
    if (recordEmpty(s.lcp_confreq_sent))
        return 1;
    return wholeSecondsSince(s.lcp_confreq_sent, now) > 0 ? 1 : 0;
}

int CPPPNetConnect::isNeed_LCPConf_Reply()
{
    const stPPPStatus& s = m_stPPPStatus;
    if (!lcpGate(m_stPPPoEDiscovery, s) || recordEmpty(s.lcp_confreq_recv))
        return 0;
    const ppp_time& dropped = m_stPPPWork.lcp_confreq_dropped;
    // A dropped request is recognized by its receive time and not tried again, as its options
    // would fail in the same way. A new request from the peer has a new time and passes.
    if (dropped.tv_sec == s.lcp_confreq_recv.tv_sec && dropped.tv_usec == s.lcp_confreq_recv.tv_usec)
        return 0;
    return recordEmpty(s.lcp_confreply_sent) || recordNewer(s.lcp_confreq_recv, s.lcp_confreply_sent) ? 1 : 0;
}

int CPPPNetConnect::isNeed_LCPEcho_Request(const timeval& now)
{
    const stPPPStatus& s = m_stPPPStatus;
    if (!lcpGate(m_stPPPoEDiscovery, s))
        return 0;
    if (s.lcp_echoreq_count == 0)
        return 1;
    // The test is for more than 11 whole seconds, so echoes are about 12 seconds apart: after 11.9
    // s the result is 0, after 12.0 s it is 1.
    return wholeSecondsSince(s.lcp_echoreq_sent, now) > 11 ? 1 : 0;
}

int CPPPNetConnect::isNeed_LCPEcho_Reply()
{
    const stPPPStatus& s = m_stPPPStatus;
    if (!lcpGate(m_stPPPoEDiscovery, s) || recordEmpty(s.lcp_echoreq_recv))
        return 0;
    // One reply per request: after sending, the reply is the newer record until the peer's next
    // Echo-Request arrives.
    return recordEmpty(s.lcp_echorep_sent) || recordNewer(s.lcp_echoreq_recv, s.lcp_echorep_sent) ? 1 : 0;
}
