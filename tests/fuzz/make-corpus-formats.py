#!/usr/bin/env python3
"""Writes the seed inputs of corpus-clap/ (clap_fuzzer.cpp) and corpus-vst3/ (vst3_fuzzer.cpp).

Each input is a sequence of calls: one byte picks the call (its value modulo 12), the bytes
after it are its arguments, in the order the fuzzer reads them. A double selector byte below
160 picks one of the fuzzer's awkward values (index = byte % 20: 0 0.0, 2 0.5, 3 1.0, 6 1e300,
8 inf, 10 NaN, 11 44100, ...); 200 or more is followed by the double's eight bytes.

CLAP calls:  0 activate (rate, min and max frames)  1 deactivate  2 start processing
  3 stop processing  4 reset  5 process (shape, frames u16, layout, signal kind, noise u32,
  then the event list)  6 flush (event list, output list)  7 state save  8 state load
  9 parameter calls  10 other extensions  11 destroy and create again
  An event list: shape (count = shape % 24), then per event: kind (below 150 a parameter
  value), space, sizing, timing (below 120: after the previous one), parameter id, value.
VST 3 calls:  0 setupProcessing  1 setActive  2 setProcessing  3, 4 process (shape, frames u16,
  sample size pick, layout, signal kind, noise u32, then the queues)  5 state load
  6 state save  7, 8 controller calls  9 component and processor calls
  10 initialize/terminate  11 release and create again
  Queues: shape (count = shape % 24), then per queue: id pick (below 200: id pick % 3), point
  shape (count = point shape % 12), then per point: timing, value.
A stream: kind (below 160 honest), chunk, stop; length (odd: whole floats), the bytes.
"""
import os
import struct


def dbl(x):
    return bytes([200]) + struct.pack('<d', x)


def u16(x):
    return struct.pack('<H', x)


def u32(x):
    return struct.pack('<I', x)


NAN, INF, BIG, HALF, ONE, ZERO = 10, 8, 6, 2, 3, 0   # selector bytes of the awkward values


def clap_event(param, value_selector, timing=0, kind=0, sizing=0, space=0):
    return bytes([kind, space, sizing, timing, param, value_selector])


def clap_events(*events, shape=None):
    return bytes([len(events) if shape is None else shape]) + b''.join(events) + bytes([5])


def clap_process(frames, events, shape=0, layout=0, signal=2):
    return bytes([5, shape]) + u16(frames) + bytes([layout, signal]) + u32(12345) + events


clap = {}
activate = bytes([0]) + dbl(48000.0) + bytes([7, 7]) + bytes([2])
clap['values'] = (activate +
                  clap_process(256, clap_events(clap_event(0, 200) + struct.pack('<d', 0.3),
                                                clap_event(1, NAN, timing=5), clap_event(2, INF, timing=3),
                                                clap_event(1, BIG, timing=210))) +
                  clap_process(128, clap_events(clap_event(1, HALF, timing=130) + u16(40),
                                                clap_event(3, ONE), clap_event(240, ONE))))
clap['kinds'] = (activate +
                 clap_process(64, clap_events(clap_event(0, ONE, kind=160), clap_event(1, ONE, kind=180),
                                              clap_event(2, ONE, kind=195), clap_event(0, ONE, kind=210) + u16(3) + bytes([9]),
                                              clap_event(1, NAN, sizing=215), clap_event(2, ONE, sizing=240),
                                              clap_event(0, ONE, space=240)), shape=1) +
                 bytes([6]) + clap_events(clap_event(1, NAN), clap_event(2, BIG)) + bytes([1]))
clap['state'] = (bytes([8, 0, 0, 0, 13]) + dbl(0.5) + dbl(float('nan')) + dbl(0.5) + bytes([1]) +
                 bytes([8, 180, 0, 6, 12]) + b'\x00' * 12 + bytes([1]) +
                 bytes([8, 230, 0, 0, 252, 1]) + bytes([7, 0, 3, 0, 7, 200, 0, 5]) +
                 activate + clap_process(200, clap_events()))
clap['lifecycle'] = (clap_process(32, clap_events(clap_event(0, HALF))) + activate + bytes([4, 3, 1]) +
                     bytes([0]) + dbl(1e-50) + bytes([7, 7]) + bytes([0]) + dbl(float('nan')) + bytes([0, 255]) + u32(5) +
                     activate + clap_process(600, clap_events(), shape=0xF3) +
                     clap_process(100, clap_events(), layout=0xE1) + clap_process(100, clap_events(), layout=0x07) +
                     bytes([9, 1, 0, 20]) + dbl(0.7) + bytes([9, 2, 1, 3]) + b'0.5' + bytes([9, 1, 201]) + u32(7) +
                     bytes([0]) + dbl(0.1) + bytes([10, 0, 10, 2, 10, 3, 9]) + b'clap.tail' + bytes([11, 0]))


def queue(param, *points, shape=None):
    pts = b''.join(bytes([timing, value]) for timing, value in points)
    return bytes([param, len(points) if shape is None else shape]) + pts


def vst3_process(frames, *queues, shape=0, size_pick=0, layout=0, signal=2):
    return (bytes([3, shape]) + u16(frames) + bytes([size_pick, layout, signal]) + u32(777) +
            bytes([len(queues)]) + b''.join(queues))


vst3 = {}
setup = bytes([0, 0]) + dbl(48000.0) + bytes([1, 1, 2, 1])
setup64 = bytes([0, 4]) + dbl(96000.0) + bytes([1, 1, 2, 1])
vst3['queues'] = (setup + vst3_process(256, queue(0, (0, 200)) + struct.pack('<d', 0.8),
                                       queue(1, (4, NAN), (2, HALF), (180, ONE), (210, INF)),
                                       queue(2, (130, HALF)) + u16(9), queue(1, (241, BIG)) + u32(0x80000000),
                                       queue(3, (0, ONE)), queue(230, (0, ONE))) +
                  setup64 + vst3_process(300, queue(0, (0, HALF), shape=0x72), queue(1, (0, HALF), (0, ONE), (0, ZERO), shape=0x83)))
vst3['buses'] = (setup + vst3_process(64, shape=0x02, layout=0x07) + vst3_process(64, layout=0xE1) +
                 vst3_process(64, layout=0x3F) + vst3_process(64, size_pick=220) + vst3_process(64, shape=0xF0) +
                 vst3_process(64, shape=0x08) + vst3_process(64, layout=0x40))
vst3['state'] = (bytes([5, 0, 0, 0, 13]) + dbl(0.5) + dbl(float('nan')) + dbl(0.5) + bytes([0]) +
                 bytes([5, 0, 0, 0, 13]) + dbl(0.5) + dbl(float('inf')) + dbl(0.5) + bytes([1]) +
                 bytes([5, 170, 0, 6, 12]) + b'\x00' * 12 + bytes([0]) +
                 bytes([5, 240, 3, 0, 12]) + b'\x01' * 12 + bytes([1]) +
                 bytes([5, 0, 0, 0, 252, 1, 2, 3, 0]) + bytes([5, 0, 0, 0, 3, 1, 2, 3, 2]) +
                 bytes([6, 0, 3, 0, 0, 0, 6, 215, 0, 0, 0, 0, 6, 0, 0, 0, 0, 241]) + setup + vst3_process(128))
vst3['controller'] = (bytes([7, 0, 1]) + dbl(0.25) + bytes([7, 0, 2, NAN, 7, 0, 0, BIG]) +
                      bytes([7, 1, 1, 200]) + struct.pack('<d', 0.7) + bytes([7, 2, 1, 3]) + b'0.5' + b'\x00' * 125 +
                      bytes([7, 2, 0, 129]) + b'A' * 128 + bytes([7, 3, 2, 7, 5, 0, 1, 1]) +
                      bytes([9, 0, 0, 0, 1, 9, 2, 0, 0, 0, 1, 1, 0, 0, 9, 4, 0, 0, 0, 9, 7, 0, 0, 0]) + b'\x00' * 16 +
                      bytes([10, 0, 10, 1, 11]) + bytes([0, 0]) + dbl(1e-300) + bytes([9, 4, 0, 0, 0]))

here = os.path.dirname(os.path.abspath(__file__))
for folder, seeds in (('corpus-clap', clap), ('corpus-vst3', vst3)):
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, folder, name), 'wb') as f:
            f.write(data)
