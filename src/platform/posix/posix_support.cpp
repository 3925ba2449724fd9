// The native build's message boxes, answered from a script, and its fault
// injection.
#include "platform/posix/posix_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

static char Answers[256];
static size_t AnswerAt;
static char LastMessage[512];
static int MessageCount;
static int64_t WriteLimit = -1;
static bool AllocFailure;

void PosixSetAnswers(const char* answers) {
    snprintf(Answers, sizeof Answers, "%s", answers ? answers : "");
    AnswerAt = 0;
    LastMessage[0] = 0;
    MessageCount = 0;
}

static int FailingAnswer(uint32_t buttons) {
    switch (buttons) {
        case MB_OKCANCEL: case MB_YESNOCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        case MB_ABORTRETRYIGNORE: return IDABORT;
        default: return IDOK;
    }
}

int PosixAnswerMessageBox(const char* text, const char* caption, uint32_t type) {
    snprintf(LastMessage, sizeof LastMessage, "%s", text);
    MessageCount++;
    if (getenv("SFX_NATIVE_VERBOSE")) fprintf(stderr, "[%s] %s\n", caption, text);
    uint32_t buttons = type & 0xF;
    while (Answers[AnswerAt] == ',') AnswerAt++;
    if (!Answers[AnswerAt]) return FailingAnswer(buttons);
    size_t end = AnswerAt;
    while (Answers[end] && Answers[end] != ',') end++;
    char word[16] = {};
    memcpy(word, Answers + AnswerAt, end - AnswerAt < 15 ? end - AnswerAt : 15);
    AnswerAt = end;
    static const struct { const char* name; int id; } Names[] = {
        {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO}};
    for (const auto& n : Names)
        if (strcmp(word, n.name) == 0) return n.id;
    return FailingAnswer(buttons);
}

const char* PosixLastMessage() { return LastMessage; }
int PosixMessageCount() { return MessageCount; }

void PosixSetWriteLimit(int64_t bytes) { WriteLimit = bytes; }

bool PosixWriteLimitReached(uint32_t count) {
    if (WriteLimit < 0) return false;
    if ((int64_t)count > WriteLimit) return true;
    WriteLimit -= count;
    return false;
}

void PosixSetAllocFailure(bool fail) { AllocFailure = fail; }
bool PosixAllocFails() { return AllocFailure; }
