// The classic decoder's Huffman lookup tables, built from a code's lengths:
// the tests' reference model of the refills the decoder makes.
#pragma once
#include <stdint.h>

#include "diag/error_codes.h"

// One entry of a lookup table.
struct HuffEntry {
    uint8_t Operation;  // 0..13 extra bits, 15 end of block, 16 literal, 17..32 link, 99 invalid
    uint8_t Bits;       // input bits this entry consumes at its level
    union {
        uint16_t Value;
        HuffEntry* Link;
    };
};

enum { HUFF_END_OF_BLOCK = 15, HUFF_LITERAL = 16, HUFF_INVALID = 99, HUFF_LINK_BASE = 16 };

// The tables of a code given by its lengths: symbols below simple are
// literals (256 the end of block), the others take bases and extras. *bits
// holds the wanted root width and receives the one used.
TableResult BuildHuffmanTable(const uint8_t* lengths, int n, int simple, const uint16_t* bases, const uint8_t* extras,
                              HuffEntry** table, int* bits);
void FreeHuffmanTable(HuffEntry* table);
