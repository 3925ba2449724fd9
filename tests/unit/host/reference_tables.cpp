// The classic decoder's lookup tables: a root of `bits` bits and, below a
// root pattern that longer codes share, a sub-table as wide as the codes
// under it fill. The tests' model of where the decoder must refill: the
// decoder takes a byte exactly where a decoder walking these tables would.
#include "reference_tables.h"

#include <stdlib.h>
#include <string.h>

namespace {

enum { MAX_CODE_BITS = 16, MAX_SYMBOLS = 288 };

const uint16_t Mask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                           0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The count of lengths at each length and what they make; *bits, the wanted
// root, clamped into the code's shortest and longest lengths (0 for an empty
// code). Patterns left at the longest length become phantom codes.
TableResult CheckLengths(const uint8_t* lengths, int n, int* bits, uint32_t* count, int* min, int* max,
                         uint32_t* phantoms) {
    memset(count, 0, (MAX_CODE_BITS + 1) * sizeof *count);
    for (int i = 0; i < n; i++) {
        if (lengths[i] > MAX_CODE_BITS) return TABLE_INVALID;
        count[lengths[i]]++;
    }
    if (count[0] == (uint32_t)n) {
        *bits = 0;
        return TABLE_COMPLETE;
    }
    *min = 1;
    *max = MAX_CODE_BITS;
    while (count[*min] == 0) ++*min;
    while (count[*max] == 0) --*max;
    *bits = *bits > *max ? *max : *bits < *min ? *min : *bits;
    // The patterns of the longest length that the codes leave free.
    int64_t free = 1;
    for (int k = 1; k <= *max; k++) {
        free = 2 * free - count[k];
        if (free < 0) return TABLE_INVALID;
    }
    *phantoms = (uint32_t)free;
    // A single code of length 1 counts as complete.
    return free != 0 && *max != 1 ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}

}  // namespace

void FreeHuffmanTable(HuffEntry* table) {
    while (table) {
        HuffEntry* lead = table - 1;
        table = lead->Link;
        free(lead);
    }
}

TableResult BuildHuffmanTable(const uint8_t* lengths, int n, int simple, const uint16_t* bases, const uint8_t* extras,
                              HuffEntry** table, int* bits) {
    if (table) *table = NULL;
    if (n < 0 || n > MAX_SYMBOLS) return TABLE_INVALID;
    uint32_t count[MAX_CODE_BITS + 1];
    int min, max;
    uint32_t phantoms;
    const TableResult result = CheckLengths(lengths, n, bits, count, &min, &max, &phantoms);
    if (!table || result == TABLE_INVALID || !*bits) return result;
    const int width = *bits;
    count[max] += phantoms;

    // Symbols by length, then by number: the canonical order.
    uint16_t sorted[MAX_SYMBOLS];
    uint32_t start[MAX_CODE_BITS + 2];
    start[1] = 0;
    for (int k = 1; k <= MAX_CODE_BITS; k++) start[k + 1] = start[k] + (k == max ? count[k] - phantoms : count[k]);
    for (int i = 0; i < n; i++)
        if (lengths[i]) sorted[start[lengths[i]]++] = (uint16_t)i;
    uint32_t real = (uint32_t)n - count[0];

    // One table per level of `width` bits of code; sub-tables may be
    // narrower. levelBits is the code bits below the open table, always a
    // multiple of width (only full-width tables have sub-tables).
    HuffEntry* level[MAX_CODE_BITS + 1];
    uint32_t levelSize[MAX_CODE_BITS + 1];
    uint32_t levelPrefix[MAX_CODE_BITS + 1];
    HuffEntry* first = NULL;
    HuffEntry* lastLead = NULL;
    int h = -1;
    int levelBits = -width;
    uint32_t code = 0;  // the current code, bit-reversed: read first bit first
    uint32_t next = 0;
    // The root grows with the code length: its entries for the codes up to
    // k bits, doubled, are those for a table of k + 1 bits. span: how far.
    uint32_t span = 0;
    for (int k = min; k <= max; k++) {
        for (uint32_t left = count[k]; left > 0; left--) {
            if (k > width)
                for (; span < levelSize[0]; span <<= 1) memcpy(level[0] + span, level[0], span * sizeof(HuffEntry));
            while (k > levelBits + width) {
                h++;
                levelBits += width;
                // The narrowest sub-table that the codes still to come fill.
                int limit = max - levelBits < width ? max - levelBits : width;
                // A code that reaches past this level takes a full-width one.
                int w = k - levelBits;
                if (w > limit) w = limit;
                uint32_t patterns = 1u << w;
                if (w < limit && patterns > left) {
                    patterns -= left;
                    int length = k;
                    while (++w < limit) {
                        patterns <<= 1;
                        if (patterns <= count[++length]) break;
                        patterns -= count[length];
                    }
                }
                uint32_t size = 1u << w;
                HuffEntry* block = (HuffEntry*)calloc(size + 1, sizeof(HuffEntry));
                if (!block) abort();
                if (lastLead) lastLead->Link = block + 1;
                else first = block + 1;
                lastLead = block;
                level[h] = block + 1;
                levelSize[h] = size;
                levelPrefix[h] = code & Mask[levelBits];
                if (h > 0) {
                    HuffEntry* link = &level[h - 1][(code >> (levelBits - width)) & (levelSize[h - 1] - 1)];
                    link->Operation = (uint8_t)(HUFF_LINK_BASE + w);
                    link->Bits = (uint8_t)width;
                    link->Link = level[h];
                }
            }

            // The fields in registers, stored one by one: an entry put
            // together on the stack and copied whole stalls the store.
            uint8_t operation = HUFF_INVALID;
            uint16_t value = 0;
            if (next < real) {
                uint32_t symbol = sorted[next++];
                if ((int)symbol < simple) {
                    operation = symbol < 256 ? HUFF_LITERAL : HUFF_END_OF_BLOCK;
                    value = (uint16_t)symbol;
                } else {
                    operation = extras[symbol - simple];
                    value = bases[symbol - simple];
                }
            }
            const uint8_t used = (uint8_t)(k - levelBits);
            HuffEntry* t = level[h];
            if (h == 0) {
                if (span == 0) span = 1u << k;
                for (; span < 1u << k; span <<= 1) memcpy(t + span, t, span * sizeof(HuffEntry));
                t[code].Link = NULL;
                t[code].Operation = operation;
                t[code].Bits = used;
                t[code].Value = value;
            } else {
                for (uint32_t j = code >> levelBits; j < levelSize[h]; j += 1u << (k - levelBits)) {
                    t[j].Link = NULL;
                    t[j].Operation = operation;
                    t[j].Bits = used;
                    t[j].Value = value;
                }
            }

            // Next code of length k, counting in reversed bit order.
            uint32_t bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;
            while (h > 0 && (code & Mask[levelBits]) != levelPrefix[h]) {
                h--;
                levelBits -= width;
            }
        }
    }
    *table = first;
    return result;
}
