#!/usr/bin/env python3
"""A peer of the tester's Ethernet OAM on a raw packet socket (stdlib only).

It plays the far end of the line: an active IEEE 802.3ah OAM entity, a source
of bad, flooding and random frames, and a checker of received IEEE 802.1ag
continuity-check messages. One mode per run; the result is one JSON line on
standard output. Needs root (AF_PACKET).

  oam_peer.py IFACE discovery [--pdus N]
  oam_peer.py IFACE flood [--rate R] [--seconds S]
  oam_peer.py IFACE bad
  oam_peer.py IFACE random [--count N] [--seed S]
  oam_peer.py IFACE ccm [--seconds S]
  oam_peer.py IFACE latency [--count N]
  oam_peer.py IFACE steady [--seconds S]
"""

import argparse
import json
import random
import select
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003
SLOW = 0x8809
CFM = 0x8902
DOT1Q = 0x8100
SLOW_GROUP = bytes.fromhex("0180c2000002")
SOL_PACKET = 263
PACKET_AUXDATA = 8
TP_STATUS_VLAN_VALID = 0x10
PACKET_OUTGOING = 4
SO_TIMESTAMPNS = 35  # SCM_TIMESTAMPNS the same


class Port:
    """A raw socket on one interface that hands out received frames with the
    VLAN tag the kernel took off put back in, and the kernel's receive time of
    each: on a veth pair the sender's own send puts that stamp on, so it is
    the time the frame crossed the line, however late this script reads it."""

    def __init__(self, iface):
        self.iface = iface
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.setsockopt(SOL_PACKET, PACKET_AUXDATA, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.bind((iface, 0))
        self.mac = self.sock.getsockname()[4][:6]

    def send(self, frame):
        """False when the interface refuses it (down)."""
        try:
            self.sock.send(frame)
            return True
        except OSError:
            return False

    def recv(self, timeout):
        """(frame, time read, kernel receive time in ns) of the next frame from
        elsewhere, or None. The kernel's time is on the wall clock: only its
        differences count."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.sock], [], [], left)
            if not r:
                return None
            data, anc, _, addr = self.sock.recvmsg(2048, socket.CMSG_SPACE(32) + socket.CMSG_SPACE(16))
            at = time.monotonic()
            if addr[2] == PACKET_OUTGOING:
                continue
            wire = None
            for level, kind, cdata in anc:
                if level == SOL_PACKET and kind == PACKET_AUXDATA and len(cdata) >= 20:
                    status, _, _, _, _, tci, tpid = struct.unpack("=IIIHHHH", cdata[:20])
                    if status & TP_STATUS_VLAN_VALID:
                        data = data[:12] + struct.pack("!HH", tpid or DOT1Q, tci) + data[12:]
                elif level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(cdata) >= 16:
                    sec, nsec = struct.unpack("=qq", cdata[:16])
                    wire = sec * 1000000000 + nsec
            if wire is None:
                raise RuntimeError("no kernel receive time on the frame")
            return data, at, wire


def info_tlv(tlv_type, revision, mac, version=1, length=16, config=0x01):
    # type, length, version, revision, state, config, largest PDU, OUI, vendor
    return struct.pack("!BBBHBBH3s4s", tlv_type, length, version, revision, 0, config, 1518, mac[:3], b"peer")


def info_pdu(src, flags, tlvs, code=0, subtype=3, dst=SLOW_GROUP):
    body = struct.pack("!6s6sHBHB", dst, src, SLOW, subtype, flags, code) + b"".join(tlvs)
    return body + bytes(max(0, 60 - len(body)))


def parse_info(frame):
    """The fields of an Information OAMPDU, or None for any other frame."""
    if len(frame) < 18 or struct.unpack("!H", frame[12:14])[0] != SLOW or frame[14] != 3 or frame[17] != 0:
        return None
    flags = struct.unpack("!H", frame[15:17])[0]
    tlvs = []
    at = 18
    while at + 2 <= len(frame) and frame[at] != 0:
        kind, length = frame[at], frame[at + 1]
        if length < 2 or at + length > len(frame):
            break
        body = frame[at:at + length]
        tlv = {"type": kind, "length": length}
        if kind in (1, 2) and length >= 16:
            tlv["version"] = body[2]
            tlv["revision"] = struct.unpack("!H", body[3:5])[0]
            tlv["config"] = body[6]
            tlv["oui"] = body[9:12].hex()
            tlv["vendor"] = body[12:16].hex()
            tlv["raw"] = body.hex()
        tlvs.append(tlv)
        at += length
    return {"len": len(frame), "src": frame[6:12].hex(), "flags": flags, "tlvs": tlvs}


def answers(port, timeout, until=None):
    """Information OAMPDUs from others within timeout (stop early when until
    says so): list of (parsed, time read, kernel receive time in ns)."""
    got = []
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r = port.recv(end - time.monotonic())
        if r is None:
            break
        p = parse_info(r[0])
        if p is not None and p["src"] != port.mac.hex():
            got.append((p, r[1], r[2]))
            if until and until(got):
                break
    return got


def mode_discovery(port, args):
    local_flags = 0x0008
    remote_bits = 0
    tester_tlv = None
    revision = 0
    log = []
    complete = False
    for n in range(args.pdus):
        mine = info_tlv(1, revision, port.mac)
        revision += 1
        tlvs = [mine]
        if tester_tlv is not None:
            tlvs.append(bytes([2]) + tester_tlv[1:])
        port.send(info_pdu(port.mac, local_flags | remote_bits, tlvs))
        sent = time.monotonic()
        got = answers(port, 1.0, until=lambda g: True)
        if got:
            a = got[0][0]
            log.append(a)
            t = {x["type"]: x for x in a["tlvs"]}
            if 1 in t:
                tester_tlv = bytes.fromhex(t[1]["raw"])
                # the tester's local evaluating/stable bits are our remote ones
                remote_bits = (a["flags"] & 0x18) << 2
            echoed = t.get(2)
            # satisfied when the tester echoes our information unchanged
            if echoed and bytes.fromhex(echoed.get("raw", ""))[1:] == mine[1:]:
                local_flags = 0x0010
            if local_flags == 0x0010 and a["flags"] & 0x0010 and a["flags"] & 0x0040:
                complete = True
                print(json.dumps({"mode": "discovery", "complete": True, "pdus": n + 1, "answers": log}))
                return 0
        left = 1.0 - (time.monotonic() - sent)
        if left > 0:
            time.sleep(left)
    print(json.dumps({"mode": "discovery", "complete": complete, "pdus": args.pdus, "answers": log}))
    return 1


def mode_steady(port, args):
    """One Information PDU a second for the whole run, each answered or not:
    [(sent at, answered)]"""
    start = time.monotonic()
    rows = []
    revision = 0
    while time.monotonic() - start < args.seconds:
        port.send(info_pdu(port.mac, 0x0008, [info_tlv(1, revision, port.mac)]))
        revision += 1
        sent = time.monotonic()
        got = answers(port, 0.5, until=lambda g: True)
        rows.append([round(sent - start, 3), bool(got)])
        left = 1.0 - (time.monotonic() - sent)
        if left > 0:
            time.sleep(left)
    print(json.dumps({"mode": "steady", "rows": rows}))
    return 0


def mode_flood(port, args):
    """PDUs at the rate for the given seconds; the answers' kernel receive
    times, and the most of them in any second (from each answer, those less
    than a second after it). After the flood it listens on until the tester
    has been quiet for a second, at most 10 s."""
    pdu = info_pdu(port.mac, 0x0008, [info_tlv(1, 0, port.mac)])
    start = time.monotonic()
    sent = 0
    wires = []
    period = 1.0 / args.rate
    while True:
        now = time.monotonic()
        if now - start >= args.seconds:
            break
        due = start + sent * period
        if now >= due:
            port.send(pdu)
            sent += 1
            continue
        wires += [w for _, _, w in answers(port, due - now)]
    end = time.monotonic() + 10
    while time.monotonic() < end:
        late = answers(port, 1.0, until=lambda g: True)
        if not late:
            break
        wires += [w for _, _, w in late]
    wires.sort()
    most = 0
    for i in range(len(wires)):
        j = i
        while j < len(wires) and wires[j] - wires[i] < 1000000000:
            j += 1
        most = max(most, j - i)
    first = wires[0] if wires else 0
    print(json.dumps({"mode": "flood", "sent": sent, "answers": len(wires), "most_in_a_second": most,
                      "times": [round((w - first) / 1e9, 6) for w in wires]}))
    return 0


def bad_pdus(mac):
    good = [info_tlv(1, 0, mac)]
    rows = {
        "59 bytes": info_pdu(mac, 0x0008, good)[:59],
        "ethertype 0x8808": info_pdu(mac, 0x0008, good)[:12] + b"\x88\x08" + info_pdu(mac, 0x0008, good)[14:],
        "subtype 1": info_pdu(mac, 0x0008, good, subtype=1),
        "group source": info_pdu(b"\x03" + mac[1:], 0x0008, good),
        "code 1": info_pdu(mac, 0x0008, good, code=1),
        "link fault": info_pdu(mac, 0x0009, good),
        "dying gasp": info_pdu(mac, 0x000A, good),
        "critical event": info_pdu(mac, 0x000C, good),
        "first TLV remote": info_pdu(mac, 0x0008, [info_tlv(2, 0, mac)]),
        "first TLV of 15": info_pdu(mac, 0x0008, [info_tlv(1, 0, mac, length=15)]),
        "first TLV of 255": info_pdu(mac, 0x0008, [info_tlv(1, 0, mac, length=255)]),
    }
    return rows


def mode_bad(port, args):
    result = {}
    for name, frame in bad_pdus(port.mac).items():
        port.send(frame)
        result[name] = len(answers(port, 0.3))
    # a good one last: the responder still answers
    port.send(info_pdu(port.mac, 0x0008, [info_tlv(1, 0, port.mac)]))
    result["good"] = len(answers(port, 1.0, until=lambda g: True))
    print(json.dumps({"mode": "bad", "answers": result}))
    return 0


def mode_random(port, args):
    rnd = random.Random(args.seed)
    got = 0
    for i in range(args.count):
        n = rnd.randint(14, 1514)
        frame = bytearray(rnd.randbytes(n))
        if i % 4 == 0 and n >= 18:
            # a slow-protocols OAM header with random content behind it, the
            # first TLV never a Local Information TLV of 16 bytes
            frame[12:15] = b"\x88\x09\x03"
            if n > 19 and frame[18] == 1 and frame[19] == 16:
                frame[19] = 17
        frame[6] &= 0xFE  # an individual source, else the kernel cares not but the parser stops early
        port.send(bytes(frame))
        if i % 100 == 99:
            got += len(answers(port, 0.001))
    got += len(answers(port, 1.0))
    print(json.dumps({"mode": "random", "sent": args.count, "answers": got}))
    return 0


def mode_latency(port, args):
    """PDUs one at a time, each after the answer to the one before: the
    tester's reply time as this end sees it, in microseconds."""
    rtts = []
    pdu = info_pdu(port.mac, 0x0008, [info_tlv(1, 0, port.mac)])
    for _ in range(args.count):
        t0 = time.monotonic()
        port.send(pdu)
        got = answers(port, 1.0, until=lambda g: True)
        if got:
            rtts.append(round((got[0][1] - t0) * 1e6, 1))
        # the answer rate allows ten in any second, and the tester's clock
        # sees the PDUs with some jitter: nine a second
        left = 0.111 - (time.monotonic() - t0)
        if left > 0:
            time.sleep(left)
    print(json.dumps({"mode": "latency", "sent": args.count, "rtt_us": rtts}))
    return 0


def parse_ccm(frame):
    at = 14
    vlan = prio = None
    if len(frame) >= 18 and struct.unpack("!H", frame[12:14])[0] == DOT1Q:
        tci = struct.unpack("!H", frame[14:16])[0]
        vlan, prio = tci & 0x0FFF, tci >> 13
        at = 18
    if len(frame) < at + 4 + 70 or struct.unpack("!H", frame[at - 2:at])[0] != CFM or frame[at + 1] != 1:
        return None
    maid = frame[at + 10:at + 58]
    md = maid[2:2 + maid[1]]
    ma_at = 2 + maid[1]
    ma = maid[ma_at + 2:ma_at + 2 + maid[ma_at + 1]]
    return {
        "len": len(frame), "dst": frame[0:6].hex(), "src": frame[6:12].hex(), "vlan": vlan, "prio": prio,
        "level": frame[at] >> 5, "interval": frame[at + 2] & 7, "seq": struct.unpack("!I", frame[at + 4:at + 8])[0],
        "mep": struct.unpack("!H", frame[at + 8:at + 10])[0], "md": md.decode("latin-1"), "ma": ma.decode("latin-1"),
    }


def mode_ccm(port, args):
    seen = []
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        r = port.recv(end - time.monotonic())
        if r is None:
            break
        c = parse_ccm(r[0])
        if c is not None:
            c["at"] = r[1]
            seen.append(c)
    gaps = sum(1 for a, b in zip(seen, seen[1:]) if b["seq"] != a["seq"] + 1)
    deltas = [b["at"] - a["at"] for a, b in zip(seen, seen[1:])]
    kinds = sorted({json.dumps({k: c[k] for k in ("len", "dst", "src", "vlan", "prio", "level", "interval", "mep",
                                                    "md", "ma")}, sort_keys=True) for c in seen})
    print(json.dumps({"mode": "ccm", "count": len(seen), "gaps": gaps,
                      "first_seq": seen[0]["seq"] if seen else None,
                      "mean_interval_ms": round(1000 * sum(deltas) / len(deltas), 3) if deltas else None,
                      "kinds": [json.loads(k) for k in kinds]}))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("iface")
    ap.add_argument("mode", choices=["discovery", "flood", "bad", "random", "ccm", "latency", "steady"])
    ap.add_argument("--pdus", type=int, default=10)
    ap.add_argument("--rate", type=float, default=100)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    port = Port(args.iface)
    # say when listening, so a caller can start the other side
    print("listening", file=sys.stderr, flush=True)
    modes = {"discovery": mode_discovery, "flood": mode_flood, "bad": mode_bad, "random": mode_random,
             "ccm": mode_ccm, "latency": mode_latency, "steady": mode_steady}
    return modes[args.mode](port, args)


if __name__ == "__main__":
    sys.exit(main())
