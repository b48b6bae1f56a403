#!/usr/bin/env python3
# A neighbour that holds an IPv6 address but is slow to say so.
#   ns_peer.py second DEVICE ADDRESS: answers only the second solicitation for
#     the address (an IPv6 gateway whose first advertisement is lost);
#   ns_peer.py dad DEVICE ADDRESS: answers nothing until another host's
#     duplicate address detection asks for the address (a solicitation from
#     the unspecified address), then defends it and answers every
#     solicitation (a host whose answer to the first one was lost).
import socket
import struct
import sys

mode, dev, target = sys.argv[1], sys.argv[2], socket.inet_pton(socket.AF_INET6, sys.argv[3])
if mode not in ("second", "dad"):
    sys.exit("mode: second or dad")

# Join the target's solicited-node group, so that a snooping bridge passes the
# solicitations on to this port.
group = b"\xff\x02" + b"\x00" * 9 + b"\x01\xff" + target[13:]
mc = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
mc.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, group + struct.pack("@I", socket.if_nametoindex(dev)))

s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x86DD))
s.bind((dev, 0x86DD))
mac = s.getsockname()[4]
# The advertisement's source: a link-local address made of the MAC.
src = b"\xfe\x80" + b"\x00" * 6 + bytes([mac[0] ^ 2]) + mac[1:3] + b"\xff\xfe" + mac[3:6]
unspecified = b"\x00" * 16
all_nodes, all_nodes_mac = b"\xff\x02" + b"\x00" * 13 + b"\x01", b"\x33\x33\x00\x00\x00\x01"


def checksum(data):
    if len(data) % 2:
        data += b"\x00"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def advertise(dst_mac, dst, flags):
    body = struct.pack("!BBHI", 136, 0, 0, flags) + target + b"\x02\x01" + mac
    pseudo = src + dst + struct.pack("!I", len(body)) + b"\x00\x00\x00\x3a"
    body = body[:2] + struct.pack("!H", checksum(pseudo + body)) + body[4:]
    ip6 = struct.pack("!IHBB", 6 << 28, len(body), 58, 255) + src + dst
    s.send(dst_mac + mac + b"\x86\xdd" + ip6 + body)


seen = 0
defending = False
print("ready", flush=True)
while True:
    f = s.recv(2048)
    # Ethernet, IPv6 with ICMPv6 next, a Neighbor Solicitation for the target.
    if len(f) < 14 + 40 + 24 or f[20] != 58 or f[54] != 135 or f[62:78] != target:
        continue
    seen += 1
    asker_mac, asker = f[6:12], f[22:38]
    if asker == unspecified:
        if mode == "dad":
            # Defended to all nodes: override set, solicited clear.
            defending = True
            advertise(all_nodes_mac, all_nodes, 0x20000000)
        continue
    if (mode == "second" and seen == 2) or defending:
        advertise(asker_mac, asker, 0x60000000)
