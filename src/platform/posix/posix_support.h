// What the native build adds around the core: scripted message-box answers
// and fault injection for tests.
#pragma once
#include <stddef.h>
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

// Every write of the core goes to the file at once, as on Win32 (the
// benchmark's measure of what the stub's own 2048-byte writes cost).
void PosixSetWriteThrough(bool on);
bool PosixWriteThrough();

// Writes succeed and go nowhere (the decoder benchmark's output, in memory).
void PosixSetDiscardWrites(bool on);
bool PosixDiscardWrites();

void PosixSetAllocFailure(bool fail);
// Allocations fail from the one after the next `granted` on (-1: never).
void PosixFailAllocationsAfter(int granted);
bool PosixAllocFails();
// Blocks of the core's heap (PfAllocZero) not given back yet.
void PosixCountBlocks(int change);
int64_t PosixLiveBlocks();

// A simulated removable drive for spanned sets. Paths that begin with root
// (disk 1's folder, with its trailing "/") show the folder of the disk in
// the drive, file names matched without regard to case as on Win32; the
// label is that disk's. Disk 1 starts in the drive. A disk prompt (a box
// with OK/Cancel or Abort/Retry/Ignore) puts the next disk in and is
// answered OK or Retry; after the last disk the script answers. count 0
// takes the drive away.
void PosixSetDisks(const char* root, const char* const* folders, const char* const* labels, int count);
// The path as the simulated drive shows it, in out (size bytes); false when
// the path is not on it.
bool PosixDiskPath(const char* path, char* out, size_t size);
// The label of the disk in the simulated drive; null when there is none.
const char* PosixDiskLabel();
