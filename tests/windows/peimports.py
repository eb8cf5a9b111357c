#!/usr/bin/env python3
"""Lists what a 64-bit PE executable imports, and fails unless every DLL is
one that Windows itself ships: the show must carry its C++ runtime inside or
not need one, so no libstdc++, libwinpthread or libgcc DLL may be asked for.

    peimports.py EXE [--names]

Prints one line per DLL with the number of functions taken from it (with
--names, the functions too). Exits 1 on a DLL outside the system's own.
"""
import struct
import sys

# Windows' own DLLs that the show may use, msvcrt among them (it has come
# with every Windows since 2000).
SYSTEM = {"kernel32.dll", "user32.dll", "gdi32.dll", "opengl32.dll", "winmm.dll", "msvcrt.dll"}
RUNTIME = ("libstdc++", "libwinpthread", "libgcc")


def imports(data):
    if data[:2] != b"MZ":
        raise SystemExit("not an executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("no PE header")
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise SystemExit("not a 64-bit (PE32+) executable")
    import_rva = struct.unpack_from("<I", data, optional + 112 + 8)[0]
    table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(rva):
        # Sections as loaded (virtual size, address, raw size, raw offset).
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                if rva - address >= raw_size:
                    raise SystemExit(f"rva {rva:#x} lies in a section's zero fill")
                return raw + rva - address
        raise SystemExit(f"rva {rva:#x} is in no section")

    def string(rva):
        start = offset(rva)
        end = data.index(b"\0", start)
        return data[start:end].decode("latin-1")

    found = []
    if import_rva == 0:
        return found
    at = offset(import_rva)
    while True:
        lookup, _, _, name_rva, thunks = struct.unpack_from("<IIIII", data, at)
        if name_rva == 0:
            break
        names = []
        entry = offset(lookup or thunks)
        while True:
            value = struct.unpack_from("<Q", data, entry)[0]
            if value == 0:
                break
            names.append(f"#{value & 0xFFFF}" if value >> 63 else string((value & 0x7FFFFFFF) + 2))
            entry += 8
        found.append((string(name_rva), names))
        at += 20
    return found


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    listed = imports(open(sys.argv[1], "rb").read())
    failed = False
    for dll, names in listed:
        line = f"  {dll}: {len(names)} functions"
        if len(sys.argv) == 3:
            line += ": " + " ".join(names)
        if dll.lower() not in SYSTEM:
            failed = True
            runtime = any(dll.lower().startswith(r) for r in RUNTIME)
            line += "  <- a compiler runtime DLL" if runtime else "  <- not one of Windows' own DLLs"
        print(line)
    if not listed:
        print(f"{sys.argv[1]}: no imports at all")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
