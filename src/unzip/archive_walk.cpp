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
static void SkipForward(const SfxArchive* archive, uint32_t count) {
    PfSeek(archive->File, (int32_t)count, SFX_SEEK_CUR);
}

// A fixed-size structure that comes short in a spanned archive is read again
// whole from the start of the next volume.
static void ReadStructure(SfxRun* run, void* buffer, uint32_t size, ReadErrorCode spannedCode,
                          ReadErrorCode plainCode) {
    SfxArchive* archive = &run->Archive;
    if (!archive->Spanned) {
        ReadOrFail(archive, buffer, size, plainCode);
    } else if (PfRead(archive->File, buffer, size) != (int32_t)size) {
        OpenNextVolume(run, spannedCode);
        ReadOrFail(archive, buffer, size, spannedCode);
    }
}

// The stored bytes of a name into name (SFX_PATH_FIELD bytes), terminated.
static void ReadStoredName(SfxArchive* archive, uint16_t length, char* name) {
    if (length >= SFX_PATH_FIELD) ReportMessage(MSG_NAME_TOO_LONG);
    ReadOrFail(archive, name, length, READ_ERR_NAME);
    name[length] = 0;
}

// What of the extra field fits extra (its length in *kept); the walk goes
// on after the whole field as before, whatever the file holds.
enum { EXTRA_KEPT = 1024 };
static void ReadExtraField(const SfxArchive* archive, uint16_t length, uint8_t* extra, uint16_t* kept) {
    uint16_t want = length < EXTRA_KEPT ? length : (uint16_t)EXTRA_KEPT;
    int32_t n = want ? PfRead(archive->File, extra, want) : 0;
    if (n < 0) n = 0;
    *kept = (uint16_t)n;
    SkipForward(archive, (uint32_t)(length - n));
}

// What the current volume still holds of the remaining data, positioned
// after it when it holds all of it; -1 when its size cannot be had.
static int32_t MeasureVolume(SfxFile file, int32_t remaining) {
    int32_t position = PfSeek(file, 0, SFX_SEEK_CUR);
    int32_t size = PfSeek(file, 0, SFX_SEEK_END);
    if (position < 0 || size < 0) return -1;
    int32_t available = size - position;
    if (available > remaining) available = remaining;
    if (available >= 0) PfSeek(file, position + available, SFX_SEEK_SET);
    return available;
}

// The entry's data passed over on the current volume, and on the next when
// they go on there; how many bytes, 0 when none were left.
static int32_t SkipEntryData(SfxRun* run) {
    SfxEntry* entry = &run->Entry;
    int32_t remaining = entry->DataLeft;
    if (remaining <= 0) return 0;
    int32_t available = MeasureVolume(run->Archive.File, remaining);
    if (available != remaining) {
        if (available < 0) ReportReadError(READ_ERR_DATA);
        OpenNextVolume(run, READ_ERR_DATA);
        if (available == 0) {
            available = MeasureVolume(run->Archive.File, remaining);
            if (available < 0) ReportReadError(READ_ERR_DATA);
        }
    }
    entry->DataLeft -= available;
    return available;
}

// True when count bytes from the current position lie inside the file.
static bool InsideFile(SfxFile file, uint32_t count) {
    int32_t position = PfSeek(file, 0, SFX_SEEK_CUR);
    int32_t size = PfSeek(file, 0, SFX_SEEK_END);
    if (position < 0 || size < 0 || PfSeek(file, position, SFX_SEEK_SET) != position) return false;
    return position <= size && count <= (uint32_t)(size - position);
}

// The entry's own fields decide how far the walk moves on: they must take it
// forward to a point inside the file, before anything of the entry is made.
static void CheckEntryExtent(const SfxArchive* archive, const SfxEntry* entry) {
    const SfxLocalHeader& h = entry->Header;
    uint32_t compressed = (uint32_t)h.CompressedSize;
    // The placeholders of a Zip64 entry, whose real sizes are elsewhere.
    if (compressed == 0xFFFFFFFFu || h.UncompressedSize == 0xFFFFFFFFu) ReportMessage(MSG_INVALID_HEADER);
    // Counted down as a signed value, a larger size would never be read.
    if (compressed > 0x7FFFFFFFu) ReportMessage(MSG_DAMAGED);
    if (archive->Spanned) return;  // the data may go on on the next disk
    uint32_t extent = compressed + (entry->HasDescriptor ? (uint32_t)ZIP_DESCRIPTOR_SIZE : 0u);
    if (!InsideFile(archive->File, extent)) ReportReadError(READ_ERR_DATA);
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

// The entry's Name from its stored name, or the run refused naming the
// entry. Until a name is decided the meter goes on naming the one before.
static void TakeEntryName(SfxEntry* entry, const uint8_t* extra, uint16_t extraLength) {
    const SfxLocalHeader& h = entry->Header;
    const char* stored = entry->StoredName;
    char decided[SFX_PATH_FIELD];
    switch (DecideEntryName(stored, h.NameLength, h.Flags, extra, extraLength, decided, sizeof decided)) {
        case NAME_OK: strcpy(entry->Name, decided); return;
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
// that cannot be made is, the file by its own path. The parts of the target
// folder itself are not looked at.
static void RefuseAlteredPart(const char* targetFolder, const char* path, bool folderEntry) {
    const char* end = FindAlteredPart(path, strlen(targetFolder));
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

// A file entry from its name to its file: the path, the folders on the way,
// the overwrite question, the password, then the data. Inside its one
// caller: a call of its own costs the stub 36 bytes.
static inline __attribute__((always_inline)) void ExtractFileEntry(SfxRun* run, SfxEntry* entry) {
    SfxArchive* archive = &run->Archive;
    SfxTarget* target = &run->Target;
    SfxOutput* output = &run->Output;
    BuildOutputPath(target->Folder, entry->Name, output);
    RefuseAlteredPart(target->Folder, output->Path, false);
    // Where the program to run after the unzip lands, by its stored name.
    if (Sfx.RunProgram[0] && strcmp(entry->StoredName, Sfx.RunProgram) == 0) strcpy(target->ProgramPath, output->Path);
    CreateFolderChain(target, output->Path);
    OverwriteAnswer answer = ConfirmOverwrite(run, output);
    if (answer == OVERWRITE_SKIP) {
        run->Progress.FilesSkipped++;
        LogEvent(LOG_KEPT, output->Path);
        if (archive->Spanned) {
            while (SkipEntryData(run) != 0) {}
        } else {
            SkipForward(archive, (uint32_t)entry->DataLeft);
        }
        return;
    }
    if (entry->Encrypted && !CheckEncryptionHeader(archive, entry)) {
        // A script's password: its exit code says it, no box waits, and no
        // folder of the run's own that stayed empty is left (an entry's
        // file is made after its password check).
        if (Sfx.PasswordFromFile) {
            Sfx.PasswordRefused = 1;
            AbandonOutputFile(output);
            RemoveFoldersMade(target);
            AbortRun();
        }
        ReportMessage(Sfx.Password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD);
    }
    CreateOutputFile(target, output, answer);
    ExtractEntryData(run, entry, output);
    CommitOutputFile(output);
}

static void ExtractLocalEntry(SfxRun* run) {
    SfxArchive* archive = &run->Archive;
    SfxEntry* entry = &run->Entry;
    SfxLocalHeader* header = &entry->Header;
    ReadStructure(run, header, sizeof *header, READ_ERR_LOCAL_HEADER_SPANNED, READ_ERR_LOCAL_HEADER);
    entry->DataLeft = header->CompressedSize;
    entry->Encrypted = (header->Flags & ZIP_FLAG_ENCRYPTED) ? 1 : 0;
    if (entry->Encrypted) Sfx.ArchiveEncrypted = 1;
    entry->HasDescriptor = (header->Flags & ZIP_FLAG_DESCRIPTOR) ? 1 : 0;
    ReadStoredName(archive, header->NameLength, entry->StoredName);
    uint8_t extra[EXTRA_KEPT];
    uint16_t extraLength;
    ReadExtraField(archive, header->ExtraLength, extra, &extraLength);
    CheckEntryExtent(archive, entry);
    RefuseHiddenName(entry->StoredName, header->NameLength);
    TakeEntryName(entry, extra, extraLength);

    const char* last = LastChar(entry->Name);
    if (last && IsPathSeparator(*last) && !IsDoubleByteChar(last)) {
        const char* targetFolder = run->Target.Folder;
        char path[SFX_PATH_FIELD];
        BuildFolderPath(targetFolder, entry->Name, path);
        RefuseAlteredPart(targetFolder, path, true);
        CreateFolderChain(&run->Target, path);
        // Whatever its stated sizes, a folder's data are passed over: read as
        // records they could hold entries the central directory does not list.
        if (entry->DataLeft != 0) SkipForward(archive, (uint32_t)entry->DataLeft);
    } else {
        ExtractFileEntry(run, entry);
    }
    if (entry->HasDescriptor) SkipForward(archive, ZIP_DESCRIPTOR_SIZE);
}

// Both records are read from behind their signature.
enum { BEHIND_SIGNATURE = 4 };

static void SkipCentralHeader(SfxArchive* archive) {
    uint8_t header[ZIP_CENTRAL_SIZE - BEHIND_SIGNATURE];
    ReadOrFail(archive, header, sizeof header, READ_ERR_CENTRAL_HEADER);
    char name[SFX_PATH_FIELD], decided[SFX_PATH_FIELD];
    uint16_t length = Little16(&header[ZIP_CENTRAL_NAME_LENGTH - BEHIND_SIGNATURE]);
    ReadStoredName(archive, length, name);
    // Dropped, but held to the limit the local header's name is held to.
    uint16_t flags = Little16(&header[ZIP_CENTRAL_FLAGS - BEHIND_SIGNATURE]);
    if (DecideEntryName(name, length, flags, NULL, 0, decided, sizeof decided) == NAME_TOO_LONG)
        ReportMessage(MSG_NAME_TOO_LONG);
    SkipForward(archive, (uint32_t)Little16(&header[ZIP_CENTRAL_EXTRA_LENGTH - BEHIND_SIGNATURE]) +
                             Little16(&header[ZIP_CENTRAL_COMMENT_LENGTH - BEHIND_SIGNATURE]));
}

static void SkipEndRecord(SfxArchive* archive) {
    uint8_t record[ZIP_END_SIZE - BEHIND_SIGNATURE];
    ReadOrFail(archive, record, sizeof record, READ_ERR_END_RECORD);
    SkipForward(archive, Little16(&record[ZIP_END_COMMENT_LENGTH - BEHIND_SIGNATURE]));
}

static bool Is(const uint8_t* bytes, int signature) {
    return memcmp(bytes, Sfx.ZipSignatures[signature], 4) == 0;
}

static void WalkArchive(SfxRun* run) {
    SfxArchive* archive = &run->Archive;
    for (;;) {
        uint8_t signature[4];
        ReadStructure(run, signature, 4, READ_ERR_SIGNATURE_SPANNED, READ_ERR_SIGNATURE);
        if (Is(signature, SIG_LOCAL_HEADER)) {
            ExtractLocalEntry(run);
        } else if (Is(signature, SIG_DATA_DESCRIPTOR)) {
            if (!archive->Spanned) ReportMessage(MSG_INVALID_HEADER);
        } else if (Is(signature, SIG_CENTRAL_HEADER)) {
            if (archive->Spanned) return;
            SkipCentralHeader(archive);
        } else if (Is(signature, SIG_END_RECORD) || Is(signature, SIG_DIGITAL_SIGNATURE)) {
            SkipEndRecord(archive);
            return;
        } else if (Is(signature, SIG_SPANNING_TEMP)) {
            // a marker of four bytes, nothing follows it
        } else if (!archive->Spanned) {
            ReportMessage(MSG_INVALID_HEADER);
        }
    }
}

RunResult RunExtraction() {
    SfxRun* run = RunInRegister();
    SfxProgress* progress = &run->Progress;
    progress->RunInProgress = 1;
    progress->MeterPosShown = -1;
    progress->MeterEntryShown = -1;
    progress->QueueLookDue = 1;
    progress->MeterPaintDue = 0;
    progress->EntryName = run->Entry.Name;
    run->Target.CheckedFolders[0] = 0;
    run->Target.FoldersMadeLength = 0;
    CatchUpMeter = PaintHeldMeter;
    // The run's own scope; the one open before it (start-up's, or none in
    // the dialog) is open again once it returns.
    RecoveryScope scope;
    OpenRecoveryScope(&scope);
    RunResult result = (RunResult)setjmp(scope.Point);
    if (result == RUN_DONE) {
        SfxArchive* archive = &run->Archive;
        ShowBusy(true);
        LogEvent(LOG_FOLDER, Sfx.TargetFolder);
        SettleTargetFolder(&run->Target);
        if (archive->Spanned) OpenVolume(run, 1, archive->ExeNamedVolumes != 0);
        if (!archive->Spanned || archive->ExeNamedVolumes) {
            uint32_t start = SfxRecord.ZipStart;
            if ((uint32_t)PfSeek(archive->File, (int32_t)start, SFX_SEEK_SET) != start) ReportMessage(MSG_IO_ERROR);
        }
        WalkArchive(run);
        PaintHeldMeter();
    } else {
        AbandonOutputFile(&run->Output);
    }
    CloseRecoveryScope(&scope);
    CatchUpMeter = nullptr;
    ShowBusy(false);
    progress->RunInProgress = 0;
    return result;
}
