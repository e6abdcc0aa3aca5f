#!/usr/bin/env python3
"""An independent model of the encoded format, written from its description and
sharing no code with the C++ implementation. It prints the whole-stream
known-answer vectors that cipher/stream/converter_test.cpp pins, as its table
rows; rerun it to check them:

    python3 cipher/format/testdata/reference_model.py
"""


def s8(b):
    return b - 256 if b >= 128 else b


def key(password):
    block = sum(s8(b) for b in password)
    seed = (2 * s8(password[1]) + block - 3 * s8(password[2]) + s8(password[3])) % 2**32
    return block, seed


def table(seed, m):
    state, out = seed, []
    for _ in range(m):
        state = (state * 134775813 + 1) % 2**32
        out.append(((state * ((m - 1) % 2**32)) >> 32) + 1)
    return out


def encode_block(password, data, tab):
    cycle = len(password) - 1
    blk = [0] + [(b + password[i % cycle]) % 256 for i, b in enumerate(data, start=1)]
    for i in range(1, len(data) + 1):
        j = tab[i - 1]
        blk[i], blk[j] = blk[j], blk[i]
    return bytes(blk[1:])


def encode(password, data):
    block, seed = key(password)
    out, full = b"", table(seed, block)
    for start in range(0, len(data), block):
        piece = data[start:start + block]
        tab = full if len(piece) == block else table(seed, len(piece))
        out += encode_block(password, piece, tab)
    return out


def sample(n):
    # A fixed, easily re-derived input: byte i is (i * 7 + 3) mod 256.
    return bytes((i * 7 + 3) % 256 for i in range(n))


CASES = [
    (b"\x01\x01\x01\x05", 20),   # B = 8: two full blocks and a short one of 4
    (b"\x01\x01\x01\x05", 16),   # exactly two blocks
    (b"\x02\x01\x01\x01\x01", 7),  # B = 6: one block and a 1-byte tail
    (b"abcd", 1000),              # B = 394: two blocks and 212 bytes
    (b"\xe0abcdef", 600),         # a byte of 224 counts as -32: B = 565
    (b"sunfish", 5),              # shorter than one block
    # B = 1245: short last blocks of 1 to 9 bytes and the longest one, B - 1
    (b"sunfish-tree", 1246),
    (b"sunfish-tree", 2493),
    (b"sunfish-tree", 1249),
    (b"sunfish-tree", 1254),
    (b"sunfish-tree", 3734),
    (b"sunfish", 767),            # B = 768: one byte short of a block
]

def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) % 2**64
    return h


if __name__ == "__main__":
    # Rows of the C++ table: password bytes, input length, FNV-1a 64 of the
    # encoded output, and the first (up to) 20 encoded bytes.
    for password, n in CASES:
        enc = encode(password, sample(n))
        pw = "".join("\\x%02x" % b for b in password)
        head = "".join("\\x%02x" % b for b in enc[:20])
        print('{"%s", %d, 0x%016xULL, "%s"},' % (pw, n, fnv1a64(enc), head))
