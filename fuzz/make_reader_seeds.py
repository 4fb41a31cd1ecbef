#!/usr/bin/env python3
"""Writes the seed files of the TIM2, CLUT2, BMP and TGA fuzz targets into fuzz/corpus/<target>/.

Each seed is a small well-formed file of one layout the readers handle, so the fuzzer starts from
every branch of the headers. Run from anywhere: python3 fuzz/make_reader_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def pad(b, n):
    return b + bytes(-len(b) % n)


def tim2(magic, image_type, clut_type, colors, width, height, pixels, clut, align_id=0,
         mipmaps=1, header_size=None):
    align = 128 if align_id else 16
    header_size = header_size or (128 if align_id else 48)
    image = pad(pixels, align)
    clut = pad(clut, align)
    f = pad(magic + struct.pack("<BBH8x", 4, align_id, 1), align)
    f += struct.pack("<IIIHHBBBBHH24x", header_size + len(image) + len(clut), len(clut),
                     len(image), header_size, colors, 0, mipmaps, clut_type, image_type, width,
                     height)
    f += bytes(max(0, header_size - 48)) + image + clut
    return pad(f, align)


def ramp32(n):
    return b"".join(bytes([i & 255, 255 - (i & 255), (i // 2) & 255, 0x80]) for i in range(n))


def bmp(bits, width, height, rows, colors_used=0, table=0, header_size=40, gap=0, compression=0):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, 0, 2835,
                       2835, colors_used, 0)
    info = (info + bytes(max(0, header_size - 40)))[:header_size]
    tab = b"".join(bytes([i, 2 * i & 255, 3 * i & 255, 0]) for i in range(table))
    offset = 14 + header_size + len(tab) + gap
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    return head + info + tab + bytes(gap) + rows


def tga(image_type, width, height, depth, data, map_type=0, first=0, length=0, map_bits=0,
        cmap=b"", ident=b"", descriptor=0):
    head = struct.pack("<BBBHHBHHHHBB", len(ident), map_type, image_type, first, length,
                       map_bits, 0, 0, width, height, depth, descriptor)
    return head + ident + cmap + data


def seeds():
    words = struct.pack("<4H", 0x0000, 0x8000, 0x7FFF, 0x001F)
    yield "LoadTIM2", "direct16.tm2", tim2(b"TIM2", 1, 0, 0, 2, 2, words, b"")
    yield "LoadTIM2", "direct24.tm2", tim2(b"TIM2", 2, 0, 0, 2, 1, bytes(range(6)), b"")
    yield "LoadTIM2", "direct32-align128.tm2", tim2(b"TIM2", 3, 0, 0, 2, 1, bytes(range(8)),
                                                    b"", align_id=1)
    yield "LoadTIM2", "index4-swizzled.tm2", tim2(b"TIM2", 4, 0x43, 32, 5, 2, bytes(range(6)),
                                                  ramp32(32))
    yield "LoadTIM2", "index4-inorder.tm2", tim2(b"TIM2", 4, 0x83, 16, 4, 1, b"\x10\x32",
                                                 ramp32(16), header_size=128)
    yield "LoadTIM2", "index8-clut16.tm2", tim2(b"TIM2", 5, 0x01, 256, 4, 1, bytes([0, 8, 16, 255]),
                                                struct.pack("<256H", *range(256)))
    yield "LoadTIM2", "index8-clut24.tm2", tim2(b"TIM2", 5, 0x82, 256, 2, 1, b"\x01\x02",
                                                bytes(768))
    yield "LoadCLUT2", "clut16.cl2", tim2(b"CLT2", 4, 0x03, 32, 0, 0, b"", ramp32(32), mipmaps=0)
    yield "LoadCLUT2", "clut256-skip.cl2", tim2(b"CLT2", 5, 0x01, 256, 0, 0, bytes(32),
                                                struct.pack("<256H", *range(256)), mipmaps=0)
    bitmaps = {
        "rgb24.bmp": bmp(24, 3, 2, bytes(range(24))),
        "index8-two-colours.bmp": bmp(8, 5, 2, bytes([0, 1, 1, 0, 1, 0, 0, 0] * 2), 2, 2),
        "index8-v4-header.bmp": bmp(8, 2, 1, b"\x00\x01\x00\x00", 0, 256, header_size=108),
        "index4-v5-gap.bmp": bmp(4, 3, 2, b"\x12\x30\x00\x00\x45\x60\x00\x00", 0, 16,
                                 header_size=124, gap=6),
        "index4-short-header.bmp": bmp(4, 2, 1, b"\x12\x00\x00\x00", 0, 16, header_size=16),
    }
    for name, data in bitmaps.items():
        yield "LoadBMP", name, data
        if not name.startswith("rgb"):
            yield "LoadBMPCLUT", name, data
    yield "LoadTGA", "rgb24-bottom-up.tga", tga(2, 2, 2, 24, bytes(range(12)))
    yield "LoadTGA", "rgba32-top-down-rtl.tga", tga(2, 2, 1, 32, bytes(range(8)), descriptor=0x38)
    yield "LoadTGA", "rgb16-id.tga", tga(2, 2, 1, 16, struct.pack("<2H", 0x7C00, 0x801F),
                                         ident=b"seed")
    yield "LoadTGA", "mapped24.tga", tga(1, 2, 1, 8, b"\xc8\x00", 1, 200, 2, 24, bytes(range(6)))
    yield "LoadTGA", "mapped16-rle.tga", tga(9, 4, 2, 8, b"\x83\x01\x03\x00\x01\x00\x01", 1, 0, 2,
                                             16, struct.pack("<2H", 0x8000, 0x7FFF))
    yield "LoadTGA", "mapped15-32.tga", tga(1, 1, 1, 8, b"\x00", 1, 0, 1, 15, b"\x21\x04")
    yield "LoadTGA", "mapped32.tga", tga(1, 1, 1, 8, b"\x00", 1, 0, 1, 32, b"\x01\x02\x03\xff")
    yield "LoadTGA", "grey.tga", tga(3, 3, 1, 8, b"\x00\x80\xff")
    yield "LoadTGA", "grey-rle.tga", tga(11, 4, 3, 8, b"\x89\x07\x01\x01\x02", descriptor=0x20)
    yield "LoadTGA", "rgb24-rle.tga", tga(10, 10, 1, 24, b"\x02" + bytes(range(1, 10)) +
                                          b"\x86\x1e\x14\x0a")
    yield "LoadTGA", "rgba32-rle.tga", tga(10, 3, 2, 32, b"\x00\x01\x02\x03\x04\x84\x05\x06\x07\xff")


def main():
    for target, name, data in seeds():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
