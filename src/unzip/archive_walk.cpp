// One extraction run: the archive walked front to back, record by record.
// The central directory is passed over, never used to find entries.
#include "unzip/archive_walk.h"

#include <string.h>

#include "container/volumes.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "format/zip_format.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"
#include "unzip/decrypt.h"
#include "unzip/entry_buffers.h"
#include "unzip/entry_names.h"
#include "unzip/extract.h"
#include "unzip/output_paths.h"
#include "unzip/run_hooks.h"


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

// The stored bytes of a name into name (SFX_PATH_FIELD bytes), terminated.
static void ReadStoredName(uint16_t length, char* name) {
    if (length >= SFX_PATH_FIELD) ReportMessage(MSG_NAME_TOO_LONG);
    ReadOrFail(name, length, READ_ERR_NAME);
    name[length] = 0;
}

// What of the extra field fits extra (its length in *kept); the walk goes
// on after the whole field as before, whatever the file holds.
enum { EXTRA_KEPT = 1024 };
static void ReadExtraField(uint16_t length, uint8_t* extra, uint16_t* kept) {
    uint16_t want = length < EXTRA_KEPT ? length : (uint16_t)EXTRA_KEPT;
    int32_t n = want ? PfRead(Sfx.ArchiveFile, extra, want) : 0;
    if (n < 0) n = 0;
    *kept = (uint16_t)n;
    SkipForward((uint32_t)(length - n));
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
static void RefuseHiddenName(const char* stored, uint16_t length) {
    if (length != 0 && strlen(stored) == length) return;
    char shown[SFX_NAME_FIELD];
    size_t n = 0;
    if (length == 0) {
        strcpy(shown, "\"\"");
    } else {
        for (uint16_t i = 0; i < length && n + 3 < sizeof shown; i++) {
            if (stored[i]) {
                shown[n++] = stored[i];
            } else {
                shown[n++] = '\\';
                shown[n++] = '0';
            }
        }
        shown[n] = 0;
    }
    ReportMessage(MSG_CANT_CREATE_FILE, shown);
}

// A UTF-8 name as far as the process code page shows it: a character it has
// no form for as "?". Only ever shown, never a file's name.
static void ShowableName(const char* utf8, char* out, size_t size) {
    size_t n = 0;
    for (const char* p = utf8; *p && n + 5 < size;) {
        const char* next = p + 1;
        while (((uint8_t)*next & 0xC0) == 0x80) next++;
        int m = PfConvertText(SFX_CP_UTF8, PfProcessCodePage(), p, (int)(next - p), out + n, (int)(size - n));
        if (m > 0) n += (size_t)m;
        else out[n++] = '?';
        p = next;
    }
    out[n] = 0;
}

// The entry's name in EntryName, or the run refused naming the entry.
static void TakeEntryName(const char* stored, const uint8_t* extra, uint16_t extraLength) {
    const SfxLocalHeader& h = Sfx.EntryHeader;
    switch (DecideEntryName(stored, h.NameLength, h.Flags, extra, extraLength, Sfx.EntryName, sizeof Sfx.EntryName)) {
        case NAME_OK: return;
        case NAME_TOO_LONG: ReportMessage(MSG_NAME_TOO_LONG);
        case NAME_INVALID: ReportMessage(MSG_CANT_CREATE_FILE, stored);
        case NAME_NO_FORM: {
            char utf8[SFX_PATH_FIELD], shown[SFX_PATH_FIELD];
            if (!EntryNameUtf8(stored, h.NameLength, h.Flags, extra, extraLength, utf8, sizeof utf8)) strcpy(utf8, stored);
            ShowableName(utf8, shown, sizeof shown);
            ReportMessage(MSG_CANT_CREATE_FILE, shown);
        }
    }
}

// A part that the system would make as something else is refused before
// anything of the entry is made: a folder by its path so far, as a folder
// that cannot be made is, the file by its own path.
static void RefuseAlteredPart(const char* path, bool folderEntry) {
    const char* end = FindAlteredPart(path, strlen(Sfx.RunFolder));
    if (!end) return;
    if (!*end && !folderEntry) ReportMessage(MSG_CANT_CREATE_FILE, path);
    char folder[SFX_PATH_FIELD];
    size_t n = (size_t)(end - path);
    memcpy(folder, path, n);
    folder[n] = 0;
    for (char* p = folder; *p; p = (char*)PfCharNext(p))
        if (*p == '/') *p = '\\';
    ReportMessage(MSG_CANT_CREATE_FOLDER, folder);
}

static void ExtractLocalEntry() {
    SfxState& sfx = SfxInRegister();
    ReadStructure(&sfx.EntryHeader, sizeof sfx.EntryHeader, READ_ERR_LOCAL_HEADER_SPANNED, READ_ERR_LOCAL_HEADER);
    sfx.EntryEncrypted = (sfx.EntryHeader.Flags & ZIP_FLAG_ENCRYPTED) ? 1 : 0;
    if (sfx.EntryEncrypted) sfx.ArchiveEncrypted = 1;
    sfx.EntryHasDescriptor = (sfx.EntryHeader.Flags & ZIP_FLAG_DESCRIPTOR) ? 1 : 0;
    char stored[SFX_PATH_FIELD];
    ReadStoredName(sfx.EntryHeader.NameLength, stored);
    uint8_t extra[EXTRA_KEPT];
    uint16_t extraLength;
    ReadExtraField(sfx.EntryHeader.ExtraLength, extra, &extraLength);
    CheckEntryExtent();
    RefuseHiddenName(stored, sfx.EntryHeader.NameLength);
    TakeEntryName(stored, extra, extraLength);

    const char* last = LastChar(sfx.EntryName);
    bool folderEntry = last && IsPathSeparator(*last) && !IsDoubleByteChar(last);
    strcpy(sfx.CurrentFileName, sfx.EntryName);
    if (folderEntry) {
        char path[SFX_PATH_FIELD];
        BuildFolderPath(sfx.EntryName, path);
        RefuseAlteredPart(path, true);
        CreateFolderChain(path);
        // Whatever its stated sizes, a folder's data are passed over: read as
        // records they could hold entries the central directory does not list.
        if (sfx.EntryHeader.CompressedSize != 0) SkipForward((uint32_t)sfx.EntryHeader.CompressedSize);
    } else {
        BuildOutputPath(sfx.EntryName, sfx.OutputPath);
        RefuseAlteredPart(sfx.OutputPath, false);
        // Where the program to run after the unzip lands, by its stored name.
        if (sfx.RunProgram[0] && strcmp(stored, sfx.RunProgram) == 0) strcpy(sfx.RunProgramPath, sfx.OutputPath);
        CreateFolderChain(sfx.OutputPath);
        if (ConfirmOverwrite()) {
            if (sfx.EntryEncrypted && !CheckEncryptionHeader()) {
                // A script's password: its exit code says it, no box waits,
                // and no folder of the run's own that stayed empty is left
                // (an entry's file is made after its password check).
                if (sfx.PasswordFromFile) {
                    sfx.PasswordRefused = 1;
                    RemoveFoldersMade();
                    AbortRun();
                }
                ReportMessage(sfx.Password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD);
            }
            ExtractEntryData();
        } else {
            sfx.FilesSkipped++;
            LogEvent(LOG_KEPT, sfx.OutputPath);
            if (sfx.SpannedArchive) {
                while (SkipEntryData() != 0) {}
            } else {
                SkipForward((uint32_t)sfx.EntryHeader.CompressedSize);
            }
        }
    }
    if (sfx.EntryHasDescriptor) SkipForward(ZIP_DESCRIPTOR_SIZE);
}

// Both records are read from behind their signature.
enum { BEHIND_SIGNATURE = 4 };

static void SkipCentralHeader() {
    uint8_t header[ZIP_CENTRAL_SIZE - BEHIND_SIGNATURE];
    ReadOrFail(header, sizeof header, READ_ERR_CENTRAL_HEADER);
    char name[SFX_PATH_FIELD], decided[SFX_PATH_FIELD];
    uint16_t length = Little16(&header[ZIP_CENTRAL_NAME_LENGTH - BEHIND_SIGNATURE]);
    ReadStoredName(length, name);
    // Dropped, but held to the limit the local header's name is held to.
    uint16_t flags = Little16(&header[ZIP_CENTRAL_FLAGS - BEHIND_SIGNATURE]);
    if (DecideEntryName(name, length, flags, NULL, 0, decided, sizeof decided) == NAME_TOO_LONG)
        ReportMessage(MSG_NAME_TOO_LONG);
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
    SfxState& sfx = SfxInRegister();
    sfx.RunInProgress = 1;
    sfx.MeterPosShown = -1;
    sfx.MeterEntryShown = -1;
    sfx.QueueLookDue = 1;
    sfx.MeterPaintDue = 0;
    sfx.CheckedFolders[0] = 0;
    sfx.FoldersMadeLength = 0;
    CatchUpMeter = PaintHeldMeter;
    // The run's own scope; the one open before it (start-up's, or none in
    // the dialog) is open again once it returns.
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    RunResult result = (RunResult)setjmp(scope.Point);
    if (result == RUN_DONE) {
        ShowBusy(true);
        LogEvent(LOG_FOLDER, sfx.TargetFolder);
        SettleTargetFolder();
        if (sfx.SpannedArchive) OpenVolume(1, sfx.ExeNamedVolumes != 0);
        if (!sfx.SpannedArchive || sfx.ExeNamedVolumes) {
            uint32_t start = SfxRecord.ZipStart;
            if ((uint32_t)PfSeek(sfx.ArchiveFile, (int32_t)start, SFX_SEEK_SET) != start)
                ReportMessage(MSG_IO_ERROR);
        }
        WalkArchive();
        PaintHeldMeter();
    } else {
        AbandonOutputFile();
    }
    CloseRecoveryScope(&scope);
    CatchUpMeter = nullptr;
    ShowBusy(false);
    sfx.RunInProgress = 0;
    return result;
}
