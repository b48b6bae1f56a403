/*
 * Plays the kernel's side of PPP over Ethernet in user space behind a table of system calls. PPPoX
 * sockets become placeholders, /dev/ppp files become socket pairs, units become TUN interfaces,
 * and session frames travel on packet sockets. A caller connects a socket, attaches a file to its
 * channel, makes a unit on a second file and joins the channel to it. A background thread carries
 * frames between the wire, the files and the TUN, while sbWrite() sends straight from the calling
 * thread. The tables sit in one State under one lock, and descriptors not in them go to the real
 * calls.
 */
#include "ppp_kernel_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <linux/ppp-ioctl.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kEthPppSes = 0x8864;
// Counts the 2-byte protocol field, so an IPv4 packet may have 1492 bytes. With the 6-byte session
// header a full frame makes 1500.
constexpr int kMaxPppFrame = 1494;

// One connected session. It owns the packet socket, while file is a borrowed copy of a descriptor
// that belongs to a PppFile and goes back to -1 when that file closes.
struct Channel {
    int index = 0;
    int pppox = -1;     // the PPPoX socket that made it
    int packet = -1;    // packet socket for session frames
    int ifindex = 0;
    uint16_t sid = 0;   // host order
    uint8_t mac[6] = {};
    int file = -1;      // kernel end of the attached /dev/ppp file
    int unit = -1;      // connected unit
};

struct Unit {
    int index = 0;
    int tun = -1;
    int file = -1;      // kernel end of the unit's /dev/ppp file
};

// A file is either free, attached to a channel or the base of a unit. sbIoctl() refuses to attach
// or to make a unit once one of the two is set.
struct PppFile {
    int kernel = -1;
    int channel = -1;   // attached channel
    int unit = -1;      // unit made on it
};

// Hold lock for any access. The tables are keyed by the caller's descriptor numbers, which the
// system hands out again after a close, so an entry has to go together with its descriptor.
struct State {
    std::mutex lock;
    std::map<int, int> pppox;          // user fd -> channel index (0: not connected)
    std::map<int, Channel> channels;   // by index
    std::map<int, Unit> units;         // by index
    std::map<int, PppFile> files;      // by user fd
    // Starts at 1 because 0 in pppox means not connected.
    int nextChannel = 1;
    int wake = -1;
    std::thread thread;
    bool running = false;
    uint64_t turns = 0;                // poll sets the thread has built
    std::condition_variable turned;
    PppStandinCounters counters{};
};

State& st()
{
    static State* s = new State;  // lives as long as the process: the thread may outlive statics
    return *s;
}

// Ends a running poll() so that the thread builds a new set. Without it a new descriptor could go
// unnoticed until the 500 ms timeout.
void wakeThread(State& s)
{
    if (s.wake >= 0) {
        uint64_t one = 1;
        (void)!write(s.wake, &one, sizeof one);
    }
}

// Finds the lowest-numbered channel joined to the unit. The pointer holds good only while the lock
// is held and the channel stays in the map.
Channel* channelOfUnit(State& s, int unit)
{
    for (auto& [i, c] : s.channels)
        if (c.unit == unit)
            return &c;
    return nullptr;
}

// One PPP frame out as a session frame of channel c.
void sendSession(State& s, const Channel& c, const uint8_t* ppp, size_t len)
{
    // A longer frame is dropped, not split; the test also keeps the copy below within the buffer.
    if (len > static_cast<size_t>(kMaxPppFrame) || c.packet < 0) {
        ++s.counters.droppedOut;
        return;
    }
    uint8_t frame[6 + kMaxPppFrame];
    // The PPPoE session header: version and type, code 0, then session id and length with the high
    // byte first. A length of 300 goes out as 0x01 0x2c.
    frame[0] = 0x11;
    frame[1] = 0x00;
    frame[2] = static_cast<uint8_t>(c.sid >> 8);
    frame[3] = static_cast<uint8_t>(c.sid);
    frame[4] = static_cast<uint8_t>(len >> 8);
    frame[5] = static_cast<uint8_t>(len);
    memcpy(frame + 6, ppp, len);
    // The packet socket is of type SOCK_DGRAM, so the kernel writes the Ethernet header from this
    // address.
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(kEthPppSes);
    ll.sll_ifindex = c.ifindex;
    ll.sll_halen = 6;
    memcpy(ll.sll_addr, c.mac, 6);
    if (sendto(c.packet, frame, len + 6, 0, reinterpret_cast<sockaddr*>(&ll), sizeof ll) ==
        static_cast<ssize_t>(len + 6))
        ++s.counters.toPeer;
    else
        ++s.counters.droppedOut;
}

// Passes one received frame to the descriptor that should read it. Frames of other peers or
// sessions are ignored without being counted; one of ours that finds no taker adds to droppedIn.
void oneFromWire(State& s, Channel& c, const uint8_t* frame, ssize_t n, const sockaddr_ll& from)
{
    if (n < 6 || from.sll_pkttype == PACKET_OUTGOING)
        return;
    // Only our concentrator's frames of our session.
    if (from.sll_halen != 6 || memcmp(from.sll_addr, c.mac, 6) != 0 || frame[0] != 0x11 || frame[1] != 0 ||
        (frame[2] << 8 | frame[3]) != c.sid)
        return;
    size_t len = static_cast<size_t>(frame[4] << 8 | frame[5]);
    // The smaller of the two lengths rules. Short Ethernet frames arrive padded: with n at 46 and
    // a length field of 10, 10 bytes are passed on.
    if (len > static_cast<size_t>(n) - 6)
        len = static_cast<size_t>(n) - 6;
    const uint8_t* ppp = frame + 6;
    if (len < 2) {
        ++s.counters.droppedIn;
        return;
    }
    const int proto = ppp[0] << 8 | ppp[1];
    int to = -1;
    const uint8_t* data = ppp;
    size_t dlen = len;
    // Protocols from 0xC000 up, such as LCP at 0xC021, concern the link and go to the channel's
    // file. The rest needs a unit: IPv4 goes to the TUN without its protocol bytes, and others
    // such as IPCP at 0x8021 go whole to the unit's file.
    if (proto >= 0xC000) {
        to = c.file;
    } else if (c.unit >= 0 && s.units.count(c.unit)) {
        const Unit& u = s.units[c.unit];
        if (proto == 0x0021) {
            to = u.tun;
            data = ppp + 2;
            dlen = len - 2;
        } else {
            to = u.file;
        }
    }
    if (to < 0) {
        ++s.counters.droppedIn;
        return;
    }
    // Both kinds of target are non-blocking, so a full queue costs this frame instead of stalling
    // the thread while it holds the lock.
    if (write(to, data, dlen) == static_cast<ssize_t>(dlen))
        ++s.counters.fromPeer;
    else
        ++s.counters.droppedIn;
}

// Every frame waiting on the channel's packet socket, a bounded number.
void fromWire(State& s, Channel& c)
{
    // The bound keeps a busy channel from holding the lock without end. What is left makes the
    // next poll() return at once.
    for (int k = 0; k < 256; ++k) {
        uint8_t frame[2048];
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        const ssize_t n =
            recvfrom(c.packet, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0)
            return;
        oneFromWire(s, c, frame, n, from);
    }
}

// One PPP frame written on a /dev/ppp file out through its channel (a unit's
// through the channel joined to it).
void fileOut(State& s, const PppFile& f, const uint8_t* ppp, size_t len)
{
    Channel* c = nullptr;
    if (f.channel >= 0 && s.channels.count(f.channel))
        c = &s.channels[f.channel];
    else if (f.unit >= 0)
        c = channelOfUnit(s, f.unit);
    if (c)
        sendSession(s, *c, ppp, len);
    else
        ++s.counters.droppedOut;
}

// A frame written on a file's own end with plain write (not through the
// table): it leaves when the thread takes it.
void fromFile(State& s, int kernel)
{
    uint8_t buf[4096];
    // The pair is SOCK_SEQPACKET, so one recv() takes exactly one frame.
    const ssize_t n = recv(kernel, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
        return;
    for (auto& [fd, f] : s.files)
        if (f.kernel == kernel) {
            fileOut(s, f, buf, static_cast<size_t>(n));
            return;
        }
}

void fromTun(State& s, Unit& u)
{
    // Two bytes stay free in front so that the protocol number can go before the packet without
    // moving it.
    uint8_t buf[2 + 4096];
    const ssize_t n = read(u.tun, buf + 2, sizeof buf - 2);
    if (n <= 0)
        return;
    // Only IPv4 leaves the unit.
    if ((buf[2] >> 4) != 4)
        return;
    buf[0] = 0x00;
    buf[1] = 0x21;
    Channel* c = channelOfUnit(s, u.index);
    if (c)
        sendSession(s, *c, buf, static_cast<size_t>(n) + 2);
    else
        ++s.counters.droppedOut;
}

// Each turn builds the poll set under the lock, sleeps without it and delivers under it again.
// Calls may change the tables during the sleep, so the ready descriptors are looked up afresh
// instead of through pointers kept from before.
void kernelThread()
{
    State& s = st();
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (!s.running)
                return;
            // Counted under the same lock that covers building the set, so whoever sees the new
            // number knows that the set reflects the current tables.
            ++s.turns;
            s.turned.notify_all();
            fds.push_back({s.wake, POLLIN, 0});
            for (auto& [i, c] : s.channels)
                if (c.packet >= 0)
                    fds.push_back({c.packet, POLLIN, 0});
            for (auto& [fd, f] : s.files)
                if (f.kernel >= 0 && (f.channel >= 0 || f.unit >= 0))
                    fds.push_back({f.kernel, POLLIN, 0});
            for (auto& [i, u] : s.units)
                if (u.tun >= 0)
                    fds.push_back({u.tun, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 500) <= 0)
            continue;
        std::lock_guard<std::mutex> g(s.lock);
        // The eventfd is always entry 0, which is why the loop below starts at 1. Reading it
        // resets its counter; otherwise poll() would return at once from then on.
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            (void)!read(s.wake, &v, sizeof v);
        }
        for (size_t k = 1; k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN))
                continue;
            const int fd = fds[k].fd;
            bool done = false;
            for (auto& [i, c] : s.channels)
                if (c.packet == fd) {
                    fromWire(s, c);
                    done = true;
                    break;
                }
            for (auto& [i, u] : s.units)
                if (!done && u.tun == fd) {
                    fromTun(s, u);
                    done = true;
                    break;
                }
            if (!done)
                fromFile(s, fd);
        }
    }
}

// Starts the thread with the first object, stops it with the last.
void startIfNeeded(State& s)
{
    if (s.running)
        return;
    // Made once and kept when the thread stops, so a later thread uses the same one.
    if (s.wake < 0)
        s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Must be set before the caller lets go of the lock, since the new thread returns when it
    // finds this false.
    s.running = true;
    s.thread = std::thread(kernelThread);
}

// Descriptors closed here may still sit in the thread's poll, which keeps
// their files (a TUN device among them) alive: wait until it has built a
// poll set without them.
void waitNewTurn(std::unique_lock<std::mutex>& g, State& s)
{
    if (!s.running || std::this_thread::get_id() == s.thread.get_id())
        return;
    // The caller has already taken its entries out, so the next set is built without them: at turn
    // 41 this waits for 42. The wait releases the lock meanwhile and gives up after two seconds.
    const uint64_t target = s.turns + 1;
    wakeThread(s);
    s.turned.wait_for(g, std::chrono::seconds(2), [&] { return s.turns >= target || !s.running; });
}

void stopIfIdle(std::unique_lock<std::mutex>& g, State& s)
{
    if (!s.running || !s.pppox.empty() || !s.files.empty())
        return;
    s.running = false;
    wakeThread(s);
    // The thread needs the lock to see that running is false, so joining with it held would
    // deadlock. The handle is moved out first because a start during the join assigns s.thread,
    // and assigning over a joinable thread ends the process.
    std::thread t = std::move(s.thread);
    g.unlock();
    if (t.joinable())
        t.join();
    g.lock();
}

int sbSocket(int domain, int type, int protocol)
{
    if (domain != AF_PPPOX)
        return ::socket(domain, type, protocol);
    // The two flag bits are masked out, so a type of SOCK_STREAM | SOCK_CLOEXEC passes.
    if ((type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) != SOCK_STREAM || protocol != kPxProtoOE) {
        errno = EPROTONOSUPPORT;
        return -1;
    }
    // A placeholder that gives the caller a real descriptor number; session frames do not pass
    // through it.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    State& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    s.pppox[fd] = 0;
    startIfNeeded(s);
    return fd;
}

int sbConnect(int fd, const sockaddr* addr, socklen_t len)
{
    State& s = st();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.pppox.count(fd))
            return ::connect(fd, addr, len);
    }
    if (!addr || len != sizeof(ppp_pppoe_sockaddr)) {
        errno = EINVAL;
        return -1;
    }
    ppp_pppoe_sockaddr sa;
    memcpy(&sa, addr, sizeof sa);
    if (sa.sa_family != AF_PPPOX || sa.sa_protocol != static_cast<uint32_t>(kPxProtoOE)) {
        errno = EINVAL;
        return -1;
    }
    char dev[IFNAMSIZ] = {};
    // Copies at most 15 characters, so the zeroed last byte still ends the name.
    memcpy(dev, sa.dev, sizeof dev - 1);
    const int ifindex = static_cast<int>(if_nametoindex(dev));
    if (ifindex == 0) {
        errno = ENODEV;
        return -1;
    }
    // SOCK_DGRAM strips the Ethernet header on receipt, so frames start at the session header that
    // oneFromWire() expects.
    const int pk = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(kEthPppSes));
    if (pk < 0)
        return -1;
    // Room for a burst while the thread is not scheduled, as a NIC ring has.
    const int rcvbuf = 4 << 20;
    // The forced size needs a privilege; without it the plain option is used, which the system's
    // limit may cut below 4 MiB.
    if (setsockopt(pk, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
        setsockopt(pk, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(kEthPppSes);
    ll.sll_ifindex = ifindex;
    if (bind(pk, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0) {
        const int e = errno;
        ::close(pk);
        errno = e;
        return -1;
    }
    std::lock_guard<std::mutex> g(s.lock);
    // Checked again because the lock was free while the packet socket was set up: another thread
    // may have closed or connected fd by now.
    if (!s.pppox.count(fd) || s.pppox[fd] != 0) {
        ::close(pk);
        errno = EISCONN;
        return -1;
    }
    Channel c;
    c.index = s.nextChannel++;
    c.pppox = fd;
    c.packet = pk;
    c.ifindex = ifindex;
    c.sid = ntohs(sa.sid);
    memcpy(c.mac, sa.remote, 6);
    s.channels[c.index] = c;
    s.pppox[fd] = c.index;
    wakeThread(s);
    return 0;
}

int sbOpen(const char* path, int flags)
{
    if (strcmp(path, "/dev/ppp") != 0)
        return ::open(path, flags);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
        return -1;
    // Both ends were made close-on-exec. The flag is taken off the caller's end alone when it was
    // not asked for.
    if (!(flags & O_CLOEXEC))
        fcntl(sv[0], F_SETFD, 0);
    // The thread writes to this end with the lock held, so it must not block.
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    // Our end queues what the peer sends in a burst (a Unix socket's frames
    // count against the sender's buffer).
    const int sndbuf = 4 << 20;
    if (setsockopt(sv[1], SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf) != 0)
        setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    State& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    PppFile f;
    f.kernel = sv[1];
    s.files[sv[0]] = f;
    startIfNeeded(s);
    return sv[0];
}

// The lowest N without an interface "ppp<N>".
int freeUnit(const State& s)
{
    for (int n = 0;; ++n) {
        char name[IFNAMSIZ];
        snprintf(name, sizeof name, "ppp%d", n);
        // Our own table is not enough, as other programs may have such interfaces: with our unit 0
        // and a foreign ppp1 the answer is 2.
        if (!s.units.count(n) && if_nametoindex(name) == 0)
            return n;
    }
}

int sbIoctl(int fd, unsigned long req, void* arg)
{
    State& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    int* v = static_cast<int*>(arg);
    // The number given for PPPIOCGCHAN is the one that PPPIOCATTCHAN expects on a file.
    if (s.pppox.count(fd)) {
        if (req != PPPIOCGCHAN) {
            errno = ENOTTY;
            return -1;
        }
        if (s.pppox[fd] == 0) {
            errno = ENOTCONN;
            return -1;
        }
        *v = s.pppox[fd];
        return 0;
    }
    if (!s.files.count(fd))
        return ::ioctl(fd, req, arg);
    PppFile& f = s.files[fd];
    switch (req) {
    case PPPIOCATTCHAN: {
        if (f.channel >= 0 || f.unit >= 0) {
            errno = EINVAL;
            return -1;
        }
        auto it = s.channels.find(*v);
        // A channel takes one file at a time; a second attach fails until the first file is
        // closed.
        if (it == s.channels.end() || it->second.file >= 0) {
            errno = ENXIO;
            return -1;
        }
        f.channel = *v;
        it->second.file = f.kernel;
        wakeThread(s);
        return 0;
    }
    case PPPIOCNEWUNIT: {
        if (f.channel >= 0 || f.unit >= 0) {
            errno = EINVAL;
            return -1;
        }
        // A negative number asks for the lowest free unit, and the number chosen is written back
        // to the caller.
        const int n = *v < 0 ? freeUnit(s) : *v;
        if (s.units.count(n)) {
            errno = EEXIST;
            return -1;
        }
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (tun < 0)
            return -1;
        ifreq ifr{};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "ppp%d", n);
        // The interface exists from here until the descriptor is closed, as it is not made
        // persistent.
        if (::ioctl(tun, TUNSETIFF, &ifr) < 0) {
            const int e = errno;
            ::close(tun);
            errno = e;
            return -1;
        }
        Unit u;
        u.index = n;
        u.tun = tun;
        u.file = f.kernel;
        s.units[n] = u;
        f.unit = n;
        *v = n;
        wakeThread(s);
        return 0;
    }
    case PPPIOCCONNECT: {
        auto it = s.channels.find(f.channel);
        if (f.channel < 0 || it == s.channels.end()) {
            errno = ENOTTY;
            return -1;
        }
        if (!s.units.count(*v)) {
            errno = ENXIO;
            return -1;
        }
        if (it->second.unit >= 0) {
            errno = EINVAL;
            return -1;
        }
        // No wake is needed: the packet socket and the TUN are polled already, and the join only
        // changes where frames go.
        it->second.unit = *v;
        return 0;
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

int sbClose(int fd)
{
    State& s = st();
    std::unique_lock<std::mutex> g(s.lock);
    if (s.pppox.count(fd)) {
        const int ch = s.pppox[fd];
        s.pppox.erase(fd);
        auto it = s.channels.find(ch);
        if (it != s.channels.end()) {
            if (it->second.packet >= 0)
                ::close(it->second.packet);
            // Files that were attached to this channel become free again and may be attached to
            // another.
            for (auto& [ufd, f] : s.files)
                if (f.channel == ch)
                    f.channel = -1;
            s.channels.erase(it);
        }
        const int rc = ::close(fd);
        wakeThread(s);
        stopIfIdle(g, s);
        return rc;
    }
    if (s.files.count(fd)) {
        // A copy, because the erase that follows destroys the entry.
        PppFile f = s.files[fd];
        s.files.erase(fd);
        if (f.channel >= 0 && s.channels.count(f.channel))
            s.channels[f.channel].file = -1;
        if (f.unit >= 0 && s.units.count(f.unit)) {
            // The unit's interface goes with its file.
            ::close(s.units[f.unit].tun);
            s.units.erase(f.unit);
            for (auto& [i, c] : s.channels)
                if (c.unit == f.unit)
                    c.unit = -1;
        }
        ::close(f.kernel);
        const int rc = ::close(fd);
        // Waits here, unlike the socket branch, because a TUN may be among the closed descriptors
        // and its interface should be gone when the call returns.
        waitNewTurn(g, s);
        stopIfIdle(g, s);
        return rc;
    }
    g.unlock();
    return ::close(fd);
}

// As the kernel's, a frame written on a file is on its way to the wire when
// write returns, ahead of what the caller sends afterwards on another socket.
ssize_t sbWrite(int fd, const void* buf, size_t len)
{
    State& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.files.find(fd);
    if (it == s.files.end())
        return ::write(fd, buf, len);
    fileOut(s, it->second, static_cast<const uint8_t*>(buf), len);
    // The full length is reported even if the frame was dropped; the loss shows in droppedOut
    // alone.
    return static_cast<ssize_t>(len);
}

// Filled by position, so the order here has to follow the members of PppSysCalls.
const PppSysCalls kStandin = {sbSocket, sbConnect, sbIoctl, sbOpen, sbClose, sbWrite};

}  // namespace

const PppSysCalls& pppStandinCalls() { return kStandin; }

PppStandinCounters pppStandinCounters()
{
    State& s = st();
    // The thread changes the counters under this lock, so the copy returned is consistent.
    std::lock_guard<std::mutex> g(s.lock);
    return s.counters;
}
