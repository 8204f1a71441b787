#!/usr/bin/env python3
"""compare-wav.py A.wav B.wav TOLERANCE: two 32-bit float WAV files of the same shape whose
samples differ by at most TOLERANCE; prints the largest difference."""

import array
import math
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    channels = bits = fmt = None
    samples = None
    o = 12
    while o + 8 <= len(data):
        chunk, size = data[o:o + 4], struct.unpack_from("<I", data, o + 4)[0]
        body = data[o + 8:o + 8 + size]
        if chunk == b"fmt ":
            fmt, channels, _, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if fmt == 0xFFFE:
                fmt = struct.unpack_from("<H", body, 24)[0]
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        o += 8 + size + (size & 1)
    if fmt != 3 or bits != 32 or samples is None:
        raise ValueError(path + ": not 32-bit float")
    if sys.byteorder != "little":
        samples.byteswap()
    return channels, samples


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    (ca, a), (cb, b) = read_float_wav(sys.argv[1]), read_float_wav(sys.argv[2])
    tolerance = float(sys.argv[3])
    if ca != cb or len(a) != len(b):
        sys.exit("shapes differ: %d ch x %d against %d ch x %d" % (ca, len(a) // ca, cb, len(b) // cb))
    peak = max(abs(x) for x in a)
    worst = max(abs(x - y) for x, y in zip(a, b))
    differing = sum(1 for x, y in zip(a, b) if x != y)
    finite = all(math.isfinite(x) for x in b)
    print("%d channels x %d frames, peak %.6f" % (ca, len(a) // ca, peak))
    print("largest difference %.3g (%.1f dB below peak), %d of %d samples differ"
          % (worst, 20 * math.log10(worst / peak) if worst > 0 else -math.inf, differing, len(a)))
    if peak < 1e-3:
        sys.exit("the reference is (nearly) silent: nothing compared")
    if not finite or worst > tolerance:
        sys.exit("FAILED: difference above %g" % tolerance)


if __name__ == "__main__":
    main()
