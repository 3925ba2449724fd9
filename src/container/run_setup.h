// The run's set-up and release, shared by the process entry, the native
// runner and the test programs.
#pragma once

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
