#!/usr/bin/env python3
"""make_setup_pictures.py ICON.png OUT_FOLDER: the pictures of the Windows setup, made from the program's own icon
(an 8-bit RGBA PNG) on the main window's light green: the welcome and finish pages' side picture (164 x 314) and the
other pages' header picture (150 x 57), as 24-bit BMP files, which is what NSIS takes. Standard library only, so
the committed pictures can be made again anywhere: resources/windows/setup_wizard.bmp and setup_header.bmp are
this script's output for resources/icons/quorvix_256.png."""

import os
import struct
import sys
import tempfile
import zlib

BACKGROUND = (192, 255, 192)  # the main window's background


def read_png(path):
    """The pixels of an 8-bit RGBA, non-interlaced PNG: width, height, rows of (r, g, b, a)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit(f"{path}: not an 8-bit RGBA non-interlaced PNG")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + predictor) & 0xFF
        rows.append([tuple(line[x : x + 4]) for x in range(0, stride, 4)])
        previous = line
    return width, height, rows


def scaled(image, size):
    """The image at size x size pixels, each the average of the source pixels it covers, weighted by alpha."""
    width, height, rows = image
    out = []
    for y in range(size):
        y0, y1 = y * height // size, max(y * height // size + 1, (y + 1) * height // size)
        line = []
        for x in range(size):
            x0, x1 = x * width // size, max(x * width // size + 1, (x + 1) * width // size)
            total = [0, 0, 0, 0]
            for sy in range(y0, y1):
                for sx in range(x0, x1):
                    r, g, b, a = rows[sy][sx]
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            count = (y1 - y0) * (x1 - x0)
            alpha = total[3]
            line.append(
                (0, 0, 0, 0)
                if alpha == 0
                else (total[0] // alpha, total[1] // alpha, total[2] // alpha, alpha // count)
            )
        out.append(line)
    return out


def picture(width, height, icon, left, top):
    """A width x height picture of the background with the icon's pixels laid over it at left, top."""
    canvas = [[BACKGROUND] * width for _ in range(height)]
    for y, line in enumerate(icon):
        for x, (r, g, b, a) in enumerate(line):
            base = canvas[top + y][left + x]
            canvas[top + y][left + x] = tuple((c * a + d * (255 - a) + 127) // 255 for c, d in zip((r, g, b), base))
    return canvas


def write_bmp(path, canvas):
    """A 24-bit bottom-up BMP of the canvas, written beside its place and renamed over it."""
    height, width = len(canvas), len(canvas[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for line in reversed(canvas):
        row = bytearray()
        for r, g, b in line:
            row += bytes((b, g, r))
        pixels += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".setup-picture-")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(header + info + pixels)
            f.flush()
            os.fsync(f.fileno())
        # mkstemp makes the file for its owner alone; the picture gets what the user's umask gives a new file.
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_setup_pictures.py ICON.png OUT_FOLDER")
    icon = read_png(sys.argv[1])
    write_bmp(os.path.join(sys.argv[2], "setup_wizard.bmp"), picture(164, 314, scaled(icon, 128), 18, 40))
    write_bmp(os.path.join(sys.argv[2], "setup_header.bmp"), picture(150, 57, scaled(icon, 48), 96, 4))


if __name__ == "__main__":
    main()
