// zlib as the control: raw Deflate (no zlib header) in both directions.
#pragma once
#include <zlib.h>

#include <vector>

struct ZlibInflated {
    bool Complete = false;  // the final block ended
    bool Error = false;     // zlib rejected the stream
    std::vector<uint8_t> Output;
};

inline ZlibInflated ZlibInflate(const std::vector<uint8_t>& stream) {
    ZlibInflated result;
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) {
        result.Error = true;
        return result;
    }
    z.next_in = (Bytef*)stream.data();
    z.avail_in = (uInt)stream.size();
    size_t have = 0;
    for (;;) {
        result.Output.resize(have + 65536);
        z.next_out = result.Output.data() + have;
        z.avail_out = 65536;
        int r = inflate(&z, Z_NO_FLUSH);
        have = result.Output.size() - z.avail_out;
        if (r == Z_STREAM_END) {
            result.Complete = true;
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) {
            result.Error = true;
            break;
        }
        if (z.avail_out != 0) break;  // the input ran out inside the stream
    }
    result.Output.resize(have);
    inflateEnd(&z);
    return result;
}

// splitEvery: bytes between flush points, where the stream is sync-flushed
// (an empty stored block) and the level or strategy may change; 0 for none.
struct DeflateStep {
    int Level;
    int Strategy;
};

inline std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                                        size_t splitEvery = 0, const std::vector<DeflateStep>& steps = {}) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    std::vector<uint8_t> out(deflateBound(&z, (uLong)data.size()) + 1024 + data.size() / 8);
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    size_t at = 0, step = 0;
    do {
        size_t n = splitEvery ? splitEvery : data.size();
        if (n > data.size() - at) n = data.size() - at;
        z.next_in = (Bytef*)data.data() + at;
        z.avail_in = (uInt)n;
        at += n;
        bool end = at == data.size();
        deflate(&z, end ? Z_FINISH : Z_SYNC_FLUSH);
        if (!end && !steps.empty()) {
            const DeflateStep& s = steps[step++ % steps.size()];
            deflateParams(&z, s.Level, s.Strategy);
        }
    } while (at < data.size());
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}
