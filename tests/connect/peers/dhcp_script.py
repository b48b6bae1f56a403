#!/usr/bin/env python3
# A scripted DHCP server for the connection tests (one mode a run): it answers
# DISCOVER and REQUEST on br0 with what the mode says, hostile replies first
# where the mode has one, so a test sees what the client ignored and what it
# took. Offers 192.0.2.77; everything from 192.0.2.1.
#   dhcp_script.py MODE [DEVICE [ADDRESS]]   (default br0, 192.0.2.77)
# Mode "moves" acknowledges the first request with ADDRESS, router and DNS
# server 192.0.2.1, and every later one (a renewal) with RENEWED and ROUTER
# as router and DNS server:
#   dhcp_script.py moves DEVICE ADDRESS RENEWED ROUTER
import socket
import struct
import sys

MODE = sys.argv[1]
DEVICE = sys.argv[2] if len(sys.argv) > 2 else "br0"
SERVER = bytes([192, 0, 2, 1])
GOOD = socket.inet_aton(sys.argv[3]) if len(sys.argv) > 3 else bytes([192, 0, 2, 77])
RENEWED = socket.inet_aton(sys.argv[4]) if len(sys.argv) > 4 else GOOD
ROUTER = socket.inet_aton(sys.argv[5]) if len(sys.argv) > 5 else SERVER
first_request = []


def reply(req, mtype, yiaddr=GOOD, options=None, op=2, cookie=b"\x63\x82\x53\x63", end=True):
    xid = req[4:8]
    chaddr = req[28:44]
    head = struct.pack("!BBBB", op, 1, 6, 0) + xid + b"\0\0" + b"\x80\x00" + bytes(4) + yiaddr + SERVER + bytes(4)
    msg = head + chaddr + bytes(64 + 128) + cookie
    if options is None:
        options = [53, 1, mtype, 54, 4, *SERVER, 1, 4, 255, 255, 255, 0, 3, 4, *SERVER, 51, 4, 0, 0, 0, 120]
    msg += bytes(options) + (b"\xff" if end else b"")
    return msg


def answers(req, mtype):
    """The datagrams for one client message (mtype 1 discover, 3 request)."""
    offer = mtype == 1
    good = reply(req, 2 if offer else 5)
    hostile = {
        "short": good[:239],
        "op1": reply(req, 2 if offer else 5, op=1),
        "badcookie": reply(req, 2 if offer else 5, cookie=b"\x63\x82\x53\x64"),
        "yiaddr0": reply(req, 2 if offer else 5, yiaddr=bytes(4)),
        "yiaddr-bcast": reply(req, 2 if offer else 5, yiaddr=bytes([255] * 4)),
        "yiaddr-mcast": reply(req, 2 if offer else 5, yiaddr=bytes([224, 0, 0, 1])),
    }
    if MODE in hostile:
        return [hostile[MODE], good]
    if MODE == "pads":
        return [reply(req, 2 if offer else 5, options=[0, 0, 0, 53, 1, 2 if offer else 5, 54, 4, *SERVER,
                                                          1, 4, 255, 255, 255, 0, 51, 4, 0, 0, 0, 120])]
    if MODE == "past-end" and not offer:
        # The DNS option claims more bytes than the message has: not taken.
        return [reply(req, 5, options=[53, 1, 5, 1, 4, 255, 255, 255, 0, 6, 8, *SERVER], end=False)]
    if MODE.startswith("lease") and not offer:
        value = {"lease2": [51, 2, 0, 120], "leaseinf": [51, 4, 255, 255, 255, 255]}[MODE]
        return [reply(req, 5, options=[53, 1, 5, 1, 4, 255, 255, 255, 0, *value])]
    if MODE.startswith("dns") and not offer:
        n = int(MODE[3:])
        servers = (list(SERVER) + list(SERVER) + [0])[:n]
        return [reply(req, 5, options=[53, 1, 5, 1, 4, 255, 255, 255, 0, 6, n, *servers])]
    if MODE == "nak" and not offer:
        return [reply(req, 6, yiaddr=bytes(4), options=[53, 1, 6, 54, 4, *SERVER])]
    if MODE == "offer-only" and not offer:
        return []
    if MODE == "moves" and not offer:
        if not first_request:
            first_request.append(req[4:8])
        renewal = req[4:8] != first_request[0]
        yiaddr, router = (RENEWED, ROUTER) if renewal else (GOOD, SERVER)
        return [reply(req, 5, yiaddr=yiaddr, options=[53, 1, 5, 54, 4, *SERVER, 1, 4, 255, 255, 255, 0,
                                                      3, 4, *router, 6, 4, *router, 51, 4, 0, 0, 0, 120])]
    return [good]


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, DEVICE.encode())
    s.bind(("0.0.0.0", 67))
    print("ready", flush=True)
    while True:
        req, _ = s.recvfrom(2048)
        if len(req) < 244 or req[0] != 1:
            continue
        mtype = 0
        i = 240
        while i + 1 < len(req) and req[i] != 255:
            if req[i] == 0:
                i += 1
                continue
            if req[i] == 53 and i + 2 < len(req):
                mtype = req[i + 2]
            i += 2 + req[i + 1]
        if mtype not in (1, 3):
            continue
        for d in answers(req, mtype):
            s.sendto(d, ("255.255.255.255", 68))


main()
