// After LCP: the client authenticates itself with PAP (RFC 1334) or CHAP-MD5
// (RFC 1994), whichever LCP acknowledged, negotiates its address and DNS
// servers with IPCP (RFC 1332, RFC 1877), and puts the results on the PPP
// interface and into the port's attribute files. PAP and CHAP travel on the
// channel descriptor, IPCP on the unit descriptor.
#include "cpppnetconnect.h"

#include "netlog.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

using namespace pppwire;

namespace {

// Both IPCP predicates pass through this gate. The step may already be a pass, so a
// Configure-Request that the peer sends after the link opened is still answered. A failed step
// closes the gate, and so does a cleared ipcp_running or an ending job.
bool ipcpGate(const stPPPoEDiscovery& d, const stPPPStatus& s)
{
    return !CNetBase::isExecExit() && d.ipcp_running &&
           (s.ncpconf_step == eNET_step_inprogress || s.ncpconf_step == eNET_step_pass);
}

bool timeEmpty(const ppp_time& t) { return t.tv_sec == 0 && t.tv_usec == 0; }

// Record r is newer than time t.
bool newerThan(const ppp_record& r, const ppp_time& t)
{
    // Strictly newer: the microseconds count only when the seconds are equal, and equal times are
    // not newer. A record at 10 s 500 us is newer than a time of 10 s 499 us, but not newer than
    // 10 s 500 us.
    return r.tv_sec > t.tv_sec || (r.tv_sec == t.tv_sec && r.tv_usec > t.tv_usec);
}

}  // namespace

// Only arms the CHAP side. The client does not speak first here: the step moves to in progress
// when onPPPoELCP_chap takes a Challenge, and the answer goes out through sendPPPCHAP_response.
int CPPPNetConnect::initPPPoE_chap()
{
    m_stPPPStatus.lcpauth_step = eNET_step_init;
    m_stPPPoEDiscovery.chap_started = 1;
    return 0;
}

// Setting pap_started opens isNeed_PAPAuth_Request, which then reports the first request as due at
// once. That request goes out with identifier 1, and sendPPPPAP_authreq counts up from there.
int CPPPNetConnect::initPPPoE_pap()
{
    m_stPPPStatus.lcpauth_step = eNET_step_init;
    m_stPPPoEDiscovery.pap_started = 1;
    m_stPPPStatus.pap_id = 1;
    return 0;
}

// ipcpGate needs both ipcp_running and a step in progress or passed. The flag is therefore cleared
// first and set again only after the identifier and the step are in place.
int CPPPNetConnect::initPPPoE_ipcp()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "init PPP IPCP ...");
    m_stPPPoEDiscovery.ipcp_running = 0;
    // An identifier that is already set is kept. Only zero is replaced, so a Configure-Request
    // does not go out with identifier 0 after this call.
    if (m_stPPPStatus.ipcp_id == 0)
        m_stPPPStatus.ipcp_id = 1;
    m_stPPPStatus.ncpconf_step = eNET_step_inprogress;
    m_stPPPoEDiscovery.ipcp_running = 1;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "init PPP IPCP done!(ret=%d)", 0);
    return 0;
}

// --- packet senders ------------------------------------------------------------------

int CPPPNetConnect::sendPPPSESPacket_chap(int fd, uint32_t code, const void* data, int len)
{
    // The identifier comes from the last Challenge, stored by onPPPoELCP_chap. No send record is
    // passed for authentication packets; their progress is kept in the discovery flags instead.
    return sendCtlPacket(fd, kProtoCHAP, code, m_stPPPStatus.chap_id, data, len, nullptr);
}

int CPPPNetConnect::sendPPPSESPacket_pap(int fd, uint32_t code, const void* data, int len)
{
    return sendCtlPacket(fd, kProtoPAP, code, m_stPPPStatus.pap_id, data, len, nullptr);
}

// Unlike the CHAP and PAP senders, the caller gives the identifier: our own one for requests, the
// peer's one for replies. rec receives the record that the predicates compare by time, and may be
// null when the packet should leave none.
int CPPPNetConnect::sendPPPSESPacket_ipcp(int fd, uint32_t code, uint32_t id, const void* data, int len,
                                          ipcpsend_record* rec)
{
    return sendCtlPacket(fd, kProtoIPCP, code, id, data, len, rec);
}

// --- CHAP -------------------------------------------------------------------------------

int CPPPNetConnect::sendPPPCHAP_response(int fd)
{
    // Builds the Response data as a size octet, the MD5 digest and then our user name without a
    // terminator. With the 16-byte digest and a user name of 5 characters, len is 1 + 16 + 5 = 22.
    // Returns -1 when CHAP was not agreed, the digest failed or the packet could not be sent.
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP CHAP Response ...");
    stPPPStatus& s = m_stPPPStatus;
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    int ret = 0;
    if (!d.chap_agreed)
        ret = 11;
    // Sized for the longest user name the configuration can hold, so the copy below cannot run
    // past the end: userLen is at most the size of that field less one.
    uint8_t data[1 + kChapMd5Size + sizeof m_stPPPConfig.ppp_auth_user];
    int len = 0;
    if (!ret) {
        const char* pass = m_stPPPConfig.ppp_auth_pass;
        const char* user = m_stPPPConfig.ppp_auth_user;
        const size_t userLen = strnlen(user, sizeof m_stPPPConfig.ppp_auth_user - 1);
        data[0] = kChapMd5Size;
        // The digest covers the identifier, the password and the Challenge value, so chap_id and
        // chap_value must come from the same Challenge. The value is read from the work area
        // because the status record keeps only values of up to 63 bytes.
        if (!chapMd5(static_cast<uint8_t>(s.chap_id), pass, strnlen(pass, sizeof m_stPPPConfig.ppp_auth_pass - 1),
                     m_stPPPWork.chap_value, static_cast<size_t>(m_stPPPWork.chap_value_len), data + 1)) {
            ret = 21;
        } else {
            memcpy(data + 1 + kChapMd5Size, user, userLen);
            len = 1 + kChapMd5Size + static_cast<int>(userLen);
            if (sendPPPSESPacket_chap(fd, 2 /* Response */, data, len) != 0)
                ret = 41;
        }
        // Set even when the digest or the send failed, so one Challenge gets one attempt. The flag
        // is cleared again by the next Challenge. It stays untouched when CHAP was not agreed.
        d.chap_responded = 1;
    }
    memset(data, 0, sizeof data);
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP CHAP Response done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Only takes in the packet and sets flags; the Response is sent separately by
// sendPPPCHAP_response. Returns -1 for a packet that does not parse or a Challenge whose value
// does not fit, and in both cases the earlier state stays as it was.
int CPPPNetConnect::onPPPoELCP_chap(const uint8_t* pkt, int len)
{
    CtlPacket p;
    if (parseCtlPacket(pkt, len, &p))
        return -1;
    stPPPStatus& s = m_stPPPStatus;
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    switch (p.code) {
    case 1: {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(CHAP Chllenge) received!");
        ChapChallenge c;
        if (parseChapChallenge(p.data, p.dataLen, &c) != 0) {
            NETLOG(NETLOG_ERR, "CHAP Challenge ignored: its value size does not fit the packet");
            return -1;
        }
        memset(&s.chap_challenge, 0, sizeof s.chap_challenge);
        s.chap_challenge.length = c.valueSize;
        // The status record has room for values of up to 63 bytes. For a longer value it holds the
        // true length but zeroed data, while the work area below gets the full value for the
        // digest.
        if (c.valueSize <= 63)
            memcpy(s.chap_challenge.data, c.value, static_cast<size_t>(c.valueSize));
        m_stPPPWork.chap_value_len = c.valueSize;
        memcpy(m_stPPPWork.chap_value, c.value, static_cast<size_t>(c.valueSize));
        // A missing name or one longer than 63 bytes leaves the name from an earlier Challenge in
        // place.
        if (c.nameLen >= 1 && c.nameLen <= 63) {
            memset(&s.chap_name, 0, sizeof s.chap_name);
            s.chap_name.length = c.nameLen;
            memcpy(s.chap_name.data, c.name, static_cast<size_t>(c.nameLen));
        }
        // The Response must carry the identifier of the Challenge it answers, and the digest is
        // computed over it too. It is therefore replaced together with the value above.
        s.chap_id = p.id;
        d.chap_challenged = 1;
        // Every Challenge is answered, a repeated or a later one too.
        d.chap_responded = 0;
        s.lcpauth_step = eNET_step_inprogress;
        break;
    }
    case 2:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(CHAP Response) received!");
        break;
    case 3:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(CHAP Success) received!");
        d.chap_succeeded = 1;
        s.lcpauth_step = eNET_step_pass;
        break;
    case 4:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(CHAP Failure) received!");
        d.chap_failed = 1;
        s.lcpauth_step = eNET_step_fail;
        break;
    default:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(CHAP code=%d) received!", p.code);
        break;
    }
    return 0;
}

// --- PAP ----------------------------------------------------------------------------------

int CPPPNetConnect::sendPPPPAP_authreq(int fd)
{
    // Builds two length-prefixed strings, user name then password. User "ab" and password "xyz"
    // give 02 'a' 'b' 03 'x' 'y' 'z', which is 2 + 2 + 3 = 7 bytes. Neither string carries a
    // terminator on the wire.
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP PAP Authenticate-Request ...");
    stPPPStatus& s = m_stPPPStatus;
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    int ret = 0;
    if (!d.pap_agreed)
        ret = 11;
    if (!ret) {
        const char* user = m_stPPPConfig.ppp_auth_user;
        const char* pass = m_stPPPConfig.ppp_auth_pass;
        const size_t userLen = strnlen(user, sizeof m_stPPPConfig.ppp_auth_user - 1);
        const size_t passLen = strnlen(pass, sizeof m_stPPPConfig.ppp_auth_pass - 1);
        uint8_t data[2 + sizeof m_stPPPConfig.ppp_auth_user + sizeof m_stPPPConfig.ppp_auth_pass];
        data[0] = static_cast<uint8_t>(userLen);
        memcpy(data + 1, user, userLen);
        data[1 + userLen] = static_cast<uint8_t>(passLen);
        memcpy(data + 2 + userLen, pass, passLen);
        // A request sent again carries a new identifier (RFC 1334 2.2.1).
        if (d.pap_requested)
            s.pap_id = (s.pap_id + 1) & 0xFF;
        // A failed send still falls through to the flag and the time below. The next attempt is
        // then paced by isNeed_PAPAuth_Request like any unanswered request, instead of being
        // repeated on every pass of the loop.
        if (sendPPPSESPacket_pap(fd, 1, data, static_cast<int>(2 + userLen + passLen)) != 0)
            ret = 41;
        memset(data, 0, sizeof data);
        d.pap_requested = 1;
        s.lcpauth_step = eNET_step_inprogress;
        m_stPPPWork.pap_req_time = toPppTime(nowTv());
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP PAP Authenticate-Request done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// The first request is due at once, a repeat after a whole second without an answer. An Ack or a
// Nak ends it for good, since both flags stop the repeats. A request sent at 10.0 s is not due
// again at 10.6 s, but is at 11.2 s.
int CPPPNetConnect::isNeed_PAPAuth_Request(const timeval& now)
{
    const stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    if (isExecExit() || !d.pap_started || d.pap_acked || d.pap_naked)
        return 0;
    if (!d.pap_requested)
        return 1;
    const ppp_time& t = m_stPPPWork.pap_req_time;
    return wholeSecondsSince(t.tv_sec, t.tv_usec, now) > 0 ? 1 : 0;
}

// An Ack passes the authentication step and a Nak fails it; other codes are only logged. The
// return value tells whether the packet could be parsed, not whether the peer accepted us.
int CPPPNetConnect::onPPPoELCP_pap(const uint8_t* pkt, int len)
{
    CtlPacket p;
    if (parseCtlPacket(pkt, len, &p))
        return -1;
    switch (p.code) {
    case 1:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(PAP Authenticate-Request) received!");
        break;
    case 2:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(PAP Authenticate-Ack) received!");
        m_stPPPoEDiscovery.pap_acked = 1;
        m_stPPPStatus.lcpauth_step = eNET_step_pass;
        break;
    case 3:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(PAP Authenticate-Nak) received!");
        m_stPPPoEDiscovery.pap_naked = 1;
        m_stPPPStatus.lcpauth_step = eNET_step_fail;
        break;
    default:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE LCP(PAP code=%d) received!", p.code);
        break;
    }
    return 0;
}

// --- IPCP -----------------------------------------------------------------------------------

int CPPPNetConnect::onPPPoENCPReply(int fd)
{
    // Only a failed read returns -1. A packet of another protocol, or an IPCP packet that
    // onPPPoENCP_ipcp drops, still gives 0, so a bad packet does not look like a broken descriptor
    // to the caller.
    uint8_t frame[kPppBufferSize];
    uint16_t proto = 0;
    const uint8_t* pkt = nullptr;
    const int len = readPPPFrame(fd, frame, &proto, &pkt);
    if (len < 0) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP receive packet done!(ret=%d)", 11);
        return -1;
    }
    // Each byte is read only when the length covers it, because a short packet may hold fewer than
    // the four bytes printed.
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP receive packet(proto=0x%.4x, datasize=%d, data=%.2x %.2x %.2x %.2x)",
               proto, len, len > 0 ? pkt[0] : 0, len > 1 ? pkt[1] : 0, len > 2 ? pkt[2] : 0, len > 3 ? pkt[3] : 0);
    if (proto == kProtoIPCP)
        onPPPoENCP_ipcp(pkt, len);
    else
        NETLOG(NETLOG_ERR, "PPPoE NCP receive unrecognized packet(proto=0x%.4x)", proto);
    return 0;
}

// Stores what arrived and sends nothing. The predicates later compare the receive times with the
// send times to find out which packet is due, so a packet is answered only if it was recorded
// here.
int CPPPNetConnect::onPPPoENCP_ipcp(const uint8_t* pkt, int len)
{
    CtlPacket p;
    int r = parseCtlPacket(pkt, len, &p);
    if (r) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP packet dropped(ret=%d)", r);
        return -1;
    }
    stPPPStatus& s = m_stPPPStatus;
    const timeval now = nowTv();
    switch (p.code) {
    case kConfReq:
        // The record carries the time and identifier that the predicates and the reply need. The
        // copy holds the options themselves, which pppoe_IPCPConf_Reply reads to decide its
        // answer.
        record_ipcp_recv(&s.ipcp_confreq_recv, &now, p.code, p.id, p.data, p.dataLen);
        keepCopy(&m_stPPPWork.ipcp_confreq, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Configure-Request) received!");
        break;
    case kConfAck:
        record_ipcp_recv(&s.ipcp_confack_recv, &now, p.code, p.id, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Configure-Ack) received!");
        // The acknowledged options are what takes effect, so our address and the two DNS servers
        // are taken from the Ack and not from the wishes we sent.
        ipcpReadAck(p.data, p.dataLen, &s.ipcp_inet4_our, &s.ipcp_inet4_dns1, &s.ipcp_inet4_dns2);
        if (s.ipcp_inet4_our.s_addr == 0) {
            // An interface without an address carries nothing: not a pass.
            NETLOG(NETLOG_ERR, "IPCP Configure-Ack leaves our address 0.0.0.0!");
            s.ncpconf_step = eNET_step_fail;
        } else if (!recordEmpty(s.ipcp_confack_sent) && s.ipcp_confack_sent.code == kConfAck) {
            s.ncpconf_step = eNET_step_pass;
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "NCP Configure success!");
        }
        break;
    // A Nak or a Reject does not change the wishes here. The newer record makes
    // isNeed_IPCPConf_Request report a request as due, and pppoe_IPCPConf_Request then applies the
    // copied options before sending.
    case kConfNak:
        record_ipcp_recv(&s.ipcp_confnak_recv, &now, p.code, p.id, p.data, p.dataLen);
        keepCopy(&m_stPPPWork.ipcp_confnak, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Configure-Nak) received!");
        break;
    case kConfRej:
        record_ipcp_recv(&s.ipcp_confrej_recv, &now, p.code, p.id, p.data, p.dataLen);
        keepCopy(&m_stPPPWork.ipcp_confrej, p.data, p.dataLen);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Configure-Reject) received!");
        break;
    case kTermReq:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Terminate-Request) received!");
        break;
    case kTermAck:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Terminate-Ack) received!");
        break;
    case kCodeRej:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP Code-Reject) received!");
        break;
    default:
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE NCP(IPCP code=%d) received!", p.code);
        break;
    }
    return 0;
}

// Encodes the current wishes and sends them. rec names the slot that marks what this request
// answers: the first request, a Reject or a Nak. It is null for a plain repeat, which must not
// move any of those marks.
int CPPPNetConnect::sendIpcpRequest(int fd, ipcpsend_record* rec)
{
    uint8_t opts[32];
    const int len = ipcpBuildRequest(m_stPPPWork.ipcp_wishes, opts, sizeof opts);
    const int ret = sendPPPSESPacket_ipcp(fd, kConfReq, m_stPPPStatus.ipcp_id, opts, len, rec);
    // The resend clock runs from the time the record holds.
    if (ret == 0 && rec)
        m_stPPPWork.ipcp_req_time = {rec->tv_sec, rec->tv_usec};
    else
        m_stPPPWork.ipcp_req_time = toPppTime(nowTv());
    return ret;
}

// Picks one reason to send per call, in a fixed order: an unanswered Reject, an unanswered Nak,
// the first request, then a repeat. The conditions mirror isNeed_IPCPConf_Request, so a change to
// one must be made in the other. Send failures are logged, and the return value stays 0.
int CPPPNetConnect::pppoe_IPCPConf_Request(int fd)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP IPCP Configure-Request ...");
    stPPPStatus& s = m_stPPPStatus;
    stPPPWork& w = m_stPPPWork;
    // The wishes are built from the configuration once only. Later Rejects and Naks edit them in
    // place, and building them again would bring back options the peer has already turned down.
    if (!w.ipcp_wishes_set) {
        const stPPPConfig& c = m_stPPPConfig;
        w.ipcp_wishes = ipcpFirstWishes(c.flag_manual_dns != 0, c.with_dns, c.dns1_addr, c.dns2_addr);
        w.ipcp_wishes_set = 1;
    }
    int ret = 0;
    // A Reject is pending when no reply to it was sent or it arrived after the last reply. With a
    // reply at 10.3 s, a Reject from 10.2 s is settled, while another one at 10.9 s is pending
    // again.
    if (!recordEmpty(s.ipcp_confrej_recv) &&
        (recordEmpty(s.ipcp_rejreply_sent) || recordNewer(s.ipcp_confrej_recv, s.ipcp_rejreply_sent))) {
        ipcpApplyReject(&w.ipcp_wishes, w.ipcp_confrej.data, w.ipcp_confrej.length);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "reply to PPP IPCP Configure-Rej!");
        ret = sendIpcpRequest(fd, &s.ipcp_rejreply_sent);
    } else if (!recordEmpty(s.ipcp_confnak_recv) &&
               (recordEmpty(s.ipcp_nakreply_sent) || recordNewer(s.ipcp_confnak_recv, s.ipcp_nakreply_sent))) {
        ipcpApplyNak(&w.ipcp_wishes, w.ipcp_confnak.data, w.ipcp_confnak.length);
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "reply to PPP IPCP Configure-Nak!");
        ret = sendIpcpRequest(fd, &s.ipcp_nakreply_sent);
    } else if (recordEmpty(s.ipcp_confreq_sent)) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "directely send PPP IPCP Configure-Request!");
        ret = sendIpcpRequest(fd, &s.ipcp_confreq_sent);
    } else {
        // Unanswered for a second: the same request again.
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP IPCP Configure-Request again!");
        ret = sendIpcpRequest(fd, nullptr);
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP IPCP Configure-Request done!(ret=%d)", ret ? 41 : 0);
    return 0;
}

int CPPPNetConnect::isNeed_IPCPConf_Request(const timeval& now)
{
    const stPPPStatus& s = m_stPPPStatus;
    if (!ipcpGate(m_stPPPoEDiscovery, s))
        return 0;
    // The first request does not wait for a clock or for the peer. The tests that follow therefore
    // deal only with answers to a request or with silence after it.
    if (recordEmpty(s.ipcp_confreq_sent))
        return 1;
    if (!recordEmpty(s.ipcp_confrej_recv) &&
        (recordEmpty(s.ipcp_rejreply_sent) || recordNewer(s.ipcp_confrej_recv, s.ipcp_rejreply_sent)))
        return 1;
    if (!recordEmpty(s.ipcp_confnak_recv) &&
        (recordEmpty(s.ipcp_nakreply_sent) || recordNewer(s.ipcp_confnak_recv, s.ipcp_nakreply_sent)))
        return 1;
    // No Configure-Ack since our last request: it goes again each second.
    const ppp_time& last = m_stPPPWork.ipcp_req_time;
    // An Ack newer than the last request stops the repeats. For a request at 10.0 s, an Ack at
    // 10.4 s gives 0, whereas without one the request is due again at 11.2 s.
    if (timeEmpty(last) || newerThan(s.ipcp_confack_recv, last))
        return 0;
    return wholeSecondsSince(last.tv_sec, last.tv_usec, now) > 0 ? 1 : 0;
}

int CPPPNetConnect::isNeed_IPCPConf_Reply()
{
    const stPPPStatus& s = m_stPPPStatus;
    if (!ipcpGate(m_stPPPoEDiscovery, s) || recordEmpty(s.ipcp_confreq_recv))
        return 0;
    const ppp_time& dropped = m_stPPPWork.ipcp_confreq_dropped;
    // A request that could not be answered is remembered by its receive time. Without this test it
    // would stay newer than the last reply and be tried again on every pass. A later request has
    // another time and gets its own decision.
    if (dropped.tv_sec == s.ipcp_confreq_recv.tv_sec && dropped.tv_usec == s.ipcp_confreq_recv.tv_usec)
        return 0;
    // The conditional applies to the whole "or": 1 when nothing was sent yet or the peer's request
    // is newer than our last reply.
    return recordEmpty(s.ipcp_confack_sent) || recordNewer(s.ipcp_confreq_recv, s.ipcp_confack_sent) ? 1 : 0;
}

// Decides on the options kept from the peer's last Configure-Request and answers with an Ack or a
// Reject, or not at all. The reply carries the identifier of that request, which is how the peer
// matches it.
int CPPPNetConnect::pppoe_IPCPConf_Reply(int fd)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP IPCP Configure-Ack ...");
    stPPPStatus& s = m_stPPPStatus;
    int ret = 0;
    if (s.ipcp_confreq_recv.code != kConfReq)
        ret = 11;
    // Left null when the stored record is not a Configure-Request. The branches below test the
    // pointer, and deleting a null pointer at the end does nothing.
    IpcpReply* reply = ret ? nullptr : new IpcpReply;
    if (reply)
        ipcpDecideReply(m_stPPPWork.ipcp_confreq.data, m_stPPPWork.ipcp_confreq.length, reply);
    const uint32_t id = s.ipcp_confreq_recv.identifier;
    if (reply && reply->code == kConfAck) {
        ret = sendPPPSESPacket_ipcp(fd, kConfAck, id, reply->opts, reply->len, &s.ipcp_confack_sent) ? 41 : 0;
        s.ipcp_inet4_his = reply->his;
        if (!recordEmpty(s.ipcp_confack_recv) && s.ipcp_confack_recv.code == kConfAck &&
            s.ncpconf_step == eNET_step_inprogress) {
            s.ncpconf_step = eNET_step_pass;
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "NCP Configure success!");
        }
    } else if (reply && reply->code == kConfRej) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "reply PPP IPCP Configure-Request with Configure-Rej");
        // A Reject is stored in the same slot as an Ack, so the predicate sees the request as
        // answered. Code that needs a real Ack must therefore also test the record's code, as
        // onPPPoENCP_ipcp does.
        ret = sendPPPSESPacket_ipcp(fd, kConfRej, id, reply->opts, reply->len, &s.ipcp_confack_sent) ? 41 : 0;
    } else if (reply) {
        m_stPPPWork.ipcp_confreq_dropped = {s.ipcp_confreq_recv.tv_sec, s.ipcp_confreq_recv.tv_usec};
        ret = 12;
    }
    delete reply;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "send PPP IPCP Configure-Ack done!(ret=%d)", ret);
    return 0;
}

// --- the interface ----------------------------------------------------------------------------

namespace {

// One interface value: read it, and write it only when the read fails or it
// differs. false when the write fails.
template <typename Same, typename Put>
bool setIf(int sock, const char* name, unsigned long get, unsigned long set, Same same, Put put)
{
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    memcpy(ifr.ifr_name, name, strnlen(name, sizeof ifr.ifr_name - 1));
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(sock, get, &ifr) == 0 && same(ifr))
        return true;
    // The request is rebuilt because the ioctl above may have written its result into the same
    // union that put now fills.
    memset(&ifr, 0, sizeof ifr);
    memcpy(ifr.ifr_name, name, strnlen(name, sizeof ifr.ifr_name - 1));
    ifr.ifr_addr.sa_family = AF_INET;
    // Flags are read again so that put adds its bits to the current ones. Starting from zero would
    // switch off every other flag of the interface.
    if (get == SIOCGIFFLAGS && ioctl(sock, get, &ifr) < 0)
        return false;
    put(ifr);
    return ioctl(sock, set, &ifr) == 0;
}

// Fits the address, peer address and netmask requests alike, since they share the sockaddr layout
// in ifreq. The address stays in network byte order for both the comparison and the write.
bool setAddr(int sock, const char* name, unsigned long get, unsigned long set, in_addr a)
{
    auto sin = [](ifreq& r) { return reinterpret_cast<sockaddr_in*>(&r.ifr_addr); };
    return setIf(
        sock, name, get, set, [&](ifreq& r) { return sin(r)->sin_addr.s_addr == a.s_addr; },
        [&](ifreq& r) {
            sin(r)->sin_family = AF_INET;
            sin(r)->sin_addr = a;
        });
}

}  // namespace

// Runs as a chain: the first failure sets ret, and the later steps are skipped. It uses the
// interface name, the MRU from LCP and the addresses from IPCP, so those negotiations have to be
// finished first.
int CPPPNetConnect::initPPPoE_inet4()
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "init PPP INET4 start ...");
    stPPPStatus& s = m_stPPPStatus;
    m_stPPPoEDiscovery.inet4_up = 0;
    s.inet4up_step = eNET_step_init;
    int ret = 0;
    // The socket carries no traffic; it is only a handle for the interface ioctls.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        ret = 11;
    const char* name = s.ppp_ifname;
    char text[INET_ADDRSTRLEN];
    // The MTU follows lcp_mru, which pppoe_LCPConf_Reply replaces with the peer's value when it
    // acknowledges one. Larger packets would exceed what the peer said it receives.
    if (!ret && !setIf(
                    sock, name, SIOCGIFMTU, SIOCSIFMTU, [&](ifreq& r) { return r.ifr_mtu == s.lcp_mru; },
                    [&](ifreq& r) { r.ifr_mtu = s.lcp_mru; }))
        ret = 21;
    const short want = IFF_UP | IFF_POINTOPOINT;
    if (!ret && !setIf(
                    sock, name, SIOCGIFFLAGS, SIOCSIFFLAGS, [&](ifreq& r) { return (r.ifr_flags & want) == want; },
                    [&](ifreq& r) { r.ifr_flags = static_cast<short>(r.ifr_flags | want); }))
        ret = 22;
    // Our own address goes first: Linux refuses to set a peer address or a netmask on an interface
    // that has no address yet.
    if (!ret && !setAddr(sock, name, SIOCGIFADDR, SIOCSIFADDR, s.ipcp_inet4_our))
        ret = 31;
    if (!ret && !setAddr(sock, name, SIOCGIFDSTADDR, SIOCSIFDSTADDR, s.ipcp_inet4_his))
        ret = 32;
    if (!ret) {
        writeINET4Addr(&s.ipcp_inet4_his, text);
        writeSysCtrlConf("inet4_gw", text);
    }
    in_addr host;
    host.s_addr = INADDR_BROADCAST;
    if (!ret && !setAddr(sock, name, SIOCGIFNETMASK, SIOCSIFNETMASK, host))
        ret = 33;
    if (!ret) {
        writeINET4Addr(&s.ipcp_inet4_dns1, text);
        writeSysCtrlConf("inet4_dns1", text);
        writeINET4Addr(&s.ipcp_inet4_dns2, text);
        writeSysCtrlConf("inet4_dns2", text);
        // The pass is reported only after every interface value is in place. A failure at any step
        // leaves inet4_up at the 0 set on entry.
        s.inet4up_step = eNET_step_pass;
        m_stPPPoEDiscovery.inet4_up = 1;
    } else {
        s.inet4up_step = eNET_step_fail;
    }
    if (sock >= 0)
        close(sock);
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "init PPP INET4 done!(ret=%d)", ret);
    return ret ? -1 : 0;
}
