// vlan-standin: an 802.1Q level for machines whose kernel has no VLAN
// devices. It makes a TAP device "<parent>.<vid>" with the parent's MAC and
// carries frames between the two: what the TAP sends goes out on the parent
// with the tag pushed (the VID, the priority from "<state>.qos"), frames of
// that VID on the parent come into the TAP with the tag taken off. While it
// runs, the state file holds its pid; SIGHUP reloads the priority, SIGTERM
// ends it and removes the device and the state file. It also ends when the
// state file, the parent or its own device goes away. While the level is
// down, frames for it are dropped, as the kernel's level drops them.
//
//   vlan-standin --parent DEV --vid N --state FILE
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;

void onSignal(int sig)
{
    if (sig == SIGHUP)
        g_reload = 1;
    else
        g_stop = 1;
}

bool validName(const std::string& n)
{
    if (n.empty() || n.size() >= IFNAMSIZ || n == "." || n == "..")
        return false;
    for (char c : n)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

int readQos(const std::string& state)
{
    FILE* f = fopen((state + ".qos").c_str(), "re");
    int q = 0;
    if (f) {
        if (fscanf(f, "%d", &q) != 1)
            q = 0;
        fclose(f);
    }
    return q & 7;
}

int die(const char* what)
{
    fprintf(stderr, "vlan-standin: %s: %s\n", what, strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string parent, state;
    long vid = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--parent")
            parent = argv[i + 1];
        else if (a == "--vid")
            vid = strtol(argv[i + 1], nullptr, 10);
        else if (a == "--state")
            state = argv[i + 1];
    }
    const std::string name = parent + "." + std::to_string(vid);
    if (!validName(parent) || !validName(name) || vid < 1 || vid > 4094 || state.empty()) {
        fprintf(stderr, "usage: vlan-standin --parent DEV --vid 1-4094 --state FILE\n");
        return 2;
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);

    const int ctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq pr = {};
    memcpy(pr.ifr_name, parent.c_str(), parent.size());
    if (ctl < 0 || ioctl(ctl, SIOCGIFHWADDR, &pr) < 0)
        return die("parent device");
    const int parentIndex = static_cast<int>(if_nametoindex(parent.c_str()));

    int tap = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tap < 0)
        return die("/dev/net/tun");
    struct ifreq tr = {};
    tr.ifr_flags = IFF_TAP | IFF_NO_PI;
    memcpy(tr.ifr_name, name.c_str(), name.size());
    if (ioctl(tap, TUNSETIFF, &tr) < 0)
        return die("TAP device");
    struct ifreq hw = {};
    memcpy(hw.ifr_name, name.c_str(), name.size());
    hw.ifr_hwaddr = pr.ifr_hwaddr;
    hw.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    if (ioctl(ctl, SIOCSIFHWADDR, &hw) < 0)
        return die("TAP address");

    int raw = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    int one = 1;
    sockaddr_ll ll = {};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ALL);
    ll.sll_ifindex = parentIndex;
    if (raw < 0 || setsockopt(raw, SOL_PACKET, PACKET_AUXDATA, &one, sizeof one) < 0 ||
        bind(raw, reinterpret_cast<sockaddr*>(&ll), sizeof ll) < 0)
        return die("packet socket");

    {
        std::string tmp = state + ".tmp";
        FILE* f = fopen(tmp.c_str(), "we");
        if (!f || fprintf(f, "%d\n", static_cast<int>(getpid())) < 0 || fclose(f) != 0 ||
            rename(tmp.c_str(), state.c_str()) != 0)
            return die("state file");
    }
    int qos = readQos(state);

    unsigned char buf[65536 + 4];
    while (!g_stop) {
        if (g_reload) {
            g_reload = 0;
            qos = readQos(state);
        }
        pollfd fds[2] = {{tap, POLLIN, 0}, {raw, POLLIN, 0}};
        int ready = poll(fds, 2, 500);
        // Whoever removed the state file (or the parent) no longer wants the level.
        if (access(state.c_str(), F_OK) != 0 || if_nametoindex(parent.c_str()) == 0)
            break;
        if (ready <= 0)
            continue;
        // The device itself was deleted.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
        if (fds[0].revents & POLLIN) {
            // From the level's stack out to the parent, tagged.
            ssize_t n = read(tap, buf + 4, sizeof buf - 4);
            if (n >= 14) {
                memmove(buf, buf + 4, 12);
                const uint16_t tci = static_cast<uint16_t>(qos << 13 | vid);
                buf[12] = 0x81, buf[13] = 0x00;
                buf[14] = static_cast<unsigned char>(tci >> 8), buf[15] = static_cast<unsigned char>(tci);
                sockaddr_ll to = ll;
                to.sll_halen = 6;
                memcpy(to.sll_addr, buf, 6);
                sendto(raw, buf, static_cast<size_t>(n) + 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
        }
        if (fds[1].revents & POLLIN) {
            sockaddr_ll from = {};
            alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
            iovec iov = {buf, sizeof buf};
            msghdr mh = {};
            mh.msg_name = &from;
            mh.msg_namelen = sizeof from;
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = control;
            mh.msg_controllen = sizeof control;
            ssize_t n = recvmsg(raw, &mh, MSG_DONTWAIT);
            if (n < 14 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            int tag = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
                if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA) {
                    tpacket_auxdata aux;
                    memcpy(&aux, CMSG_DATA(c), sizeof aux);
                    if (aux.tp_status & TP_STATUS_VLAN_VALID)
                        tag = aux.tp_vlan_tci & 0x0FFF;
                }
            // Into the level untagged. A level that is down refuses the
            // frame (EIO) and it is dropped: the level stays, whoever made it
            // brings it up when it wants it, and tagged frames may come at
            // any time. Only a device that is gone ends the tool.
            const unsigned char* in = nullptr;
            size_t len = 0;
            if (tag >= 0) {
                // The kernel took the tag off already.
                if (tag == vid)
                    in = buf, len = static_cast<size_t>(n);
            } else if (n >= 18 && buf[12] == 0x81 && buf[13] == 0x00 && ((buf[14] << 8 | buf[15]) & 0x0FFF) == vid) {
                memmove(buf + 4, buf, 12);
                in = buf + 4, len = static_cast<size_t>(n) - 4;
            }
            if (in && write(tap, in, len) < 0 && errno == EBADFD)
                break;
        }
    }
    unlink(state.c_str());
    close(raw);
    close(tap);
    return 0;
}
