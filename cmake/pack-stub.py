#!/usr/bin/env python3
"""Packs a stub linked with cmake/sfxstub.ld, in place:

- the import directory, which ld fills only from a section named .idata:
  the descriptors that the script puts at the start of the first section,
  up to the zero one that ends them;
- the base relocations moved into the room that the script leaves after
  the import lookup tables, which end that section, and their own section
  dropped (the reason is in the script);
- the zero tail of a writable section left to the loader.

    pack-stub.py FILE

The headers stay where ld put them, after its DOS header and program; the
sections keep their addresses; the checksum is computed again."""
import struct
import sys

WRITABLE, CODE, INITIALIZED = 0x80000000, 0x00000020, 0x00000040
IMPORT_DIRECTORY = 96 + 8
RELOCATION_DIRECTORY = 96 + 5 * 8
SIZE_OF_IMAGE = 56


def fail(text):
    sys.exit("pack-stub.py: " + text)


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


class Image:
    def __init__(self, data):
        self.data = bytearray(data)
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.count, optional_size = struct.unpack_from("<H12xH", data, self.pe + 6)
        self.optional = self.pe + 24
        self.table = self.optional + optional_size
        # Sections whose file part is shorter than both their sizes.
        self.file_sizes = {}

    def header(self, i):
        return self.table + 40 * i

    def section_of(self, rva):
        for i in range(self.count):
            size, address = struct.unpack_from("<II", self.data, self.header(i) + 8)
            if address <= rva < address + size:
                return i
        fail("no section holds RVA %#x" % rva)

    def offset(self, rva):
        address, _, raw_pointer = struct.unpack_from("<III", self.data, self.header(self.section_of(rva)) + 12)
        return raw_pointer + rva - address

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]


def descriptors(image):
    """The import directory set, and the offsets of its descriptors."""
    directory = image.optional + IMPORT_DIRECTORY
    rva = struct.unpack_from("<I", image.data, directory)[0]
    if not rva:
        rva = struct.unpack_from("<I", image.data, image.header(0) + 12)[0]
    first = image.offset(rva)
    found, at = [], first
    while any(image.data[at:at + 20]):
        name, thunks = struct.unpack_from("<12xII", image.data, at)
        if image.section_of(name) != image.section_of(rva) or not thunks:
            fail("no import descriptor at the import directory")
        found.append(at)
        at += 20
    struct.pack_into("<II", image.data, directory, rva, at + 20 - first)
    return found


def end_lookup_tables(image, found):
    """The first section cut after the import lookup tables, which the
    script puts last in it, so that the room after them is free."""
    highest = 0
    for at in found:
        lookup, thunks = struct.unpack_from("<I12xI", image.data, at)
        if not lookup:
            fail("an import descriptor has no lookup table")
        i = 0
        while True:
            entry = image.u32(lookup + 4 * i)
            if entry != image.u32(thunks + 4 * i):
                fail("an import lookup table differs from its address table")
            i += 1
            if not entry:
                break
        highest = max(highest, lookup + 4 * i)
    h = image.header(image.section_of(highest - 4))
    size, address = struct.unpack_from("<II", image.data, h + 8)
    if any(image.data[image.offset(highest):image.offset(address) + size]):
        fail("the import lookup tables do not end their section")
    struct.pack_into("<I", image.data, h + 8, highest - address)


def move_relocations(image, room_end):
    """The relocations from their section to the end of the first one (into
    the zeros that the linker script leaves up to room_end); their section
    dropped."""
    directory = image.optional + RELOCATION_DIRECTORY
    rva, size = struct.unpack_from("<II", image.data, directory)
    if not size:
        return
    i = image.section_of(rva)
    if i != image.count - 1 or struct.unpack_from("<I", image.data, image.header(i) + 12)[0] != rva:
        fail("the base relocations are not the last section")
    body = bytes(image.data[image.offset(rva):image.offset(rva) + size])
    h = image.header(0)
    used, address = struct.unpack_from("<II", image.data, h + 8)
    at = align(address + used, 4)
    if at + size > room_end:
        fail("no room for the base relocations at the end of the first section")
    start = image.offset(address) + at - address
    image.data[start:start + size] = body
    # The file holds the section up to the relocations; in memory it still
    # reaches the next section, which the loader wants adjacent.
    image.file_sizes[0] = at + size - address
    following = struct.unpack_from("<I", image.data, image.header(1) + 12)[0]
    struct.pack_into("<I", image.data, h + 8, following - address)
    struct.pack_into("<II", image.data, directory, at, size)
    image.data[image.header(i):image.header(i) + 40] = bytes(40)
    image.count -= 1
    struct.pack_into("<H", image.data, image.pe + 6, image.count)
    last = image.header(image.count - 1)
    end, start = struct.unpack_from("<II", image.data, last + 8)
    alignment = struct.unpack_from("<I", image.data, image.optional + 32)[0]
    struct.pack_into("<I", image.data, image.optional + SIZE_OF_IMAGE, align(start + end, alignment))


def pack(data):
    image = Image(data)
    end = 0
    for i in range(image.count):
        raw_size, raw_pointer = struct.unpack_from("<II", image.data, image.header(i) + 16)
        end = max(end, raw_pointer + raw_size if raw_size else 0)
    size, address = struct.unpack_from("<II", image.data, image.header(0) + 8)
    end_lookup_tables(image, descriptors(image))
    move_relocations(image, address + size)
    data, pe, optional, table, count = image.data, image.pe, image.optional, image.table, image.count
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    sections = []
    for i in range(count):
        h = image.header(i)
        virtual_size, _, raw_size, raw_pointer = struct.unpack_from("<IIII", data, h + 8)
        flags = struct.unpack_from("<I", data, h + 36)[0]
        body = data[raw_pointer:raw_pointer + image.file_sizes.get(i, min(raw_size, virtual_size))]
        if flags & WRITABLE and flags & INITIALIZED:
            body = body.rstrip(b"\0")
        sections.append((h, body))
    tail = data[end:]  # the COFF symbols of an unstripped build

    # One section header fewer: the headers may fit in one unit less.
    size_of_headers = align(table + 40 * count, file_alignment)
    out = bytearray(data[:table + 40 * count])
    out += b"\0" * (size_of_headers - len(out))
    struct.pack_into("<I", out, optional + 60, size_of_headers)
    code = initialized = 0
    for h, body in sections:
        raw_size = align(len(body), file_alignment)
        struct.pack_into("<II", out, h + 16, raw_size, len(out) if raw_size else 0)
        flags = struct.unpack_from("<I", out, h + 36)[0]
        code += raw_size if flags & CODE else 0
        initialized += raw_size if flags & INITIALIZED else 0
        out += body + b"\0" * (raw_size - len(body))
    struct.pack_into("<II", out, optional + 4, code, initialized)
    symbols = struct.unpack_from("<I", out, pe + 12)[0]
    if symbols:
        struct.pack_into("<I", out, pe + 12, symbols - end + len(out))
    out += tail
    struct.pack_into("<I", out, optional + 64, checksum(bytes(out), optional + 64))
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
