#!/usr/bin/env python3
"""Saves for the scripted checks of trailmark-inspect, as the plugin
writes them: a sound RP4 save (trailing layout, nothing behind the base)
and a GST save, each with a block of one section ("notes", 64 bytes), and
their native parts.

    make_saves.py DIR   writes DIR/save.rp4.orig, DIR/save.rp4.native,
                        DIR/save.gst.orig, DIR/save.gst.native
"""
import struct
import sys
import zlib


def block():
    data = bytes((i * 7 + 1) & 0xFF for i in range(64))
    sec = b"notes".ljust(32, b"\0") + b"1.0".ljust(32, b"\0") + struct.pack("<II", 1, len(data)) + data
    return b"J5RPMETA" + struct.pack("<IIII", 1, 24 + len(sec), 1, zlib.crc32(sec)) + sec


rp4 = bytearray(167596)
struct.pack_into("<I", rp4, 0, 6308)
gst = bytearray(6312 + 18 * 2)
struct.pack_into("<I", gst, 0, 6308)
struct.pack_into("<I", gst, 4416, 3)
struct.pack_into("<I", gst, 6308, 2)
for name, native in (("save.rp4", rp4), ("save.gst", gst)):
    open(sys.argv[1] + "/" + name + ".native", "wb").write(native)
    open(sys.argv[1] + "/" + name + ".orig", "wb").write(bytes(native) + block())
