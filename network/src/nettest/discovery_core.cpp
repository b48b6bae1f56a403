/*
 * Builds the discovery's host and network lists and packs or checks its ARP and echo packets.
 * Hosts are appended behind a tail the caller keeps, each one also looked up in the network list,
 * and an end node closes the chain. The reply checks return 0 for a match and otherwise a code
 * naming the first test that failed. No locking is done here, so concurrent use of one DiscLists
 * needs the caller's own.
 */
#include "discovery_core.h"

#include "arp_packet.h"
#include "icmp_answer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

stMachineNode* discAddHost(DiscLists* lists, stMachineNode* tail, uint32_t ip, const uint8_t* mac)
{
    if (!tail)
        return nullptr;
    stMachineNode* node = new (std::nothrow) stMachineNode();
    if (!node)
        return nullptr;
    // The host counts from here on, even if the network node below finds no memory: then only
    // nNetworks stays behind.
    ++lists->nDevices;
    node->ip = ip;
    if (mac)
        memcpy(node->mac, mac, sizeof node->mac);
    tail->next = node;

    // Networks are told apart by the first three address bytes.
    uint8_t net[4];
    memcpy(net, &ip, 4);
    // link points at the pointer to fill, so an empty list and an append take the same path. A
    // second host of a /24 adds nothing.
    stNetworkNode** link = &lists->networks;
    for (; *link; link = &(*link)->next)
        if (memcmp(&(*link)->ip, net, 3) == 0)
            return node;
    if (stNetworkNode* n = new (std::nothrow) stNetworkNode()) {
        n->ip = ip;
        *link = n;
        ++lists->nNetworks;
    }
    return node;
}

void discAddEndNode(stMachineNode* tail)
{
    if (!tail)
        return;
    stMachineNode* end = new (std::nothrow) stMachineNode();
    // Without memory the list just ends in null, so a walk has to test for null as well as for the
    // end node.
    if (!end)
        return;
    end->snmp_scaned = 2;
    end->ping_scaned = 2;
    tail->next = end;
}

bool discIsEndNode(const stMachineNode* node)
{
    return node && node->snmp_scaned == 2 && node->ping_scaned == 2;
}

void discFreeLists(DiscLists* lists)
{
    for (stMachineNode* n = lists->root; n;) {
        stMachineNode* next = n->next;
        delete n;
        n = next;
    }
    lists->root = nullptr;
    for (stNetworkNode* n = lists->networks; n;) {
        stNetworkNode* next = n->next;
        delete n;
        n = next;
    }
    lists->networks = nullptr;
}

void discCopyAttribute(const char* text, stMachineNode* node, char* field, int fieldSize)
{
    // A 40-character text goes whole into the node, while a 32-byte field takes its first 32
    // characters and no NUL.
    const size_t keep = strnlen(text, sizeof node->attribute - 1);
    memcpy(node->attribute, text, keep);
    node->attribute[keep] = '\0';
    memset(field, 0, static_cast<size_t>(fieldSize));
    memcpy(field, text, keep < static_cast<size_t>(fieldSize) ? keep : static_cast<size_t>(fieldSize));
}

static_assert(sizeof(ArpPacket) == DISC_ARP_SIZE);

int discArpReplyCheck(const void* buf, int len, in_addr asked, uint8_t* mac)
{
    if (!buf || len < DISC_ARP_SIZE)
        return 22;
    ArpPacket a;
    memcpy(&a, buf, sizeof a);
    if (ntohs(a.htype) != 1 || ntohs(a.ptype) != 0x0800 || a.hlen != 6 || a.plen != 4)
        return 1;
    if (ntohs(a.op) != 2)
        return 2;
    if (memcmp(a.spa, &asked, 4) != 0)
        return 3;
    if (mac)
        memcpy(mac, a.sha, 6);
    return 0;
}

void discArpRequest(uint8_t out[DISC_ARP_SIZE], const uint8_t* ownMAC, in_addr own, in_addr target)
{
    ArpPacket a;
    memset(&a, 0, sizeof a);
    a.htype = htons(1);
    a.ptype = htons(0x0800);
    a.hlen = 6;
    a.plen = 4;
    a.op = htons(1);
    memcpy(a.sha, ownMAC, 6);
    memcpy(a.spa, &own, 4);
    memcpy(a.tpa, &target, 4);
    memcpy(out, &a, sizeof a);
}

void discEchoRequest(uint8_t out[DISC_ECHO_SIZE], uint16_t ident)
{
    memset(out, 0, DISC_ECHO_SIZE);
    out[0] = 8;
    memcpy(out + 4, &ident, 2);
}

int discEchoReplyCheck(const void* buf, int len, in_addr asked, uint16_t ident)
{
    if (!buf || len < DISC_ECHO_MIN_DATAGRAM)
        return 31;
    const uint8_t* b = static_cast<const uint8_t*>(buf);
    // The reply need carry only the ICMP header: the length check above
    // stands for the rest.
    int rc = classifyPingReply(b, len, AF_INET, ident, 8, nullptr);
    if (rc)
        return rc;
    // Bytes 12 to 15 of the IPv4 header are the source address.
    if (memcmp(b + 12, &asked, 4) != 0)
        return 35;
    return 0;
}
