// Where each entry lands: its output path under the target folder, the
// folders on the way, the overwrite question and the output file.
#include "unzip/output_paths.h"

#include <string.h>

#include "diag/error_path.h"
#include "diag/messages.h"
#include "diag/run_log.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"
#include "unzip/entry_buffers.h"
#include "unzip/run_hooks.h"

enum { WORK_FOLDER = 2 * SFX_PATH_FIELD, OVERWRITE_PROMPT = SFX_PATH_FIELD + 60 };

// True when a component of name (between separators) is "..".
static bool HasParentComponent(const char* name) {
    const char* start = name;
    for (const char* p = name;; p = PfCharNext(p)) {
        bool boundary = !*p || (IsPathSeparator(*p) && !IsDoubleByteChar(p));
        if (boundary) {
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (!*p) return false;
            start = p + 1;
        }
    }
}

// True when path is folder or lies below it.
static bool LiesWithin(const char* path, const char* folder) {
    size_t n = strlen(folder);
    if (n == 0) return false;
    if (strncmp(path, folder, n) != 0) return false;
    // Prefix at a component boundary: C:\Out must not admit C:\Outside.
    return IsPathSeparator(folder[n - 1]) || IsPathSeparator(path[n]) || path[n] == 0;
}

// True when folder joined with name stays inside folder once the system has
// made a full path of both. Its three paths are static: on the stack they
// would pass a page, and a run is one thread.
static bool StaysInside(const char* folder, const char* name) {
    static char joined[WORK_FOLDER + SFX_PATH_FIELD];
    static char fullFolder[WORK_FOLDER + SFX_PATH_FIELD], fullPath[WORK_FOLDER + SFX_PATH_FIELD];
    size_t folderLength = strlen(folder), nameLength = strlen(name);
    if (folderLength + nameLength + 1 > sizeof joined) return false;
    memcpy(joined, folder, folderLength);
    memcpy(joined + folderLength, name, nameLength + 1);
    if (!PfFullPathName(folder, fullFolder, sizeof fullFolder) ||
        !PfFullPathName(joined, fullPath, sizeof fullPath))
        return false;
    return LiesWithin(fullPath, fullFolder);
}

static bool IsSeparatorAt(const char* p) { return IsPathSeparator(*p) && !IsDoubleByteChar(p); }

// The stored name as it goes below the target: no separator in front and
// none doubled, so that a//b, //x and \\server\share\x stay inside the target
// as a\b, x and server\share\x, the same on every system.
static void CleanName(const char* stored, char* out) {
    const char* p = stored;
    while (IsSeparatorAt(p)) p++;
    char* o = out;
    while (*p) {
        if (IsSeparatorAt(p)) {
            *o++ = *p;
            while (IsSeparatorAt(p)) p++;
            continue;
        }
        const char* next = PfCharNext(p);
        while (p < next) *o++ = *p++;
    }
    *o = 0;
}

static bool LandsOutside(const char* folder, const char* name) {
    return HasParentComponent(name) || !StaysInside(folder, name);
}

// True unless path, opened with every link on the way followed, is inside
// the target as the system resolves that: a folder the run did not make, or
// a file it replaces, may be a link to anywhere.
static bool LeadsOutsideTarget(const char* path) {
    SfxState& sfx = SfxInRegister();
    char there[sizeof sfx.TargetFinalPath];
    if (!sfx.TargetFinalPath[0] && !PfFinalPathName(sfx.RunFolder, sfx.TargetFinalPath, sizeof sfx.TargetFinalPath))
        sfx.TargetFinalPath[0] = 0;
    // Where the target cannot be resolved (left empty), nothing lies within.
    return !PfFinalPathName(path, there, sizeof there) || !LiesWithin(there, sfx.TargetFinalPath);
}

void SettleTargetFolder() {
    SfxState& sfx = SfxInRegister();
    strcpy(sfx.RunFolder, sfx.TargetFolder);
    AddTrailingSeparator(sfx.RunFolder);
    // Too long together: the folder stays as it is, and the length checks
    // that follow refuse what does not fit.
    char joined[sizeof sfx.RunFolder];
    if (BesideStartedFile(sfx.RunFolder, joined, sizeof joined))
        strcpy(sfx.RunFolder, joined);
    sfx.TargetFinalPath[0] = 0;
}

// The target folder and the cleaned name in out, or false when the whole is
// over what Windows holds.
static bool JoinUnderTarget(const char* name, char* out) {
    size_t folderLength = strlen(Sfx.RunFolder), nameLength = strlen(name);
    if (folderLength + nameLength + 1 > SFX_PATH_FIELD) return false;
    memcpy(out, Sfx.RunFolder, folderLength);
    memcpy(out + folderLength, name, nameLength + 1);
    return PathChars(out) < SFX_PATH_LIMIT;
}

void BuildOutputPath(const char* entryName, char* out) {
    char name[SFX_PATH_FIELD];
    CleanName(entryName, name);
    if (LandsOutside(Sfx.RunFolder, name) || !JoinUnderTarget(name, out)) ReportMessage(MSG_CANT_CREATE_FILE, entryName);
    for (char* p = out; *p; p = (char*)PfCharNext(p))
        if (*p == '/') *p = '\\';
}

void BuildFolderPath(const char* entryName, char* out) {
    char name[SFX_PATH_FIELD];
    CleanName(entryName, name);
    if (LandsOutside(Sfx.RunFolder, name) || !JoinUnderTarget(name, out))
        ReportMessage(MSG_CANT_CREATE_FOLDER, entryName);
}

// One that does not fit is not noted: it stays.
static void NoteFolderMade(const char* path, uint32_t length) {
    SfxState& sfx = SfxInRegister();
    if (sfx.FoldersMadeLength + length + 1 > sizeof sfx.FoldersMade) return;
    memcpy(sfx.FoldersMade + sfx.FoldersMadeLength, path, length + 1);
    sfx.FoldersMadeLength += length + 1;
}

void RemoveFoldersMade() {
    SfxState& sfx = SfxInRegister();
    // From the last made: a folder was made after the one it is in.
    while (sfx.FoldersMadeLength) {
        uint32_t start = sfx.FoldersMadeLength - 1;
        while (start && sfx.FoldersMade[start - 1]) start--;
        PfRemoveEmptyDirectory(sfx.FoldersMade + start);
        sfx.FoldersMadeLength = start;
    }
}

void CreateFolderChain(const char* folderOrFile) {
    char path[SFX_PATH_FIELD];
    strcpy(path, folderOrFile);
    if (IsAsciiLetter(path[0]) && path[1] == ':' && !DriveIsValid(path)) {
        char letter[2] = {path[0], 0};
        ReportMessage(MSG_INVALID_DRIVE, letter);
    }

    // Below a network share only: the server and the share are never made.
    char* p = path;
    if (IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        p = path + 2;
        while (*p && !IsPathSeparator(*p)) p = (char*)PfCharNext(p);
        if (*p) p++;
        while (*p && !IsPathSeparator(*p)) p = (char*)PfCharNext(p);
    }
    if (IsPathSeparator(*p)) p++;
    char* end = FileNamePart(path);
    if (!*end) end = path + strlen(path);

    // The folders of the previous path were found or made already (the run
    // removes none): a path that begins with them looks up only the rest.
    size_t checked = strlen(Sfx.CheckedFolders);
    // Every path here begins with RunFolder: a part at least as long lies
    // below the target.
    size_t below = strlen(Sfx.RunFolder);
    while (p < end) {
        while (*p && !(IsPathSeparator(*p) && !IsDoubleByteChar(p))) p = (char*)PfCharNext(p);
        char kept = *p;
        *p = 0;
        size_t length = (size_t)(p - path);
        bool known = length <= checked && memcmp(path, Sfx.CheckedFolders, length) == 0 &&
                     (Sfx.CheckedFolders[length] == '\\' || Sfx.CheckedFolders[length] == 0);
        bool driveOnly = IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == 0;
        // A bare drive is never searched for: the search could only fail.
        if (!known && !driveOnly) {
            if (PathExists(path, NULL)) {
                if (length >= below && LeadsOutsideTarget(path)) ReportMessage(MSG_CANT_CREATE_FOLDER, path);
            } else {
                if (!CreateFolder(path)) ReportMessage(MSG_CANT_CREATE_FOLDER, path);
                NoteFolderMade(path, (uint32_t)length);
            }
            memcpy(Sfx.CheckedFolders, path, length + 1);
            checked = length;
        }
        if (!kept) break;
        *p++ = '\\';
    }
}

bool ConfirmOverwrite() {
    SfxState& sfx = SfxInRegister();
    sfx.OutputSeenAbsent = false;
    // A script's word after -AUTO wins over the check box.
    if (sfx.ExistingFiles == EXISTING_KEEP) return sfx.OutputSeenAbsent = !PathExists(sfx.OutputPath, NULL);
    if (OverwriteMode != 0 || sfx.ExistingFiles == EXISTING_REPLACE) return true;
    if (!PathExists(sfx.OutputPath, NULL)) return sfx.OutputSeenAbsent = true;
    // The question names the file: only one that is where its name says.
    if (LeadsOutsideTarget(sfx.OutputPath)) ReportMessage(MSG_CANT_CREATE_FILE, sfx.OutputPath);
    if (sfx.MeterShown) ShowProgress(SfxRecord.TotalSize != 0, ProgressPercent());
    strcpy(sfx.CurrentFileName, sfx.OutputPath);
    char prompt[OVERWRITE_PROMPT];
    FormatOrFail(prompt, sizeof prompt, LoadMessage(MSG_OVERWRITE_PROMPT), sfx.CurrentFileName);
    int answer = ShowBox(sfx.MainWindow, prompt, NULL, MB_YESNOCANCEL);
    sfx.QueueLookDue = 1;
    switch (answer) {
        case IDYES: return true;
        case IDNO: return false;
        default: CancelRun();
    }
}

// A name of its own beside the file at OutputPath, in OutputTempPath; false
// when none fits.
static bool NameTempBeside() {
    enum { TEMP_NAME = 12 };  // ~sfxNNNN.tmp
    size_t folder = (size_t)(FileNamePart(Sfx.OutputPath) - Sfx.OutputPath);
    size_t folderChars = PathChars(Sfx.OutputPath) - PathChars(FileNamePart(Sfx.OutputPath));
    if (folder + TEMP_NAME + 1 > SFX_PATH_FIELD || folderChars + TEMP_NAME >= SFX_PATH_LIMIT) return false;
    memcpy(Sfx.OutputTempPath, Sfx.OutputPath, folder);
    for (uint32_t n = 0; n <= 0xFFFF; n++) {
        FormatOrFail(Sfx.OutputTempPath + folder, TEMP_NAME + 1, "~sfx%04x.tmp", n);
        if (!PathExists(Sfx.OutputTempPath, NULL)) return true;
    }
    Sfx.OutputTempPath[0] = 0;
    return false;
}

void CreateOutputFile() {
    SfxState& sfx = SfxInRegister();
    strcpy(sfx.CurrentFileName, sfx.OutputPath);
    // An existing file is replaced only by data that checked out: until then
    // the entry goes to a file beside it (in place only when no name fits
    // there), and only when it is inside the target. A device is written to
    // as it stands; a folder in the way fails below.
    uint32_t attributes = 0;
    sfx.OutputTempPath[0] = 0;
    bool seenAbsent = sfx.OutputSeenAbsent;
    sfx.OutputSeenAbsent = false;
    bool found = !seenAbsent && PfFindFirst(sfx.OutputPath, &attributes, NULL);
    if (found && !(attributes & SFX_ATTR_FOLDER)) {
        if (LeadsOutsideTarget(sfx.OutputPath)) ReportMessage(MSG_CANT_CREATE_FILE, sfx.OutputPath);
        if (!(attributes & SFX_ATTR_DEVICE)) NameTempBeside();
    }
    // Anything but what was found is made new: a link that the search does
    // not see (one to a file not there yet) is never written through.
    sfx.OutputFile = sfx.OutputTempPath[0] ? PfCreateNewFile(sfx.OutputTempPath)
                     : found              ? PfCreateFile(sfx.OutputPath)
                                          : PfCreateNewFile(sfx.OutputPath);
    if (sfx.OutputFile == SFX_FILE_ERROR) {
        sfx.OutputFile = SFX_NO_FILE;
        sfx.OutputTempPath[0] = 0;
        ReportMessage(MSG_CANT_CREATE_FILE, sfx.OutputPath);
    }
}

void CommitOutputFile() {
    SfxState& sfx = SfxInRegister();
    bool replacing = sfx.OutputTempPath[0] != 0;
    if (replacing && !PfReplaceFile(sfx.OutputTempPath, sfx.OutputPath))
        ReportMessage(MSG_CANT_CREATE_FILE, sfx.OutputPath);
    sfx.OutputTempPath[0] = 0;
    LogEvent(replacing ? LOG_REPLACED : LOG_WRITTEN, sfx.OutputPath);
}

void AbandonOutputFile() {
    if (Sfx.OutputFile != SFX_NO_FILE) {
        PfClose(Sfx.OutputFile);
        Sfx.OutputFile = SFX_NO_FILE;
    }
    if (Sfx.OutputTempPath[0]) {
        PfDeleteFile(Sfx.OutputTempPath);
        Sfx.OutputTempPath[0] = 0;
    }
}
