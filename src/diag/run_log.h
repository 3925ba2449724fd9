// The run's log (-LOG=file: one line for each thing the run did, appended)
// and the console of the caller of a run that no person attends, and the
// one way every box is shown: each text goes to the log, and an unattended
// run shows none, answering as a box left alone would end the question.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

// Opens path (relative: beside the started file) for appending; false when
// it cannot be had.
bool OpenRunLog(const char* path);
// An unattended run writes its messages to the console of its caller, when
// it was started from one.
void AttachCallerConsole();

// What a line says, in the words the log keeps (English, whatever the
// texts shown).
enum LogEventKind {
    LOG_START, LOG_FOLDER, LOG_WRITTEN, LOG_REPLACED, LOG_KEPT, LOG_MESSAGE, LOG_PROGRAM, LOG_EXIT,
};
// "what: text" as one line (line breaks become blanks); messages and the
// exit line reach the console too.
void LogEvent(LogEventKind kind, const char* text);
// The start: the started file, its version, the user's words (length bytes
// of arguments).
void LogStart(const char* arguments, size_t length);
// The last line: the exit code and its meaning; programEnded: the code is
// the program's that ran after the unzip.
void LogExit(int code, bool programEnded);

// A message box that is logged, and not shown while no person attends;
// caption null: the string table's (2000).
int ShowBox(SfxWindow owner, const char* text, const char* caption, uint32_t type);
// Message id formatted with name (the text alone when that does not fit) in
// an error box with the caption and no owner.
void TellError(uint32_t id, const char* name);
