#!/usr/bin/env python3
"""The independent side of the savestate tests: lists a saved archive and writes the damaged,
foreign and odd archives the loader must meet, all through Python's own zip library.

  savestate_archives.py list ARCHIVE          one line per entry: name|method|size|first bytes
  savestate_archives.py variants ARCHIVE DIR  writes DIR/<case>.p2s for every case below
"""
import struct
import sys
import zipfile

VERSION = "LUDRA Savestate Version.id"
INTERNALS = "LUDRA Internal Structures.dat"


def listing(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            data = z.read(info)
            head = data[:8].hex() if info.filename == VERSION or info.filename.startswith("Plugin ") else ""
            print("%s|%d|%d|%s" % (info.filename, info.compress_type, info.file_size, head))


def write(path, entries):
    """entries: (name, bytes, method) in archive order."""
    with zipfile.ZipFile(path, "w") as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data, compress_type=method)


def variants(source, folder):
    with zipfile.ZipFile(source) as z:
        original = [(i.filename, z.read(i), i.compress_type) for i in z.infolist()]
    names = [e[0] for e in original]
    data = {e[0]: e[1] for e in original}
    deflate = zipfile.ZIP_DEFLATED

    def out(case, entries):
        write("%s/%s.p2s" % (folder, case), entries)

    def replaced(name, new_name=None, new_data=None):
        return [(new_name or n if n == name else n, new_data if (n == name and new_data is not None) else d, m)
                for n, d, m in original]

    out("upper-case", replaced("eeMemory.bin", new_name="EEMEMORY.BIN"))
    # A first eeMemory.bin of zeros, then the saved one: the later one counts.
    at = names.index("eeMemory.bin")
    zeros = bytes(len(data["eeMemory.bin"]))
    out("duplicate", original[:at] + [("eeMemory.bin", zeros, deflate)] + original[at:])
    out("half-ee", replaced("eeMemory.bin", new_data=data["eeMemory.bin"][:0x1000000]))
    out("no-vu1micro", [e for e in original if e[0] != "vu1MicroMem.bin"])
    out("no-internals", [e for e in original if e[0] != INTERNALS])
    for case, word in (("version-above", 0x9A080001), ("version-older", 0x99080000), ("version-same", 0x9A080000)):
        out(case, replaced(VERSION, new_data=struct.pack("<I", word)))
    out("internals-short", replaced(INTERNALS, new_data=data[INTERNALS][: len(data[INTERNALS]) // 2]))
    with open("%s/text.p2s" % folder, "w") as f:
        f.write("This is a text file, not an archive.\n")

    raw = open(source, "rb").read()
    open("%s/cut-half.p2s" % folder, "wb").write(raw[: len(raw) // 2])

    # One byte flipped in the middle of eeMemory.bin's deflated data.
    with zipfile.ZipFile(source) as z:
        info = z.getinfo("eeMemory.bin")
    name_len, extra_len = struct.unpack("<HH", raw[info.header_offset + 26 : info.header_offset + 30])
    start = info.header_offset + 30 + name_len + extra_len
    flipped = bytearray(raw)
    flipped[start + info.compress_size // 2] ^= 0x55
    open("%s/flipped.p2s" % folder, "wb").write(bytes(flipped))

    # The central directory's record of the internal structures declares 2 GB.
    patched = bytearray(raw)
    at = patched.find(b"PK\x01\x02")
    while at >= 0:
        name_len = struct.unpack("<H", patched[at + 28 : at + 30])[0]
        if patched[at + 46 : at + 46 + name_len] == INTERNALS.encode():
            patched[at + 24 : at + 28] = struct.pack("<I", 0x80000000)
        at = patched.find(b"PK\x01\x02", at + 4)
    open("%s/huge-internals.p2s" % folder, "wb").write(bytes(patched))
    print(" ".join(names))


if __name__ == "__main__":
    if sys.argv[1] == "list":
        listing(sys.argv[2])
    else:
        variants(sys.argv[2], sys.argv[3])
