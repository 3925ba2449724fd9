// Where in the sources a report comes from, in one number that takes the
// place of the line: the line in the low 16 bits, above them which of the
// files that report it is in, so that an internal error can name the file.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The files that report (ReportMessage, FormatOrFail, InternalError), by
// their paths below src/, each ended by a zero.
inline constexpr char SfxSourceFiles[] =
    "container/payload_extension.cpp\0"
    "container/payload_header.cpp\0"
    "container/volumes.cpp\0"
    "diag/error_path.cpp\0"
    "ui/main_dialog.cpp\0"
    "ui/meter.cpp\0"
    "unzip/archive_walk.cpp\0"
    "unzip/entry_buffers.cpp\0"
    "unzip/extract.cpp\0"
    "unzip/output_paths.cpp\0";

// 1 + the offset in SfxSourceFiles of the file that path (__FILE__) names
// below a folder "src"; 0 for any other file.
constexpr uint32_t SourceFileTag(const char* path) {
    size_t length = 0;
    while (path[length]) length++;
    for (uint32_t at = 0; SfxSourceFiles[at];) {
        size_t n = 0;
        while (SfxSourceFiles[at + n]) n++;
        bool same = length >= n + 4;
        for (size_t i = 0; same && i < n; i++) same = path[length - n + i] == SfxSourceFiles[at + i];
        if (same) {
            const char* folder = path + length - n - 4;
            bool alone = folder == path || folder[-1] == '/' || folder[-1] == '\\';
            if (alone && folder[0] == 's' && folder[1] == 'r' && folder[2] == 'c' && (folder[3] == '/' || folder[3] == '\\'))
                return at + 1;
        }
        at += (uint32_t)n + 1;
    }
    return 0;
}

template <uint32_t Tag>
struct SfxSourceTag {
    static constexpr int Value = (int)(Tag << 16);
};

// The place of the line it is written on.
#define SFX_HERE (SfxSourceTag<SourceFileTag(__FILE__)>::Value | __LINE__)

inline int SourceLine(int place) { return place & 0xFFFF; }
// The path below src/ of the file of place; null when it is not one of
// SfxSourceFiles.
inline const char* SourceFile(int place) {
    uint32_t tag = (uint32_t)place >> 16;
    return tag ? SfxSourceFiles + tag - 1 : nullptr;
}
