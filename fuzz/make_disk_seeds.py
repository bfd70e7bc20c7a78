#!/usr/bin/env python3
"""Writes the seed inputs of korvane-fuzz-disk into fuzz/corpus/disk (see fuzz_disk.cpp for
the input layout): small standard DSK images followed by controller commands."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "disk")


def dsk(tracks, sides, sectors, size_code, first=1, signature=b"MV - CPCEMU Disk-File\r\nDisk-Info\r\n"):
    size = 128 << size_code
    track_size = 256 + sectors * size
    head = bytearray(256)
    head[: len(signature)] = signature
    head[0x30] = tracks
    head[0x31] = sides
    head[0x32:0x34] = struct.pack("<H", track_size)
    body = bytearray()
    for c in range(tracks):
        for h in range(sides):
            info = bytearray(256)
            info[:12] = b"Track-Info\r\n"
            info[0x10], info[0x11], info[0x14], info[0x15], info[0x16], info[0x17] = c, h, size_code, sectors, 0x52, 0xE5
            for s in range(sectors):
                info[0x18 + 8 * s : 0x18 + 8 * s + 4] = bytes([c, h, first + s, size_code])
            body += info + bytes([(c * 31 + s * 17) & 0xFF for s in range(sectors) for _ in range(size)])
    return bytes(head + body)


def write(a):
    return b"".join(bytes([0, v]) for v in a)


READ_ALL = bytes([3, 0])


def seed(name, image, actions):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(struct.pack("<H", len(image)) + image + actions)


os.makedirs(OUT, exist_ok=True)
small = dsk(2, 1, 4, 0)
seed("read-data", small, write([0x0F, 0, 1]) + write([0x08]) + READ_ALL + write([0x46, 0, 1, 0, 1, 0, 4, 0x2A, 0xFF]) + READ_ALL)
seed("read-id", small, write([0x4A, 0]) + READ_ALL + write([0x04, 0]) + READ_ALL)
seed("write-data", small, write([0x45, 0, 0, 0, 2, 0, 2, 0x2A, 0xFF]) + write([0x11] * 128) + READ_ALL)
seed("two-sided", dsk(2, 2, 2, 1, first=0xC1), write([0x4A, 4]) + READ_ALL + write([0x46, 4, 0, 0, 0xC1, 1, 0xC2, 0x2A, 0xFF]) + READ_ALL)
seed("commands", small, write([0x07, 0, 0x08]) + READ_ALL + write([0x03, 0xAF, 0x03, 0x00, 0x0D, 0x11, 0x1F]) + READ_ALL)
seed("no-disk", b"", write([0x46, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF, 0x4A, 0]) + READ_ALL)
seed("extended", dsk(1, 1, 1, 0, signature=b"EXTENDED CPC DSK File\r\nDisk-Info\r\n"), write([0x4A, 0]) + READ_ALL)
