// The fatal path: a box, the report file, a second box, exit code 1. The
// native build writes its lines to standard error instead.
#pragma once

#include "diag/source_place.h"

// place: the line of the fault and its file (SFX_HERE), which the report
// names below the box's text.
[[noreturn]] void InternalErrorAt(const char* module, int place);
// The internal error of the module at line of the file it is written in.
#define InternalError(module, line) InternalErrorAt(module, SfxSourceTag<SourceFileTag(__FILE__)>::Value | (line))
