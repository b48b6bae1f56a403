#!/usr/bin/env python3
"""Scripted FTP and HTTP servers for the transfer engine tests.

    scripted_peer.py ftp|http MODE DIR

Listens on 127.0.0.1 (port chosen by the system), writes the port to
DIR/port, logs every control line it receives to DIR/log, serves one session
in the way MODE says and exits. Every wait is bounded, so a test that gives
up never leaves the script behind for long.
"""
import os
import socket
import sys
import time

KIND, MODE, DIR = sys.argv[1], sys.argv[2], sys.argv[3]
LOG = open(os.path.join(DIR, "log"), "a", buffering=1)
DEADLINE = time.monotonic() + 60


def log(text):
    LOG.write(text + "\n")


def listener(host="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(4)
    s.settimeout(30)
    return s


def announce(srv):
    tmp = os.path.join(DIR, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(tmp, os.path.join(DIR, "port"))


def send_all(conn, data):
    conn.sendall(data)


def pump(conn, total, block=65536, pause=0.0):
    chunk = b"x" * block
    left = total
    while left > 0:
        n = min(left, block)
        conn.sendall(chunk[:n])
        left -= n
        if pause:
            time.sleep(pause)


def hold(conn, seconds):
    """Keeps a connection open without sending; ends early when the peer closes."""
    conn.settimeout(0.2)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if conn.recv(65536) == b"":
                return
        except socket.timeout:
            pass
        except OSError:
            return


# ---- FTP -------------------------------------------------------------------

class Ftp:
    def __init__(self, conn):
        self.conn = conn
        self.buf = b""
        self.data_srv = None
        self.port_target = None

    def reply(self, text):
        send_all(self.conn, text.encode() + b"\r\n")

    def command(self):
        self.conn.settimeout(30)
        while b"\n" not in self.buf:
            got = self.conn.recv(4096)
            if not got:
                return None, ""
            self.buf += got
        line, self.buf = self.buf.split(b"\n", 1)
        line = line.rstrip(b"\r").decode("latin-1")
        log(line)
        verb, _, arg = line.partition(" ")
        return verb.upper(), arg

    def expect(self, *verbs):
        verb, arg = self.command()
        if verb not in verbs:
            raise SystemExit("expected %s, got %r" % (verbs, verb))
        return verb, arg

    def login(self):
        self.reply("220 scripted")
        self.expect("USER")
        self.reply("331 password")
        self.expect("PASS")
        self.reply("230 in")
        self.expect("TYPE")
        self.reply("200 binary")

    def pasv(self, host_words="127,0,0,1"):
        self.expect("PASV")
        self.data_srv = listener()
        p = self.data_srv.getsockname()[1]
        self.reply("227 Entering Passive Mode (%s,%d,%d)" % (host_words, p // 256, p % 256))

    def port(self):
        verb, arg = self.expect("PORT")
        n = [int(x) for x in arg.split(",")]
        self.port_target = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
        self.reply("200 port ok")

    def data(self, source="127.0.0.1"):
        if self.data_srv:
            c, _ = self.data_srv.accept()
            return c
        c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        c.bind((source, 0))
        c.connect(self.port_target)
        return c


def ftp_mode(conn):
    f = Ftp(conn)
    size = 300000
    if MODE == "welcome421":
        f.reply("421 too busy")
        hold(conn, 2)
        return
    if MODE == "multiline":
        # A long welcome in small pieces, then 150 and 226 in one segment.
        for piece in [b"220-", b"hello\r\n", b" free text\r\n", b"220", b" done\r\n"]:
            send_all(conn, piece)
            time.sleep(0.05)
        f.expect("USER")
        f.reply("230 no password needed")
        f.expect("TYPE")
        f.reply("200 binary")
        f.pasv()
        f.expect("SIZE")
        f.reply("550 no size")
        f.expect("RETR")
        d = f.data()
        pump(d, size)
        d.close()
        send_all(conn, b"150 here\r\n226 done\r\n")
    else:
        f.login()
    if MODE in ("get", "early226", "ctrlclose", "stall", "retr425"):
        f.pasv()
        f.expect("SIZE")
        f.reply("213 %d" % size)
        f.expect("RETR")
        if MODE == "retr425":
            f.reply("425 no data connection")
        else:
            d = f.data()
            if MODE == "early226":
                f.reply("150 here")
                f.reply("226 sent already")
                time.sleep(0.3)
                pump(d, size)
            elif MODE == "ctrlclose":
                f.reply("150 here")
                pump(d, 1000)
                conn.close()
                time.sleep(2)
                pump(d, size - 1000)
            elif MODE == "stall":
                f.reply("150 here")
                pump(d, 1000)
                hold(d, 10)
            else:
                f.reply("150 here")
                pump(d, size)
                d.close()
                f.reply("226 done")
            d.close()
    elif MODE in ("pasvrefused", "foreign", "noconnect"):
        if MODE == "pasvrefused":
            f.expect("PASV")
            f.reply("502 no passive here")
        f.port()
        f.expect("SIZE")
        f.reply("213 %d" % size)
        f.expect("RETR")
        f.reply("150 here")
        if MODE == "noconnect":
            hold(conn, 7)
            return
        if MODE == "foreign":
            stray = f.data(source="127.0.0.2")
            stray.settimeout(2)
            try:
                closed = stray.recv(1) == b""
            except OSError:
                closed = True
            log("foreign closed" if closed else "foreign kept")
            stray.close()
        d = f.data()
        pump(d, size)
        d.close()
        f.reply("226 done")
    elif MODE == "otherhost":
        f.pasv(host_words="10,77,0,2")
        f.expect("SIZE")
        f.reply("213 %d" % size)
        f.expect("RETR")
        d = f.data()
        f.reply("150 here")
        pump(d, size)
        d.close()
        f.reply("226 done")
    elif MODE in ("put", "stor552"):
        f.pasv()
        f.expect("ALLO")
        f.reply("200 room")
        f.expect("STOR")
        d = f.data()
        f.reply("150 send it")
        got = 0
        d.settimeout(10)
        while True:
            b = d.recv(1 << 20)
            if not b:
                break
            got += len(b)
        log("stored %d" % got)
        f.reply("552 no space" if MODE == "stor552" else "226 stored")
    verb, _ = f.command()
    if verb == "QUIT":
        f.reply("221 bye")
    hold(conn, 1)


# ---- HTTP ------------------------------------------------------------------

def read_request(conn):
    conn.settimeout(10)
    buf = b""
    while b"\r\n\r\n" not in buf:
        got = conn.recv(4096)
        if not got:
            break
        buf += got
    for line in buf.decode("latin-1").split("\r\n"):
        if line:
            log(line)
    return buf


def http_mode(conn):
    read_request(conn)
    if MODE == "noreason":
        send_all(conn, b"HTTP/1.1 200\r\nContent-Length: 10\r\n\r\n")
        pump(conn, 5000)
    elif MODE == "emptyreason":
        send_all(conn, b"HTTP/1.0 404 \r\nContent-Length: 9\r\n\r\nnot here\n")
    elif MODE == "badstatus":
        send_all(conn, b"HTTP/2 404 \r\nContent-Length: 9\r\n\r\nnot here\n")
    elif MODE == "barelf":
        send_all(conn, b"HTTP/1.1 200 OK\nContent-Length: 4\n\nbody")
    elif MODE == "chunked":
        send_all(conn, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        send_all(conn, b"4;name=value\r\nabcd\r\n")
        send_all(conn, b"10\r\n" + b"y" * 16 + b"\r\n")
        send_all(conn, b"0\r\nX-Trailer: 1\r\n\r\n")
        hold(conn, 10)  # the connection stays: only the zero chunk ends the body
        return
    elif MODE == "badchunk":
        send_all(conn, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabcd\r\n")
        hold(conn, 10)
        return
    elif MODE == "clte":
        send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nTransfer-Encoding: chunked\r\n\r\n")
        send_all(conn, b"5\r\nhello\r\n0\r\n\r\n")
        hold(conn, 10)
        return
    elif MODE == "conflictcl":
        send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 12\r\n\r\n0123456789")
    elif MODE == "interim":
        send_all(conn, b"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n")
        time.sleep(0.1)
        send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npayload")
    elif MODE == "endlesshead":
        send_all(conn, b"HTTP/1.1 200 OK\r\n")
        for i in range(100):
            try:
                send_all(conn, b"X-More: %d\r\n" % i)
            except OSError:
                return
            time.sleep(0.1)
    elif MODE == "bighead":
        send_all(conn, b"HTTP/1.1 200 OK\r\n")
        line = b"X-Pad: " + b"p" * 1000 + b"\r\n"
        try:
            for _ in range(9 * 1024):
                send_all(conn, line)
        except OSError:
            return
        send_all(conn, b"\r\n")
    elif MODE == "nulhead":
        send_all(conn, b"HTTP/1.1 200 OK\r\nX-Odd: a\x00b\r\nContent-Length: 4\r\n\r\nbody")
    elif MODE == "earlyclose":
        send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
        pump(conn, 5000)
    elif MODE == "stall":
        send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
        pump(conn, 5000)
        hold(conn, 20)
    elif MODE == "notfound":
        send_all(conn, b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here\n")
    elif MODE == "relative":
        send_all(conn, b"HTTP/1.1 301 Moved\r\nLocation: ../other?x=1\r\nContent-Length: 0\r\n\r\n")
        conn.close()
        srv_conn, _ = SRV.accept()
        read_request(srv_conn)
        send_all(srv_conn, b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend")
        srv_conn.close()
    conn.close()


SRV = listener()
announce(SRV)
first, _ = SRV.accept()
if KIND == "ftp":
    ftp_mode(first)
else:
    http_mode(first)
