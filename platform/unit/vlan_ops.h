// 802.1Q VLAN devices as the connections use them: add, remove, existence,
// the header-reorder flag and the egress priority of a level.
//
// Two backends behind one interface:
//   - the kernel's 802.1Q support (SIOCSIFVLAN on a datagram socket, existence
//     from /proc/net/vlan under the unit root);
//   - a stand-in for machines without 802.1Q, chosen whenever B500_FAKEROOT is
//     set. add() starts the program vlan-standin (beside the running program,
//     or B500_VLAN_STANDIN) detached: it makes a TAP device "<parent>.<vid>"
//     with the parent's MAC and carries its frames to and from the parent with
//     the tag pushed and popped, and keeps <root>/proc/net/vlan/<name> with
//     its pid while it runs; add() fails with ENODEV as soon as the tool
//     ends without its device. del() ends it. Hook file <root>/dev/vlan-hooks:
//     lines "refuse-add NAME" and "refuse-del NAME" make those calls fail.
// Every name reaching either backend is checked with validName() first.
#pragma once

#include <string>

namespace vlan {

class Ops {
public:
    virtual ~Ops() = default;
    // Creates parent.vid. 0 or -1 (errno set).
    virtual int add(const std::string& parent, unsigned vid) = 0;
    // Removes the level device name. 0 or -1.
    virtual int del(const std::string& name) = 0;
    // 1 when <root>/proc/net/vlan/<name> exists, else 0.
    virtual int exists(const std::string& name) = 0;
    // SET_VLAN_FLAG_CMD: flag (1 = reorder header) to value. 0 or -1.
    virtual int setFlag(const std::string& name, unsigned flag, unsigned value) = 0;
    // SET_VLAN_EGRESS_PRIORITY_CMD: skb priority skbPrio goes out with PCP qos.
    virtual int setEgressPriority(const std::string& name, unsigned skbPrio, unsigned qos) = 0;
};

// The backend for the current unit root (read on every call).
Ops& ops();

// A device name that may reach an ioctl, a sysctl path or the stand-in:
// 1..15 characters of [A-Za-z0-9_.:-], not "." or "..".
bool validName(const std::string& name);

// The stand-in's state file of a level: <root>/proc/net/vlan/<name>.
std::string stateFile(const std::string& name);

}  // namespace vlan
