#!/usr/bin/env python3
"""Answers ICMP echo requests the way a test asks, in a peer namespace whose
kernel does not answer (net.ipv4.icmp_echo_ignore_all=1).

  icmp_responder.py MODE [ARG]
    twice         every reply sent two times
    late MS       every reply sent MS milliseconds after its request
    otherid       replies carry another identifier
    options       replies carry 40 bytes of IPv4 options
    truncated     replies cut 8 bytes short
    normal        one plain reply

Writes "ready" to standard output once it listens; ends on SIGTERM.
"""
import signal
import socket
import struct
import sys
import threading
import time


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def reply_for(request, ident_delta=0, cut=0):
    typ, code, _, ident, seq = struct.unpack("!BBHHH", request[:8])
    body = request[8:]
    msg = struct.pack("!BBHHH", 0, 0, 0, (ident + ident_delta) & 0xFFFF, seq) + body
    msg = msg[:2] + struct.pack("!H", checksum(msg)) + msg[4:]
    return msg[: len(msg) - cut] if cut else msg


def ip_header(src, dst, payload_len, options=b""):
    hl = 20 + len(options)
    hdr = struct.pack("!BBHHHBBH4s4s", 0x40 | (hl // 4), 0, hl + payload_len, 0, 0, 64, 1, 0,
                      socket.inet_aton(src), socket.inet_aton(dst)) + options
    return hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]


def main():
    mode = sys.argv[1]
    arg = sys.argv[2] if len(sys.argv) > 2 else ""
    running = True

    def stop(*_):
        nonlocal running
        running = False

    signal.signal(signal.SIGTERM, stop)
    rx = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    rx.settimeout(0.2)
    tx = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    tx.setsockopt(socket.IPPROTO_IP, socket.IP_HDRINCL, 1)
    print("ready", flush=True)
    while running:
        try:
            pkt, (src, _) = rx.recvfrom(70000)
        except socket.timeout:
            continue
        hl = (pkt[0] & 0x0F) * 4
        icmp = pkt[hl:]
        if len(icmp) < 8 or icmp[0] != 8:
            continue
        dst = socket.inet_ntoa(pkt[16:20])   # we answer from the address asked
        options = b""
        cut = 0
        delta = 0
        if mode == "otherid":
            delta = 1
        elif mode == "options":
            options = b"\x01" * 39 + b"\x00"   # NOPs, then end of options
        elif mode == "truncated":
            cut = 8
        msg = reply_for(icmp, delta, cut)
        datagram = ip_header(dst, src, len(msg), options) + msg
        copies = 2 if mode == "twice" else 1
        delay = int(arg) / 1000.0 if mode == "late" else 0

        def send(d=datagram, n=copies, to=src):
            for _ in range(n):
                tx.sendto(d, (to, 0))

        if delay:
            threading.Timer(delay, send).start()
        else:
            send()


if __name__ == "__main__":
    main()
