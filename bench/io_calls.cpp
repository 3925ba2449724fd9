// io_calls OUTPUT SIZE ARCHIVE: the stub's own file calls and nothing else,
// under Wine: SIZE bytes written to OUTPUT in 2048-byte writes, then ARCHIVE
// read in 2048-byte reads, through the core's platform layer. Prints the
// seconds of each. What the stub cannot go below while its writes and
// refills stay 2048 bytes (a benchmark, not a test).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"
#include "state/sfx_state.h"
#include "wall_clock.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: io_calls OUTPUT SIZE ARCHIVE\n");
        return 1;
    }
    enum { CHUNK = SFX_IO_CHUNK };
    static uint8_t block[CHUNK];
    for (int i = 0; i < CHUNK; i++) block[i] = (uint8_t)(i * 7);
    long long size = atoll(argv[2]);

    double start = Seconds();
    SfxFile out = PfCreateFile(argv[1]);
    if (out == SFX_FILE_ERROR) return 2;
    for (long long done = 0; done < size; done += CHUNK)
        if (PfWrite(out, block, CHUNK) != CHUNK) return 2;
    PfClose(out);
    double written = Seconds();

    SfxFile in = PfOpenRead(argv[3], SFX_SHARE_DENY_WRITE);
    if (in == SFX_FILE_ERROR) return 2;
    while (PfRead(in, block, CHUNK) > 0) {
    }
    PfClose(in);
    double read = Seconds();
    printf("write %.3f read %.3f\n", written - start, read - written);
    return 0;
}
