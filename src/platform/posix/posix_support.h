// What the native build adds around the core: scripted message-box answers
// and fault injection for tests.
#pragma once
#include <stdint.h>

// Answers for the coming message boxes, in order ("ok", "yes", "no",
// "cancel", "abort", "retry", "ignore"; comma-separated). A question with no
// answer left is answered so that the run fails (Cancel, No or Abort).
void PosixSetAnswers(const char* answers);
int PosixAnswerMessageBox(const char* text, const char* caption, uint32_t type);
const char* PosixLastMessage();
int PosixMessageCount();

// Simulated full disk: writes fail once this many bytes were written (-1 off).
void PosixSetWriteLimit(int64_t bytes);
bool PosixWriteLimitReached(uint32_t count);

void PosixSetAllocFailure(bool fail);
bool PosixAllocFails();
