// The fatal path: a box, the report file, a second box, exit code 1. The
// native build writes one line to standard error instead.
#pragma once

[[noreturn]] void InternalError(const char* module, int line);
