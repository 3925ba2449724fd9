// Where each entry lands: its output path under the target folder, the
// folders on the way, the overwrite question and the output file.
#pragma once

// RunFolder: the target folder as the run's paths begin, with a separator at
// its end; a relative one beside the file the user started. Once per run.
void SettleTargetFolder();
// The entry's name joined to RunFolder in out (SFX_PATH_FIELD bytes); a name
// that would land outside it, or a path over 259 characters, is message
// 1044 (1048 for a folder entry, whose path keeps the name's separators).
void BuildOutputPath(const char* name, char* out);
void BuildFolderPath(const char* name, char* out);
// Creates the folders on the way to path that are missing; for a path that
// ends in a separator, the last one too.
void CreateFolderChain(const char* path);
// The folders that CreateFolderChain made in this run removed again,
// deepest first, each only when empty.
void RemoveFoldersMade();
// True to write the entry at OutputPath, false to skip it; Cancel ends the run.
bool ConfirmOverwrite();
// OutputFile created at OutputPath, or message 1044. A file there already
// stays until CommitOutputFile: the entry is written beside it.
void CreateOutputFile();
// After the entry checked out: its file takes the place of the one it
// replaces (message 1044 when it cannot).
void CommitOutputFile();
// After a failure: OutputFile closed; the file being written beside an
// existing one removed, a new file left as far as it got.
void AbandonOutputFile();
