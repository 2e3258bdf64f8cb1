"""same_samples.py A.wav B.wav: the two float WAV files hold the same samples, bit for bit."""
import struct
import sys


def samples(path):
    data = open(path, 'rb').read()
    at, fmt = 12, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        if tag == b'data' and fmt:
            return fmt, body
        at += 8 + size + (size & 1)
    sys.exit('no audio in ' + path)


(fa, a), (fb, b) = samples(sys.argv[1]), samples(sys.argv[2])
if fa[1:] != fb[1:] or a != b:
    width = fa[5] // 8
    first = next((i for i in range(0, min(len(a), len(b)), width) if a[i:i + width] != b[i:i + width]), None)
    sys.exit('%s and %s differ (formats %s and %s, %d and %d bytes, first different sample %s)'
             % (sys.argv[1], sys.argv[2], fa, fb, len(a), len(b), None if first is None else first // width))
