#!/usr/bin/env python3
"""Packs a linked stub in place: the zero tail of a writable section left to
the loader, the PE headers moved up over the DOS stub's message, so that
headers and section table fit in one file-alignment unit, and the import
directory that cmake/sfxstub.ld's layout needs.

    pack-stub.py FILE

Nothing else changes: the sections keep their addresses and contents, only
their places in the file move. The checksum is computed again."""
import struct
import sys

WRITABLE, INITIALIZED = 0x80000000, 0x00000040
# The DOS header proper; e_lfanew is its last field.
DOS_HEADER = 0x40


def align(value, unit):
    return (value + unit - 1) // unit * unit


def checksum(data, field):
    """The PE checksum, its own field counted as zero."""
    length, data = len(data), bytearray(data)
    struct.pack_into("<I", data, field, 0)
    data += b"\0" * (len(data) & 1)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + length


def set_import_directory(out, optional, sections, shift):
    """The import descriptors up to the zero one that ends them. ld fills the
    directory only from a section named .idata, and then with that whole
    section's size: where it left it empty, cmake/sfxstub.ld put the
    descriptors at the start of the first section."""
    rva = struct.unpack_from("<I", out, optional + 104)[0]
    if not rva:
        rva = struct.unpack_from("<I", out, sections[0][0] + shift + 12)[0]
        struct.pack_into("<I", out, optional + 104, rva)
    for h, _, _ in sections:
        h += shift
        virtual_size, address, _, raw_pointer = struct.unpack_from("<IIII", out, h + 8)
        if address <= rva < address + virtual_size:
            at = raw_pointer + rva - address
            count = 1
            while any(out[at:at + 20]):
                name, thunks = struct.unpack_from("<12xII", out, at)
                if not (address <= name < address + virtual_size and thunks):
                    sys.exit("pack-stub.py: no import descriptor at the import directory")
                at, count = at + 20, count + 1
            struct.pack_into("<I", out, optional + 108, 20 * count)


def pack(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    old_headers = struct.unpack_from("<I", data, optional + 60)[0]
    table = optional + optional_size
    sections = []
    for i in range(count):
        h = table + 40 * i
        raw_size, raw_pointer = struct.unpack_from("<II", data, h + 16)
        flags = struct.unpack_from("<I", data, h + 36)[0]
        body = data[raw_pointer:raw_pointer + raw_size]
        if flags & WRITABLE and flags & INITIALIZED:
            body = body.rstrip(b"\0")
        sections.append((h, bytearray(body), raw_pointer + raw_size if raw_size else 0))
    end = max(s[2] for s in sections)
    tail = data[end:]  # the COFF symbols of an unstripped build

    headers = bytearray(data[pe:table + 40 * count])
    new_pe = DOS_HEADER if DOS_HEADER + len(headers) <= old_headers else pe
    size_of_headers = align(new_pe + len(headers), file_alignment)
    out = bytearray(data[:new_pe])
    struct.pack_into("<I", out, 0x3C, new_pe)
    out += headers
    out += b"\0" * (size_of_headers - len(out))
    shift = new_pe - pe
    struct.pack_into("<I", out, optional + shift + 60, size_of_headers)
    initialized = 0
    for h, body, _ in sections:
        h += shift
        raw_size = align(len(body), file_alignment)
        struct.pack_into("<II", out, h + 16, raw_size, len(out) if raw_size else 0)
        if struct.unpack_from("<I", out, h + 36)[0] & INITIALIZED:
            initialized += raw_size
        out += body + b"\0" * (raw_size - len(body))
    struct.pack_into("<I", out, optional + shift + 8, initialized)
    set_import_directory(out, optional + shift, sections, shift)
    symbols = struct.unpack_from("<I", out, pe + shift + 12)[0]
    if symbols:
        struct.pack_into("<I", out, pe + shift + 12, symbols - end + len(out))
    out += tail
    struct.pack_into("<I", out, optional + shift + 64, checksum(bytes(out), optional + shift + 64))
    return bytes(out)


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    packed = pack(data)
    with open(path, "wb") as f:
        f.write(packed)


if __name__ == "__main__":
    main()
