#!/usr/bin/env python3
"""Turns an X window dump (the output of `xwd`, read from standard input or a file) into a
PNG, optionally cropped to a rectangle. Handles the TrueColor ZPixmap dumps of 24-bit and
32-bit screens that Xvfb makes.

usage: xwd -root -silent | xwd2png.py [--crop X,Y,W,H] [--in FILE] OUT.png
"""
import argparse
import struct
import sys
import zlib


def read_xwd(data):
    header = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _bitmap_unit, _bit_order, _bitmap_pad, bits_per_pixel, bytes_per_line, _visual_class,
     red_mask, green_mask, blue_mask, _bits_per_rgb, _colormap_entries, ncolors) = header[:20]
    if version != 7 or pixmap_format != 2:
        raise SystemExit("not a ZPixmap window dump of version 7")
    if bits_per_pixel not in (24, 32):
        raise SystemExit("unsupported pixel size: %d bits" % bits_per_pixel)
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + bytes_per_line * height]
    step = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"

    def shift_of(mask):
        shift = 0
        while mask and not mask & 1:
            mask >>= 1
            shift += 1
        return shift

    shifts = [(m, shift_of(m)) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        row = bytearray()
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            value = int.from_bytes(chunk, "little" if order == "<" else "big")
            for mask, shift in shifts:
                row.append((value & mask) >> shift)
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--in", dest="source")
    parser.add_argument("--crop", help="X,Y,W,H")
    args = parser.parse_args()
    data = open(args.source, "rb").read() if args.source else sys.stdin.buffer.read()
    width, height, rows = read_xwd(data)
    if args.crop:
        x, y, w, h = (int(v) for v in args.crop.split(","))
        x, y = max(0, x), max(0, y)
        w, h = min(w, width - x), min(h, height - y)
        rows = [row[x * 3:(x + w) * 3] for row in rows[y:y + h]]
        width, height = w, h
    write_png(args.out, width, height, rows)


if __name__ == "__main__":
    main()
