#!/usr/bin/env python3
"""Reference values for the SipHash tests (siphash_test.cpp).

A small SipHash written straight from the algorithm's definition (Aumasson and Bernstein,
"SipHash: a fast short-input PRF"), independent of the C++ code. Before printing it checks
itself against two outside references:
  - the SipHash-2-4 example of the paper's appendix (key 00..0f, message 00..0e,
    value a129ca6149be45e5);
  - CPython's own SipHash-1-3, which hashes bytes when PYTHONHASHSEED=0 (zero key), so
    hash(b) equals the signed value of siphash13(zero key, b) for non-empty b.
Run: python3 siphash_vectors.py   (re-executes itself with PYTHONHASHSEED=0)
"""
import os
import struct
import sys

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]


def siphash(c, d, key, msg):
    k0, k1 = struct.unpack("<QQ", key)
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]
    tail = len(msg) % 8
    blocks = [msg[i:i + 8] for i in range(0, len(msg) - tail, 8)]
    last = msg[len(msg) - tail:] + bytes(7 - tail) + bytes([len(msg) & 0xFF])
    for block in blocks + [last]:
        m = struct.unpack("<Q", block)[0]
        v[3] ^= m
        for _ in range(c):
            v = sipround(v)
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(d):
        v = sipround(v)
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def main():
    if os.environ.get("PYTHONHASHSEED") != "0":
        os.execve(sys.executable, [sys.executable] + sys.argv,
                  dict(os.environ, PYTHONHASHSEED="0"))
    assert sys.hash_info.algorithm == "siphash13", sys.hash_info.algorithm

    paper_key = bytes(range(16))
    assert siphash(2, 4, paper_key, bytes(range(15))) == 0xA129CA6149BE45E5

    zero = bytes(16)
    for n in range(1, 64):
        msg = bytes((i * 7 + 3) & 0xFF for i in range(n))
        expect = hash(msg)
        got = siphash(1, 3, zero, msg)
        signed = got - (1 << 64) if got >= 1 << 63 else got
        if signed == -1:
            signed = -2
        assert expect == signed, (n, expect, signed)

    # The values the C++ tests compare against.
    keys = [("zero", zero), ("seq", paper_key),
            ("mixed", bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0"))]
    msgs = [b"", b"a", bytes(range(7)), bytes(range(8)), bytes(range(15)),
            struct.pack("<QQ", 1765300123456789012 & MASK, 0)]
    for kname, key in keys:
        for msg in msgs:
            print(f"{kname:5} len={len(msg):2} msg={msg.hex() or '-':32} "
                  f"siphash13={siphash(1, 3, key, msg):016x} siphash24={siphash(2, 4, key, msg):016x}")


if __name__ == "__main__":
    main()
