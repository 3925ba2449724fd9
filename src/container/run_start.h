// The start of a run, shared by the process entry, the native runner and the
// engine test stub.
#pragma once

// The start of a run, in two halves around the caller's recovery scope
// (diag/error_path.h), which is opened in the caller's own frame and stays
// open for the whole run:
//     if (!PrepareRun(program)) ...;
//     OpenRecoveryScope(&scope);
//     if (setjmp(scope.Point) != 0) ...;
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
