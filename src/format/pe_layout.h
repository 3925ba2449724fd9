// The fields of a PE32 image that the stub and the creating tool both read:
// the DOS header's pointer to the PE headers, and the fields after it that
// either side checks or patches.
#pragma once

enum {
    PE_DOS_HEADER_SIZE = 64,
    PE_NEW_HEADER_FIELD = 0x3C,  // e_lfanew: the file offset of the PE signature
    PE_DOS_RESERVED2 = 0x28,     // e_res2: four bytes read by no loader
};

// Offsets from the PE signature: the file header, then the optional header.
enum {
    PE_SECTION_COUNT = 6,
    PE_TIME_STAMP = 8,
    PE_OPTIONAL_SIZE = 20,
    PE_OPTIONAL_HEADER = 24,
    // The signature, the file header and a 32-bit optional header with its
    // sixteen data directories.
    PE_HEADERS_SIZE = 248,
};

// Offsets from the 32-bit optional header.
enum {
    PE_OPT_MAGIC = 0,
    PE_OPT_ENTRY_POINT = 16,  // AddressOfEntryPoint
    PE_OPT_CHECKSUM = 64,
    PE_OPT_DIRECTORY_COUNT = 92,
    PE_OPT_DIRECTORIES = 96,  // 8 bytes each: address and size
    PE_DIRECTORY_RESOURCES = 2,
    PE_DIRECTORY_CERTIFICATES = 4,  // the one that holds a file offset, not an address
};
enum { PE32_MAGIC = 0x10B };
