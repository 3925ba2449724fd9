// file_floor LIST FOLDER: what making many small files costs under Wine and
// nothing else. LIST has a line "SIZE NAME" for each file (NAME relative,
// with backslashes); each is made under FOLDER through the stub's platform
// layer: its folder once, then create, SIZE bytes in 2048-byte writes, the
// time, close. Prints the seconds of that loop. The floor that the stub's
// time per file is measured against (a benchmark, not a test).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/sfx_state.h"
#include "wall_clock.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: file_floor LIST FOLDER\n");
        return 1;
    }
    FILE* list = fopen(argv[1], "r");
    if (!list) return 2;
    std::vector<std::pair<long, std::string>> files;
    char line[1024];
    while (fgets(line, sizeof line, list)) {
        char* name = strchr(line, ' ');
        if (!name) continue;
        name[strcspn(name, "\r\n")] = 0;
        files.emplace_back(atol(line), std::string(argv[2]) + "\\" + (name + 1));
    }
    fclose(list);
    enum { CHUNK = SFX_IO_CHUNK };
    static uint8_t block[CHUNK];
    for (int i = 0; i < CHUNK; i++) block[i] = (uint8_t)(i * 7);

    double start = Seconds();
    std::string folder;
    for (const auto& [size, path] : files) {
        std::string here = path.substr(0, path.rfind('\\'));
        if (here != folder) {
            // Each folder once, the ones above it first.
            for (size_t at = strlen(argv[2]) + 1; at <= here.size(); at++)
                if (at == here.size() || here[at] == '\\') PfCreateDirectory(here.substr(0, at).c_str());
            folder = here;
        }
        SfxFile out = PfCreateNewFile(path.c_str());
        if (out == SFX_FILE_ERROR) return 3;
        for (long done = 0; done < size; done += CHUNK) {
            uint32_t n = (uint32_t)(size - done < CHUNK ? size - done : CHUNK);
            if (PfWrite(out, block, n) != (int32_t)n) return 3;
        }
        PfSetFileTimeDos(out, 0x5A21, 0x6000);
        PfClose(out);
    }
    printf("files %u seconds %.3f\n", (unsigned)files.size(), Seconds() - start);
    return 0;
}
