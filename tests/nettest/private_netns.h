// Moves the whole test process into a network namespace of its own (lo up),
// so sockets, routes and devices of a test touch nothing outside it. For
// tests that need no agent process: the namespace ends with the process.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "process.h"

namespace nettest {

// "" once the process is in its own namespace, else why it cannot be.
inline std::string privateNamespace()
{
    static std::string why = [] {
        if (geteuid() != 0)
            return std::string("needs root for a private network namespace");
        if (unshare(CLONE_NEWNET) != 0)
            return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        strcpy(ifr.ifr_name, "lo");
        ioctl(s, SIOCGIFFLAGS, &ifr);
        ifr.ifr_flags |= IFF_UP;
        int rc = ioctl(s, SIOCSIFFLAGS, &ifr);
        close(s);
        return rc == 0 ? std::string() : std::string("cannot bring lo up");
    }();
    return why;
}

// Runs ip(8) in this process's namespace; true on success.
inline bool ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    b500::ProcessOptions o;
    o.timeoutMs = 10000;
    return b500::runProcess(argv, o).ok();
}

// "" once the process is in its own namespace (privateNamespace) where the
// unit's Ethernet interface usb0 is one end of a veth pair and peer0, its
// line side, the other, both up, with IPv6 off so that nothing but what the
// program sends crosses the pair; else why not. Made once per process.
inline std::string usb0World()
{
    static std::string why = [] {
        std::string w = privateNamespace();
        if (!w.empty())
            return w;
        for (const char* k : {"all", "default"}) {
            std::ofstream f(std::string("/proc/sys/net/ipv6/conf/") + k + "/disable_ipv6");
            if (!(f << "1" << std::flush))
                return std::string("cannot turn IPv6 off");
        }
        if (!ip({"link", "add", "usb0", "type", "veth", "peer", "name", "peer0"}) || !ip({"link", "set", "usb0", "up"}) ||
            !ip({"link", "set", "peer0", "up"}))
            return std::string("cannot make the veth pair usb0/peer0");
        return std::string();
    }();
    return why;
}

}  // namespace nettest
