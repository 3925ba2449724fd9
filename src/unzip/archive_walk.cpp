// One extraction run: the archive walked front to back, record by record.
// The central directory is passed over, never used to find entries.
#include "unzip/archive_walk.h"

#include <string.h>

#include "container/volumes.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"
#include "unzip/decrypt.h"
#include "unzip/entry_buffers.h"
#include "unzip/extract.h"
#include "unzip/output_paths.h"
#include "unzip/run_hooks.h"

static uint16_t Little16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Every skip goes forward by a count the walk has checked (a 16-bit field,
// or an entry's data that lie inside the file); none can take the walk back.
static void SkipForward(uint32_t count) { PfSeek(Sfx.ArchiveFile, (int32_t)count, SFX_SEEK_CUR); }

// A fixed-size structure that comes short in a spanned archive is read again
// whole from the start of the next volume.
static void ReadStructure(void* buffer, uint32_t size, ReadErrorCode spannedCode, ReadErrorCode plainCode) {
    if (!Sfx.SpannedArchive) {
        ReadOrFail(buffer, size, plainCode);
    } else if (PfRead(Sfx.ArchiveFile, buffer, size) != (int32_t)size) {
        OpenNextVolume(spannedCode);
        ReadOrFail(buffer, size, spannedCode);
    }
}

static void ReadNameInto(uint16_t length) {
    if (length > SFX_NAME_MAX) ReportMessage(MSG_NAME_TOO_LONG);
    ReadOrFail(Sfx.OutputPath, length, READ_ERR_NAME);
    Sfx.OutputPath[length] = 0;
}

// What the current volume still holds of the remaining data, positioned
// after it when it holds all of it; -1 when its size cannot be had.
static int32_t MeasureVolume(int32_t remaining) {
    int32_t position = PfSeek(Sfx.ArchiveFile, 0, SFX_SEEK_CUR);
    int32_t size = PfSeek(Sfx.ArchiveFile, 0, SFX_SEEK_END);
    if (position < 0 || size < 0) return -1;
    int32_t available = size - position;
    if (available > remaining) available = remaining;
    if (available >= 0) PfSeek(Sfx.ArchiveFile, position + available, SFX_SEEK_SET);
    return available;
}

static int32_t SkipEntryData() {
    int32_t remaining = Sfx.EntryHeader.CompressedSize;
    if (remaining <= 0) return 0;
    int32_t available = MeasureVolume(remaining);
    if (available != remaining) {
        if (available < 0) ReportReadError(READ_ERR_DATA);
        OpenNextVolume(READ_ERR_DATA);
        if (available == 0) {
            available = MeasureVolume(remaining);
            if (available < 0) ReportReadError(READ_ERR_DATA);
        }
    }
    Sfx.EntryHeader.CompressedSize -= available;
    return available;
}

// True when count bytes from the current position lie inside the file.
static bool InsideFile(uint32_t count) {
    int32_t position = PfSeek(Sfx.ArchiveFile, 0, SFX_SEEK_CUR);
    int32_t size = PfSeek(Sfx.ArchiveFile, 0, SFX_SEEK_END);
    if (position < 0 || size < 0 || PfSeek(Sfx.ArchiveFile, position, SFX_SEEK_SET) != position) return false;
    return position <= size && count <= (uint32_t)(size - position);
}

// The entry's own fields decide how far the walk moves on: they must take it
// forward to a point inside the file, before anything of the entry is made.
static void CheckEntryExtent() {
    const SfxLocalHeader& h = Sfx.EntryHeader;
    uint32_t compressed = (uint32_t)h.CompressedSize;
    // The placeholders of a Zip64 entry, whose real sizes are elsewhere.
    if (compressed == 0xFFFFFFFFu || h.UncompressedSize == 0xFFFFFFFFu) ReportMessage(MSG_INVALID_HEADER);
    // Counted down as a signed value, a larger size would never be read.
    if (compressed > 0x7FFFFFFFu) ReportMessage(MSG_DAMAGED);
    if (Sfx.SpannedArchive) return;  // the data may go on on the next disk
    uint32_t extent = compressed + (Sfx.EntryHasDescriptor ? (uint32_t)ZIP_DESCRIPTOR_SIZE : 0u);
    if (!InsideFile(extent)) ReportReadError(READ_ERR_DATA);
}

// A name the system would take for another path than the one stored (empty,
// or cut at a zero byte), named in the message as it is stored.
static void RefuseHiddenName(uint16_t length) {
    if (length != 0 && strlen(Sfx.OutputPath) == length) return;
    char shown[SFX_NAME_FIELD];
    size_t n = 0;
    if (length == 0) {
        strcpy(shown, "\"\"");
    } else {
        for (uint16_t i = 0; i < length && n + 3 < sizeof shown; i++) {
            if (Sfx.OutputPath[i]) {
                shown[n++] = Sfx.OutputPath[i];
            } else {
                shown[n++] = '\\';
                shown[n++] = '0';
            }
        }
        shown[n] = 0;
    }
    ReportMessage(MSG_CANT_CREATE_FILE, shown);
}

static void ExtractLocalEntry() {
    ReadStructure(&Sfx.EntryHeader, sizeof Sfx.EntryHeader, READ_ERR_LOCAL_HEADER_SPANNED, READ_ERR_LOCAL_HEADER);
    Sfx.EntryEncrypted = (Sfx.EntryHeader.Flags & ZIP_FLAG_ENCRYPTED) ? 1 : 0;
    Sfx.EntryHasDescriptor = (Sfx.EntryHeader.Flags & ZIP_FLAG_DESCRIPTOR) ? 1 : 0;
    ReadNameInto(Sfx.EntryHeader.NameLength);
    SkipForward(Sfx.EntryHeader.ExtraLength);
    CheckEntryExtent();
    RefuseHiddenName(Sfx.EntryHeader.NameLength);

    const char* last = LastChar(Sfx.OutputPath);
    bool folderEntry = last && IsPathSeparator(*last) && !IsDoubleByteChar(last);
    strcpy(Sfx.CurrentFileName, Sfx.OutputPath);
    if (folderEntry) {
        CreateFolderChain();
        // Whatever its stated sizes, a folder's data are passed over: read as
        // records they could hold entries the central directory does not list.
        if (Sfx.EntryHeader.CompressedSize != 0) SkipForward((uint32_t)Sfx.EntryHeader.CompressedSize);
    } else {
        BuildOutputPath();
        // Where the program to run after the unzip lands, by its stored name.
        if (Sfx.RunProgram[0] && strcmp(Sfx.CurrentFileName, Sfx.RunProgram) == 0) strcpy(Sfx.RunProgramPath, Sfx.OutputPath);
        CreateFolderChain();
        if (ConfirmOverwrite()) {
            if (Sfx.EntryEncrypted && !CheckEncryptionHeader()) {
                // A script's password: its exit code says it, no box waits.
                if (Sfx.PasswordFromFile) {
                    Sfx.PasswordRefused = 1;
                    AbortRun();
                }
                ReportMessage(Sfx.Password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD);
            }
            ExtractEntryData();
        } else if (Sfx.SpannedArchive) {
            Sfx.FilesSkipped++;
            while (SkipEntryData() != 0) {}
        } else {
            Sfx.FilesSkipped++;
            SkipForward((uint32_t)Sfx.EntryHeader.CompressedSize);
        }
    }
    if (Sfx.EntryHasDescriptor) SkipForward(ZIP_DESCRIPTOR_SIZE);
}

// Both records are read from behind their signature.
enum { BEHIND_SIGNATURE = 4 };

static void SkipCentralHeader() {
    uint8_t header[ZIP_CENTRAL_SIZE - BEHIND_SIGNATURE];
    ReadOrFail(header, sizeof header, READ_ERR_CENTRAL_HEADER);
    ReadNameInto(Little16(&header[ZIP_CENTRAL_NAME_LENGTH - BEHIND_SIGNATURE]));
    SkipForward((uint32_t)Little16(&header[ZIP_CENTRAL_EXTRA_LENGTH - BEHIND_SIGNATURE]) +
                Little16(&header[ZIP_CENTRAL_COMMENT_LENGTH - BEHIND_SIGNATURE]));
}

static void SkipEndRecord() {
    uint8_t record[ZIP_END_SIZE - BEHIND_SIGNATURE];
    ReadOrFail(record, sizeof record, READ_ERR_END_RECORD);
    SkipForward(Little16(&record[ZIP_END_COMMENT_LENGTH - BEHIND_SIGNATURE]));
}

static bool Is(const uint8_t* bytes, int signature) {
    return memcmp(bytes, Sfx.ZipSignatures[signature], 4) == 0;
}

static void WalkArchive() {
    for (;;) {
        uint8_t signature[4];
        ReadStructure(signature, 4, READ_ERR_SIGNATURE_SPANNED, READ_ERR_SIGNATURE);
        if (Is(signature, SIG_LOCAL_HEADER)) {
            ExtractLocalEntry();
        } else if (Is(signature, SIG_DATA_DESCRIPTOR)) {
            if (!Sfx.SpannedArchive) ReportMessage(MSG_INVALID_HEADER);
        } else if (Is(signature, SIG_CENTRAL_HEADER)) {
            if (Sfx.SpannedArchive) return;
            SkipCentralHeader();
        } else if (Is(signature, SIG_END_RECORD) || Is(signature, SIG_DIGITAL_SIGNATURE)) {
            SkipEndRecord();
            return;
        } else if (Is(signature, SIG_SPANNING_TEMP)) {
            // a marker of four bytes, nothing follows it
        } else if (!Sfx.SpannedArchive) {
            ReportMessage(MSG_INVALID_HEADER);
        }
    }
}

RunResult RunExtraction() {
    Sfx.RunInProgress = 1;
    Sfx.MeterPosShown = -1;
    Sfx.MeterEntryShown = -1;
    Sfx.QueueLookDue = 1;
    Sfx.MeterPaintDue = 0;
    Sfx.CheckedFolders[0] = 0;
    CatchUpMeter = PaintHeldMeter;
    RunResult result = (RunResult)setjmp(Sfx.RecoveryPoint);
    if (result == RUN_DONE) {
        ShowBusy(true);
        if (Sfx.SpannedArchive) OpenVolume(1, Sfx.ExeNamedVolumes != 0);
        if (!Sfx.SpannedArchive || Sfx.ExeNamedVolumes) {
            uint32_t start = SfxRecord.ZipStart;
            if ((uint32_t)PfSeek(Sfx.ArchiveFile, (int32_t)start, SFX_SEEK_SET) != start)
                ReportMessage(MSG_IO_ERROR);
        }
        WalkArchive();
        PaintHeldMeter();
    } else {
        AbandonOutputFile();
    }
    CatchUpMeter = nullptr;
    ShowBusy(false);
    Sfx.RunInProgress = 0;
    return result;
}
