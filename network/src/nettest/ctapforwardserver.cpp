/*
 * Runs the receiving side of the emulated hosts on a physical port. One server per main device
 * owns that device's streams; its thread reads each frame from the wire, lets tapframe::classify
 * decide which streams it concerns, and writes it into their interfaces or has the echo request
 * answered. A process-wide map owns the servers until stopAll. Streams are configured and brought
 * up before run, and stop ends the threads and clears the addresses. ARP for a stream goes its own
 * way, on a snapshot with separate sockets and a short-lived thread. The server also keeps one
 * ping and one ARP process per stream.
 */
#include "ctapforwardserver.h"

#include "arp_frame.h"
#include "kolog.h"
#include "koutil.h"
#include "unitpath.h"
#include "vlan_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <net/ethernet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The constructor raises it and the destructor leaves it alone, so prepareStack does not run again
// for servers created after stopAll.
int CTapForwardServer::m_sServerCnt = 0;

namespace {

constexpr int kArpLeadMs = 2000;   // between the reply thread's start and the request
// The stop event is looked at only between bursts, so without a limit steady traffic could keep
// the receive thread from ending.
constexpr int kBurst = 64;         // frames taken per wake-up

// The registry: one server per main device, for the life of the process.
std::map<std::string, std::unique_ptr<CTapForwardServer>>& gServerMap()
{
    static std::map<std::string, std::unique_ptr<CTapForwardServer>> map;
    return map;
}

// What the streams need of the unit's IP stack before the first server: the
// TAP driver, and ARP that answers on the interface that holds the address
// only (else the main device would answer for every stream).
void prepareStack()
{
    // The result is not looked at: the settings below are written and the server is created
    // whether or not the module loads.
    CTapDev::runProgram({"modprobe", "tun.ko"});
    static const struct {
        const char* path;
        const char* value;
    } kSettings[] = {
        {"/proc/sys/net/ipv4/conf/all/arp_announce", "2\n"},
        {"/proc/sys/net/ipv4/conf/all/arp_ignore", "1\n"},
    };
    for (const auto& s : kSettings) {
        std::string path = b500::unitPath(s.path);
        int rc = ko_sysctl_readwrite(path.c_str(), nullptr, nullptr, s.value, static_cast<int>(strlen(s.value)));
        if (rc != 0)
            KOLOG(KO_ERR, "cannot write %s (ret=%d)", path.c_str(), rc);
    }
}

// Returns 0 with the flags in *flags; on -1, *flags is left as it was.
int interfaceFlags(const std::string& name, short* flags)
{
    int sock = vlanframe::openSendSocket();
    if (sock < 0)
        return -1;
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name.c_str());
    int rc = ioctl(sock, SIOCGIFFLAGS, &ifr);
    close(sock);
    if (rc < 0)
        return -1;
    *flags = ifr.ifr_flags;
    return 0;
}

// Sets the main device's promiscuous flag back to what it was.
void restorePromisc(const std::string& mainDev, bool wasOn)
{
    int sock = vlanframe::openSendSocket();
    if (sock < 0)
        return;
    ethdump_setPromisc(mainDev.c_str(), sock, wasOn);
    close(sock);
}

}  // namespace

// The main device behind a port, for example port 3 gives "usb1". Any other port gives null, for
// which getTapForwardServer returns null as well.
const char* streamMainDevice(int portId)
{
    switch (portId) {
    case 1:
    case 3:
    case 5:
        return "usb1";
    case 2:
    case 4:
    case 6:
        return "usb2";
    default:
        return nullptr;
    }
}

// --- registry ------------------------------------------------------------------

CTapForwardServer* CTapForwardServer::getTapForwardServer(int portId, const char* mainDevName)
{
    if (!mainDevName)
        return nullptr;
    if (m_sServerCnt == 0 && gServerMap().empty())
        prepareStack();
    auto& map = gServerMap();
    // The device name alone is the key. If port 1 and then port 3 ask for "usb1", both get the
    // same server, and it keeps port 1; portId counts only at creation.
    auto it = map.find(mainDevName);
    if (it != map.end())
        return it->second.get();
    auto server = std::make_unique<CTapForwardServer>(portId, mainDevName);
    CTapForwardServer* p = server.get();
    map[mainDevName] = std::move(server);
    return p;
}

// Clearing the map destroys the servers and their devices, so pointers handed out by
// getTapForwardServer must not be used afterwards.
void CTapForwardServer::stopAll()
{
    auto& map = gServerMap();
    for (auto& kv : map)
        kv.second->stop();
    map.clear();
}

// Forgets a child that has been waited for elsewhere. The kernel may give its number to a new
// child, which endRecorded would then kill in its place.
void CTapForwardServer::onChildReaped(pid_t pid)
{
    if (pid <= 0)
        return;
    for (auto& kv : gServerMap()) {
        CTapForwardServer& s = *kv.second;
        for (int i = 0; i < B500_STREAMS; ++i) {
            if (s.pidPing[i] == pid)
                s.pidPing[i] = -1;
            if (s.pidArp[i] == pid)
                s.pidArp[i] = -1;
        }
    }
}

// --- life and stream table -------------------------------------------------------

CTapForwardServer::CTapForwardServer(int portId, const char* mainDevName)
    : m_cMainDevName(mainDevName ? mainDevName : "")
{
    // The index becomes part of the interface names, so it must be set before addDevAll: stream 3
    // on "usb2" is "tap_1_3".
    if (m_cMainDevName == "usb2")
        m_sServerIndex = 1;
    else if (m_cMainDevName == "usb1")
        m_sServerIndex = 0;
    else
        m_sServerIndex = 10;
    m_iPotrID = portId;
    for (int i = 0; i < B500_STREAMS; ++i) {
        // -1 marks an empty slot; endRecorded does nothing for it.
        pidPing[i] = -1;
        pidArp[i] = -1;
    }
    addDevAll(B500_STREAMS);
    ++m_sServerCnt;
}

CTapForwardServer::~CTapForwardServer()
{
    // The threads must be joined before the devices go, because receiveLoop works on plain
    // pointers to them.
    stop();
    delDevAll();
}

// The map owns the new device until destroyDev or delDevAll deletes it. An index already in use
// gives null and keeps the existing device.
CTapDev* CTapForwardServer::createDev(int index)
{
    if (m_mDevMap.count(index))
        return nullptr;
    char name[IFNAMSIZ];
    snprintf(name, sizeof name, "tap_%d_%d", m_sServerIndex, index);
    CTapDev* dev = new CTapDev(name, m_cMainDevName, m_iPotrID, nullptr);
    m_mDevMap[index] = dev;
    return dev;
}

// Starts from an empty table, so pointers to earlier devices become invalid. A count above
// B500_STREAMS is cut to it, and a negative one creates nothing.
int CTapForwardServer::addDevAll(int count)
{
    delDevAll();
    for (int i = 0; i < count && i < B500_STREAMS; ++i)
        createDev(i);
    return 1;
}

int CTapForwardServer::delDevAll()
{
    for (auto& kv : m_mDevMap)
        delete kv.second;
    m_mDevMap.clear();
    return 1;
}

int CTapForwardServer::destroyDev(int index)
{
    auto it = m_mDevMap.find(index);
    if (it != m_mDevMap.end()) {
        delete it->second;
        m_mDevMap.erase(it);
    }
    return 1;
}

CTapDev* CTapForwardServer::getTapDevByIndex(int index)
{
    auto it = m_mDevMap.find(index);
    return it == m_mDevMap.end() ? nullptr : it->second;
}

int CTapForwardServer::devNum()
{
    return static_cast<int>(m_mDevMap.size());
}

// Writes nothing when the name and its terminator do not fit: "tap_0_3" has 7 characters and needs
// len of at least 8. The buffer then keeps its old content, so the caller should set it
// beforehand.
char* CTapForwardServer::devName(int index, char* buf, int len)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (dev && buf && len > 0 && static_cast<int>(strlen(dev->getName())) < len)
        snprintf(buf, static_cast<size_t>(len), "%s", dev->getName());
    return buf;
}

char* CTapForwardServer::getMainDevName(char* buf, int len)
{
    if (buf && len > 0 && static_cast<int>(m_cMainDevName.size()) < len)
        snprintf(buf, static_cast<size_t>(len), "%s", m_cMainDevName.c_str());
    return buf;
}

// --- per stream ------------------------------------------------------------------

int CTapForwardServer::devUp(int index)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (!dev)
        return 0;
    // The 1 returned below says only that the stream exists, not that it came up; devIsUp tells
    // that. setDevIP and setDevMAC answer in the same way.
    dev->up();
    return 1;
}

int CTapForwardServer::devDown(int index)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (!dev)
        return 0;
    dev->down();
    return 1;
}

int CTapForwardServer::devIsUp(int index)
{
    CTapDev* dev = getTapDevByIndex(index);
    return dev ? dev->isUp() : 0;
}

int CTapForwardServer::devVlanTagNum(int index)
{
    CTapDev* dev = getTapDevByIndex(index);
    return dev ? dev->vlanTagNum() : 0;
}

int CTapForwardServer::devDownAll()
{
    for (auto& kv : m_mDevMap)
        kv.second->down();
    return 1;
}

int CTapForwardServer::setDevIP(int index, const char* ip)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (!dev)
        return 0;
    dev->setIP(ip);
    return 1;
}

int CTapForwardServer::setDevMAC(int index, const unsigned char* mac)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (!dev)
        return 0;
    dev->setMAC(mac);
    return 1;
}

int CTapForwardServer::setDevGateway(int index, int withGW, const char* gw, const char* mask)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (!dev)
        return 0;
    // setGatewayOn takes no arguments, so the netmask and gateway have to be stored before it is
    // called.
    dev->setNetmask(mask);
    dev->setGateway(gw);
    if (withGW) {
        dev->setGatewayOn();
        return 1;
    }
    // The 0 that follows means the gateway was switched off, the same value as for a stream that
    // does not exist.
    dev->setGatewayOff();
    return 0;
}

int CTapForwardServer::setDevVlan(int index, const st8021Q_VlanInfo* info, int count)
{
    CTapDev* dev = getTapDevByIndex(index);
    if (dev)
        dev->setVlanInfo(info, count);
    return 1;
}

// --- receive thread --------------------------------------------------------------

int CTapForwardServer::run()
{
    if (m_recvThread.joinable())
        return 1;
    short flags = 0;
    if (interfaceFlags(m_cMainDevName, &flags) != 0) {
        KOLOG(KO_ERR, "[Error]Get Interface Flags %s: %s", m_cMainDevName.c_str(), strerror(errno));
        return 0;
    }
    // Remembered before the thread starts so that stop can put the flag back.
    m_bPromiscPre = (flags & IFF_PROMISC) != 0;
    // A stream that is not up at this moment gets no forwarding thread and loses its address, so
    // it must be configured and brought up before run.
    for (auto& kv : m_mDevMap) {
        if (kv.second->isUp())
            kv.second->run();
        else
            kv.second->setIP("0.0.0.0");
    }
    // A set event stays set, so one left over would end the new thread at its first wait.
    m_stop.clear();
    try {
        m_recvThread = std::thread([this] { do_proc(this); });
    } catch (const std::exception&) {
        KOLOG(KO_ERR, "[ERROR]TAP Sever Create thread error!\n");
        return 0;
    }
    ++thread_created_cnt;
    return 1;
}

int CTapForwardServer::stop()
{
    if (m_recvThread.joinable()) {
        // The event is cleared only after the join; cleared earlier, it could be gone before the
        // thread has seen it.
        m_stop.set();
        m_recvThread.join();
        m_stop.clear();
        restorePromisc(m_cMainDevName, m_bPromiscPre);
    }
    for (auto& kv : m_mDevMap) {
        if (kv.second->isUp())
            kv.second->stop();
        // Done for every stream, even if no receive thread was running, so each needs a new
        // setDevIP before the next run.
        kv.second->setIP("0.0.0.0");
    }
    return 1;
}

void* CTapForwardServer::do_proc(void* server)
{
    static_cast<CTapForwardServer*>(server)->receiveLoop();
    return nullptr;
}

// Runs until the stop event or a failed wait. If the interface or socket cannot be opened, this
// shows only in the log, because run does not wait for the outcome.
void CTapForwardServer::receiveLoop()
{
    const int ifindex = static_cast<int>(if_nametoindex(m_cMainDevName.c_str()));
    if (ifindex <= 0) {
        KOLOG(KO_ERR, "[ERROR]get index failed in server run\n");
        return;
    }
    int sock = vlanframe::openWireSocket(ifindex);
    if (sock < 0) {
        KOLOG(KO_ERR, "bind[PF_PACKET] %s: %s", m_cMainDevName.c_str(), strerror(errno));
        return;
    }
    // The pointers are taken once, so devices must not be added or deleted while this thread runs.
    CTapDev* devs[B500_STREAMS] = {};
    for (auto& kv : m_mDevMap)
        if (validIndex(kv.first))
            devs[kv.first] = kv.second;
    unsigned char frame[vlanframe::kFrameBuf];
    unsigned char work[vlanframe::kFrameBuf];
    tapframe::StreamView views[B500_STREAMS];
    while (tapWaitReadable(sock, m_stop) == 1) {
        for (int burst = 0; burst < kBurst; ++burst) {
            // MSG_DONTWAIT empties the queue without blocking; a negative result, as when nothing
            // is left, leads back to the wait.
            ssize_t n = vlanframe::receiveWireFrame(sock, frame, sizeof frame, vlanframe::kFrameMax, MSG_DONTWAIT);
            if (n < 0)
                break;
            if (n == 0)
                continue;
            // Only logged: a short frame still goes on to classify.
            if (n <= 41)
                KOLOG(KO_DBG0, "Incomplete header, packet corrupt:%d bytes", static_cast<int>(n));
            // Taken afresh for each frame, so a changed address or tag counts from the next frame
            // on. An index without a device gets a default view.
            for (int i = 0; i < B500_STREAMS; ++i)
                views[i] = devs[i] ? devs[i]->view() : tapframe::StreamView();
            const size_t len = static_cast<size_t>(n);
            tapframe::Decision d = tapframe::classify(frame, len, views, B500_STREAMS);
            for (int i = 0; i < B500_STREAMS; ++i) {
                if (d.action[i] == tapframe::Action::Drop)
                    continue;
                const unsigned char* out = frame;
                size_t outLen = len;
                if (views[i].tagNum > 0) {
                    // Tags are cut from a copy, because later streams in this loop still need the
                    // frame as received, with its full len. The count comes from the view that
                    // classify used, not from the device, which may have changed since.
                    memcpy(work, frame, len);
                    outLen = vlanframe::removeTags(work, len, views[i].tagNum);
                    out = work;
                }
                if (outLen == 0)
                    continue;
                if (d.action[i] == tapframe::Action::Deliver)
                    devs[i]->writeTap(out, static_cast<int>(outLen));
                else
                    devs[i]->icmpReply(out, static_cast<int>(outLen));
            }
        }
    }
    close(sock);
}

// --- ARP for a stream ------------------------------------------------------------

struct CTapForwardServer::ArpReplyBlock {
    // The block lives on ArpCommand's stack and is shared with the reply thread, so that thread
    // must be joined before ArpCommand returns. mac and came are written under the mutex; the
    // pointers, asked and sock are set before the thread starts.
    CTapForwardServer* server = nullptr;
    std::mutex* mutex = nullptr;
    std::condition_variable cv;
    const TapStreamSnapshot* stream = nullptr;
    in_addr asked = {};
    unsigned char mac[6] = {};
    bool came = false;
    int sock = -1;
    // Separate from the server's m_stop, so ending an ARP wait leaves the receive thread running.
    TapWakeEvent stop;
};

// An index out of range or without a device gives a snapshot with valid false, which the ARP
// commands turn down.
TapStreamSnapshot CTapForwardServer::snapshot(int index)
{
    CTapDev* dev = validIndex(index) ? getTapDevByIndex(index) : nullptr;
    TapStreamSnapshot s = dev ? dev->snapshot() : TapStreamSnapshot();
    s.index = index;
    return s;
}

void* CTapForwardServer::receiveArpReply(void* arg)
{
    ArpReplyBlock& b = *static_cast<ArpReplyBlock*>(arg);
    const TapStreamSnapshot& s = *b.stream;
    unsigned char frame[vlanframe::kFrameBuf];
    while (tapWaitReadable(b.sock, b.stop) == 1) {
        ssize_t n = vlanframe::receiveWireFrame(b.sock, frame, sizeof frame, vlanframe::kFrameMax, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        unsigned char mac[6];
        if (!arpframe::matchStreamArpReply(frame, static_cast<size_t>(n), s.tags, s.tagNum, s.mac, s.ip, b.asked, mac))
            continue;
        // came changes under the mutex, so the waiter cannot miss the notification between testing
        // it and going to sleep.
        std::lock_guard<std::mutex> lock(*b.mutex);
        memcpy(b.mac, mac, 6);
        b.came = true;
        b.cv.notify_all();
        break;
    }
    return nullptr;
}

int CTapForwardServer::ArpCommand(int index, const unsigned char* ip, unsigned char* mac, int timeout)
{
    return ArpCommand(snapshot(index), ip, mac, timeout);
}

// Listens first, sends the request after kArpLeadMs, then waits for timeout seconds, at least 1.
// With timeout 3, an address that stays silent takes about 5 seconds and gives 0. With a null mac
// no request is sent, and the call only listens for a matching reply.
int CTapForwardServer::ArpCommand(const TapStreamSnapshot& s, const unsigned char* ip, unsigned char* mac,
                                  int timeout)
{
    if (!s.valid || !ip)
        return 0;
    ArpReplyBlock b;
    b.server = this;
    b.mutex = &m_mtxArpReplyThr;
    b.stream = &s;
    // ip points to four address bytes in network order, not to text.
    memcpy(&b.asked, ip, 4);
    int sock = vlanframe::openSendSocket();
    // Replies are addressed to the stream's MAC, not the main device's own, and the adapter could
    // filter them out without promiscuous mode.
    if (sock >= 0)
        ethdump_setPromisc(s.mainDev.c_str(), sock, true);
    b.sock = vlanframe::openWireSocket(static_cast<int>(if_nametoindex(s.mainDev.c_str())));
    std::thread reply;
    if (b.sock >= 0) {
        try {
            reply = std::thread([&b] { receiveArpReply(&b); });
        } catch (const std::exception&) {
        }
    }
    // One check covers both failures: without a socket the thread was never started, and after a
    // failed start the thread object stays empty.
    if (!reply.joinable()) {
        KOLOG(KO_ERR, "[ERROR]ARP Create thread error!\n");
        if (sock >= 0) {
            ethdump_setPromisc(s.mainDev.c_str(), sock, m_bPromiscPre);
            close(sock);
        }
        if (b.sock >= 0)
            close(b.sock);
        return 0;
    }
    // A matching reply that arrives during this sleep counts too: came is then already true and
    // wait_for returns at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(kArpLeadMs));
    if (mac) {
        unsigned char frame[arpframe::kWireMin];
        const unsigned char zero[6] = {};
        // The target MAC is zero because it is what the request asks for.
        size_t len = arpframe::buildRequest(frame, sizeof frame, s.mac, s.tags, s.tagNum, s.mac, s.ip, zero, b.asked,
                                            arpframe::kWireMin);
        arp_request_send(s.mainDev.c_str(), frame, static_cast<int>(len));
    }
    bool came;
    {
        std::unique_lock<std::mutex> lock(m_mtxArpReplyThr);
        b.cv.wait_for(lock, std::chrono::seconds(timeout > 1 ? timeout : 1), [&b] { return b.came; });
        came = b.came;
    }
    // The order matters: the event ends the thread's poll, the join makes sure it no longer uses
    // the socket, and only then is the socket closed. After the join b.mac can be read without the
    // lock.
    b.stop.set();
    reply.join();
    close(b.sock);
    if (sock >= 0)
        close(sock);
    if (!came)
        return 0;
    if (mac)
        memcpy(mac, b.mac, 6);
    return 1;
}

int CTapForwardServer::GratArpCommand(int index)
{
    return GratArpCommand(snapshot(index));
}

int CTapForwardServer::GratArpCommand(const TapStreamSnapshot& s)
{
    if (!s.valid)
        return 0;
    unsigned char frame[arpframe::kWireMin];
    // Sender and target are both the stream itself, so the frame announces its address and MAC
    // rather than asking for another host's. No answer is awaited, hence no reply thread.
    size_t len = arpframe::buildRequest(frame, sizeof frame, s.mac, s.tags, s.tagNum, s.mac, s.ip, s.mac, s.ip,
                                        arpframe::kWireMin);
    arp_request_send(s.mainDev.c_str(), frame, static_cast<int>(len));
    // 0 is returned whether or not the frame went out, so the result tells the caller nothing.
    return 0;
}

// --- process slots ---------------------------------------------------------------

void CTapForwardServer::endRecorded(volatile pid_t* slot, bool group)
{
    const pid_t pid = *slot;
    *slot = -1;
    if (pid <= 0)
        return;
    // With WNOHANG, 0 means the child still runs, its pid means it has just been reaped, and -1
    // means it is not a child of this process. Only the first case goes on to the kill.
    int status;
    pid_t r;
    do
        r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // Ended already, or not ours (any more): nothing to signal.
    if (r != 0)
        return;
    // A negative pid signals the whole process group, which works only if the child leads one; if
    // that fails, the child alone is killed.
    if (!group || kill(-pid, SIGKILL) != 0)
        kill(pid, SIGKILL);
    // Collects the killed child so that no zombie remains. SIGKILL cannot be caught, so the
    // blocking wait does not depend on the child's cooperation.
    do
        r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
}

int CTapForwardServer::savePidPing(int index, pid_t pid)
{
    if (!validIndex(index))
        return 0;
    // The earlier process is ended before its slot is overwritten, otherwise nothing would record
    // it any more. For an invalid index the new pid is not recorded and remains the caller's to
    // end.
    waitPingProcess(index);
    pidPing[index] = pid;
    return 1;
}

int CTapForwardServer::savePidArp(int index, pid_t pid)
{
    if (!validIndex(index))
        return 0;
    waitArpProcess(index);
    pidArp[index] = pid;
    return 1;
}

// Does not let the ping finish: a process that still runs is killed together with its group, then
// waited for.
int CTapForwardServer::waitPingProcess(int index)
{
    if (!validIndex(index))
        return 0;
    endRecorded(&pidPing[index], true);
    return 1;
}

int CTapForwardServer::waitArpProcess(int index)
{
    if (!validIndex(index))
        return 0;
    // Without the group flag only the process itself is signalled, unlike for ping.
    endRecorded(&pidArp[index], false);
    return 1;
}

pid_t CTapForwardServer::pingPid(int index) const
{
    return validIndex(index) ? pidPing[index] : -1;
}

pid_t CTapForwardServer::arpPid(int index) const
{
    return validIndex(index) ? pidArp[index] : -1;
}

// --- frames on the main device ---------------------------------------------------

int arp_request_send(const char* dev, const unsigned char* frame, int len)
{
    if (!dev || !frame || len <= 0)
        return -1;
    // An unknown interface has index 0, so no socket is opened and the result is -1.
    const int ifindex = static_cast<int>(if_nametoindex(dev));
    int sock = ifindex > 0 ? vlanframe::openSendSocket() : -1;
    if (sock < 0)
        return -1;
    sockaddr_ll ll;
    memset(&ll, 0, sizeof ll);
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    // The socket is opened without naming an interface, so this index selects the one the frame
    // leaves by.
    ll.sll_ifindex = ifindex;
    ll.sll_hatype = 1;
    ll.sll_pkttype = PACKET_BROADCAST;
    ll.sll_halen = 6;
    memset(ll.sll_addr, 0xFF, 6);
    ssize_t n = sendto(sock, frame, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll);
    if (n < 0)
        KOLOG(KO_ERR, "[ERROR]send failed : %s", strerror(errno));
    close(sock);
    return n < 0 ? -1 : static_cast<int>(n);
}

int raw_data_forward_recv(int sock, unsigned char* buf, int len, const char* dev)
{
    if (!buf || len <= static_cast<int>(vlanframe::kTagBytes))
        return 0;
    // Keeps room for one tag free at the end of the buffer; the length check above keeps the
    // subtraction from reaching zero or wrapping.
    ssize_t n = vlanframe::receiveWireFrame(sock, buf, static_cast<size_t>(len),
                                            static_cast<size_t>(len) - vlanframe::kTagBytes);
    if (n < 0) {
        KOLOG(KO_DBG0, "receive on %s: %s", dev ? dev : "", strerror(errno));
        return 0;
    }
    return static_cast<int>(n);
}
