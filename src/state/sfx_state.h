// SfxState: the one process-wide record of the self-extractor. Every field
// starts zero; the owning module of each group is named beside it.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#include "format/sfx_format.h"
#include "format/zip_format.h"
#include "platform/platform.h"

enum {
    SFX_PATH_FIELD = SFX_PATH_BYTES,
    SFX_NAME_FIELD = SFX_PATH_BYTES + 28,  // CurrentFileName
    SFX_MESSAGE_BUFFER = 1024,             // MessageBuffer: a text and a path
    SFX_TITLE_BUFFER = 65,
    SFX_INFO_BUFFER = 512,
    SFX_PROMPT_BUFFER = 514,
    SFX_WINDOW_SIZE = 32768,
    // The decoder's window: the 32 KiB of history, two hand-overs of
    // 32 KiB, and room for a longest match and a word's copy past them.
    SFX_WINDOW_BLOCK = 3 * SFX_WINDOW_SIZE + 320,
    SFX_IO_BLOCK = 2068,       // 2048 used
    SFX_IO_CHUNK = 2048,
    SFX_RING_BUFFERS = 5,
    SFX_RING_BUFFER = 1408,
    SFX_ORIGINAL_PATH_FIELD = 517,  // UTF-16
    // The decoder's flat tables: room for any complete code of 288 (30)
    // symbols up to 15 bits with roots of 11 (8) bits.
    SFX_FAST_LIT_ENTRIES = 2342,
    SFX_FAST_DIST_ENTRIES = 402,
    // Root patterns of the decoder's lookup tables: roots of at most 9 (6)
    // bits, which are what complete codes of 288 (30) symbols ask for.
    SFX_LIT_ROOT_PATTERNS = 512,
    SFX_DIST_ROOT_PATTERNS = 64,
};

// What the run does with a file that is there already, when the command
// line said it after -AUTO; otherwise it asks as OverwriteMode says.
enum ExistingFiles { EXISTING_ASK = 0, EXISTING_REPLACE = 1, EXISTING_KEEP = 2 };

// Whether a person attends the run: with -PROGRESS the dialog shows the run
// but no box or dialog waits; with -SILENT no window is made at all.
enum Unattended { UNATTENDED_NONE = 0, UNATTENDED_PROGRESS = 1, UNATTENDED_SILENT = 2 };

struct SfxState {
    // The fields a run reads most, first: a function that takes the
    // record's address once (SfxInRegister) reaches them with offsets of a
    // byte. Container: the archive and the run's buffers.
    SfxFile ArchiveFile;
    int32_t SpannedArchive;
    int32_t ExeNamedVolumes;
    uint8_t* SlideWindow;
    uint8_t* InputBuffer;
    uint8_t* OutputBuffer;
    // Run state: the entry and its progress.
    SfxWindow MainWindow;
    SfxFile OutputFile;
    SfxLocalHeader EntryHeader;
    int32_t EntryEncrypted;  // the current entry
    int32_t EntryHasDescriptor;
    char* Password;
    // The overwrite check found nothing at OutputPath: no second look.
    bool OutputSeenAbsent;
    uint8_t* InputNext;
    int32_t InputLeft;
    uint8_t* OutputNext;
    int32_t OutputCount;
    uint32_t RunningCrc;
    uint32_t BytesDone;
    uint32_t BytesAtLastUpdate;
    int32_t FilesUnzipped;
    int32_t FilesSkipped;  // answered No at the overwrite prompt
    int32_t MeterShown;
    int32_t ProgressTimer;
    int32_t RunInProgress;
    // main dialog: how the last run ended, for the exit code
    int32_t RunEnded;
    int32_t LastRunResult;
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
    // process entry
    void* InstanceHandle;
    char ProgramPath[SFX_PATH_FIELD];
    SfxWideChar ProgramPathWide[SFX_PATH_LIMIT];
    // In a private copy, the file the user started; empty otherwise.
    SfxWideChar OriginalProgramPath[SFX_ORIGINAL_PATH_FIELD];
    void* WaitCursor;
    void* ArrowCursor;
    char* MessageBuffer;  // SFX_MESSAGE_BUFFER bytes
    char* TitleText;      // 65 bytes
    char* InfoText;       // 512 bytes
    char* StartupPrompt;  // 514 bytes or none
    // The password is asked before a run: the stub was made encrypted, or a
    // run met an encrypted entry.
    int32_t ArchiveEncrypted;
    int32_t AutoMode;
    // the words of the command line
    int32_t ExistingFiles;
    int32_t Unattended;
    // The log of -LOG= and the caller's console (diag/run_log.h); 0: none.
    intptr_t LogHandle;
    intptr_t ConsoleHandle;
    int32_t PasswordFromFile;  // Password came from the file it named: no dialog
    int32_t PasswordRefused;   // and did not fit an entry
    // Where a report jumps: the point of the recovery scope open now
    // (diag/error_path.h), none outside every scope.
    jmp_buf* RecoveryPoint;
    // main dialog: which of its commands count now (main_dialog.cpp)
    int32_t DialogPhase;

    // container
    uint8_t ZipSignatures[SIG_COUNT][4];
    uint32_t CrcTable[256];
    char TargetFolder[SFX_PATH_FIELD];
    // the payload extension: the program to run after the unzip, its
    // arguments, and whether the files go to a private temporary folder
    char RunProgram[SFX_EXT_PROGRAM_MAX + 1];  // an entry's stored name
    char RunProgramPath[SFX_PATH_FIELD];       // where the run wrote that entry
    char RunArguments[SFX_EXT_ARGUMENTS_MAX + 1];
    int32_t ExtractToTemp;

    // run state: the run's paths and names
    // The target folder as the run's paths begin (output_paths.cpp).
    char RunFolder[2 * SFX_PATH_FIELD];
    // The current entry's name in the process code page, and its path.
    char EntryName[SFX_PATH_FIELD];
    char OutputPath[SFX_PATH_FIELD];
    // The file the entry is written to while it replaces the one at
    // OutputPath; empty when the entry goes to OutputPath itself.
    char OutputTempPath[SFX_PATH_FIELD];
    char CurrentFileName[SFX_NAME_FIELD];
    // The folders of the last path that were found or made, with
    // backslashes: the next entry does not look them up again.
    char CheckedFolders[SFX_PATH_FIELD];
    // Where the target folder really is, every link followed; empty until
    // a run first asks.
    char TargetFinalPath[2 * SFX_PATH_FIELD];
    // The folders the run made, each ended by a zero, in the order made
    // (output_paths.cpp).
    char FoldersMade[16 * SFX_PATH_FIELD];
    uint32_t FoldersMadeLength;

    // Deflate decoder, private to inflate.cpp
    // The next write in SlideWindow (see inflate.cpp), and where the next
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
    uint32_t FastLit[SFX_FAST_LIT_ENTRIES];
    uint32_t FastDist[SFX_FAST_DIST_ENTRIES];
    uint32_t FastLitRoot;
    uint32_t FastDistRoot;
    // The widths of the sub-tables that the block's lookup tables would
    // have (see inflate.cpp's BlockCode), for the codes decoded one at a
    // time.
    uint8_t LitSubWidths[SFX_LIT_ROOT_PATTERNS];
    uint8_t DistSubWidths[SFX_DIST_ROOT_PATTERNS];
    uint8_t DistDeepWidths[SFX_DIST_ROOT_PATTERNS];

    // traditional decryption keys, private to decrypt.cpp
    uint32_t Keys[3];

    // message ring, private to messages.cpp
    char MessageRing[SFX_RING_BUFFERS][SFX_RING_BUFFER];
    int32_t MessageRingIndex;

    // fatal report, private to fatal_report.cpp
    int32_t InternalErrorCount;
};

extern SfxState Sfx;

// For a function that reads many fields: the record through its address in
// a register, without a four-byte address and a base relocation at each
// field (the empty asm keeps the compiler from folding the address back).
inline SfxState& SfxInRegister() {
    SfxState* record = &Sfx;
    asm("" : "+r"(record));
    return *record;
}

// Not patched by the creating tool; their first values (1, and the record's
// overwrite flag) are set at the start of a run (container/run_start.h).
extern uint16_t CurrentDisk;
extern int32_t OverwriteMode;

// The record as the creating tool patched it into the program file. In the
// stub it is read from the memory image; the native build loads it from the
// file it works on.
#ifdef _WIN32
extern const volatile SfxStubRecord SfxRecord;
#else
extern volatile SfxStubRecord SfxRecord;
#endif

// Internal-error checks of the core name this module.
#define SFX_MODULE "sfxhead"
