// Deflate decoder (RFC 1951) into the 32 KiB SlideWindow.
#pragma once
#include <stdint.h>

// One entry of a Huffman lookup table.
struct HuffEntry {
    uint8_t Operation;  // 0..13 extra bits, 15 end of block, 16 literal, 17..32 link, 99 invalid
    uint8_t Bits;       // input bits this entry consumes at its level
    union {
        uint16_t Value;
        HuffEntry* Link;
    };
};

enum { HUFF_END_OF_BLOCK = 15, HUFF_LITERAL = 16, HUFF_INVALID = 99 };

int Inflate();  // 0 ok, 1 or 2 the error code of the failing block
int InflateBlock(int* last);
int InflateCodes(HuffEntry* lit, HuffEntry* dist, int litBits, int distBits);
int BuildHuffmanTable(const uint8_t* lengths, int n, int simple, const uint16_t* bases,
                      const uint8_t* extras, HuffEntry** table, int* bits);
void FreeHuffmanTable(HuffEntry* table);
void FlushWindow(uint32_t count);
