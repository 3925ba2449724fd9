// One Deflate stream from pieces compressed on their own. libdeflate writes
// whole streams only, each ending in a block marked final; a piece that is
// not the file's last has that mark taken off and an empty stored block put
// after it, which ends it on a byte boundary (the bytes zlib's sync flush
// writes), so the next piece's stream follows on as more blocks.
#pragma once
#include <stdint.h>
#include <vector>

// stream: one whole raw Deflate stream. false when it cannot be walked to
// its final block (then it is left as it was).
bool MakeJoinable(std::vector<uint8_t>& stream);
