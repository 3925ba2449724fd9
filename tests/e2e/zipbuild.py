"""Builds ZIP archives record by record, for the cases where a malformed or
unusual record is the point. Real writers (zip, 7zz, bsdtar, python's
zipfile) make the ordinary archives; this makes what they will not."""
import struct
import zlib

LOCAL = b"PK\x03\x04"
CENTRAL = b"PK\x01\x02"
END = b"PK\x05\x06"
DIGITAL_SIGNATURE = b"PK\x05\x05"
DESCRIPTOR = b"PK\x07\x08"
ZIP64_END = b"PK\x06\x06"
ZIP64_LOCATOR = b"PK\x06\x07"

DOS_TIME = (12 << 11) | (34 << 5) | (56 // 2)   # 12:34:56
DOS_DATE = ((2024 - 1980) << 9) | (5 << 5) | 17  # 2024-05-17


def deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class DeflateBits:
    """A Deflate stream bit by bit, for streams no compressor writes."""

    def __init__(self):
        self.bytes = bytearray()
        self.count = 0

    def put(self, value, n):
        # header fields and extra bits: least significant bit first
        for i in range(n):
            if self.count % 8 == 0:
                self.bytes.append(0)
            self.bytes[-1] |= ((value >> i) & 1) << (self.count % 8)
            self.count += 1

    def code(self, code, length):
        # Huffman codes: most significant bit first
        for i in reversed(range(length)):
            self.put((code >> i) & 1, 1)


class Entry:
    """One entry; every header field can be overridden after construction."""

    def __init__(self, name, data=b"", method=8, flags=0, level=6):
        self.name = name.encode("latin-1") if isinstance(name, str) else name
        self.data = data
        self.method = method
        self.flags = flags
        self.payload = deflate(data, level) if method == 8 else data
        self.crc = zlib.crc32(data)
        self.compressed_size = len(self.payload)
        self.uncompressed_size = len(data)
        self.time = DOS_TIME
        self.date = DOS_DATE
        self.extra = b""
        self.descriptor = None  # bytes written after the data, when set

    def local_header(self):
        return LOCAL + struct.pack(
            "<HHHHHIIIHH",
            20,                      # version needed to extract
            self.flags,              # general purpose flags
            self.method,             # compression method
            self.time,               # DOS time
            self.date,               # DOS date
            self.crc,                # CRC-32
            self.compressed_size,    # compressed size
            self.uncompressed_size,  # uncompressed size
            len(self.name),          # file name length
            len(self.extra),         # extra field length
        ) + self.name + self.extra

    def central_header(self, offset):
        return CENTRAL + struct.pack(
            "<HHHHHHIIIHHHHHII",
            20,                      # version made by
            20,                      # version needed
            self.flags,
            self.method,
            self.time,
            self.date,
            self.crc,
            self.compressed_size,
            self.uncompressed_size,
            len(self.name),
            0,                       # extra field length
            0,                       # file comment length
            0,                       # disk number start
            0,                       # internal attributes
            0,                       # external attributes
            offset,                  # offset of the local header
        ) + self.name


def end_record(count, cd_size, cd_offset, comment=b"", signature=END):
    return signature + struct.pack(
        "<HHHHIIH",
        0, 0,            # this disk, disk with the central directory
        count, count,    # entries on this disk, in all
        cd_size,         # size of the central directory
        cd_offset,       # its offset
        len(comment),    # comment length
    ) + comment


def zip64_end_records(count, cd_size, cd_offset, at):
    record = ZIP64_END + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, count, count, cd_size, cd_offset)
    locator = ZIP64_LOCATOR + struct.pack("<IQI", 0, at, 1)
    return record + locator


def build(entries, comment=b"", zip64=False, end_signature=END, tail=b""):
    """The archive as bytes: entries, central directory, end record."""
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        out += e.local_header() + e.payload
        if e.descriptor is not None:
            out += e.descriptor
    cd_offset = len(out)
    for e, offset in zip(entries, offsets):
        out += e.central_header(offset)
    cd_size = len(out) - cd_offset
    if zip64:
        out += zip64_end_records(len(entries), cd_size, cd_offset, len(out))
    out += end_record(len(entries), cd_size, cd_offset, comment, end_signature)
    return bytes(out + tail)


def descriptor(e):
    return DESCRIPTOR + struct.pack("<III", e.crc, e.compressed_size, e.uncompressed_size)


MAGIC = bytes([0x54, 0x52, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])


def pe_entry_point(stub):
    pe = struct.unpack_from("<I", stub, 0x3C)[0]
    return struct.unpack_from("<I", stub, pe + 24 + 16)[0]


def raw_sfx(stub, archive, texts=(b"", b"zipbuild", b"", b"", b""), flags=0, end_offset=None,
            total_size=0, crc_after_headers=False):
    """A self-extractor made without any of mksfx's checks: the stub, the
    header texts, then the archive bytes exactly as given (offsets inside are
    left as they are: the stub walks front to back and does not use them).
    end_offset None finds the last end record; 0 turns the start-up test off."""
    header = b"".join(t + b"\0" for t in texts)
    zip_start = len(stub) + len(header)
    out = bytearray(stub + header + archive)
    if end_offset is None:
        at = archive.rfind(END)
        end_offset = zip_start + at if at >= 0 else 0
    at = out.index(MAGIC)
    if crc_after_headers:
        flags |= 0x800
    record = struct.pack("<IIIIII", 0, zip_start, len(stub), end_offset, total_size, flags)
    record += bytes(10) + struct.pack("<H", 0xFFFF) + bytes([8]) + bytes(9) + struct.pack("<I", pe_entry_point(stub))
    out[at + 8:at + 58] = record
    start = struct.unpack_from("<I", out, 0x3C)[0] + 248 if crc_after_headers else 0
    crc = zlib.crc32(bytes(out[start:zip_start]))
    struct.pack_into("<I", out, at + 8, crc)
    return bytes(out)


RECORD_FIELDS = {  # name: (offset in the record, struct format)
    "IntegrityCrc": (8, "<I"), "ZipStart": (12, "<I"), "HeaderOffset": (16, "<I"),
    "EndRecordOffset": (20, "<I"), "TotalSize": (24, "<I"), "StubFlags": (28, "<I"),
    "CompleteMarker": (42, "<H"), "ExpectedEntryPoint": (54, "<I"),
}


def read_record(exe):
    at = exe.index(MAGIC)
    return {name: struct.unpack_from(fmt, exe, at + off)[0] for name, (off, fmt) in RECORD_FIELDS.items()}


def integrity_crc(exe):
    """The integrity CRC as the stub computes it over a finished file."""
    rec = read_record(exe)
    block = bytearray(exe[:rec["ZipStart"]])
    at = block.index(MAGIC)
    block[at + 8:at + 12] = bytes(4)
    start = struct.unpack_from("<I", block, 0x3C)[0] + 248 if rec["StubFlags"] & 0x800 else 0
    return zlib.crc32(bytes(block[start:]))


def repatch(exe, recrc=True, **fields):
    """exe with record fields changed; the integrity CRC is made to fit again
    unless recrc is False (or the file had none)."""
    out = bytearray(exe)
    at = out.index(MAGIC)
    for name, value in fields.items():
        off, fmt = RECORD_FIELDS[name]
        struct.pack_into(fmt, out, at + off, value)
    if recrc and read_record(bytes(out))["IntegrityCrc"] != 0:
        struct.pack_into("<I", out, at + 8, integrity_crc(bytes(out)))
    return bytes(out)
