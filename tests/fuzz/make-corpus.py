#!/usr/bin/env python3
"""Writes the seed inputs of corpus/ for host_fuzzer.cpp.

Each input is a sequence of requests: one byte picks the request (its value modulo 13), the
bytes after it are its arguments, as Reader in host_fuzzer.cpp reads them:
  0 any dispatcher request   1 setParameter   2 getParameter   3 float block   4 double block
  5 chunk restore            6 chunk save     7 text request   8 program name  9 canDo
 10 sample rate             11 mains on/off  12 close and create again
An index byte k below 200 stands for k % 8 - 2 (so 2, 3, 4 are the parameters 0, 1, 2); a float
selector byte of 200 or more is followed by the float's four bytes.
"""
import os
import struct


def f32(x):
    return struct.pack('<f', x)


def u32(x):
    return struct.pack('<I', x)


def u16(x):
    return struct.pack('<H', x)


seeds = {}

# Every text request for the parameter indices 0..2 and one past them.
seeds['texts'] = b''.join(bytes([7, op, idx]) for op in range(8) for idx in (2, 3, 4, 5))

# 48 kHz, switched on, the three values set, a float block of noise and a double block of tiny
# values.
s = bytes([10, 200]) + f32(48000.0) + bytes([11, 1])
for idx, v in ((2, 0.1), (3, 0.9), (4, 0.75)):
    s += bytes([1, idx, 200]) + f32(v)
s += bytes([3]) + u16(256) + bytes([4]) + u32(12345)
s += bytes([4]) + u16(100) + bytes([2]) + u32(777)
seeds['process'] = s

# Chunks: 12 bytes, a save, 16 bytes with out-of-range values, 3 bytes, a preset save.
c = bytes([5, 12]) + f32(0.95) + f32(0.2) + f32(1.0) + bytes([0])
c += bytes([6, 0, 5, 16]) + f32(-0.5) + f32(2.0) + f32(0.25) + f32(7.0) + bytes([1])
c += bytes([5, 3, 1, 2, 3, 1, 6, 1])
seeds['chunks'] = c

# NaN and infinity into every parameter, a block of raw float bits in place, the displays.
n = b''.join(bytes([1, idx, 9, 1, idx, 7]) for idx in (2, 3, 4))
n += bytes([3]) + u16(64) + bytes([7]) + u32(99)
n += bytes([7, 1, 2, 7, 1, 3, 7, 1, 4])
seeds['nonfinite'] = n

# A long program name, a canDo, a few plain requests, close and create again.
g = bytes([8, 30]) + b'A' * 30 + bytes([9, 10]) + b'plugAsSend'
for opcode in (0, 12, 22, 23, 24, 35, 58, 63, 73, 77, 13):
    g += bytes([0, opcode, 2, 5, 0, 1])
g += bytes([12, 1, 2, 200]) + f32(0.3)
seeds['requests'] = g

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
