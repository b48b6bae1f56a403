#!/usr/bin/env python3
"""Scripted peers of the network discovery's tests, one mode per run.

  disc_peer.py snmp ADDR MODE      an SNMP agent on ADDR:161 whose answer is
      error      error status 2 (noSuchName)
      garbage    bytes that are no SNMP message
      truncated  a good answer cut in half
      integer    the first value an INTEGER
      long       a 300-character sysDescr
      comma      "Linux h2, kernel 6.1"
      nul        "Linux" NUL "h2"
  disc_peer.py netbios ADDR MODE   a NetBIOS name service on ADDR:137 whose answer
      otherport  comes from port 1137
      otherid    carries another transaction id
      from:A     comes from address A (on this host) instead
  disc_peer.py arpnoise DEV ADDR   on each ARP request for ADDR seen on DEV, sends
      a request of another station, a reply from another address and a
      20-byte ARP packet (ADDR itself never answers)
  disc_peer.py icmpshort DEV       answers each echo request first with a short
      echo reply (8 bytes of ICMP), then 200 ms later with the proper one

Writes "ready" to standard output once it listens; ends on SIGTERM.
"""
import signal
import socket
import struct
import sys
import time

from icmp_responder import checksum

ETH_P_ARP = 0x0806


def ready():
    print("ready", flush=True)


# --- SNMP ------------------------------------------------------------------

def tlv(tag, value):
    n = len(value)
    if n < 0x80:
        return bytes([tag, n]) + value
    if n < 0x100:
        return bytes([tag, 0x81, n]) + value
    return bytes([tag, 0x82]) + struct.pack("!H", n) + value


def read_tlv(data, pos):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, data[pos:pos + n], pos + n


def snmp_request(msg):
    """(community, request id bytes, list of OID TLVs) of a GET request."""
    _, body, _ = read_tlv(msg, 0)
    _, _, p = read_tlv(body, 0)               # version
    _, community, p = read_tlv(body, p)
    _, pdu, _ = read_tlv(body, p)
    _, reqid, q = read_tlv(pdu, 0)
    _, _, q = read_tlv(pdu, q)                # error status
    _, _, q = read_tlv(pdu, q)                # error index
    _, binds, _ = read_tlv(pdu, q)
    oids = []
    r = 0
    while r < len(binds):
        _, bind, r = read_tlv(binds, r)
        t, o, _ = read_tlv(bind, 0)
        oids.append(tlv(t, o))
    return community, reqid, oids


def snmp_answer(mode, community, reqid, oids):
    values = {
        "integer": tlv(0x02, b"\x2a"),
        "long": tlv(0x04, b"s" * 300),
        "comma": tlv(0x04, b"Linux h2, kernel 6.1"),
        "nul": tlv(0x04, b"Linux\0h2"),
        "error": tlv(0x05, b""),
        "truncated": tlv(0x04, b"Linux h2 6.1.0"),
    }
    first = values[mode]
    binds = b""
    for i, o in enumerate(oids):
        binds += tlv(0x30, o + (first if i == 0 else tlv(0x43, b"\x01\x00")))
    err = b"\x02" if mode == "error" else b"\x00"
    idx = b"\x01" if mode == "error" else b"\x00"
    pdu = tlv(0xA2, tlv(0x02, reqid) + tlv(0x02, err) + tlv(0x02, idx) + tlv(0x30, binds))
    msg = tlv(0x30, tlv(0x02, b"\x00") + tlv(0x04, community) + pdu)
    if mode == "truncated":
        msg = msg[: len(msg) // 2]
    return msg


def run_snmp(addr, mode):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 161))
    ready()
    while True:
        msg, peer = s.recvfrom(4096)
        if mode == "garbage":
            s.sendto(b"\x01\x02garbage, not SNMP", peer)
            continue
        try:
            community, reqid, oids = snmp_request(msg)
        except (IndexError, ValueError):
            continue
        s.sendto(snmp_answer(mode, community, reqid, oids), peer)


# --- NetBIOS -----------------------------------------------------------------

def nb_answer(tranid):
    names = [(b"WS02", 0x00, 0x0400), (b"WORKGRP", 0x00, 0x8400), (b"WS02", 0x20, 0x0400)]
    rd = bytes([len(names)])
    for n, t, f in names:
        rd += n.ljust(15) + bytes([t]) + struct.pack("!H", f)
    rd += b"\x02\x00\x5e\x00\x00\x02" + bytes(40)
    star = b"*" + bytes(15)
    enc = bytes([32]) + b"".join(bytes([65 + (c >> 4), 65 + (c & 15)]) for c in star) + b"\0"
    return struct.pack("!HHHHHH", tranid, 0x8400, 0, 1, 0, 0) + enc + struct.pack("!HHIH", 0x21, 1, 0, len(rd)) + rd


def run_netbios(addr, mode):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 137))
    out = s
    if mode == "otherport":
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((addr, 1137))
    elif mode.startswith("from:"):
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((mode[5:], 137))
    ready()
    while True:
        msg, peer = s.recvfrom(2048)
        if len(msg) < 12:
            continue
        tranid = struct.unpack("!H", msg[:2])[0]
        if mode == "otherid":
            tranid ^= 0x5555
        out.sendto(nb_answer(tranid), peer)


# --- ARP and ICMP ------------------------------------------------------------

def arp(op, sha, spa, tha, tpa):
    return struct.pack("!HHBBH", 1, 0x0800, 6, 4, op) + sha + socket.inet_aton(spa) + tha + tpa


def run_arpnoise(dev, addr):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_ARP))
    s.bind((dev, ETH_P_ARP))
    own = s.getsockname()[4][:6]
    bcast = b"\xff" * 6
    ready()
    while True:
        pkt, src = s.recvfrom(256)
        if len(pkt) < 28 or src[2] == socket.PACKET_OUTGOING:
            continue
        op = struct.unpack("!H", pkt[6:8])[0]
        if op != 1 or socket.inet_ntoa(pkt[24:28]) != addr:
            continue
        asker_mac, asker_ip = pkt[8:14], pkt[14:18]
        # Another station asks for something else.
        s.sendto(arp(1, own, "192.0.2.77", bytes(6), asker_ip), (dev, ETH_P_ARP, 0, 0, bcast))
        # A reply, but from another address than the one asked.
        s.sendto(arp(2, own, "192.0.2.99", asker_mac, asker_ip), (dev, ETH_P_ARP, 0, 0, asker_mac))
        # A packet too short to be ARP for Ethernet and IPv4.
        s.sendto(b"\x00\x01\x08\x00\x06\x04\x00\x02" + bytes(12), (dev, ETH_P_ARP, 0, 0, asker_mac))


def icmp(typ, ident, seq, body):
    msg = struct.pack("!BBHHH", typ, 0, 0, ident, seq) + body
    return msg[:2] + struct.pack("!H", checksum(msg)) + msg[4:]


def run_icmpshort(dev):
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, dev.encode())
    ready()
    while True:
        pkt, peer = s.recvfrom(2048)
        hl = (pkt[0] & 0x0F) * 4
        req = pkt[hl:]
        if len(req) < 8 or req[0] != 8:
            continue
        _, _, _, ident, seq = struct.unpack("!BBHHH", req[:8])
        s.sendto(icmp(0, ident, seq, b""), (peer[0], 0))
        time.sleep(0.2)
        s.sendto(icmp(0, ident, seq, req[8:]), (peer[0], 0))


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    kind = sys.argv[1]
    if kind == "snmp":
        run_snmp(sys.argv[2], sys.argv[3])
    elif kind == "netbios":
        run_netbios(sys.argv[2], sys.argv[3])
    elif kind == "arpnoise":
        run_arpnoise(sys.argv[2], sys.argv[3])
    elif kind == "icmpshort":
        run_icmpshort(sys.argv[2])
    else:
        sys.exit("unknown mode " + kind)


if __name__ == "__main__":
    main()
