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
// OutputFile created at OutputPath, or message 1044.
void CreateOutputFile();
