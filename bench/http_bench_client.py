#!/usr/bin/env python3
"""Client side of bench/http_bench.sh: exact request counts and single-request timings that
wrk does not give.

  requests PORT COUNT        COUNT requests on one keep-alive connection, alternating
                             GET /health and POST /print of a 2 KB receipt
  print-time PORT REPEAT     median and max seconds of one POST /print (new connection each)
  fill-queue DIR COUNT       COUNT queue files of 2 KB in DIR (names in the agent's form)
"""
import base64
import http.client
import os
import statistics
import sys
import time

RECEIPT = bytes((i * 7) % 256 for i in range(2048))
PRINT_BODY = ('{"escpos_base64": "%s"}' % base64.b64encode(RECEIPT).decode()).encode()


def requests(port, count):
    conn = http.client.HTTPConnection("127.0.0.1", port)
    for i in range(count):
        if i % 2:
            conn.request("POST", "/print", PRINT_BODY, {"Content-Type": "application/json"})
        else:
            conn.request("GET", "/health")
        reply = conn.getresponse()
        reply.read()
        if reply.status not in (200, 202):
            sys.exit("unexpected status %d" % reply.status)
    conn.close()


def print_time(port, repeat):
    times = []
    for _ in range(repeat):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        start = time.perf_counter()
        conn.request("POST", "/print", PRINT_BODY, {"Content-Type": "application/json"})
        reply = conn.getresponse()
        reply.read()
        times.append(time.perf_counter() - start)
        conn.close()
    print("%.6f %.6f %d" % (statistics.median(times), max(times), reply.status))


def fill_queue(directory, count):
    os.makedirs(directory, exist_ok=True)
    base = 1765300000000
    for i in range(count):
        with open(os.path.join(directory, "%d-%06x.bin" % (base + i, i % 0xFFFFFF)), "wb") as f:
            f.write(RECEIPT)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "requests":
        requests(int(sys.argv[2]), int(sys.argv[3]))
    elif command == "print-time":
        print_time(int(sys.argv[2]), int(sys.argv[3]))
    elif command == "fill-queue":
        fill_queue(sys.argv[2], int(sys.argv[3]))
    elif command == "print-body":
        sys.stdout.write(PRINT_BODY.decode())
    else:
        sys.exit(__doc__)
