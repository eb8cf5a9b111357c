#!/usr/bin/env python3
"""Prints the version resource of a PE executable as the resource compiler
writes it (FILEVERSION a, b, c, d and VALUE "Name", "text" lines), read the
way Explorer reads it: from the file as it is, packed or not. A packer
leaves the version resource as it was but compresses the others, whose data
then lies outside the file, so a reader of every resource cannot be used.

    peversion.py EXE

Exits 1 when the file has no version resource.
"""
import struct
import sys

RT_VERSION = 16


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    data = open(sys.argv[1], "rb").read()
    if data[:2] != b"MZ":
        raise SystemExit("not an executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("no PE header")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(rva, length=1):
        for size, address, raw_size, raw in spans:
            if address <= rva and rva + length <= address + min(max(size, raw_size), raw_size):
                return raw + rva - address
        raise SystemExit(f"{sys.argv[1]}: resource bytes at rva {rva:#x} are not in the file")

    if resource_rva == 0:
        raise SystemExit(f"{sys.argv[1]}: no resources")
    root = offset(resource_rva, 16)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
            yield name, target

    def first_leaf(target):
        # Down the first entry of each level to the data entry.
        while target & 0x80000000:
            directory = offset(resource_rva + (target & 0x7FFFFFFF), 16)
            target = next(entries(directory), (None, None))[1]
            if target is None:
                raise SystemExit(f"{sys.argv[1]}: an empty resource directory")
        rva, size = struct.unpack_from("<II", data, offset(resource_rva + target, 16))
        return data[offset(rva, size):offset(rva, size) + size]

    version = next((first_leaf(target) for name, target in entries(root) if name == RT_VERSION), None)
    if version is None:
        print(f"{sys.argv[1]}: no version resource")
        return 1
    fixed = version.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        raise SystemExit(f"{sys.argv[1]}: the version resource has no fixed part")
    file_ms, file_ls = struct.unpack_from("<II", version, fixed + 8)
    print("1 VERSIONINFO")
    print(f"FILEVERSION {file_ms >> 16}, {file_ms & 0xFFFF}, {file_ls >> 16}, {file_ls & 0xFFFF}")
    # The strings: each a record of length, value length (in characters),
    # type 1, the key, padding to 4 bytes, the value.
    text = version.decode("utf-16-le", errors="replace")
    start = text.find("StringFileInfo")
    at = (start * 2) if start >= 0 else len(version)
    while at + 6 <= len(version):
        length, value_length, kind = struct.unpack_from("<HHH", version, at)
        if length == 0:
            break
        key_end = at + 6
        while key_end + 1 < len(version) and version[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = version[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        if kind == 1 and value_length and key not in ("StringFileInfo", "VarFileInfo"):
            value = version[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            print(f'VALUE "{key}", "{value}"')
            at = (at + length + 3) & ~3
        else:
            # A block: its children follow its key.
            at = value_at + (value_length if kind == 0 else 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
