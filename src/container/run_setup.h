// The run's set-up and release, shared by the process entry, the native
// runner and the test programs.
#pragma once

// The start of a run, in two halves around the caller's jump point. The
// reporters jump to Sfx.RecoveryPoint, so it is set in the caller's own frame,
// which stays live for the whole run (a helper that sets it and returns would
// leave a dead frame to jump to):
//     if (!PrepareRun(program)) ...;
//     if (setjmp(Sfx.RecoveryPoint) != 0) ...;
//     BeginRun(folder, password);
// PrepareRun: the text buffers and the values a new process starts with, and
// the program path when given (NULL: the caller sets it). False when the path
// does not fit or the heap has not enough.
bool PrepareRun(const char* program);
// The payload header read (a damaged file is reported) and the record's
// options applied; then the target folder (one of more than 260 characters
// is left out) and the password when given (NULL: left as they are; the
// password stays the caller's, for the whole run).
void BeginRun(const char* folder, char* password);

// MessageBuffer, TitleText and InfoText, zero-filled; false (none kept) when
// the heap has not enough.
bool AllocateTextBuffers();
void ReleaseTextBuffers();
// The three extraction blocks; false when one is missing.
bool AllocateRunBuffers();
// The record's options that a run starts from: overwrite and encryption.
void ApplyRecordOptions();
// Releases the extraction blocks and closes the archive and output files.
void ReleaseState();
