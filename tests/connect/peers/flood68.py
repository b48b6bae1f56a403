#!/usr/bin/env python3
# Stray DHCP-port traffic: about RATE datagrams a second to 255.255.255.255:68
# on DEVICE (replies of other transactions and junk), for at most SECONDS.
#   flood68.py DEVICE RATE SECONDS
import os
import socket
import sys
import time

dev, rate, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, dev.encode())
s.bind(("0.0.0.0", 67))
bootp = bytes([2, 1, 6, 0]) + os.urandom(4) + bytes(228) + bytes([99, 130, 83, 99, 53, 1, 2, 255])
end = time.monotonic() + seconds
n = 0
print("ready", flush=True)
while time.monotonic() < end:
    s.sendto(bootp if n % 2 else os.urandom(300), ("255.255.255.255", 68))
    n += 1
    time.sleep(1.0 / rate)
