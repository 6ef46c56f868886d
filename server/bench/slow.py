#!/usr/bin/env python3
"""Slow clients and a normal one, for server/bench/slow.sh.

  slow.py attack PORT SECONDS ADDRESSES PER_ADDRESS headers|bodies|idle
      Keeps PER_ADDRESS connections open from each of ADDRESSES loopback
      addresses (127.3.x.y), each sending its request a line (or a body byte)
      a second and never finishing it (idle: sending nothing); a connection
      the server closes is opened again on its next turn, a second later.
      Stops by itself after SECONDS.
  slow.py probe PORT SECONDS PATH
      A normal client beside them: one request a connection, 50 a second,
      from 127.0.0.1. Prints "p50 p99 max failures requests" (milliseconds);
      a request that gets no whole reply within 10 s fails and counts as
      10 s.
Loopback only: every address is in 127.0.0.0/8.
"""
import selectors
import socket
import sys
import time


def source(index):
    return "127.3.%d.%d" % (index // 250, 1 + index % 250)


def attack(port, seconds, addresses, per_address, kind):
    sel = selectors.DefaultSelector()
    until = time.monotonic() + seconds
    slots = [(a, i) for a in range(addresses) for i in range(per_address)]
    open_ = {}  # slot -> socket

    if kind == "bodies":
        head = ("POST /v2/scores?name=Slow&score=5&nonce=%s&hmac=%s HTTP/1.1\r\nHost: x\r\n"
                "Content-Length: 100000\r\n\r\n" % ("0" * 32, "0" * 64)).encode()
    else:
        head = b"GET /v2/top HTTP/1.1\r\nHost: x\r\n"

    def connect(slot):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.bind((source(slot[0]), 0))
            s.connect_ex(("127.0.0.1", port))
        except OSError:
            s.close()
            return
        open_[slot] = s
        sel.register(s, selectors.EVENT_READ, slot)

    def close(slot):
        s = open_.pop(slot, None)
        if s is not None:
            sel.unregister(s)
            s.close()

    started = {slot: False for slot in slots}
    # Each slot acts once a second, the slots spread over the second; one
    # the server has closed is opened again on its next turn.
    begin = time.monotonic()
    turns = [(begin + n / len(slots), slot) for n, slot in enumerate(slots)]
    turn = 0
    while time.monotonic() < until:
        at, slot = turns[turn]
        for key, _ in sel.select(max(0.0, at - time.monotonic())):
            try:
                data = key.fileobj.recv(4096)
            except OSError:
                data = b""
            if not data:
                close(key.data)
                started[key.data] = False
        if time.monotonic() < at:
            continue
        turns[turn] = (at + 1.0, slot)
        turn = (turn + 1) % len(turns)
        s = open_.get(slot)
        if s is None:
            connect(slot)
            continue
        if kind == "idle":
            continue
        try:
            if not started[slot]:
                s.send(head)
                started[slot] = True
            else:
                s.send(b"#" if kind == "bodies" else b"X-Slow: y\r\n")
        except OSError:
            close(slot)
            started[slot] = False
    for slot in list(open_):
        close(slot)


def probe(port, seconds, path):
    times = []
    failures = 0
    request = ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path).encode()
    until = time.monotonic() + seconds
    next_at = time.monotonic()
    while time.monotonic() < until:
        now = time.monotonic()
        if now < next_at:
            time.sleep(next_at - now)
        next_at += 0.02
        start = time.monotonic()
        ok = False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.settimeout(max(0.001, 10 - (time.monotonic() - start)))
                s.sendall(request)
                reply = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
                ok = reply.startswith(b"HTTP/1.1 200")
        except OSError:
            ok = False
        elapsed = time.monotonic() - start
        if not ok:
            failures += 1
            elapsed = max(elapsed, 10.0)
        times.append(elapsed * 1000)
    times.sort()

    def pick(q):
        return times[min(len(times) - 1, int(q * len(times)))]

    print("%.3f %.3f %.3f %d %d" % (pick(0.5), pick(0.99), times[-1], failures, len(times)))


if __name__ == "__main__":
    if sys.argv[1] == "attack":
        attack(int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]),
               sys.argv[6])
    else:
        probe(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
