// Where each entry lands: its output path under the target folder, the
// folders on the way, the overwrite question and the output file.
#pragma once

#include "state/run_context.h"

// The target's Folder: the target folder as the run's paths begin, with a
// separator at its end; a relative one beside the file the user started.
// Once per run.
void SettleTargetFolder(SfxTarget* target);
// The entry's name joined to folder (the target's) in the output's Path; a
// name that would land outside it, or a path over 259 characters, is
// message 1044. A folder entry's path goes to out (SFX_PATH_FIELD bytes) and
// keeps the name's separators; 1048 when it does not fit.
void BuildOutputPath(const char* folder, const char* name, SfxOutput* output);
void BuildFolderPath(const char* folder, const char* name, char* out);
// Creates the folders on the way to path that are missing; for a path that
// ends in a separator, the last one too. The target notes what was found
// and made.
void CreateFolderChain(SfxTarget* target, const char* path);
// The folders that CreateFolderChain made in this run removed again,
// deepest first, each only when empty.
void RemoveFoldersMade(SfxTarget* target);
// Whether the entry is written at the output's Path, and what was found
// there; Cancel ends the run. Where nothing was, the output's File is made
// there already (message 1044 when it cannot be): it is removed again when
// the run ends before CreateOutputFile.
enum OverwriteAnswer {
    OVERWRITE_SKIP,
    OVERWRITE_WRITE,     // whatever is there
    OVERWRITE_NEW_FILE,  // nothing was there: no second look
};
OverwriteAnswer ConfirmOverwrite(SfxRun* run, SfxOutput* output);
// The output's File created at its Path (for OVERWRITE_NEW_FILE, the one
// ConfirmOverwrite made), or message 1044. A file there already stays until
// CommitOutputFile: the entry is written beside it.
void CreateOutputFile(SfxTarget* target, SfxOutput* output, OverwriteAnswer answer);
// After the entry checked out: its file takes the place of the one it
// replaces (message 1044 when it cannot).
void CommitOutputFile(SfxOutput* output);
// After a failure: the output's File closed; the file being written beside
// an existing one removed, a new file left as far as it got.
void AbandonOutputFile(SfxOutput* output);
