// Where each entry lands: its output path under the target folder, the
// folders on the way, the overwrite question and the output file.
#pragma once

// OutputPath (the stored name) joined to the target folder; a name that
// would land outside it, or a path over 259 characters, is message 1044.
void BuildOutputPath();
// Creates the folders of OutputPath that are missing (for a folder entry,
// the stored name under the target folder).
void CreateFolderChain();
// 1 to write the entry, 0 to skip it; Cancel ends the run.
int ConfirmOverwrite();
// OutputFile created at OutputPath, or message 1044. A file there already
// stays until CommitOutputFile: the entry is written beside it.
void CreateOutputFile();
// After the entry checked out: its file takes the place of the one it
// replaces (message 1044 when it cannot).
void CommitOutputFile();
// After a failure: OutputFile closed; the file being written beside an
// existing one removed, a new file left as far as it got.
void AbandonOutputFile();
