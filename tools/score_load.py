#!/usr/bin/env python3
"""A bounded load run against one or more nibbo-scored servers: mixed reads
(both listings) and signed submissions, spread round-robin over the servers,
from several worker processes with keep-alive connections. Writes every
accepted submission (name, score) to --accepted, one "name<TAB>score" line
each, and prints a one-line summary: requests, seconds, requests per second,
statuses. Used by scripts/load-run.sh; not part of the test suite."""

import argparse
import hashlib
import http.client
import multiprocessing
import random
import sys
import time
from urllib.parse import urlsplit


def worker(args, index, out):
    servers = [urlsplit(u) for u in args.servers]
    conns = [http.client.HTTPConnection(s.hostname, s.port, timeout=30) for s in servers]
    rng = random.Random(index)
    statuses = {}
    accepted = []
    lost = 0
    for i in range(args.requests):
        which = (index + i) % len(conns)
        if rng.random() < args.writes:
            # Unique per submission, 1 to 10 letters or digits.
            name = "L%x%x" % (index, i)
            score = str(rng.randrange(-1000, 1000000))
            digest = hashlib.md5((name + score + args.key).encode()).hexdigest()
            target = "/addscore.php?name=%s&score=%s&hash=%s" % (name, score, digest)
        else:
            name = None
            target = ("/nibbo/topscores.php" if rng.random() < 0.5
                      else "/lb/%s/pipe/" % args.public_code)
        try:
            conns[which].request("GET", target)
            reply = conns[which].getresponse()
            body = reply.read()
            status = reply.status
        except (OSError, http.client.HTTPException):
            conns[which].close()
            conns[which] = http.client.HTTPConnection(servers[which].hostname,
                                                      servers[which].port, timeout=30)
            status = 0
        statuses[status] = statuses.get(status, 0) + 1
        if name is not None:
            if status == 200 and body == b"OK\n":
                accepted.append((name, score))
            elif status == 0:
                lost += 1
    out.put((statuses, accepted, lost))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--servers", required=True, help="comma-separated base URLs")
    p.add_argument("--workers", type=int, default=8)
    p.add_argument("--requests", type=int, default=2000, help="per worker")
    p.add_argument("--writes", type=float, default=0.2, help="share of submissions")
    p.add_argument("--key", required=True)
    p.add_argument("--public-code", required=True)
    p.add_argument("--accepted", required=True)
    p.add_argument("--label", default="")
    args = p.parse_args()
    args.servers = args.servers.split(",")
    out = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=worker, args=(args, w, out))
             for w in range(args.workers)]
    start = time.monotonic()
    for proc in procs:
        proc.start()
    results = [out.get() for _ in procs]
    for proc in procs:
        proc.join()
    seconds = time.monotonic() - start
    statuses, accepted, unanswered = {}, [], 0
    for s, a, lost in results:
        for k, v in s.items():
            statuses[k] = statuses.get(k, 0) + v
        accepted += a
        unanswered += lost
    total = sum(statuses.values())
    with open(args.accepted, "w") as f:
        for name, score in accepted:
            f.write("%s\t%s\n" % (name, score))
    print("%s: %d requests over %d server(s) in %.2f s: %.0f requests/s; statuses %s; "
          "%d submissions accepted, %d unanswered"
          % (args.label, total, len(args.servers), seconds, total / seconds,
             dict(sorted(statuses.items())), len(accepted), unanswered))
    return 0 if set(statuses) == {200} else 1


if __name__ == "__main__":
    sys.exit(main())
