// Ethernet OAM on ETH_DEV: the continuity-check sender, its transmit thread,
// the 802.3ah information responder and its receive thread, on one raw
// packet socket.
//
// The module's state is its own: its mutex_send guards the CCM parameters,
// the stop flag and the due time; the receive thread alone touches the TLVs
// and flag words once started. Frames from the interface are outside input:
// the parser reads only within the received length.
#include "ccm.h"

#include "clock.h"
#include "engine_hooks.h"
#include "engine_state.h"
#include "ieee8021ag.h"

#include <errno.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace {

// ---- module state ----------------------------------------------------------

pthread_mutex_t mutex_send = PTHREAD_MUTEX_INITIALIZER; // f_para, f_bStop, next_ccm
// Wakes the transmit thread out of its idle wait: signalled under mutex_send
// whenever f_para, f_bStop or f_bExit change.
pthread_cond_t cond_send = PTHREAD_COND_INITIALIZER;
EFM_OAM_CCM f_para = {0, 10000, 2, 2900, 5};
bool f_bStop = true;
int64_t next_ccm = 0; // engine clock, monotonic ns

std::atomic<bool> f_bExit{false};
std::atomic<int> f_soct{-1};
std::atomic<int> f_rxWake{-1}; // eventfd: wakes the receive thread for its exit
std::atomic<CcmOutput> f_output{nullptr};

unsigned char f_local_mac[6];
std::atomic<bool> f_macReady{false};

uint32_t CCIsentCCMs = 0; // the transmit thread's alone

// Start and end of the threads, one at a time.
std::mutex f_startLock;
pthread_t f_txTid, f_rxTid;
std::atomic<bool> f_t1OK{false}, f_t2OK{false};

// The responder's state: the receive thread's once started.
OAM_infoTLV m_localInfoTLV, m_remoteInfoTLV;
uint16_t m_localFlag = 0, m_remoteFlag = 0;

std::atomic<uint32_t> f_ccmcnt{0}, f_l60cnt{0}, f_oamcnt{0}, f_rxcnt{0}, f_limitcnt{0};

// Times of the latest answers, for the answer rate.
int64_t f_answerTimes[OAM_MAX_ANSWERS_PER_SEC];
int f_answerNext = 0;

constexpr int kPollMs = 10;       // transmit thread
constexpr int kRxErrorPauseMs = 100;
constexpr int kRxBurst = 64;      // frames read per wake-up before looking at f_bExit

const unsigned char kSlowProtocolsGroup[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};

void put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

int64_t now_ns() { return b500::clock().monotonicNs(); }

// The due time after one interval: below a second in ms steps, from a second
// up in whole seconds; 0 stands for the 10 s default.
int64_t advance(int64_t due, int intervalMs)
{
    if (intervalMs == 0)
        intervalMs = 10000;
    if (intervalMs < 1000)
        return due + static_cast<int64_t>(intervalMs) * b500::kNsPerMs;
    return due + static_cast<int64_t>(intervalMs / 1000) * b500::kNsPerSec;
}

int output(const unsigned char* frame, int len)
{
    CcmOutput out = f_output.load();
    if (out)
        return out(frame, len);
    return send_packet(f_soct.load(), ETH_DEV, frame, len);
}

// ioctl on a throw-away datagram socket would do as well; the packet socket
// the caller holds is used so no second socket is opened per frame.
int if_index(int sock, const char* ifname, int* index)
{
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    if (ioctl(sock, SIOCGIFINDEX, &ifr) < 0)
        return -1;
    *index = ifr.ifr_ifindex;
    return 0;
}

ssize_t read_frame(int sock, unsigned char* buf, int size, int flags)
{
    unsigned char from[16];
    socklen_t fromLen = sizeof from;
    return recvfrom(sock, buf, static_cast<size_t>(size), flags, reinterpret_cast<struct sockaddr*>(from), &fromLen);
}

// The receive thread answers slow-protocol frames only: a socket filter
// keeps every other frame (a flood of user traffic on the line, say) in the
// kernel, so they cost the thread nothing.
void filter_slow_protocols(int sock)
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PDU_TYPE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (setsockopt(sock, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0)
        my_printf("ccm_init: no receive filter (%s), every frame is read\n", strerror(errno));
}

int start_thread(EngWorker which, pthread_t* tid, void* (*body)(void*))
{
    int rc = eng_thread_start_hook(which);
    if (rc == 0)
        rc = pthread_create(tid, nullptr, body, nullptr);
    return rc;
}

// The answer rate: at most OAM_MAX_ANSWERS_PER_SEC answers on the line in
// any second. A slot holds the time the send of its answer returned, the
// latest the frame can have left; an answer is allowed once the oldest slot
// is a second behind the time before its own send, the earliest it can
// leave. So a send held up (the thread preempted in it, say) never lets the
// answer ten places later go out within a second of it.
bool answer_allowed()
{
    const int64_t oldest = f_answerTimes[f_answerNext];
    return oldest == 0 || now_ns() - oldest >= b500::kNsPerSec;
}

void answer_sent()
{
    const int64_t now = now_ns();
    f_answerTimes[f_answerNext] = now == 0 ? 1 : now;
    f_answerNext = (f_answerNext + 1) % OAM_MAX_ANSWERS_PER_SEC;
}

} // namespace

// ---- frames ------------------------------------------------------------------

int ccm_interval_code(int intervalMs)
{
    switch (intervalMs) {
    case 10: return 2;
    case 100: return 3;
    case 1000: return 4;
    case 10000: return 5;
    case 60000: return 6;
    case 600000: return 7;
    default: return 4;
    }
}

int ccm_build_frame(uint8_t* buf, const uint8_t* srcMac, int tag, uint8_t mdLevel, const char* mdName,
                    const char* maName, uint16_t mepid, int intervalMs, uint32_t seq)
{
    memset(buf, 0, CCM_FRAME_MAX);
    // A level outside 0-7 goes out as 0, in the address as in the header.
    if (mdLevel > 7) {
        fprintf(stderr, "cfm_addhdr: allowed MD level range is 0-7\n");
        mdLevel = 0;
    }
    uint8_t dst[6];
    eth_addr_parse(dst, ETHER_CFM_GROUP);
    dst[5] = static_cast<uint8_t>(dst[5] + mdLevel);
    int len = 0;
    cfm_addencap(tag, srcMac, dst, buf, &len);
    cfm_addhdr(mdLevel, static_cast<uint8_t>(ccm_interval_code(intervalMs) & 0x07), FIRST_TLV_CCM, CFM_CCM, buf + len);
    uint8_t* body = buf + len + sizeof(cfmhdr);

    body[0] = static_cast<uint8_t>(seq >> 24);
    body[1] = static_cast<uint8_t>(seq >> 16);
    body[2] = static_cast<uint8_t>(seq >> 8);
    body[3] = static_cast<uint8_t>(seq);
    put16(body + 4, mepid);
    // MAID: MD name format 4 (character string), short MA name format 2;
    // the two names with their four bytes fill at most 48.
    uint8_t* maid = body + offsetof(cfm_cc, maid);
    const size_t mdLen = std::min(strlen(mdName ? mdName : ""), static_cast<size_t>(DOT1AG_MAX_MD_LENGTH));
    const size_t maLen = std::min(strlen(maName ? maName : ""), sizeof(cfm_maid) - 4 - mdLen);
    maid[0] = 4;
    maid[1] = static_cast<uint8_t>(mdLen);
    memcpy(maid + 2, mdName, mdLen);
    maid[2 + mdLen] = 2;
    maid[3 + mdLen] = static_cast<uint8_t>(maLen);
    memcpy(maid + 4 + mdLen, maName, maLen);

    uint8_t* tlv = body + sizeof(cfm_cc);
    const uint8_t tlvs[] = {
        TLV_SENDER_ID, 0, 1, 0,                       // chassis id length 0
        TLV_PORT_STATUS, 0, 1, DOT1AG_PS_UP,
        TLV_INTERFACE_STATUS, 0, 1, DOT1AG_IS_UP,
        TLV_END,
    };
    memcpy(tlv, tlvs, sizeof tlvs);
    return static_cast<int>(tlv + sizeof tlvs - buf);
}

extern "C" int cfm_ccm_sender(const char*, int tag, uint8_t mdLevel, const char* mdName, const char* maName,
                              uint16_t mepid, int intervalMs)
{
    uint8_t frame[CCM_FRAME_MAX];
    const int len = ccm_build_frame(frame, f_local_mac, tag, mdLevel, mdName, maName, mepid, intervalMs,
                                    CCIsentCCMs++);
    if (output(frame, len) < 0) {
        fprintf(stderr, "send_packet failed\n");
        return -1;
    }
    f_ccmcnt.fetch_add(1);
    return 0;
}

// ---- raw socket --------------------------------------------------------------

extern "C" int get_local_mac(const char* ifname, unsigned char* mac)
{
    if (geteuid() != 0) {
        fprintf(stderr, "Execution requires superuser privilege.\n");
        return -1;
    }
    int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (s < 0) {
        perror("opening socket");
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    const int rc = ioctl(s, SIOCGIFHWADDR, &ifr);
    const int err = errno;
    close(s);
    if (rc < 0) {
        errno = err;
        perror(ifname);
        return -1;
    }
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

extern "C" int open_packet(const char* ifname)
{
    if (geteuid() != 0) {
        my_printf("open_packet: Execution requires superuser privilege.\n");
        return -1;
    }
    int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (s < 0) {
        perror("opening socket");
        my_printf("open_packet: create socket failed.\n");
        return -2;
    }
    int index = 0;
    if (if_index(s, ifname, &index) < 0) {
        perror(ifname);
        my_printf("open_packet: SIOCGIFINDEX failed.\n");
        close(s);
        return -3;
    }
    struct sockaddr_ll sll;
    memset(&sll, 0, sizeof sll);
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = index;
    if (bind(s, reinterpret_cast<struct sockaddr*>(&sll), sizeof sll) < 0) {
        perror("OpenRawSocket() bind failed:");
        my_printf("open_packet: bind failed.\n");
        close(s);
        return -4;
    }
    struct packet_mreq mr;
    memset(&mr, 0, sizeof mr);
    mr.mr_ifindex = index;
    mr.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(s, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr) < 0) {
        perror("OpenRawSocket() setsockopt failed:");
        my_printf("open_packet: add_membership failed.\n");
        close(s);
        return -5;
    }
    my_printf("open_packet: OK. socket=%d, dev=%s\n", s, ifname);
    return s;
}

extern "C" int send_packet(int sock, const char* ifname, const unsigned char* frame, int len)
{
    int index = 0;
    if (if_index(sock, ifname, &index) < 0) {
        perror("WriteRawSocket() ioctl error:");
        return -1;
    }
    struct sockaddr_ll sll;
    memset(&sll, 0, sizeof sll);
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = index;
    return static_cast<int>(
        sendto(sock, frame, static_cast<size_t>(len), 0, reinterpret_cast<struct sockaddr*>(&sll), sizeof sll));
}

extern "C" int ReadRawSocket(int sock, unsigned char* buf, int size)
{
    return static_cast<int>(read_frame(sock, buf, size, 0));
}

// ---- parameters and schedule -------------------------------------------------

extern "C" int ccm_para(EFM_OAM_CCM* p)
{
    const struct {
        const char* name;
        int value;
        bool ok;
    } checks[] = {
        {"vlanID", p->vlanID, p->vlanID >= 0 && p->vlanID <= 4095},
        {"vlanPrio", p->vlanPrio, p->vlanPrio >= 0 && p->vlanPrio <= 7},
        {"iInverval", p->iInverval, p->iInverval >= 0},
    };
    for (const auto& c : checks)
        if (!c.ok) {
            my_printf("ccm_para: invalid %s=%d, kept\n", c.name, c.value);
            return -1;
        }
    bool changed = false;
    pthread_mutex_lock(&mutex_send);
    if (memcmp(&f_para, p, sizeof f_para) != 0) {
        f_para = *p;
        next_ccm = now_ns();
        changed = true;
        pthread_cond_broadcast(&cond_send);
    }
    pthread_mutex_unlock(&mutex_send);
    if (changed)
        my_printf("ccm_para: enable=%d, time=%d\n", p->bCCM_Tx, p->iInverval);
    return 0;
}

extern "C" void ccm_get_para(EFM_OAM_CCM* p)
{
    pthread_mutex_lock(&mutex_send);
    *p = f_para;
    pthread_mutex_unlock(&mutex_send);
}

extern "C" int ccm_run(int on)
{
    pthread_mutex_lock(&mutex_send);
    // Every link event at show time turns it on again: a running schedule
    // keeps its due time.
    if (on && f_bStop)
        next_ccm = now_ns();
    f_bStop = !on;
    pthread_cond_broadcast(&cond_send);
    pthread_mutex_unlock(&mutex_send);
    return 0;
}

extern "C" int ccm_is_stopped(void)
{
    pthread_mutex_lock(&mutex_send);
    const int stopped = f_bStop;
    pthread_mutex_unlock(&mutex_send);
    return stopped;
}

extern "C" void ccm_update_next(int intervalMs)
{
    pthread_mutex_lock(&mutex_send);
    next_ccm = advance(next_ccm, intervalMs);
    pthread_mutex_unlock(&mutex_send);
}

extern "C" int eng_ccm(EFM_OAM_CCM* pccm)
{
    ccm_para(pccm);
    ccm_run(eng::g_curMode.load() == SHDSL_MODE_EFM && eng::f_bShowTime.load() ? 1 : 0);
    return 0;
}

int ccm_tx_poll(void)
{
    pthread_mutex_lock(&mutex_send);
    const bool stopped = f_bStop;
    const EFM_OAM_CCM para = f_para;
    const int64_t due = next_ccm;
    pthread_mutex_unlock(&mutex_send);
    if (stopped || !para.bCCM_Tx || !(due < now_ns()))
        return 0;
    const int tag = (para.vlanID | para.vlanPrio << 13) & 0xFFFF;
    cfm_ccm_sender(ETH_DEV, tag, static_cast<uint8_t>(para.iMDLevel & 0xFF), CCM_MD_NAME, CCM_MA_NAME, CCM_MEPID,
                   para.iInverval);
    // The next one is due an interval after this one, unless a new start or
    // new parameters set it to now meanwhile.
    pthread_mutex_lock(&mutex_send);
    if (next_ccm == due)
        next_ccm = advance(due, para.iInverval);
    pthread_mutex_unlock(&mutex_send);
    return 1;
}

// While no continuity check is to be sent the transmit thread sleeps until
// new parameters, a start or the exit wake it, so an idle engine has no
// thread waking on its own. True when it waited.
static bool ccm_tx_wait_for_work(void)
{
    bool waited = false;
    pthread_mutex_lock(&mutex_send);
    while (!f_bExit.load() && (f_bStop || !f_para.bCCM_Tx)) {
        pthread_cond_wait(&cond_send, &mutex_send);
        waited = true;
    }
    pthread_mutex_unlock(&mutex_send);
    return waited;
}

extern "C" void* ccm_tx_thread(void*)
{
    my_printf("CCM_TX_Thread:  running.\n");
    pthread_setname_np(pthread_self(), "ccm_tx");
    // Polls on a fixed 10 ms grid, so the time each poll takes does not add
    // up: at a 10 ms interval one CCM per poll keeps the rate. After a stall
    // the missed polls follow at once (the due CCMs with them); after one of
    // more than a second, or when another engine clock is installed, the
    // grid starts over from now; so it does after an idle wait.
    const int64_t poll = kPollMs * b500::kNsPerMs;
    int64_t tick = b500::clock().monotonicNs();
    while (!f_bExit.load()) {
        if (ccm_tx_wait_for_work()) {
            tick = b500::clock().monotonicNs();
            continue;
        }
        b500::Clock& clk = b500::clock();
        tick += poll;
        const int64_t now = clk.monotonicNs();
        if (tick - now > poll || now - tick > b500::kNsPerSec)
            tick = now + poll;
        if (tick > now)
            clk.sleepNs(tick - now);
        ccm_tx_poll();
    }
    my_printf("CCM_TX_Thread quited.\n");
    return nullptr;
}

// ---- OAM responder ---------------------------------------------------------

extern "C" int setOAMHeader(unsigned char* buf, const unsigned char* mac, uint16_t flags, uint8_t code)
{
    if (!buf || !mac)
        return -1;
    memcpy(buf, kSlowProtocolsGroup, 6);
    memcpy(buf + 6, mac, 6);
    put16(buf + 12, PDU_TYPE);
    buf[14] = PDU_SUBTYPE;
    put16(buf + 15, flags);
    buf[17] = code;
    return 0;
}

extern "C" void initInfoTLV(OAM_infoTLV* tlv, uint8_t type)
{
    memset(tlv, 0, sizeof *tlv);
    tlv->type = type;
    tlv->length = OAM_INFO_TLV_SIZE;
    tlv->version = 1;
    tlv->revision = 0;
    tlv->state = OAM_INFO_TLV_PARACTION_FWD | OAM_INFO_TLV_MULACTION_FWD << 2;
    tlv->config = 0x06; // passive, unidirectional support, remote loopback support
    tlv->pdu_config = OAM_RECV_BUFF_SIZE;
    memcpy(tlv->oui, f_local_mac, 3);
    memcpy(tlv->vendor_info, "Kova", 4);
}

extern "C" void copyInfoTLVToBuff(unsigned char* buf, OAM_infoTLV t)
{
    buf[0] = t.type;
    buf[1] = t.length;
    buf[2] = t.version;
    put16(buf + 3, t.revision);
    buf[5] = t.state;
    buf[6] = t.config;
    put16(buf + 7, t.pdu_config);
    memcpy(buf + 9, t.oui, 3);
    memcpy(buf + 12, t.vendor_info, 4);
}

extern "C" void copyBuffToInfoTLV(OAM_infoTLV* t, const unsigned char* buf)
{
    t->type = buf[0];
    t->length = buf[1];
    t->version = buf[2];
    t->revision = get16(buf + 3);
    t->state = buf[5];
    t->config = buf[6];
    t->pdu_config = get16(buf + 7);
    memcpy(t->oui, buf + 9, 3);
    memcpy(t->vendor_info, buf + 12, 4);
}

extern "C" int isCriticalEvent(uint16_t flags)
{
    return flags & (OAM_FLAG_LINK_FAULT | OAM_FLAG_DYING_GASP | OAM_FLAG_CRITICAL_EVENT);
}

extern "C" int isLocalStatisfied(OAM_infoTLV local, OAM_infoTLV remote)
{
    return local.length == remote.length && local.version == remote.version ? 1 : 0;
}

extern "C" int comparMacAddr(const unsigned char* a, const unsigned char* b)
{
    for (int i = 0; i < 6; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

extern "C" int sendInfoPdu(OAM_infoTLV local, OAM_infoTLV remote)
{
    // Each TLV present takes its 16 wire bytes; with both the PDU is 54
    // bytes, padded to the 60 of a minimum frame.
    int size = OAM_PDU_HEADER_SIZE + 4 + (local.type ? OAM_INFO_TLV_SIZE : 0) + (remote.type ? OAM_INFO_TLV_SIZE : 0);
    if (size < OAM_MIN_FRAME)
        size = OAM_MIN_FRAME;
    unsigned char pdu[OAM_PDU_HEADER_SIZE + 4 + 2 * OAM_INFO_TLV_SIZE + OAM_MIN_FRAME];
    memset(pdu, 0, sizeof pdu);
    setOAMHeader(pdu, f_local_mac, m_localFlag, eInformation);
    if (m_localInfoTLV.type == LOCAL_INFO_TLV_TYPE)
        ++m_localInfoTLV.revision;
    int at = OAM_PDU_HEADER_SIZE;
    if (local.type) {
        copyInfoTLVToBuff(pdu + at, local);
        at += OAM_INFO_TLV_SIZE;
    }
    if (remote.type)
        copyInfoTLVToBuff(pdu + at, remote);
    if (output(pdu, size) < 0) {
        my_printf("send_packet failed.\n");
        return -1;
    }
    f_rxcnt.fetch_add(1);
    return 0;
}

extern "C" int parseOamPdu(const unsigned char* frame, int len)
{
    if (!frame || len < OAM_MIN_FRAME)
        return OAM_ERR_SHORT;
    if (get16(frame + 12) != PDU_TYPE || frame[14] != PDU_SUBTYPE)
        return OAM_ERR_NOT_OAM;
    if (comparMacAddr(frame + 6, f_local_mac) == 0)
        return OAM_ERR_OWN;
    if (frame[6] & 0x01)
        return OAM_ERR_GROUP_SRC;
    m_remoteFlag = get16(frame + 15);
    if (frame[17] != eInformation)
        return OAM_ERR_NOT_INFO;
    if (isCriticalEvent(m_remoteFlag))
        return OAM_ERR_CRITICAL;
    const unsigned char* first = frame + OAM_PDU_HEADER_SIZE;
    if (first[0] != LOCAL_INFO_TLV_TYPE || first[1] != OAM_INFO_TLV_SIZE)
        return OAM_ERR_FIRST_TLV;
    if (!answer_allowed()) {
        f_limitcnt.fetch_add(1);
        return OAM_ERR_LIMITED;
    }
    copyBuffToInfoTLV(&m_remoteInfoTLV, first);
    m_localInfoTLV.type = LOCAL_INFO_TLV_TYPE;
    m_remoteInfoTLV.type = REMOTE_INFO_TLV_TYPE;
    // The peer's local evaluating/stable bits become our remote ones.
    m_localFlag = static_cast<uint16_t>((m_localFlag & ~(OAM_FLAG_REMOTE_EVALUATING | OAM_FLAG_REMOTE_STABLE)) |
                                        (m_remoteFlag & (OAM_FLAG_LOCAL_EVALUATING | OAM_FLAG_LOCAL_STABLE)) << 2);
    m_localFlag &= static_cast<uint16_t>(~(OAM_FLAG_LOCAL_EVALUATING | OAM_FLAG_LOCAL_STABLE));
    if (isLocalStatisfied(m_localInfoTLV, m_remoteInfoTLV))
        m_localFlag |= OAM_FLAG_LOCAL_STABLE;
    if (sendInfoPdu(m_localInfoTLV, m_remoteInfoTLV) == 0)
        answer_sent();
    return OAM_ANSWERED;
}

extern "C" void* ccm_rx_thread(void*)
{
    my_printf("CCM_RX_Thread:  running.\n");
    pthread_setname_np(pthread_self(), "ccm_rx");
    unsigned char buf[OAM_RECV_BUFF_SIZE];
    const int fd = f_soct.load();
    const int wake = f_rxWake.load();
    while (!f_bExit.load()) {
        // Blocks until a frame comes or ccm_exit wakes it.
        struct pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = poll(p, 2, -1);
        if (ready == 0 || (ready < 0 && errno == EINTR) || f_bExit.load())
            continue;
        if (ready > 0 && !(p[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        // Read what is queued, a bounded burst, then look at f_bExit again.
        for (int i = 0; i < kRxBurst && !f_bExit.load(); ++i) {
            const ssize_t n = ready < 0 ? -1 : read_frame(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n < OAM_MIN_FRAME) {
                f_l60cnt.fetch_add(1);
                if (n < 0) {
                    // A downed interface fails reads: pause instead of spinning.
                    b500::clock().sleepMs(kRxErrorPauseMs);
                    break;
                }
                continue;
            }
            f_oamcnt.fetch_add(1);
            parseOamPdu(buf, static_cast<int>(n));
        }
    }
    my_printf("CCM_RX_Thread quited.\n");
    return nullptr;
}

// ---- start and end -------------------------------------------------------------

void ccm_set_identity(const unsigned char* mac)
{
    f_l60cnt.store(0);
    f_oamcnt.store(0);
    f_rxcnt.store(0);
    f_limitcnt.store(0);
    f_ccmcnt.store(0);
    memset(f_answerTimes, 0, sizeof f_answerTimes);
    f_answerNext = 0;
    memcpy(f_local_mac, mac, 6);
    f_macReady.store(true);
    initInfoTLV(&m_localInfoTLV, LOCAL_INFO_TLV_TYPE);
    memset(&m_remoteInfoTLV, 0, sizeof m_remoteInfoTLV);
    m_localFlag = 0;
    m_remoteFlag = 0;
}

extern "C" int ccm_init(void)
{
    std::lock_guard<std::mutex> g(f_startLock);
    // The threads start once per process.
    if (f_t1OK.load() || f_t2OK.load())
        return 0;
    pthread_mutex_lock(&mutex_send);
    f_bStop = true;
    pthread_mutex_unlock(&mutex_send);
    f_bExit.store(false);

    unsigned char mac[6];
    if (get_local_mac(ETH_DEV, mac) != 0) {
        my_printf("Cannot determine local MAC address\n");
        return -1;
    }
    ccm_set_identity(mac);

    const int s = open_packet(ETH_DEV);
    if (s < 0)
        return 0;
    filter_slow_protocols(s);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        my_printf("eng_init: ccm eventfd failed, errno=%d\n", errno);
        close(s);
        return -1;
    }
    f_rxWake.store(wake);
    f_soct.store(s);

    int rc = start_thread(ENG_WORKER_CCM_TX, &f_txTid, ccm_tx_thread);
    if (rc != 0) {
        my_printf("eng_init: create ccm_tx thread failed, code=%d\n", rc);
        f_soct.store(-1);
        close(s);
        close(f_rxWake.exchange(-1));
        return rc;
    }
    my_printf("eng_init: create ccm_tx thread OK.\n");
    f_t1OK.store(true);

    rc = start_thread(ENG_WORKER_CCM_RX, &f_rxTid, ccm_rx_thread);
    if (rc != 0) {
        my_printf("eng_init: create ccm_rx thread failed, code=%d\n", rc);
        return rc;
    }
    my_printf("eng_init: create ccm_rx thread OK.\n");
    f_t2OK.store(true);
    return 0;
}

extern "C" void ccm_exit(void)
{
    std::lock_guard<std::mutex> g(f_startLock);
    my_printf("Begin quit ccm_tx thread..\n");
    pthread_mutex_lock(&mutex_send);
    f_bExit.store(true);
    pthread_cond_broadcast(&cond_send);
    pthread_mutex_unlock(&mutex_send);
    const int wake = f_rxWake.load();
    if (wake >= 0) {
        const uint64_t one = 1;
        if (write(wake, &one, sizeof one) < 0)
            my_printf("ccm_exit: wake failed, errno=%d\n", errno);
    }
    if (f_t1OK.load()) {
        pthread_join(f_txTid, nullptr);
        f_t1OK.store(false);
    }
    if (f_t2OK.load()) {
        pthread_join(f_rxTid, nullptr);
        f_t2OK.store(false);
    }
    const int s = f_soct.exchange(-1);
    if (s >= 0)
        close(s);
    const int w = f_rxWake.exchange(-1);
    if (w >= 0)
        close(w);
    ccm_run(0);
}

extern "C" int shdsl_get_ccm_mac(unsigned char* mac)
{
    if (!f_macReady.load())
        return 0;
    memcpy(mac, f_local_mac, 6);
    return 1;
}

void ccm_set_output(CcmOutput out) { f_output.store(out); }

void ccm_get_counters(CcmCounters* c)
{
    c->sent = f_ccmcnt.load();
    c->seen = f_oamcnt.load();
    c->shortFrames = f_l60cnt.load();
    c->answered = f_rxcnt.load();
    c->limited = f_limitcnt.load();
}
