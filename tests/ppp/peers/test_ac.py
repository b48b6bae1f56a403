#!/usr/bin/env python3
"""A PPPoE access concentrator for tests, written from RFC 2516 (PPPoE),
RFC 1661 (LCP), RFC 1334 (PAP), RFC 1994 (CHAP-MD5), RFC 1332 and RFC 1877
(IPCP with DNS servers). One session at a time on one Ethernet device,
through packet sockets. It is strict where a client can be wrong: a
Configure-Ack must repeat the request it answers byte for byte, and an
Echo-Reply must carry the replier's magic number; what breaks a rule is
logged as a "violation". Every frame in and out is logged as a JSON line with
the monotonic time ("t"; for a frame in, the time it arrived, however late
the AC reads it). An answer to one of our earlier requests (a late Ack or
CHAP Response, which a client sends when our resend crossed it) is logged
as "late" and discarded, as RFC 1661 has it. Frames are taken in the order
of the wire: one socket receives both discovery and session frames (a
client's Terminate-Request is handled before the PADT it sends after it,
however late the AC runs).

Modes (--mode, several separated by commas) shape one session:
  no-pado        never answers a PADI
  other-uniq     answers with another Host-Uniq
  no-ac-name     offers without an AC-Name
  long-cookie    offers a 65-byte AC-Cookie
  pads-cookie    confirms with another AC-Cookie than it offered
  padt           sends a PADT for the session once IPCP is up (--after s)
  padt-other     sends a PADT for another session id once IPCP is up
  term           sends an LCP Terminate-Request once IPCP is up
  no-echo-reply  answers no Echo-Request
  reject-magic   rejects the client's Magic-Number for ever
  nak-mru        Naks the client's MRU with 1400 for ever
  vj             asks for Van Jacobson compression in its IPCP request
  rechallenge    sends a new Challenge once IPCP is up
  lose-first     drops the client's first PADR, PAP request, CHAP Response
                 and IPCP request
  hostile        sends malformed frames before each answer
  discard-flood=R  sends R Discard-Requests a second once IPCP is up
"""
import argparse
import hashlib
import json
import os
import select
import signal
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003
SO_TIMESTAMPNS = 35  # and SCM_TIMESTAMPNS: a frame's arrival, CLOCK_REALTIME
ETH_DISC = 0x8863
ETH_SESS = 0x8864
PADI, PADO, PADR, PADS, PADT = 0x09, 0x07, 0x19, 0x65, 0xA7
T_EOL, T_SVC, T_ACNAME, T_HU, T_COOKIE, T_GENERR = 0, 0x101, 0x102, 0x103, 0x104, 0x203
LCP, PAP, CHAP, IPCP, IP = 0xC021, 0xC023, 0xC223, 0x8021, 0x0021
RESTART = 3.0


def now():
    return time.monotonic()


class Log:
    def __init__(self, path):
        self.f = open(path, "a", buffering=1) if path else None
        self.arrival = None  # monotonic arrival time of the frame being handled

    def __call__(self, **kv):
        t = self.arrival if kv.get("dir") == "in" and self.arrival is not None else now()
        kv["t"] = round(t, 6)
        line = json.dumps(kv, sort_keys=True)
        if self.f:
            self.f.write(line + "\n")


def mac_text(m):
    return ":".join("%02x" % b for b in m)


def tags_parse(payload):
    out = []
    i = 0
    while i + 4 <= len(payload):
        t, n = struct.unpack(">HH", payload[i:i + 4])
        if i + 4 + n > len(payload):
            return None
        if t == T_EOL:
            break
        out.append((t, payload[i + 4:i + 4 + n]))
        i += 4 + n
    return out


def tag(t, v):
    return struct.pack(">HH", t, len(v)) + v


def ctl(code, ident, data=b""):
    return struct.pack(">BBH", code, ident, len(data) + 4) + data


def opts_parse(data):
    out = []
    i = 0
    while i + 2 <= len(data):
        t, n = data[i], data[i + 1]
        if n < 2 or i + n > len(data):
            return None
        out.append((t, data[i + 2:i + n], data[i:i + n]))
        i += n
    if i != len(data):
        return None
    return out


def ip_checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


class AC:
    def __init__(self, a):
        self.a = a
        self.modes = {}
        for m in (a.mode or "").split(","):
            if m:
                k, _, v = m.partition("=")
                self.modes[k] = v or True
        self.log = Log(a.log)
        self.ifindex = socket.if_nametoindex(a.dev)
        # What goes out leaves on sockets that receive nothing (protocol 0);
        # what comes in arrives on one socket, in the order of the wire.
        self.disc = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, 0)
        self.disc.bind((a.dev, 0))
        self.sess = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, 0)
        self.sess.bind((a.dev, 0))
        self.wire = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.wire.bind((a.dev, ETH_P_ALL))
        try:  # our own frames need not come back (PACKET_IGNORE_OUTGOING)
            self.wire.setsockopt(263, 23, 1)
        except OSError:
            pass
        self.wire.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.mac = self.wire.getsockname()[4][:6]
        self.cookie = (b"C" * 65) if "long-cookie" in self.modes else os.urandom(12)
        self.next_sid = a.sid
        self.lost = set()
        self.reset()
        self.stop = False

    # --- session state ---------------------------------------------------

    def reset(self):
        self.client = None
        self.sid = 0
        self.lcp_state = None
        self.our_lcp_req = None
        self.our_lcp_reqs = {}
        self.our_lcp_id = 0
        self.our_lcp_sent = 0
        self.our_lcp_acked = False
        self.peer_lcp_acked = False
        self.client_magic = None
        self.our_magic = os.urandom(4)
        self.auth_done = False
        self.chap_id = 0
        self.chap_value = b""
        self.chap_ids = set()
        self.chap_sent = 0
        self.ipcp_req = None
        self.ipcp_reqs = {}
        self.ipcp_id = 0
        self.ipcp_sent = 0
        self.ipcp_vj = "vj" in self.modes
        self.ipcp_ours_acked = False
        self.ipcp_peer_acked = False
        self.up = False
        self.up_at = 0
        self.up_actions_done = False
        self.echo_id = 0
        self.flood_next = 0
        self.flood_end = 0
        self.flood_sent = 0
        self.flood_logged = False

    # --- sending -----------------------------------------------------------

    def send_raw(self, sock, dst, etype, body, note):
        frame = dst + self.mac + struct.pack(">H", etype) + body
        sock.send(frame)
        self.log(dir="out", eth=etype, dst=mac_text(dst), **note)

    def send_disc(self, dst, code, sid, payload, note=None):
        body = struct.pack(">BBHH", 0x11, code, sid, len(payload)) + payload
        self.send_raw(self.disc, dst, ETH_DISC, body, dict(code=code, sid=sid, **(note or {})))

    def send_ppp(self, proto, pkt, note=None):
        if not self.client:
            return
        body = struct.pack(">BBHH", 0x11, 0, self.sid, len(pkt) + 2) + struct.pack(">H", proto) + pkt
        n = dict(proto=proto, sid=self.sid)
        if proto != IP and len(pkt) >= 4:
            n.update(ctl=pkt[0], id=pkt[1])
        n.update(note or {})
        self.send_raw(self.sess, self.client, ETH_SESS, body, n)

    def send_flood(self):
        # Not logged one by one: the log would cost more than the frame.
        pkt = ctl(11, 1, self.our_magic + b"flood")
        body = struct.pack(">BBHH", 0x11, 0, self.sid, len(pkt) + 2) + struct.pack(">H", LCP) + pkt
        try:
            self.sess.send(self.client + self.mac + struct.pack(">H", ETH_SESS) + body)
            self.flood_sent += 1
        except OSError:
            pass

    def hostile(self):
        if "hostile" not in self.modes or not self.client:
            return
        bad = [
            ctl(1, 99, b"")[:3],                              # shorter than a header
            struct.pack(">BBH", 1, 98, 3),                    # Length below 4
            struct.pack(">BBH", 1, 97, 200) + b"\x01\x04",    # Length past the frame
            ctl(1, 96, b"\x01\x00\x05\x06"),                  # option length 0
            ctl(1, 95, b"\x01\x01"),                          # option length 1
        ]
        for p in bad:
            self.send_ppp(LCP, p, dict(hostile=True))
        for v in (b"\x00", bytes([255]) + b"x" * 10, bytes([40]) + b"y" * 5):
            self.send_ppp(CHAP, ctl(1, 90, v), dict(hostile=True))
        self.send_disc(self.client, PADS, 0, tag(0x102, b"x" * 3)[:5], dict(hostile=True))

    def lose_once(self, what):
        if "lose-first" in self.modes and what not in self.lost:
            self.lost.add(what)
            self.log(event="lost", what=what)
            return True
        return False

    # --- discovery ----------------------------------------------------------

    def on_disc(self, frame):
        dst, src = frame[0:6], frame[6:12]
        body = frame[14:]
        if len(body) < 6 or body[0] != 0x11:
            self.log(dir="in", eth=ETH_DISC, bad=True)
            return
        code, sid, length = body[1], struct.unpack(">H", body[2:4])[0], struct.unpack(">H", body[4:6])[0]
        tags = tags_parse(body[6:6 + length])
        self.log(dir="in", eth=ETH_DISC, code=code, sid=sid, src=mac_text(src),
                 tags=[[t, v.hex()] for t, v in (tags or [])], bad=tags is None)
        if tags is None:
            return
        td = {}
        for t, v in tags:
            td.setdefault(t, v)
        if code == PADI:
            if "no-pado" in self.modes:
                return
            pay = tag(T_SVC, td.get(T_SVC, b""))
            if "no-ac-name" not in self.modes:
                pay += tag(T_ACNAME, self.a.ac_name.encode())
            if T_HU in td:
                pay += tag(T_HU, b"b" * len(td[T_HU]) if "other-uniq" in self.modes else td[T_HU])
            pay += tag(T_COOKIE, self.cookie)
            self.send_disc(src, PADO, 0, pay)
        elif code == PADR:
            if td.get(T_COOKIE) != self.cookie:
                self.log(event="violation", what="PADR without our AC-Cookie")
                return
            if self.client and self.client != src:
                return
            if self.lose_once("padr"):
                return
            if not self.client:
                self.reset()
                self.client = src
                self.sid = self.next_sid
                self.next_sid = self.next_sid + 1 if self.next_sid < 0xFFF0 else 1
            pay = tag(T_SVC, td.get(T_SVC, b"")) + tag(T_ACNAME, self.a.ac_name.encode())
            if T_HU in td:
                pay += tag(T_HU, td[T_HU])
            pay += tag(T_COOKIE, b"other" if "pads-cookie" in self.modes else self.cookie)
            self.send_disc(src, PADS, self.sid, pay)
            self.lcp_state = "starting"
            self.our_lcp_sent = 0
        elif code == PADT:
            if self.client == src and sid == self.sid:
                self.log(event="padt", sid=sid)
                self.reset()

    # --- session frames ---------------------------------------------------

    def on_sess(self, frame):
        src = frame[6:12]
        body = frame[14:]
        if len(body) < 8:
            return
        sid, length = struct.unpack(">H", body[2:4])[0], struct.unpack(">H", body[4:6])[0]
        ppp = body[6:6 + length]
        proto = struct.unpack(">H", ppp[0:2])[0] if len(ppp) >= 2 else -1
        pkt = ppp[2:]
        note = dict(dir="in", eth=ETH_SESS, sid=sid, proto=proto, src=mac_text(src))
        if proto != IP and len(pkt) >= 4:
            note.update(ctl=pkt[0], id=pkt[1], length=struct.unpack(">H", pkt[2:4])[0])
        self.log(**note)
        if not self.client or src != self.client or sid != self.sid:
            return
        if body[0] != 0x11 or body[1] != 0:
            self.log(event="violation", what="session frame header")
            return
        if proto == IP:
            self.on_ip(pkt)
            return
        if len(pkt) < 4:
            self.log(event="violation", what="short control packet")
            return
        code, ident, ln = pkt[0], pkt[1], struct.unpack(">H", pkt[2:4])[0]
        if ln < 4 or ln > len(pkt):
            self.log(event="violation", what="control packet length")
            return
        data = pkt[4:ln]
        if proto == LCP:
            self.on_lcp(code, ident, data)
        elif proto == PAP:
            self.on_pap(code, ident, data)
        elif proto == CHAP:
            self.on_chap(code, ident, data)
        elif proto == IPCP:
            self.on_ipcp(code, ident, data)
        else:
            self.send_ppp(LCP, ctl(8, 1, struct.pack(">H", proto) + pkt[:32]))

    # --- LCP ------------------------------------------------------------------

    def lcp_request(self):
        o = struct.pack(">BBH", 1, 4, self.a.mru)
        if self.a.auth == "chap":
            o += bytes([3, 5, 0xC2, 0x23, 5])
        elif self.a.auth == "pap":
            o += bytes([3, 4, 0xC0, 0x23])
        o += bytes([5, 6]) + self.our_magic
        self.our_lcp_id = (self.our_lcp_id + 1) & 0xFF
        self.our_lcp_req = o
        self.our_lcp_reqs[self.our_lcp_id] = o
        self.our_lcp_sent = now()
        self.hostile()
        self.send_ppp(LCP, ctl(1, self.our_lcp_id, o))

    def on_lcp(self, code, ident, data):
        if code == 1:
            opts = opts_parse(data)
            if opts is None:
                self.log(event="violation", what="LCP options")
                return
            rej, nak = b"", b""
            for t, v, raw in opts:
                if t == 1 and len(v) == 2:
                    mru = struct.unpack(">H", v)[0]
                    if "nak-mru" in self.modes and mru != 1400:
                        nak += struct.pack(">BBH", 1, 4, 1400)
                elif t == 5 and len(v) == 4:
                    if "reject-magic" in self.modes:
                        rej += raw
                    else:
                        self.client_magic = v
                elif t in (7, 8) and len(v) == 0:
                    pass
                else:
                    rej += raw
            if rej:
                self.send_ppp(LCP, ctl(4, ident, rej))
            elif nak:
                self.send_ppp(LCP, ctl(3, ident, nak))
            else:
                self.send_ppp(LCP, ctl(2, ident, data))
                self.peer_lcp_acked = True
                self.maybe_open()
        elif code == 2:
            if ident != self.our_lcp_id or data != self.our_lcp_req:
                if self.our_lcp_reqs.get(ident) == data:
                    self.log(event="late", what="LCP Configure-Ack", id=ident)
                else:
                    self.log(event="violation", what="Configure-Ack differs from our request")
                return
            self.our_lcp_acked = True
            self.maybe_open()
        elif code in (3, 4):
            self.log(event="lcp-refused", code=code)
        elif code == 5:
            self.send_ppp(LCP, ctl(6, ident))
            self.log(event="terminated-by-client")
        elif code == 6:
            self.log(event="terminate-ack")
        elif code == 9:
            if self.client_magic is not None and data[:4] != self.client_magic:
                self.log(event="violation", what="Echo-Request without the sender's magic")
            if "no-echo-reply" not in self.modes:
                self.send_ppp(LCP, ctl(10, ident, self.our_magic + data[4:]))
        elif code == 10:
            if self.client_magic is None or data[:4] != self.client_magic:
                self.log(event="violation", what="Echo-Reply without the replier's magic")
            else:
                self.log(event="echo-reply-ok", id=ident)
        elif code == 11:
            pass
        else:
            self.send_ppp(LCP, ctl(7, 1, struct.pack(">BBH", code, ident, len(data) + 4) + data))

    def maybe_open(self):
        if self.lcp_state != "open" and self.our_lcp_acked and self.peer_lcp_acked:
            self.lcp_state = "open"
            self.log(event="lcp-open")
            if self.a.auth == "chap":
                self.chap_challenge()
            elif self.a.auth == "none":
                self.auth_ok()

    # --- authentication -------------------------------------------------------

    def chap_challenge(self):
        self.chap_id = (self.chap_id + 1) & 0xFF
        self.chap_value = os.urandom(16)
        self.chap_ids.add(self.chap_id)
        self.chap_sent = now()
        self.send_ppp(CHAP, ctl(1, self.chap_id, bytes([16]) + self.chap_value + self.a.ac_name.encode()))

    def on_chap(self, code, ident, data):
        if code != 2 or not data:
            return
        if self.lose_once("chap"):
            return
        v = data[0]
        value, name = data[1:1 + v], data[1 + v:]
        if ident != self.chap_id:
            if ident in self.chap_ids:
                self.log(event="late", what="CHAP Response", id=ident)
            else:
                self.log(event="violation", what="CHAP Response identifier")
            return
        want = hashlib.md5(bytes([ident]) + self.a.password.encode() + self.chap_value).digest()
        self.chap_sent = 0
        if v == 16 and value == want and name == self.a.user.encode():
            self.send_ppp(CHAP, ctl(3, ident, b"Welcome"))
            self.log(event="chap-success", id=ident)
            if not self.auth_done:
                self.auth_ok()
        else:
            self.send_ppp(CHAP, ctl(4, ident, b"Denied"))
            self.log(event="auth-failed")
            self.send_ppp(LCP, ctl(5, 0x33, b"Authentication failed"))

    def on_pap(self, code, ident, data):
        if code != 1 or len(data) < 2:
            return
        if self.lose_once("pap"):
            return
        ul = data[0]
        user = data[1:1 + ul]
        pl = data[1 + ul] if len(data) > 1 + ul else 0
        pw = data[2 + ul:2 + ul + pl]
        if user == self.a.user.encode() and pw == self.a.password.encode():
            self.send_ppp(PAP, ctl(2, ident, b"\x00"))
            if not self.auth_done:
                self.auth_ok()
        else:
            self.send_ppp(PAP, ctl(3, ident, b"\x00"))
            self.log(event="auth-failed")
            self.send_ppp(LCP, ctl(5, 0x33, b"Authentication failed"))

    def auth_ok(self):
        self.auth_done = True
        self.log(event="auth-ok")
        self.ipcp_request()

    # --- IPCP -----------------------------------------------------------------

    def ipcp_request(self):
        o = bytes([3, 6]) + socket.inet_aton(self.a.our_ip)
        if self.ipcp_vj:
            o += bytes([2, 6, 0x00, 0x2D, 0x0F, 0x01])
        self.ipcp_id = (self.ipcp_id + 1) & 0xFF
        self.ipcp_req = o
        self.ipcp_reqs[self.ipcp_id] = o
        self.ipcp_sent = now()
        self.send_ppp(IPCP, ctl(1, self.ipcp_id, o))

    def on_ipcp(self, code, ident, data):
        if code == 1:
            if self.lose_once("ipcp"):
                return
            opts = opts_parse(data)
            if opts is None:
                self.log(event="violation", what="IPCP options")
                return
            want = {3: self.a.peer_ip, 129: self.a.dns1, 131: self.a.dns2}
            rej, nak = b"", b""
            for t, v, raw in opts:
                if t in want and len(v) == 4:
                    if socket.inet_ntoa(v) != want[t]:
                        nak += bytes([t, 6]) + socket.inet_aton(want[t])
                else:
                    rej += raw
            if rej:
                self.send_ppp(IPCP, ctl(4, ident, rej))
            elif nak:
                self.send_ppp(IPCP, ctl(3, ident, nak))
            else:
                self.send_ppp(IPCP, ctl(2, ident, data))
                self.ipcp_peer_acked = True
                self.maybe_up()
        elif code == 2:
            if ident != self.ipcp_id or data != self.ipcp_req:
                if self.ipcp_reqs.get(ident) == data:
                    self.log(event="late", what="IPCP Configure-Ack", id=ident)
                else:
                    self.log(event="violation", what="IPCP Configure-Ack differs from our request")
                return
            self.ipcp_ours_acked = True
            self.maybe_up()
        elif code == 4:
            opts = opts_parse(data) or []
            if any(t == 2 for t, v, raw in opts):
                self.ipcp_vj = False
                self.log(event="vj-rejected")
            self.ipcp_request()
        elif code == 3:
            self.ipcp_request()

    def maybe_up(self):
        if self.up or not (self.ipcp_ours_acked and self.ipcp_peer_acked):
            return
        self.up = True
        self.up_at = now()
        self.log(event="ipcp-up", ip=self.a.peer_ip)

    def up_actions(self):
        """What a mode does once the session has been up for --after seconds."""
        self.up_actions_done = True
        if "padt-other" in self.modes:
            self.send_disc(self.client, PADT, (self.sid + 1) & 0xFFFF, b"")
        if "rechallenge" in self.modes and self.a.auth == "chap":
            self.chap_challenge()
        if "term" in self.modes:
            self.send_ppp(LCP, ctl(5, 0x44, b"Bye"))
        if "discard-flood" in self.modes:
            self.flood_next = now()
            self.flood_end = now() + float(self.a.flood_seconds)
        if "padt" in self.modes:
            self.send_disc(self.client, PADT, self.sid, tag(T_GENERR, b"AC going down"))
            self.log(event="padt-sent")
            self.reset()

    # --- IPv4: answers pings to our address -----------------------------

    def on_ip(self, pkt):
        if len(pkt) < 20 or pkt[0] >> 4 != 4:
            return
        ihl = (pkt[0] & 15) * 4
        if pkt[9] != 1 or socket.inet_ntoa(pkt[16:20]) != self.a.our_ip or len(pkt) < ihl + 8:
            return
        icmp = pkt[ihl:]
        if icmp[0] != 8:
            return
        reply_icmp = b"\x00\x00\x00\x00" + icmp[4:]
        reply_icmp = reply_icmp[:2] + struct.pack("!H", ip_checksum(reply_icmp)) + reply_icmp[4:]
        hdr = bytearray(pkt[:ihl])
        hdr[12:16], hdr[16:20] = pkt[16:20], pkt[12:16]
        hdr[8] = 64
        hdr[10:12] = b"\0\0"
        hdr[10:12] = struct.pack("!H", ip_checksum(bytes(hdr)))
        self.send_ppp(IP, bytes(hdr) + reply_icmp, dict(icmp="echo-reply"))

    # --- timers -----------------------------------------------------------------

    def tick(self):
        t = now()
        if self.client is None:
            return
        if self.lcp_state is not None and not self.our_lcp_acked:
            if self.our_lcp_sent == 0 or t - self.our_lcp_sent >= RESTART:
                self.lcp_request()
        if self.lcp_state == "open" and self.a.auth == "chap" and not self.auth_done and self.chap_sent and \
                t - self.chap_sent >= RESTART:
            self.chap_challenge()
        if self.auth_done and not self.ipcp_ours_acked and self.ipcp_sent and t - self.ipcp_sent >= RESTART:
            self.ipcp_request()
        if self.up and not self.up_actions_done and t - self.up_at >= self.a.after:
            self.up_actions()
            if self.client is None:
                return
        if self.flood_end and t < self.flood_end:
            rate = float(self.modes["discard-flood"])
            while self.flood_next <= t:
                self.send_flood()
                self.flood_next += 1.0 / rate
        elif self.flood_end and not self.flood_logged:
            self.flood_logged = True
            self.log(event="flood-done", sent=self.flood_sent)

    def run(self):
        self.wire.setblocking(False)
        while not self.stop:
            try:
                r, _, _ = select.select([self.wire], [], [], 0.05)
            except InterruptedError:
                continue
            # What waits, in order, before the timers: a resend never
            # overtakes an answer already received (bounded, for floods).
            for _ in range(1000 if r else 0):
                try:
                    frame, anc, _, addr = self.wire.recvmsg(2048, 64)
                except (BlockingIOError, InterruptedError):
                    break
                self.log.arrival = None
                for level, kind, data in anc:
                    if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(data) >= 16:
                        sec, nsec = struct.unpack("qq", data[:16])
                        self.log.arrival = now() - max(0.0, time.time() - (sec + nsec / 1e9))
                if addr[2] == socket.PACKET_OUTGOING or len(frame) < 14:
                    continue
                etype = struct.unpack(">H", frame[12:14])[0]
                if etype == ETH_DISC:
                    self.on_disc(frame)
                elif etype == ETH_SESS:
                    self.on_sess(frame)
            self.tick()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dev", required=True)
    p.add_argument("--ac-name", default="test-ac")
    p.add_argument("--auth", choices=["chap", "pap", "none"], default="chap")
    p.add_argument("--user", default="u1")
    p.add_argument("--password", default="")
    p.add_argument("--password-file")
    p.add_argument("--our-ip", default="10.64.0.1")
    p.add_argument("--peer-ip", default="10.64.0.2")
    p.add_argument("--dns1", default="10.64.0.53")
    p.add_argument("--dns2", default="10.64.0.54")
    p.add_argument("--mru", type=int, default=1492)
    p.add_argument("--sid", type=int, default=0x0101)
    p.add_argument("--mode", default="")
    p.add_argument("--flood-seconds", default="5")
    p.add_argument("--after", type=float, default=2.0, help="seconds after IPCP up before a mode acts")
    p.add_argument("--log")
    a = p.parse_args()
    if a.password_file:
        with open(a.password_file) as f:
            a.password = f.readline().rstrip("\r\n")
    ac = AC(a)

    def stop(*_):
        ac.stop = True
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    ac.log(event="ready", mac=mac_text(ac.mac))
    ac.run()


if __name__ == "__main__":
    main()
