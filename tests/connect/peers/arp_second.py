#!/usr/bin/env python3
# An ARP responder that answers only the second request for its address: a
# gateway whose first answer is lost.   arp_second.py DEVICE ADDRESS
import socket
import struct
import sys

dev, ip = sys.argv[1], socket.inet_aton(sys.argv[2])
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0806))
s.bind((dev, 0x0806))
mac = s.getsockname()[4]
seen = 0
print("ready", flush=True)
while True:
    f = s.recv(2048)
    if len(f) < 42 or struct.unpack("!H", f[20:22])[0] != 1 or f[38:42] != ip:
        continue
    seen += 1
    if seen != 2:
        continue
    sha, spa = f[22:28], f[28:32]
    reply = sha + mac + b"\x08\x06" + struct.pack("!HHBBH", 1, 0x0800, 6, 4, 2) + mac + ip + sha + spa
    s.send(reply)
