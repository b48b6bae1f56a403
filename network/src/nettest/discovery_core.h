// The parts of the network discovery that touch no socket: the host and
// network lists the phases walk, and the checks of what the sweep's ARP
// socket and the echo's raw socket receive. The checks are pure functions
// over (bytes, length): nothing is read past length.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

// One host found by the sweep. snmp_scaned: 0 before its GET, -1 while it
// runs and after a failed one, 1 answered; ping_scaned: 1 once it answered
// the echo. 2 in both marks the end node.
struct stMachineNode {
    uint32_t ip;               // network order
    uint8_t mac[6];
    char machineName[32];
    char workgroupName[32];
    char attribute[64];        // SNMP sysDescr, NUL-terminated
    int8_t snmp_scaned;
    int8_t ping_scaned;
    stMachineNode* next;
};

// One /24 network among the hosts: the address of its first host.
struct stNetworkNode {
    uint32_t ip;               // network order
    stNetworkNode* next;
};

// The lists and their counts, owned together.
struct DiscLists {
    stMachineNode* root = nullptr;        // all zero, no host
    stNetworkNode* networks = nullptr;
    int nDevices = 0;
    int nNetworks = 0;
};

// Appends a host (address in network order, mac may be null) behind tail
// and records its network; the new node, or null for a null tail or no memory.
stMachineNode* discAddHost(DiscLists* lists, stMachineNode* tail, uint32_t ip, const uint8_t* mac);
// Appends the end node behind tail (a null tail does nothing).
void discAddEndNode(stMachineNode* tail);
bool discIsEndNode(const stMachineNode* node);
// Frees both lists, root and end node included, and nulls the pointers.
void discFreeLists(DiscLists* lists);

// Copies a received text into the node (63 bytes and a NUL at most) and
// into a report field of fieldSize bytes (zero-padded, no NUL when full).
void discCopyAttribute(const char* text, stMachineNode* node, char* field, int fieldSize);

// ARP packet of the sweep (28 bytes for Ethernet/IPv4).
constexpr int DISC_ARP_SIZE = 28;
// 0 when buf is an ARP reply (Ethernet, IPv4) from asked, with the sender's
// MAC in mac (may be null); else 22 shorter than 28 bytes, 1 not Ethernet/IPv4
// ARP, 2 not a reply, 3 from another address.
int discArpReplyCheck(const void* buf, int len, in_addr asked, uint8_t* mac);
// Builds the sweep's request for target from the port's MAC and address.
void discArpRequest(uint8_t out[DISC_ARP_SIZE], const uint8_t* ownMAC, in_addr own, in_addr target);

// Echo request of the ping phase: 64 bytes of ICMP.
constexpr int DISC_ECHO_SIZE = 64;
// Shortest datagram (IP header and reply) taken as an answer.
constexpr int DISC_ECHO_MIN_DATAGRAM = 76;
// Builds the echo request (type 8, identifier as stored in host order,
// sequence 0, zero payload); the checksum field is left 0 for the sender.
void discEchoRequest(uint8_t out[DISC_ECHO_SIZE], uint16_t ident);
// 0 when buf (IP header and ICMP, as a raw socket delivers it) is an echo
// reply with ident from asked; else 31 shorter than 76 bytes, the drop codes
// of the ping classifier (31-34), or 35 from another address.
int discEchoReplyCheck(const void* buf, int len, in_addr asked, uint16_t ident);
