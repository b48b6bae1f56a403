#!/usr/bin/env python3
"""Answers ARP requests, and ICMP echo requests, inside stacks of 802.1Q tags,
for a peer namespace where no VLAN device exists (so no kernel answers there).
It reads every frame of the given interfaces with a packet socket (the kernel
hands the outer tag over as auxiliary data; it is put back here) and answers
on the interface the request came from, with the request's own tags.

  vlan_responder.py --if IF [--if IF ...] --entry=TAGS=IPV4=MAC[=MODE] [...] [--mode MODE]

    TAGS   tags outermost first, "-" for none: "10,20" or "88a8/10,20"
           (a TPID in hex before a slash, else 0x8100)
    MODE   normal        the reply a host inside the VLANs gives
           wrongid:K     the tag at position K (0 outermost) carries id + 1
           extra:ID      one more tag (0x8100, ID) behind the request's
           untagged      the reply carries no tags
           request       an ARP request comes back instead of a reply
           otherip       the reply's sender address is the next address
           truncated     the ARP message is cut to 27 bytes
           late:MS       every answer MS milliseconds after its request
           dropfirst     the first echo request goes unanswered
    An entry's own MODE takes the place of --mode for it.

Writes "ready" to standard output once it listens; one line per answer on
standard error; ends on SIGTERM.
"""
import argparse
import select
import signal
import socket
import struct
import sys
import threading

from icmp_responder import checksum

ETH_P_ALL = 0x0003
SOL_PACKET = 263
PACKET_AUXDATA = 8
PACKET_OUTGOING = 4
TP_STATUS_VLAN_VALID = 0x10
TP_STATUS_VLAN_TPID_VALID = 0x40
VLAN_TPIDS = (0x8100, 0x88A8, 0x9100, 0x9200)


def parse_tags(text):
    if text == "-":
        return ()
    tags = []
    for part in text.split(","):
        tpid = 0x8100
        if "/" in part:
            t, part = part.split("/", 1)
            tpid = int(t, 16)
        tags.append((tpid, int(part, 0)))
    return tuple(tags)


def parse_mac(text):
    return bytes(int(x, 16) for x in text.split(":"))


def split_tags(frame):
    """The frame's tags [(tpid, tci)] and the offset of its EtherType."""
    tags = []
    off = 12
    while off + 4 <= len(frame):
        tpid, tci = struct.unpack("!HH", frame[off:off + 4])
        if tpid not in VLAN_TPIDS:
            break
        tags.append((tpid, tci))
        off += 4
    return tags, off


def tag_bytes(tags):
    return b"".join(struct.pack("!HH", tpid, tci) for tpid, tci in tags)


class Responder:
    def __init__(self, ifaces, entries):
        self.ifindex = {socket.if_nametoindex(i): i for i in ifaces}
        self.entries = entries
        self.echoes = {}
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.setsockopt(SOL_PACKET, PACKET_AUXDATA, 1)
        self.lock = threading.Lock()

    def entry(self, tags, ip):
        key = (tuple((tpid, tci & 0xFFF) for tpid, tci in tags), ip)
        return self.entries.get(key)

    def reply_tags(self, tags, mode, arg):
        out = list(tags)
        if mode == "wrongid":
            k = int(arg)
            if k < len(out):
                tpid, tci = out[k]
                out[k] = (tpid, (tci & 0xF000) | (((tci & 0xFFF) + 1) & 0xFFF))
        elif mode == "extra":
            out.append((0x8100, int(arg, 0) & 0xFFF))
        elif mode == "untagged":
            out = []
        return out

    def send(self, ifindex, frame, mode, arg):
        delay = int(arg) / 1000.0 if mode == "late" else 0
        if delay:
            threading.Timer(delay, self._send, (ifindex, frame)).start()
        else:
            self._send(ifindex, frame)

    def _send(self, ifindex, frame):
        with self.lock:
            self.sock.sendto(frame, (self.ifindex[ifindex], 0))

    def on_arp(self, ifindex, frame, tags, off):
        arp = frame[off + 2:off + 30]
        if len(arp) < 28:
            return
        htype, ptype, hlen, plen, op = struct.unpack("!HHBBH", arp[:8])
        sha, spa, tha, tpa = arp[8:14], arp[14:18], arp[18:24], arp[24:28]
        if op != 1 or ptype != 0x0800:
            return
        e = self.entry(tags, tpa)
        if e is None or spa == tpa:
            return
        mac, mode, arg = e
        sender = tpa
        if mode == "otherip":
            sender = struct.pack("!I", (struct.unpack("!I", tpa)[0] + 1) & 0xFFFFFFFF)
        rop = 1 if mode == "request" else 2
        msg = struct.pack("!HHBBH", 1, 0x0800, 6, 4, rop) + mac + sender + sha + spa
        if mode == "truncated":
            msg = msg[:27]
        reply = frame[6:12] + mac + tag_bytes(self.reply_tags(tags, mode, arg)) + b"\x08\x06" + msg
        self.send(ifindex, reply, mode, arg)
        print("arp %s tags=%s from %s" % (socket.inet_ntoa(tpa), [t & 0xFFF for _, t in tags],
                                          self.ifindex[ifindex]), file=sys.stderr, flush=True)

    def on_ipv4(self, ifindex, frame, tags, off):
        ip = frame[off + 2:]
        if len(ip) < 28 or ip[0] >> 4 != 4 or ip[9] != 1:
            return
        ihl = (ip[0] & 0x0F) * 4
        total = struct.unpack("!H", ip[2:4])[0]
        e = self.entry(tags, ip[16:20])
        if e is None or frame[0:6] != e[0] or total > len(ip) or ihl + 8 > total or ip[ihl] != 8:
            return
        mac, mode, arg = e
        key = (tuple(tags), ip[16:20])
        self.echoes[key] = self.echoes.get(key, 0) + 1
        if mode == "dropfirst" and self.echoes[key] == 1:
            return
        ip = ip[:total]
        icmp = b"\x00" + ip[ihl + 1:ihl + 2] + b"\0\0" + ip[ihl + 4:]
        icmp = icmp[:2] + struct.pack("!H", checksum(icmp)) + icmp[4:]
        hdr = ip[:10] + b"\0\0" + ip[16:20] + ip[12:16] + ip[20:ihl]
        hdr = hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]
        reply = frame[6:12] + mac + tag_bytes(self.reply_tags(tags, mode, arg)) + b"\x08\x00" + hdr + icmp
        self.send(ifindex, reply, mode, arg)

    def handle(self, data, anc, addr):
        name, _, pkttype, _, _ = addr
        ifindex = socket.if_nametoindex(name)
        if ifindex not in self.ifindex or pkttype == PACKET_OUTGOING:
            return
        for level, kind, cdata in anc:
            if level == SOL_PACKET and kind == PACKET_AUXDATA and len(cdata) >= 20:
                status, _, _, _, _, tci, tpid = struct.unpack("IIIHHHH", cdata[:20])
                if status & TP_STATUS_VLAN_VALID:
                    if not (status & TP_STATUS_VLAN_TPID_VALID) or tpid == 0:
                        tpid = 0x8100
                    data = data[:12] + struct.pack("!HH", tpid, tci) + data[12:]
        raw_tags, off = split_tags(data)
        if off + 2 > len(data):
            return
        ethertype = struct.unpack("!H", data[off:off + 2])[0]
        if ethertype == 0x0806:
            self.on_arp(ifindex, data, raw_tags, off)
        elif ethertype == 0x0800:
            self.on_ipv4(ifindex, data, raw_tags, off)

    def run(self, running):
        print("ready", flush=True)
        while running():
            r, _, _ = select.select([self.sock], [], [], 0.2)
            if not r:
                continue
            data, anc, _, addr = self.sock.recvmsg(65535, 1024)
            self.handle(data, anc, addr)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--if", dest="ifaces", action="append", required=True)
    p.add_argument("--entry", action="append", default=[])
    p.add_argument("--mode", default="normal")
    a = p.parse_args()
    entries = {}
    for e in a.entry:
        fields = e.split("=")
        tags, ip, mac = fields[:3]
        mode = fields[3] if len(fields) > 3 else a.mode
        name, _, arg = mode.partition(":")
        entries[(parse_tags(tags), socket.inet_aton(ip))] = (parse_mac(mac), name, arg)
    state = {"run": True}

    def stop(*_):
        state["run"] = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    Responder(a.ifaces, entries).run(lambda: state["run"])


if __name__ == "__main__":
    main()
