// The run's set-up and release, shared by the process entry, the native
// runner and the test programs.
#pragma once

#include "state/run_context.h"

// MessageBuffer, TitleText and InfoText, zero-filled; false (none kept) when
// the heap has not enough.
bool AllocateTextBuffers();
void ReleaseTextBuffers();
// The run's three blocks: the decoder's window, the input and the output
// buffers; false when one is missing.
bool AllocateRunBuffers(SfxRun* run);
// The record's options that a run starts from: overwrite and encryption.
void ApplyRecordOptions();
// Releases the blocks of Run and closes its archive and output files.
void ReleaseState();
