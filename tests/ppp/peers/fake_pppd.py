#!/usr/bin/env python3
"""Stands in for pppd at <root>/usr/local/sbin/pppd for the dial-up adapter:
"pppd call NAME" writes the lines of <root>/usr/local/sbin/pppd.chunks (a
JSON list of strings, written one write each, "{pid}" replaced by its pid)
to <root>/var/log/pppd-NAME.log, a chunk every 50 ms, then waits. On SIGTERM
it appends "program: exit" and ends; <root>/usr/local/sbin/pppd.signals gets
one line per signal."""
import json
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, "..", "..", ".."))
if len(sys.argv) != 3 or sys.argv[1] != "call":
    sys.exit(2)
log_path = os.path.join(root, "var", "log", "pppd-%s.log" % sys.argv[2])
os.makedirs(os.path.dirname(log_path), exist_ok=True)
with open(os.path.join(here, "pppd.chunks")) as f:
    chunks = json.load(f)
log = open(log_path, "a", buffering=1)


def term(signo, _):
    with open(os.path.join(here, "pppd.signals"), "a") as s:
        s.write("%d\n" % signo)
    log.write("program: exit\n")
    log.flush()
    sys.exit(0)


signal.signal(signal.SIGTERM, term)
for c in chunks:
    log.write(c.replace("{pid}", str(os.getpid())))
    log.flush()
    time.sleep(0.05)
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    time.sleep(0.1)
