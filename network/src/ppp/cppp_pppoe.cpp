// PPPoE discovery (RFC 2516) and the session loop: find an access
// concentrator, make the channel and the unit, run LCP, authentication and
// IPCP, configure the interface, keep the link alive with echoes, and end
// the session with a Terminate-Request and a PADT.
#include "cpppnetconnect.h"

#include "netlog.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <new>

using namespace pppwire;

namespace {

const char kPadtError[] = "Unit Initiative Disconnect";  // 26 bytes, sent without its NUL
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The lengths are compared first, so memcmp never reads past either buffer, and two empty values
// are equal without their pointers being looked at.
bool sameBytes(const ppp_bytes64& kept, const PppoeTag& t)
{
    return kept.length == t.length && (t.length == 0 || memcmp(kept.data, t.value, t.length) == 0);
}

bool stepFailed(enet_step_type s) { return s == eNET_step_fail; }

// The most PPP frames one descriptor may hand over per turn of the session loop. With 100 frames
// queued, 64 are handled now and the other 36 after the next poll, so timers and the other
// descriptors still get their turn.
constexpr int kFramesPerTurn = 64;

// A poll with a timeout of 0, so it never blocks. Only POLLIN counts: a descriptor that reports
// nothing but an error or a hangup ends the burst in waitAndHandle.
bool readableNow(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace

// Run once at the start of connectNetPPPoE(), when no descriptor is open: clearDiscovery()
// overwrites the descriptors without closing them. discover_trymax lies outside the cleared block,
// so a value set earlier survives and only zero or a negative one becomes 5.
int CPPPNetConnect::initPPPoE()
{
    initPPP();
    clearDiscovery();
    if (discover_trymax <= 0)
        discover_trymax = 5;
    ppp_bytes16& hu = m_stPPPoEDiscovery.host_uniq;
    // The length is 16, not 15, so the closing zero byte is part of the tag on the wire and part
    // of what a PADO or PADS must echo.
    hu.length = 16;
    memset(hu.data, 0x61, 15);
    hu.data[15] = 0;
    m_eNetProto = eNET_proto_ppp_pppoe;
    return 0;
}

// discover_running is set only after the socket is open. On failure it stays 0, and the session
// loop calls this again on its next turn.
int CPPPNetConnect::initPPPoE_discover()
{
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    d.discover_running = 0;
    int sock = openEthPacket(htons(kEthTypeDiscovery), 1);
    if (sock < 0)
        return -1;
    d.disc_sock = sock;
    // Taken now because the bind device may become the PPP interface later, while a PADT must
    // still leave on this one. It lives in m_stPPPWork, which closePPP() zeroes, so no discovery
    // frame can be sent properly after that.
    m_stPPPWork.disc_ifindex = getBindDevIface();
    d.discover_step = eNET_step_init;
    d.discover_running = 1;
    d.padt_error.length = static_cast<int32_t>(sizeof kPadtError - 1);
    memcpy(d.padt_error.data, kPadtError, sizeof kPadtError - 1);
    return 0;
}

// Descriptors are closed in the reverse of the order they were opened: unit, channel, PPPoX
// socket, discovery socket. clearDiscovery() has to come last, since it sets them to -1 and would
// otherwise lose them while still open.
int CPPPNetConnect::closePPPoE()
{
    closePPP();
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    closeFd(&d.unit_fd);
    closeFd(&d.chan_fd);
    closeFd(&d.pppox_sock);
    closeFd(&d.disc_sock);
    clearDiscovery();
    return 0;
}

// Only writes the status. The packets that end a session and the closing of descriptors belong to
// the tail of connectNetPPPoE().
int CPPPNetConnect::disconnectNetPPPoE()
{
    saveNetStatus();
    return 0;
}

// The status is written before the report, so whoever reacts to the report finds the new state.
// The 1 marks a report from within a session; connectNet() reports 0 when it is over.
void CPPPNetConnect::saveAndReport()
{
    saveNetStatus();
    reportNetResult(1);
}

// --- discovery frames out -------------------------------------------------------------

bool CPPPNetConnect::sendDiscovery(int sock, uint8_t code, int session, const uint8_t* mac, const uint8_t* payload,
                                   int len)
{
    // Discovery frames leave on the device discovery started on, whatever
    // the bind device has become since (the PPP interface once it is up).
    uint8_t frame[kPppoeHeaderSize + kPppBufferSize];
    // Checked before anything is copied into the fixed frame buffer. Nothing is sent on a refusal,
    // and the caller sees the same false as for a failed send.
    if (sock < 0 || len < 0 || len > kPppBufferSize - kPppoeHeaderSize)
        return false;
    // Version 1 and type 1, four bits each, as RFC 2516 lays them out.
    frame[0] = 0x11;
    frame[1] = code;
    // High byte first: session 0x1234 goes out as 0x12, 0x34. PADI and PADR pass session 0 because
    // none exists yet.
    frame[2] = static_cast<uint8_t>((session >> 8) & 0xFF);
    frame[3] = static_cast<uint8_t>(session & 0xFF);
    // The length field covers the tags only, without the PPPoE header.
    frame[4] = static_cast<uint8_t>(len >> 8);
    frame[5] = static_cast<uint8_t>(len & 0xFF);
    if (len > 0)
        memcpy(frame + kPppoeHeaderSize, payload, static_cast<size_t>(len));
    // The buffer starts at the PPPoE header, so the Ethernet destination, protocol and outgoing
    // interface all come from this address.
    sockaddr_ll ll;
    memset(&ll, 0, sizeof ll);
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(kEthTypeDiscovery);
    ll.sll_ifindex = m_stPPPWork.disc_ifindex;
    ll.sll_halen = 6;
    memcpy(ll.sll_addr, mac, 6);
    const ssize_t n = sendto(sock, frame, static_cast<size_t>(len) + kPppoeHeaderSize, 0,
                             reinterpret_cast<sockaddr*>(&ll), sizeof ll);
    // A short send counts as a failure, just like -1.
    return n == len + kPppoeHeaderSize;
}

namespace {

// One row of a tag table. The value is borrowed and must stay valid until the payload is built;
// present lets an optional tag such as the AC-Cookie stay in the table and be left out.
struct TagSpec {
    uint16_t type;
    const void* value;
    int len;
    bool present;
};

// The payload of tags in an allocated buffer of exactly their size; null when
// it cannot be had.
uint8_t* buildTags(const TagSpec* tags, int count, int* size)
{
    // Both passes skip rows by the same test, so the size counted here is exactly what the writer
    // fills below.
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (tags[i].present)
            n += PppoeTagWriter::tagSize(tags[i].len);
    // At least one byte is asked for, so that null can only mean a failed allocation and not an
    // empty table.
    uint8_t* buf = new (std::nothrow) uint8_t[n > 0 ? n : 1];
    if (!buf)
        return nullptr;
    // The order of the rows is the order of the tags on the wire.
    PppoeTagWriter w(buf, n);
    for (int i = 0; i < count; ++i)
        if (tags[i].present)
            w.add(tags[i].type, tags[i].value, tags[i].len);
    *size = w.size();
    return buf;
}

// The tags built into a payload and handed to send(payload, size): 0, 11 when
// the payload cannot be had, 31 when the frame does not go out.
template <class Send>
int sendTags(const TagSpec* tags, int count, Send send)
{
    // The payload is freed as soon as send returns, so the callable must not keep the pointer.
    int size = 0;
    uint8_t* payload = buildTags(tags, count, &size);
    if (!payload)
        return 11;
    const bool sent = send(payload, size);
    delete[] payload;
    return sent ? 0 : 31;
}

}  // namespace

int CPPPNetConnect::sendPADIPacket(int sock)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(send PADI packet) ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    // The Service-Name tag goes out even when the name is empty, then with length 0. The PADO
    // check compares against this same stored name.
    const TagSpec tags[] = {{kTagServiceName, d.service_name.data, d.service_name.length, true},
                            {kTagHostUniq, d.host_uniq.data, d.host_uniq.length, true}};
    const timeval now = nowTv();
    const int ret = sendTags(tags, 2, [&](const uint8_t* payload, int size) {
        return sendDiscovery(sock, kCodePADI, 0, kBroadcast, payload, size);
    });
    // A PADI that could not go out counts among the tries, so a dead device
    // still ends discovery.
    ++d.padi_count;
    // The time is that of the attempt, set on failure too, so a failing send is also repeated once
    // a second rather than on every turn.
    d.padi_time = toPppTime(now);
    // onPPPoEDiscovery_pado() accepts no offer until padi_sent is set.
    if (!ret) {
        d.padi_sent = 1;
        d.discover_step = eNET_step_inprogress;
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(send PADI packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

int CPPPNetConnect::sendPADRPacket(int sock)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(send PADR packet) ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    // The name and cookie are those stored from the accepted PADO. A concentrator that gave no
    // cookie gets no cookie tag, rather than an empty one.
    const TagSpec tags[] = {{kTagServiceName, d.service_name.data, d.service_name.length, true},
                            {kTagACName, d.ac_name.data, d.ac_name.length, true},
                            {kTagHostUniq, d.host_uniq.data, d.host_uniq.length, true},
                            {kTagACCookie, d.ac_cookie.data, d.ac_cookie.length, d.ac_cookie.length > 0}};
    const timeval now = nowTv();
    const int ret = sendTags(tags, 4, [&](const uint8_t* payload, int size) {
        return sendDiscovery(sock, kCodePADR, 0, d.ac_mac, payload, size);
    });
    // The time of the try either way: an unanswered PADR goes again a second later.
    d.padr_time = toPppTime(now);
    // onPPPoEDiscovery_pads() takes no session until padr_sent is set.
    if (!ret) {
        d.padr_sent = 1;
        d.discover_step = eNET_step_inprogress;
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(send PADR packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Names the session by its id and the stored MAC, so it makes sense only after a PADS was
// accepted. On failure padt_sent stays 0, and the terminate loop does not wait for an answer to a
// PADT that never left.
int CPPPNetConnect::sendPADTPacket(int sock)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(send PADT packet) ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    const TagSpec tags[] = {{kTagHostUniq, d.host_uniq.data, d.host_uniq.length, true},
                            {kTagGenericError, d.padt_error.data, d.padt_error.length, true},
                            {kTagACCookie, d.ac_cookie.data, d.ac_cookie.length, d.ac_cookie.length > 0}};
    const int ret = sendTags(tags, 3, [&](const uint8_t* payload, int size) {
        return sendDiscovery(sock, kCodePADT, d.session_id, d.ac_mac, payload, size);
    });
    if (!ret)
        d.padt_sent = 1;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(send PADT packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// --- discovery frames in ----------------------------------------------------------------

int CPPPNetConnect::onPPPoEDiscoveryReply(int sock)
{
    uint8_t frame[kPppBufferSize];
    sockaddr_ll from;
    socklen_t fromLen = sizeof from;
    memset(&from, 0, sizeof from);
    // MSG_DONTWAIT keeps the session loop from blocking if the frame that woke poll is gone by
    // now.
    const ssize_t n = recvfrom(sock, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n >= 0 && from.sll_pkttype == PACKET_OUTGOING)
        return 0;  // our own frame, seen on the way out
    PppoeHeader h;
    // A failed receive is passed on as length 0, so a negative count never reaches the parser.
    int ret = parsePppoeHeader(frame, n < 0 ? 0 : static_cast<int>(n), &h);
    // The handlers compare and copy exactly six address bytes, so any other address length is
    // refused first.
    if (!ret && from.sll_halen != 6)
        ret = 12;
    // The handlers' own results are not passed on: a PADO that was refused still returns 0 here,
    // and -1 means a bad header, address length or code.
    if (!ret) {
        switch (h.code) {
        case kCodePADO:
            onPPPoEDiscovery_pado(from.sll_addr, h.payload, h.payloadLen);
            break;
        case kCodePADS:
            onPPPoEDiscovery_pads(from.sll_addr, h.session, h.payload, h.payloadLen);
            break;
        case kCodePADT:
            onPPPoEDiscovery_padt(from.sll_addr, h.session, h.payload, h.payloadLen);
            break;
        default:
            ret = 101;
            break;
        }
    }
    if (ret)
        NETLOG_MOD(NETPPP_DBGLEVEL, 1, "PPPoE Discovery(recv packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Takes the first offer that fits; later ones change nothing. Name and cookie are gathered in
// locals and stored only after all tags have been read, so an offer refused at its last tag leaves
// no trace in the session.
int CPPPNetConnect::onPPPoEDiscovery_pado(const void* src_mac, const void* tags, int len)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(recv PADO packet) ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    const uint8_t* mac = static_cast<const uint8_t*>(src_mac);
    int ret = 0;
    // An offer only from a station that can be answered.
    if (!mac || !unicastMac(mac))
        ret = 1;
    ppp_bytes64 name{}, cookie{};
    bool hasName = false;
    PppoeTagReader rd(static_cast<const uint8_t*>(tags), len);
    PppoeTag t;
    // Has no value if the MAC was refused, as the loop condition then stops at ret. The test after
    // the loop reads it only with ret at 0, which means next() has run.
    int r;
    while (!ret && (r = rd.next(&t)) == 1) {
        // Error codes join the tag's index and a reason: 233 is reason 33 at index 2. A nonzero
        // ret also ends the loop.
        const int n = t.index;
        switch (t.type) {
        case kTagServiceName:
            if (t.length != d.service_name.length)
                ret = n * 100 + 21;
            else if (t.length && memcmp(t.value, d.service_name.data, t.length) != 0)
                ret = n * 100 + 22;
            break;
        case kTagACName:
            // Echoed whole in the PADR: a name that does not fit is no offer.
            if (t.length > static_cast<int>(sizeof name.data)) {
                ret = n * 100 + 33;
                NETLOG(NETLOG_ERR, "PADO ignored: AC-Name of %d bytes", t.length);
                break;
            }
            name.length = t.length;
            memcpy(name.data, t.value, t.length);
            hasName = true;
            break;
        // Tells answers to our own PADI from those meant for another host on the same network
        // segment.
        case kTagHostUniq:
            if (t.length != d.host_uniq.length)
                ret = n * 100 + 41;
            else if (memcmp(t.value, d.host_uniq.data, t.length) != 0)
                ret = n * 100 + 42;
            break;
        case kTagACCookie:
            // The size is checked before the copy into the fixed buffer. The cookie must return in
            // the PADR unchanged, so one that does not fit drops the offer instead of being cut.
            if (t.length > static_cast<int>(sizeof cookie.data)) {
                ret = n * 100 + 53;
                NETLOG(NETLOG_ERR, "PADO ignored: AC-Cookie of %d bytes", t.length);
                break;
            }
            cookie.length = t.length;
            memcpy(cookie.data, t.value, t.length);
            break;
        default:
            break;
        }
    }
    // 1 from next() is a tag and 0 the end of the list; any other value refuses the whole offer,
    // even if the tags before it were good.
    if (!ret && r != 0)
        ret = r;
    // An offer without an AC-Name, or with an empty one, is passed over without an error, as is
    // one that comes when the choice is already made.
    if (!ret && d.padi_sent && !d.pado_accepted && hasName && name.length >= 1) {
        memset(d.ac_mac, 0, sizeof d.ac_mac);
        memcpy(d.ac_mac, mac, 6);
        d.ac_name = name;
        d.ac_cookie = cookie;
        d.pado_accepted = 1;
        d.discover_step = eNET_step_inprogress;
        d.pado_time = toPppTime(nowTv());
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(recv PADO packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Confirms the session and so opens the way for LCP. Nothing is stored until the sender, the
// session id and the tags have all passed.
int CPPPNetConnect::onPPPoEDiscovery_pads(const void* src_mac, int session, const void* tags, int len)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(recv PADS packet) ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    int ret = 0;
    // Only the concentrator we chose confirms a session, and never with id 0
    // (the id of a refusal).
    if (!d.pado_accepted || !src_mac || memcmp(src_mac, d.ac_mac, 6) != 0)
        ret = 1;
    else if (session == 0)
        ret = 2;
    PppoeTagReader rd(static_cast<const uint8_t*>(tags), len);
    PppoeTag t;
    int r = 0;
    while (!ret && (r = rd.next(&t)) == 1) {
        const int n = t.index;
        // The known tags that do come must equal, in length and bytes, what this side holds; other
        // types are skipped.
        switch (t.type) {
        case kTagServiceName:
            if (t.length != d.service_name.length)
                ret = n * 100 + 21;
            else if (!sameBytes(d.service_name, t))
                ret = n * 100 + 22;
            break;
        case kTagACName:
            if (t.length != d.ac_name.length)
                ret = n * 100 + 31;
            else if (!sameBytes(d.ac_name, t))
                ret = n * 100 + 32;
            break;
        case kTagHostUniq:
            if (t.length != d.host_uniq.length)
                ret = n * 100 + 41;
            else if (memcmp(t.value, d.host_uniq.data, t.length) != 0)
                ret = n * 100 + 42;
            break;
        case kTagACCookie:
            if (t.length != d.ac_cookie.length)
                ret = n * 100 + 51;
            else if (!sameBytes(d.ac_cookie, t))
                ret = n * 100 + 52;
            break;
        default:
            break;
        }
    }
    if (!ret && r != 0)
        ret = r;
    // Repeated PADRs can bring more than one PADS. Only the first sets the session id, so a
    // running session cannot change its number.
    if (!ret && d.padr_sent && !d.pads_accepted) {
        d.session_id = session;
        d.pads_accepted = 1;
        // The session loop waits for this step before it calls initPPPoE_lcp().
        d.discover_step = eNET_step_pass;
        d.pads_time = toPppTime(nowTv());
    }
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(recv PADS packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// Only sets a flag, which connectNetPPPoE() reads in two ways: in the main loop it ends the
// session as the peer's doing, and in the terminate loop it is the answer to our own PADT.
int CPPPNetConnect::onPPPoEDiscovery_padt(const void* src_mac, int session, const void*, int)
{
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(recv PADT packet) ...");
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    int ret = 0;
    // Only the concentrator of our session can end it.
    if (!d.pads_accepted || !src_mac || memcmp(src_mac, d.ac_mac, 6) != 0)
        ret = 1;
    else if (session != d.session_id)
        ret = 2;
    else
        d.padt_received = 1;
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "PPPoE Discovery(recv PADT packet) done!(ret=%d)", ret);
    return ret ? -1 : 0;
}

// --- the session loop --------------------------------------------------------------------

int CPPPNetConnect::connectNetPPPoE()
{
    // Blocks for the whole session. Each turn checks for an end, starts whichever phase has become
    // possible, sends what is due and waits up to a second for frames. Phases follow each other
    // through step and running flags, which the receivers set and the next turn reads.
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe connect ...");
    stPPPStatus& s = m_stPPPStatus;
    stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    initPPPoE();
    saveAndReport();

    // The descriptors are picked anew on every call, since channel and unit appear only as the
    // phases start. The terminate loop passes stopOnExit as false because the exit flag is
    // normally set by then and would cut its waits short.
    auto waitAndHandle = [this, &d](int64_t deadlineUs, bool stopOnExit) {
        pollfd fds[3];
        // Which receiver a slot belongs to: 0 discovery, 1 the PPP channel, 2 the PPP unit.
        int which[3];
        int n = 0;
        if (d.discover_running && d.disc_sock >= 0)
            fds[n] = {d.disc_sock, POLLIN, 0}, which[n++] = 0;
        if (d.lcp_running && d.chan_fd >= 0)
            fds[n] = {d.chan_fd, POLLIN, 0}, which[n++] = 1;
        if (d.ipcp_running && d.unit_fd >= 0)
            fds[n] = {d.unit_fd, POLLIN, 0}, which[n++] = 2;
        int rc = waitReadyAny(fds, n, clockUs(), deadlineUs, stopOnExit);
        if (rc <= 0)
            return rc;
        for (int i = 0; i < n; ++i) {
            // An error or hangup goes to the receiver as well, so that its read meets the
            // condition.
            if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            if (which[i] == 0) {
                onPPPoEDiscoveryReply(fds[i].fd);
                continue;
            }
            // A burst of frames (a Discard-Request flood, say) is taken in one
            // turn, a bounded number of them, rather than one per wake.
            for (int k = 0; k < kFramesPerTurn && (k == 0 || readableNow(fds[i].fd)); ++k) {
                // The first receive needs no check because poll has just reported the descriptor;
                // each further one asks readableNow() first.
                if (which[i] == 1)
                    onPPPoELCPReply(fds[i].fd);
                else
                    onPPPoENCPReply(fds[i].fd);
            }
        }
        return rc;
    };
    // A pause before a packet, cut short when the job is ending.
    auto due = [](bool cond) {
        if (!cond || isExecExit())
            return false;
        pauseUs(20000, true);
        // Tested again, because the job may have been told to end during the pause, and then no
        // more packets should go out.
        return !isExecExit();
    };

    while (!isExecExit()) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 1, "pppoe connect on main loop ...");
        // One reading serves all the timers of this turn, so they are measured against the same
        // moment, whatever pauses follow.
        timeval now = nowTv();
        // One failed phase ends the whole session. After exitExec() the remaining blocks of the
        // turn are skipped and the loop breaks before its wait.
        if (stepFailed(d.discover_step) || stepFailed(s.lcpconf_step) || stepFailed(s.lcpauth_step) ||
            stepFailed(s.ncpconf_step) || stepFailed(s.inet4up_step)) {
            exitExec();
            saveAndReport();
        }
        if (!isExecExit() && d.discover_running && d.padt_received) {
            // peer_terminated makes the code after the loop answer the peer instead of sending a
            // Terminate-Request and PADT of its own.
            d.peer_terminated = 1;
            exitExec();
        }
        if (!isExecExit() && d.lcp_running && !recordEmpty(s.lcp_termreq_recv)) {
            d.peer_terminated = 1;
            exitExec();
        }
        if (!isExecExit() && !d.discover_running) {
            initPPPoE_discover();
            saveAndReport();
        }
        if (!isExecExit() && d.discover_step == eNET_step_pass && !d.lcp_running) {
            pauseUs(999999, true);
            // The pause ends early on exit, so the flag is tested again before sockets and a PPP
            // unit are made for a job that is over.
            if (!isExecExit()) {
                initPPPoE_lcp();
                saveAndReport();
            }
        }
        // CHAP and PAP start only after LCP has passed, and the started flags keep later turns
        // from starting them again.
        if (!isExecExit() && s.lcpconf_step == eNET_step_pass && d.chap_agreed && !d.chap_started) {
            initPPPoE_chap();
            saveAndReport();
        }
        if (!isExecExit() && s.lcpconf_step == eNET_step_pass && d.pap_agreed && !d.pap_started) {
            initPPPoE_pap();
            saveAndReport();
        }
        if (!isExecExit() && s.lcpconf_step == eNET_step_pass && s.lcpauth_step == eNET_step_pass &&
            !d.ipcp_running) {
            pauseUs(10000, true);
            initPPPoE_ipcp();
            saveAndReport();
        }
        if (!isExecExit() && s.ncpconf_step == eNET_step_pass && !d.inet4_up && s.inet4up_step != eNET_step_fail) {
            pauseUs(10000, true);
            initPPPoE_inet4();
            // Comes after initPPPoE_inet4(), because evalDevBindName() gives the PPP name only
            // once inet4up_step has passed.
            commitDevBindName();
            saveAndReport();
        }
        if (!isExecExit() && d.discover_running && !d.pado_accepted) {
            if (d.padi_count == 0) {
                sendPADIPacket(d.disc_sock);
            } else if (wholeSecondsSince(d.padi_time.tv_sec, d.padi_time.tv_usec, now) > 0) {
                // With 5 tries the PADIs go out at about 0, 1, 2, 3 and 4 seconds. At about 5
                // seconds the count is no longer below 5, the step fails, and the next turn ends
                // the session.
                if (d.padi_count < discover_trymax)
                    sendPADIPacket(d.disc_sock);
                else
                    d.discover_step = eNET_step_fail;
                saveAndReport();
            }
        }
        // The PADR goes again each second until a PADS confirms the session.
        if (!isExecExit() && d.discover_running && d.pado_accepted && !d.pads_accepted &&
            (!d.padr_sent || wholeSecondsSince(d.padr_time.tv_sec, d.padr_time.tv_usec, now) > 0))
            sendPADRPacket(d.disc_sock);

        // The sends run in protocol order, each judged on the state the earlier ones left. Those
        // that repeat take the turn's time, while replies depend on recorded state alone. At 20 ms
        // each, all eight add about 160 ms to a turn.
        if (due(d.lcp_running && isNeed_LCPConf_Request(now)))
            pppoe_LCPConf_Request(d.chan_fd);
        if (due(isNeed_LCPConf_Reply()))
            pppoe_LCPConf_Reply(d.chan_fd);
        if (due(isNeed_LCPEcho_Request(now)))
            pppoe_LCPEcho_Request(d.chan_fd);
        if (due(isNeed_LCPEcho_Reply()))
            pppoe_LCPEcho_Reply(d.chan_fd);
        if (due(d.chap_started && d.chap_challenged && !d.chap_responded))
            sendPPPCHAP_response(d.chan_fd);
        if (due(isNeed_PAPAuth_Request(now)))
            sendPPPPAP_authreq(d.chan_fd);
        if (due(d.ipcp_running && isNeed_IPCPConf_Request(now)))
            pppoe_IPCPConf_Request(d.unit_fd);
        if (due(d.ipcp_running && isNeed_IPCPConf_Reply()))
            pppoe_IPCPConf_Reply(d.unit_fd);

        if (isExecExit())
            break;
        // The wait is at most a second, because the repeats above count whole seconds and must be
        // looked at even when no frame arrives.
        if (waitAndHandle(clockUs() + 1000000, true) < 0)
            break;
    }

    // Our end of the session, unless the peer ended it.
    if (!d.peer_terminated) {
        // The Terminate-Request has to go before the PADT, which ends the PPPoE session that
        // carries it. The pause ignores the exit flag, which is usually set here and would make it
        // return at once.
        if (d.lcp_running) {
            sendPPPLCP_termreq(d.chan_fd);
            pauseUs(20000, false);
        }
        // A PADT only for a session the concentrator confirmed.
        if (d.discover_running && d.pads_accepted)
            sendPADTPacket(d.disc_sock);
    }
    // Bounds the whole farewell to two seconds, however many frames keep arriving.
    const int64_t deadline = clockUs() + 2000000;
    for (;;) {
        NETLOG_MOD(NETPPP_DBGLEVEL, 1, "pppoe terminate loop ...");
        const bool peerTermReqOpen = !recordEmpty(s.lcp_termreq_recv) && recordEmpty(s.lcp_termack_sent);
        const bool peerPadtOpen = d.padt_received && !d.padt_sent;
        bool waiting;
        // If we ended the session, wait for the Terminate-Ack and the peer's PADT, each only if
        // ours went out. If the peer ended it, only the answers we still owe keep the loop going.
        if (!d.peer_terminated)
            waiting = (!recordEmpty(s.lcp_termreq_sent) && recordEmpty(s.lcp_termack_recv)) ||
                      (d.padt_sent && !d.padt_received);
        else
            waiting = peerTermReqOpen || peerPadtOpen;
        const int64_t nowUs = clockUs();
        if (!waiting || nowUs >= deadline)
            break;
        // Also answers a peer whose Terminate-Request crossed ours, though that alone does not
        // prolong the wait.
        if (peerTermReqOpen && d.lcp_running)
            sendPPPLCP_termack(d.chan_fd);
        if (peerPadtOpen)
            sendPADTPacket(d.disc_sock);
        // A send that failed must not spin: the wait still runs to its bound.
        const int64_t until = nowUs + 1000000 < deadline ? nowUs + 1000000 : deadline;
        waitAndHandle(until, false);
    }

    // The last state is saved before closePPPoE() zeroes it. The bind name is committed after
    // that, when inet4up_step is cleared and evalDevBindName() falls back to the base class.
    saveAndReport();
    closePPPoE();
    commitDevBindName();
    NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe connect done!(ret=%d)", 0);
    return 0;
}
