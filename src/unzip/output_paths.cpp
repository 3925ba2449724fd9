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
static bool LeadsOutsideTarget(SfxTarget* target, const char* path) {
    char there[sizeof target->FinalPath];
    if (!target->FinalPath[0] && !PfFinalPathName(target->Folder, target->FinalPath, sizeof target->FinalPath))
        target->FinalPath[0] = 0;
    // Where the target cannot be resolved (left empty), nothing lies within.
    return !PfFinalPathName(path, there, sizeof there) || !LiesWithin(there, target->FinalPath);
}

void SettleTargetFolder(SfxTarget* target) {
    strcpy(target->Folder, Sfx.TargetFolder);
    AddTrailingSeparator(target->Folder);
    // Too long together: the folder stays as it is, and the length checks
    // that follow refuse what does not fit.
    char joined[sizeof target->Folder];
    if (BesideStartedFile(target->Folder, joined, sizeof joined)) strcpy(target->Folder, joined);
    target->FinalPath[0] = 0;
    target->DriveChecked = 0;
}

// The target folder and the cleaned name in out, or false when the whole is
// over what Windows holds.
static bool JoinUnderTarget(const char* folder, const char* name, char* out) {
    size_t folderLength = strlen(folder), nameLength = strlen(name);
    if (folderLength + nameLength + 1 > SFX_PATH_FIELD) return false;
    memcpy(out, folder, folderLength);
    memcpy(out + folderLength, name, nameLength + 1);
    return PathChars(out) < SFX_PATH_LIMIT;
}

void BuildOutputPath(const char* folder, const char* entryName, SfxOutput* output) {
    char name[SFX_PATH_FIELD];
    char* out = output->Path;
    CleanName(entryName, name);
    if (LandsOutside(folder, name) || !JoinUnderTarget(folder, name, out)) ReportMessage(MSG_CANT_CREATE_FILE, entryName);
    for (char* p = out; *p; p = (char*)PfCharNext(p))
        if (*p == '/') *p = '\\';
}

void BuildFolderPath(const char* folder, const char* entryName, char* out) {
    char name[SFX_PATH_FIELD];
    CleanName(entryName, name);
    if (LandsOutside(folder, name) || !JoinUnderTarget(folder, name, out))
        ReportMessage(MSG_CANT_CREATE_FOLDER, entryName);
}

// One that does not fit is not noted: it stays.
static void NoteFolderMade(SfxTarget* target, const char* path, uint32_t length) {
    if (target->FoldersMadeLength + length + 1 > sizeof target->FoldersMade) return;
    memcpy(target->FoldersMade + target->FoldersMadeLength, path, length + 1);
    target->FoldersMadeLength += length + 1;
}

void RemoveFoldersMade(SfxTarget* target) {
    // From the last made: a folder was made after the one it is in.
    while (target->FoldersMadeLength) {
        uint32_t start = target->FoldersMadeLength - 1;
        while (start && target->FoldersMade[start - 1]) start--;
        PfRemoveEmptyDirectory(target->FoldersMade + start);
        target->FoldersMadeLength = start;
    }
}

void CreateFolderChain(SfxTarget* target, const char* folderOrFile) {
    char path[SFX_PATH_FIELD];
    strcpy(path, folderOrFile);
    // Every path of a run is on the target's drive.
    if (!target->DriveChecked && IsAsciiLetter(path[0]) && path[1] == ':' && !DriveIsValid(path)) {
        char letter[2] = {path[0], 0};
        ReportMessage(MSG_INVALID_DRIVE, letter);
    }
    target->DriveChecked = 1;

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
    char* checkedFolders = target->CheckedFolders;
    size_t checked = strlen(checkedFolders);
    // Every path here begins with the target's folder: a part at least as
    // long lies below the target.
    size_t below = strlen(target->Folder);
    while (p < end) {
        while (*p && !(IsPathSeparator(*p) && !IsDoubleByteChar(p))) p = (char*)PfCharNext(p);
        char kept = *p;
        *p = 0;
        size_t length = (size_t)(p - path);
        bool known = length <= checked && memcmp(path, checkedFolders, length) == 0 &&
                     (checkedFolders[length] == '\\' || checkedFolders[length] == 0);
        bool driveOnly = IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == 0;
        // A bare drive is never made. The folder is made first: a search
        // for one that is not there yet reads all of its parent under Wine.
        if (!known && !driveOnly) {
            if (CreateFolder(path)) {
                NoteFolderMade(target, path, (uint32_t)length);
            } else {
                // Something there already (or a refusal that hides it):
                // the same checks as for a folder found.
                if (!PfCreateFoundExisting() && !PathExists(path, NULL)) ReportMessage(MSG_CANT_CREATE_FOLDER, path);
                if (length >= below && LeadsOutsideTarget(target, path)) ReportMessage(MSG_CANT_CREATE_FOLDER, path);
            }
            memcpy(checkedFolders, path, length + 1);
            checked = length;
        }
        if (!kept) break;
        *p++ = '\\';
    }
}

OverwriteAnswer ConfirmOverwrite(SfxRun* run, SfxOutput* output) {
    const char* path = output->Path;
    // The file is made new first: the create tells whether anything is
    // there, so no search goes before it. A link that the search would not
    // see (one to a file not there yet) is never written through.
    output->File = PfCreateNewFile(path);
    if (output->File != SFX_FILE_ERROR) {
        output->MadeAhead = 1;
        return OVERWRITE_NEW_FILE;
    }
    output->File = SFX_NO_FILE;
    if (!PfCreateFoundExisting()) ReportMessage(MSG_CANT_CREATE_FILE, path);
    // A script's word after -AUTO wins over the check box.
    if (Sfx.ExistingFiles == EXISTING_KEEP) return OVERWRITE_SKIP;
    if (OverwriteMode != 0 || Sfx.ExistingFiles == EXISTING_REPLACE) return OVERWRITE_WRITE;
    // The question names the file: only one that is where its name says.
    if (LeadsOutsideTarget(&run->Target, path)) ReportMessage(MSG_CANT_CREATE_FILE, path);
    if (run->Progress.MeterShown) ShowProgress(SfxRecord.TotalSize != 0, ProgressPercent(&run->Progress));
    char prompt[OVERWRITE_PROMPT];
    FormatOrFail(prompt, sizeof prompt, LoadMessage(MSG_OVERWRITE_PROMPT), path);
    int answer = ShowBox(Sfx.MainWindow, prompt, NULL, MB_YESNOCANCEL);
    run->Progress.QueueLookDue = 1;
    switch (answer) {
        case IDYES: return OVERWRITE_WRITE;
        case IDNO: return OVERWRITE_SKIP;
        default: CancelRun();
    }
}

// A name of its own beside the file at the output's Path, in its TempPath;
// false when none fits.
static bool NameTempBeside(SfxOutput* output) {
    enum { TEMP_NAME = 12 };  // ~sfxNNNN.tmp
    const char* path = output->Path;
    char* temp = output->TempPath;
    size_t folder = (size_t)(FileNamePart(path) - path);
    size_t folderChars = PathChars(path) - PathChars(FileNamePart(path));
    if (folder + TEMP_NAME + 1 > SFX_PATH_FIELD || folderChars + TEMP_NAME >= SFX_PATH_LIMIT) return false;
    memcpy(temp, path, folder);
    for (uint32_t n = 0; n <= 0xFFFF; n++) {
        FormatOrFail(temp + folder, TEMP_NAME + 1, "~sfx%04x.tmp", n);
        if (!PathExists(temp, NULL)) return true;
    }
    temp[0] = 0;
    return false;
}

void CreateOutputFile(SfxTarget* target, SfxOutput* output, OverwriteAnswer answer) {
    const char* path = output->Path;
    output->MadeAhead = 0;
    output->TempPath[0] = 0;
    if (answer == OVERWRITE_NEW_FILE) return;
    // An existing file is replaced only by data that checked out: until then
    // the entry goes to a file beside it (in place only when no name fits
    // there), and only when it is inside the target. A device is written to
    // as it stands; a folder in the way fails below.
    uint32_t attributes = 0;
    bool found = PfFindFirst(path, &attributes, NULL);
    if (found && !(attributes & SFX_ATTR_FOLDER)) {
        if (LeadsOutsideTarget(target, path)) ReportMessage(MSG_CANT_CREATE_FILE, path);
        if (!(attributes & SFX_ATTR_DEVICE)) NameTempBeside(output);
    }
    // Anything but what was found is made new, as above.
    output->File = output->TempPath[0] ? PfCreateNewFile(output->TempPath)
                   : found             ? PfCreateFile(path)
                                       : PfCreateNewFile(path);
    if (output->File == SFX_FILE_ERROR) {
        output->File = SFX_NO_FILE;
        output->TempPath[0] = 0;
        ReportMessage(MSG_CANT_CREATE_FILE, path);
    }
}

void CommitOutputFile(SfxOutput* output) {
    bool replacing = output->TempPath[0] != 0;
    if (replacing && !PfReplaceFile(output->TempPath, output->Path)) ReportMessage(MSG_CANT_CREATE_FILE, output->Path);
    output->TempPath[0] = 0;
    LogEvent(replacing ? LOG_REPLACED : LOG_WRITTEN, output->Path);
}

void AbandonOutputFile(SfxOutput* output) {
    if (output->File != SFX_NO_FILE) {
        PfClose(output->File);
        output->File = SFX_NO_FILE;
    }
    if (output->TempPath[0]) {
        PfDeleteFile(output->TempPath);
        output->TempPath[0] = 0;
    }
    if (output->MadeAhead) {
        PfDeleteFile(output->Path);
        output->MadeAhead = 0;
    }
}
