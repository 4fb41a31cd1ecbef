#!/usr/bin/env python3
"""Writes the seed files of the LoadRQF fuzz target: small valid RQF files of every layout and a
few malformed ones. Run from the repository root: tools/make_rqf_corpus.py"""
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus", "LoadRQF")


def header(psm, width, height, num_clut=0, clut_format=0, mipmaps=0, wrap=0xFF, file_id=2,
           format_id=b"RQF0"):
    return struct.pack("<BBHI4sIBBhhBBHBBII28s", file_id, 0, 0x1234, 0, format_id, 0, num_clut,
                       clut_format, width, height, psm, mipmaps, 0, 0, wrap, 1, 2,
                       "テスト".encode("cp932"))


def bits(psm):
    return {0x00: 32, 0x01: 24, 0x02: 16, 0x0A: 16, 0x13: 8, 0x1B: 8}.get(psm, 4)


def levels(psm, width, height, mipmaps):
    data = b""
    for k in range(mipmaps + 1):
        w, h = width >> k, height >> k
        block = bytes((x * 7 + y + k) & 0xFF for y in range(h) for x in range((bits(psm) * w + 7) // 8))
        data += block + bytes(-len(block) % 16)
    return data


def rqf(psm, width, height, num_clut=0, clut_format=0, mipmaps=0):
    entries = num_clut * (256 if bits(psm) == 8 else 16)
    size = 4 if clut_format == 0 else 2
    palette = bytes((i * 37) & 0xFF for i in range(entries * size)) if num_clut else b""
    return header(psm, width, height, num_clut, clut_format, mipmaps) + palette + \
        levels(psm, width, height, mipmaps)


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "psmct32-16x2-mip1": rqf(0x00, 16, 2, mipmaps=1),
        "psmct24-5x3": rqf(0x01, 5, 3),
        "psmct16-20x4-mip1": rqf(0x02, 20, 4, mipmaps=1),
        "psmct16s-3x1": rqf(0x0A, 3, 1),
        "psmt8-20x2-mip1": rqf(0x13, 20, 2, 1, 0x00, 1),
        "psmt8h-16x2-2clut16": rqf(0x1B, 16, 2, 2, 0x02),
        "psmt4-20x20-mip2": rqf(0x14, 20, 20, 1, 0x00, 2),
        "psmt4hl-4x4-3clut16": rqf(0x24, 4, 4, 3, 0x0A),
        "psmt4hh-2x1": rqf(0x2C, 2, 1, 1, 0x00),
        "short-40": rqf(0x00, 16, 2)[:40],
        "cut-in-rows": rqf(0x13, 20, 2, 1, 0x00, 1)[:1100],
        "bad-file-id": header(0x00, 4, 4, file_id=3) + bytes(64),
        "bad-format-id": header(0x00, 4, 4, format_id=b"RQF1") + bytes(64),
        "bad-mipmaps": header(0x00, 8, 8, mipmaps=1) + bytes(256),
        "huge-claim": header(0x00, 32767, 32767) + bytes(64),
        "indexed-no-clut": header(0x13, 16, 1) + bytes(16),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name + ".rqf"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
