#!/usr/bin/env python3
# A neighbour that answers only the second solicitation for its address: an
# IPv6 gateway whose first advertisement is lost.   ns_second.py DEVICE ADDRESS
import socket
import struct
import sys

dev, target = sys.argv[1], socket.inet_pton(socket.AF_INET6, sys.argv[2])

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


def checksum(data):
    if len(data) % 2:
        data += b"\x00"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


seen = 0
print("ready", flush=True)
while True:
    f = s.recv(2048)
    # Ethernet, IPv6 with ICMPv6 next, a Neighbor Solicitation for the target.
    if len(f) < 14 + 40 + 24 or f[20] != 58 or f[54] != 135 or f[62:78] != target:
        continue
    seen += 1
    if seen != 2:
        continue
    asker_mac, asker = f[6:12], f[22:38]
    body = struct.pack("!BBHI", 136, 0, 0, 0x60000000) + target + b"\x02\x01" + mac
    pseudo = src + asker + struct.pack("!I", len(body)) + b"\x00\x00\x00\x3a"
    body = body[:2] + struct.pack("!H", checksum(pseudo + body)) + body[4:]
    ip6 = struct.pack("!IHBB", 6 << 28, len(body), 58, 255) + src + asker
    s.send(asker_mac + mac + b"\x86\xdd" + ip6 + body)
