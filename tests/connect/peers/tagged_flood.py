#!/usr/bin/env python3
# Tagged traffic for a VLAN level: about RATE broadcast ARP requests a second
# with the 802.1Q tag VID on DEVICE, for at most SECONDS.
#   tagged_flood.py DEVICE VID RATE SECONDS
import socket
import struct
import sys
import time

dev, vid, rate, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((dev, 0))
src = bytes([0x02, 0, 0, 0, 0x51, 0x64])
arp = struct.pack(">HHBBH", 1, 0x0800, 6, 4, 1) + src + bytes([198, 51, 100, 1]) + bytes(6) + bytes([198, 51, 100, 2])
frame = b"\xff" * 6 + src + struct.pack(">HH", 0x8100, vid) + struct.pack(">H", 0x0806) + arp
end = time.monotonic() + seconds
print("ready", flush=True)
while time.monotonic() < end:
    s.send(frame)
    time.sleep(1.0 / rate)
