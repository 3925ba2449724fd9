// The native build's message boxes, answered from a script, and its fault
// injection.
#include "platform/posix/posix_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// Simulates user answers, removable disks and I/O or memory faults through file-level state set by
// the PosixSet functions and read back by their counterparts. A message box is recorded first,
// then answered by a disk change if the drive has another disk, otherwise by the next word of the
// script. The disk change also decides which folder PosixDiskPath maps to and which label is
// reported.
static char Answers[256];
static size_t AnswerAt;
static char LastMessage[1024];  // as long as the core's message buffer
static int MessageCount;
static int64_t WriteLimit = -1;
static bool AllocFailure;
static bool WriteThrough;
static bool DiscardWrites;

// A new script also clears the recorded message and the count, so both cover only boxes shown
// since this call. Null acts as an empty script.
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

namespace {
struct SimulatedDrive {
    std::string root;
    std::vector<std::string> folders, labels;
    size_t current = 0;
};
SimulatedDrive Drive;
}  // namespace

void PosixSetDisks(const char* root, const char* const* folders, const char* const* labels, int count) {
    // Assigning a fresh drive puts the first disk back in. Without a root or disks the folder list
    // stays empty, which the other functions take as no drive.
    Drive = SimulatedDrive();
    if (count <= 0 || !root) return;
    Drive.root = root;
    for (int i = 0; i < count; i++) {
        Drive.folders.push_back(folders[i]);
        Drive.labels.push_back(labels[i]);
    }
}

const char* PosixDiskLabel() { return Drive.folders.empty() ? nullptr : Drive.labels[Drive.current].c_str(); }

bool PosixDiskPath(const char* path, char* out, size_t size) {
    if (Drive.folders.empty() || strncmp(path, Drive.root.c_str(), Drive.root.size()) != 0) return false;
    std::string rest = path + Drive.root.size();
    std::string folder = Drive.folders[Drive.current];
    std::string mapped = folder + "/" + rest;
    // Only a name directly in the folder is matched without case; a path with a subfolder is
    // passed on as spelled. With no match the requested spelling stays, so a missing file still
    // gets a path.
    if (rest.find('/') == std::string::npos) {
        if (DIR* d = opendir(folder.c_str())) {
            while (struct dirent* e = readdir(d)) {
                if (strcasecmp(e->d_name, rest.c_str()) == 0) {
                    mapped = folder + "/" + e->d_name;
                    break;
                }
            }
            closedir(d);
        }
    }
    if (mapped.size() + 1 > size) return false;
    memcpy(out, mapped.c_str(), mapped.size() + 1);
    return true;
}

int PosixAnswerMessageBox(const char* text, const char* caption, uint32_t type) {
    snprintf(LastMessage, sizeof LastMessage, "%s", text);
    MessageCount++;
    if (getenv("SFX_NATIVE_VERBOSE")) fprintf(stderr, "[%s] %s\n", caption, text);
    uint32_t buttons = type & 0xF;
    // This comes before the script, so a disk change uses up no answer. With two disks the first
    // prompt moves to the second, and the next prompt falls through to the script.
    if (!Drive.folders.empty() && Drive.current + 1 < Drive.folders.size() &&
        (buttons == MB_OKCANCEL || buttons == MB_ABORTRETRYIGNORE)) {
        Drive.current++;
        return buttons == MB_OKCANCEL ? IDOK : IDRETRY;
    }
    while (Answers[AnswerAt] == ',') AnswerAt++;
    if (!Answers[AnswerAt]) return FailingAnswer(buttons);
    size_t end = AnswerAt;
    while (Answers[end] && Answers[end] != ',') end++;
    char word[16] = {};
    memcpy(word, Answers + AnswerAt, end - AnswerAt < 15 ? end - AnswerAt : 15);
    // Stops on the comma, which the next call skips. An unknown word is used up too and gets the
    // failing answer.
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
    // A refused write leaves the allowance alone: with 5000 bytes, two writes of 2048 leave 904, a
    // third is refused, yet one of 904 still passes.
    if ((int64_t)count > WriteLimit) return true;
    WriteLimit -= count;
    return false;
}

void PosixSetWriteThrough(bool on) { WriteThrough = on; }
bool PosixWriteThrough() { return WriteThrough; }

void PosixSetDiscardWrites(bool on) { DiscardWrites = on; }
bool PosixDiscardWrites() { return DiscardWrites; }

void PosixSetAllocFailure(bool fail) { AllocFailure = fail; }
static int AllocationsGranted = -1;
void PosixFailAllocationsAfter(int granted) { AllocationsGranted = granted; }
bool PosixAllocFails() {
    if (AllocFailure) return true;
    if (AllocationsGranted < 0) return false;
    if (AllocationsGranted == 0) return true;
    AllocationsGranted--;
    return false;
}

static int64_t LiveBlocks;
void PosixCountBlocks(int change) { LiveBlocks += change; }
int64_t PosixLiveBlocks() { return LiveBlocks; }
