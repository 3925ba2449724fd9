// The parts of an extraction run. Each function of the run takes the parts
// it works on by pointer; what a run needs of the process (options, texts,
// the password, windows) stays in SfxState. One run is in progress at a
// time, in the one SfxRun instance below.
#pragma once
#include <stdint.h>

#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "platform/platform.h"

enum {
    SFX_IO_BLOCK = 2068,  // 2048 used
    SFX_IO_CHUNK = 2048,
    SFX_WINDOW_SIZE = 32768,
    // The decoder's window: the 32 KiB of history, two hand-overs of
    // 32 KiB, and room for a longest match and a word's copy past them.
    SFX_WINDOW_BLOCK = 3 * SFX_WINDOW_SIZE + 320,
    // The decoder's flat tables: room for any complete code of 288 (30)
    // symbols up to 15 bits with roots of 11 (8) bits.
    SFX_FAST_LIT_ENTRIES = 2342,
    SFX_FAST_DIST_ENTRIES = 402,
    // Root patterns of the decoder's lookup tables: roots of at most 9 (6)
    // bits, which are what complete codes of 288 (30) symbols ask for.
    SFX_LIT_ROOT_PATTERNS = 512,
    SFX_DIST_ROOT_PATTERNS = 64,
};

// The entry's data as they come in: the next unread byte of Buffer, and how
// many unread bytes follow from there.
struct SfxInput {
    uint8_t* Next;
    int32_t Left;
    uint8_t* Buffer;  // SFX_IO_BLOCK bytes
};

// The archive file (or the open volume of a spanned set) and its disk.
struct SfxArchive {
    SfxFile File;
    int32_t Spanned;
    int32_t ExeNamedVolumes;  // the set's volumes end in .EXE, not .ZIP
    // Not patched by the creating tool: 1 from the start of a run on.
    uint16_t CurrentDisk;
};

// What the status line and the meter show, and the counts a run ends with.
struct SfxProgress {
    uint32_t BytesDone;
    uint32_t BytesAtLastUpdate;
    int32_t FilesUnzipped;
    int32_t FilesSkipped;  // answered No at the overwrite prompt
    int32_t MeterShown;
    int32_t RunInProgress;
    // What the run last had the meter show (RunExtraction resets them), and
    // when it last looked at the message queue: see entry_buffers.cpp.
    int32_t MeterPosShown;    // -1: nothing yet
    int32_t MeterEntryShown;  // FilesUnzipped while that entry was written
    uint32_t LastQueueLook;   // tick count
    // A box of the run was just answered: the next write looks at the queue
    // at once, so that input that came in behind the answer is seen there.
    int32_t QueueLookDue;
    // A repaint the meter's time limit held back, and when it last painted.
    int32_t MeterPaintDue;
    uint32_t LastMeterPaint;  // tick count
    // The name of the entry being unzipped, as decided; none before the
    // first.
    const char* EntryName;
};

// The entry at hand: its local header as read, and its name.
struct SfxEntry {
    SfxLocalHeader Header;
    int32_t DataLeft;  // of its data, the bytes still to read
    int32_t Encrypted;
    int32_t HasDescriptor;
    uint32_t Keys[3];  // the decryption keys, after the bytes read so far
    char StoredName[SFX_PATH_BYTES];  // the name's bytes as stored, terminated
    char Name[SFX_PATH_BYTES];        // in the process code page
};

// The file an entry goes to.
struct SfxOutput {
    SfxFile File;
    uint8_t* Next;  // in Buffer, Count bytes after its start
    int32_t Count;
    uint8_t* Buffer;  // SFX_IO_BLOCK bytes
    uint32_t Crc;     // the register over the bytes written so far
    char Path[SFX_PATH_BYTES];
    // The file the entry is written to while it replaces the one at Path;
    // empty when the entry goes to Path itself.
    char TempPath[SFX_PATH_BYTES];
    // File was made new at Path before the entry's password was checked:
    // a run that ends before the entry's data removes it.
    uint8_t MadeAhead;
};

// Where the run puts its files.
struct SfxTarget {
    // The target folder as the run's paths begin (output_paths.cpp).
    char Folder[2 * SFX_PATH_BYTES];
    // Where the program to run after the unzip was written; empty when not.
    char ProgramPath[SFX_PATH_BYTES];
    // The folders of the last path that were found or made, with
    // backslashes: the next entry does not look them up again.
    char CheckedFolders[SFX_PATH_BYTES];
    // Where the target folder really is, every link followed; empty until
    // a run first asks.
    char FinalPath[2 * SFX_PATH_BYTES];
    // The target's drive was found valid; a volume opened since may be
    // another disk in that drive.
    uint8_t DriveChecked;
    // The folders the run made, each ended by a zero, in the order made.
    uint32_t FoldersMadeLength;
    char FoldersMade[16 * SFX_PATH_BYTES];
};

// The Deflate decoder (inflate.cpp).
struct SfxDecoder {
    uint8_t* Window;  // SFX_WINDOW_BLOCK bytes
    // The next write in Window (see inflate.cpp), and where the next
    // hand-over ends.
    uint32_t WindowPos;
    uint32_t FlushAt;
    uint32_t BitBuffer;
    uint16_t BitCount;
    uint16_t InputByte;
    int32_t InputExhausted;  // the entry's data ran out inside a block
    // Bits of zeros that stand in for input past the end of the entry's data.
    uint32_t PadBits;
    // The block's flat tables for the fast loop, and their root widths (0:
    // none).
    uint32_t FastLitRoot;
    uint32_t FastDistRoot;
    uint32_t FastLit[SFX_FAST_LIT_ENTRIES];
    uint32_t FastDist[SFX_FAST_DIST_ENTRIES];
    // The widths of the sub-tables that the block's lookup tables would
    // have (see inflate.cpp's BlockCode), for the codes decoded one at a
    // time.
    uint8_t LitSubWidths[SFX_LIT_ROOT_PATTERNS];
    uint8_t DistSubWidths[SFX_DIST_ROOT_PATTERNS];
    uint8_t DistDeepWidths[SFX_DIST_ROOT_PATTERNS];
};

// The parts of a run; the small ones first, which a function that holds
// the run's address reaches with offsets of a byte (the archive's file,
// read most, with none).
struct SfxRun {
    SfxArchive Archive;
    SfxInput Input;
    SfxProgress Progress;
    SfxDecoder Decoder;  // its tables last
    SfxEntry Entry;
    SfxOutput Output;
    SfxTarget Target;
};

// On a 32-bit x86 the decoder's fast loop reads the flat tables of this
// instance's decoder at their fixed address (inflate.cpp): there a run
// decodes through TheRun.
extern SfxRun TheRun;

// The run through its address in a register, for the functions that start
// a run's work (the empty asm keeps the compiler from folding the address
// back into each access).
inline SfxRun* RunInRegister() {
    SfxRun* run = &TheRun;
    asm("" : "+r"(run));
    return run;
}
