// Reads of the archive, and the disks of a spanned set.
#include "container/volumes.h"

#include <string.h>

#include "diag/error_path.h"
#include "diag/fatal_report.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"

void ReadOrFail(SfxArchive* archive, void* buffer, uint32_t size, ReadErrorCode code) {
    int32_t got = PfRead(archive->File, buffer, size);
    if (got < 0 || (uint32_t)got != size) ReportReadError(code);
}

uint16_t ReadDiskNumber(const char* drive) {
    char root[8];
    FormatOrFail(root, sizeof root, "%s\\", drive);
    char label[32];
    if (!PfVolumeLabel(root, label, sizeof label)) return SFX_NO_DISK;
    label[sizeof label - 1] = 0;
    if (strncmp(label, "PKBACK#", 7) != 0) return SFX_NO_DISK;
    const char* p = label;
    while (*p && *p != '.' && *p != ' ') p++;
    if (!*p) return SFX_NO_DISK;
    while (*p && (*p < '0' || *p > '9')) p++;
    // No digit at all after the separator: not a label of the set.
    if (!*p) return SFX_NO_DISK;
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++) n = n * 10 + (*p - '0');
    return (uint16_t)n;
}

// The volumes lie on the drive of the file the user started and are named
// like it. In a private copy ProgramPath names the copy in the temporary
// folder, so there the started file's path is taken.
static void VolumeBasePath(char* path) {
    if (!StartedProgramPath(path, SFX_PATH_FIELD)) strcpy(path, Sfx.ProgramPath);
}

void OpenVolume(SfxRun* run, uint16_t disk, bool exeNamed) {
    SfxArchive* archive = &run->Archive;
    // Another disk may be in the drive the files go to.
    run->Target.DriveChecked = 0;
    if (archive->File != SFX_NO_FILE) {
        PfClose(archive->File);
        archive->File = SFX_NO_FILE;
    }
    char path[SFX_PATH_FIELD];
    VolumeBasePath(path);
    char drive[3] = {path[0], ':', 0};
    char text[SFX_MESSAGE_BUFFER];
    for (;;) {
        uint16_t n = ReadDiskNumber(drive);
        bool ignored = false;
        while (n == SFX_NO_DISK) {
            FormatOrFail(text, sizeof text, LoadMessage(MSG_DISK_MISSING), disk);
            SettleRun();
            int answer = ShowBox(Sfx.MainWindow, text, NULL, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
            run->Progress.QueueLookDue = 1;
            if (answer == IDABORT) AbortRun();
            if (answer == IDIGNORE) {
                ignored = true;
                break;
            }
            n = ReadDiskNumber(drive);
        }
        if (ignored) {
            archive->CurrentDisk = disk;
            break;
        }
        archive->CurrentDisk = n;
        if (n == disk) break;
        if (disk == 0)
            FormatOrFail(text, sizeof text, LoadMessage(MSG_INSERT_LAST_DISK), drive);
        else
            FormatOrFail(text, sizeof text, LoadMessage(MSG_INSERT_DISK), disk, drive);
        SettleRun();
        int answer = ShowBox(Sfx.MainWindow, text, NULL, MB_OKCANCEL);
        run->Progress.QueueLookDue = 1;
        if (answer == IDCANCEL) AbortRun();
    }

    // Without a "." the extension is added after the file name.
    char* name = FileNamePart(path);
    char* dot = strrchr(name, '.');
    if (!dot) dot = path + strlen(path);
    size_t room = sizeof path - (dot - path);
    if (room < 5) InternalError(SFX_MODULE, __LINE__);
    memcpy(dot, exeNamed ? ".EXE" : ".ZIP", 5);
    archive->File = PfOpenRead(path, SFX_SHARE_DENY_WRITE);
    if (archive->File == SFX_FILE_ERROR) {
        archive->File = SFX_NO_FILE;
        ReportMessage(MSG_HEADER_CORRUPT);
    }
}

// True when the open volume ends with the end of central directory record
// (its comment, at most 65535 bytes, reaching the end of the file): the
// set's last disk.
static bool HoldsEndRecord(SfxFile file) {
    enum { BLOCK = 1024 };
    uint8_t block[BLOCK + ZIP_END_SIZE];
    int32_t size = PfSeek(file, 0, SFX_SEEK_END);
    int32_t lowest = size - ZIP_END_SIZE - 0xFFFF;
    if (lowest < 0) lowest = 0;
    // Candidate starts from the last one down, a block of them per read.
    for (int32_t high = size - ZIP_END_SIZE; high >= lowest; high -= BLOCK) {
        int32_t low = high - BLOCK + 1 < lowest ? lowest : high - BLOCK + 1;
        int32_t n = high - low + ZIP_END_SIZE;
        if (PfSeek(file, low, SFX_SEEK_SET) != low || PfRead(file, block, (uint32_t)n) != n)
            return false;
        for (int32_t at = high; at >= low; at--) {
            const uint8_t* r = block + (at - low);
            uint32_t comment = r[ZIP_END_COMMENT_LENGTH] | (r[ZIP_END_COMMENT_LENGTH + 1] << 8);
            if (memcmp(r, Sfx.ZipSignatures[SIG_END_RECORD], 4) == 0 && comment == (uint32_t)(size - ZIP_END_SIZE - at))
                return true;
        }
    }
    return false;
}

void OpenNextVolume(SfxRun* run, ReadErrorCode code) {
    // No disk follows the one with the end record: what should go on past
    // it is damage, and a prompt for a disk beyond the set would never end.
    if (HoldsEndRecord(run->Archive.File)) ReportReadError(code);
    OpenVolume(run, (uint16_t)(run->Archive.CurrentDisk + 1), run->Archive.ExeNamedVolumes != 0);
}
