// Skipping every picture of a long MPEG-1 video stream by start codes only
// (Skip of each sequence, GOP and picture header, then a search for the
// next header past the slices), against plain memchr scans of the same
// bytes measured in the same run: one memchr over the whole buffer for a
// byte it never finds (the memory bandwidth bound), and memchr stepping
// over every 01 byte (the scan our search is built on). Prints MB/s and
// the ratios; then, when ffmpeg is installed, the same walk against
// `ffmpeg -c copy -f null` on one thread (which also parses every picture).
// The stream is a corpus stream ($KIV_CORPUS or ../shared/corpus from the
// repository root; the repository's fixture otherwise), or the file named
// by the first argument, repeated to about 64 MB.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "kiv/mpeg.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> d;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

// Walks the whole stream; answers the number of pictures passed over.
int SkipAll(BitParser *bp) {
    int pictures = 0;
    BitParserSeek(bp, 0);
    for (;;) {
        int n;
        switch (MpegGetCurrStartCode(bp)) {
        case 0x1B3: n = MpegSeqHdrSkip(bp); break;
        case 0x1B8: n = MpegGopHdrSkip(bp); break;
        case 0x100:
            n = MpegPicHdrSkip(bp);
            pictures++;
            if (n >= 0)
                n = MpegAnyHdrFind(bp);
            break;
        default: n = -1;
        }
        if (n < 0)
            return pictures;
    }
}

} // namespace

int main(int argc, char **argv) {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    const char *corpus = std::getenv("KIV_CORPUS");
    std::vector<std::string> candidates = {
        std::string(corpus ? corpus : "") + "/mpv/a_odd_360x244_cbr600k.m1v",
        "../shared/corpus/mpv/a_odd_360x244_cbr600k.m1v", "tests/data/mpeg/ibbp_64x48.m1v"};
    if (argc > 1)
        candidates = {argv[1]};
    std::vector<uint8_t> unit;
    for (auto &c : candidates)
        if (unit.empty())
            unit = ReadFile(c);
    if (unit.empty()) {
        std::fprintf(stderr, "mpeg_skip: no input stream found\n");
        return 1;
    }
    std::vector<uint8_t> stream;
    while (stream.size() < (64u << 20))
        stream.insert(stream.end(), unit.begin(), unit.end());
    BitStream *bs = BitStreamNew(static_cast<int>(stream.size()));
    std::memcpy(bs->buffer, stream.data(), stream.size());
    bs->endDataPtr = bs->buffer + stream.size();
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    const double mb = stream.size() / 1e6;
    const int runs = 11;
    // Same size, one 01 byte at the very end: memchr reads every byte once.
    std::vector<uint8_t> whole(stream.size(), 0);
    whole.back() = 1;
    int pictures = 0;
    volatile size_t sink = 0;
    double tOurs = 0, tOnce = 0, tOnes = 0;
    // Alternate the three so that each sees the same machine state.
    std::vector<double> ours, once, ones;
    for (int r = 0; r < runs; r++) {
        ours.push_back(bench::Median(1, [&] { pictures = SkipAll(bp); }));
        once.push_back(bench::Median(
            1, [&] { sink = sink + (std::memchr(whole.data(), 1, whole.size()) != nullptr); }));
        ones.push_back(bench::Median(1, [&] {
            size_t count = 0;
            const uint8_t *p = bs->buffer, *end = bs->endDataPtr;
            while ((p = static_cast<const uint8_t *>(std::memchr(p, 1, end - p))) != nullptr) {
                count++;
                p++;
            }
            sink = sink + count;
        }));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    tOurs = median(ours);
    tOnce = median(once);
    tOnes = median(ones);
    std::printf("stream_MB %.1f pictures %d\n", mb, pictures);
    std::printf("skip_pictures_MBps %.0f\n", mb / tOurs);
    std::printf("memchr_whole_MBps %.0f\n", mb / tOnce);
    std::printf("memchr_every_01_MBps %.0f\n", mb / tOnes);
    std::printf("ratio_to_memchr_whole %.2f\n", tOnce / tOurs);
    std::printf("ratio_to_memchr_every_01 %.2f\n", tOnes / tOurs);

    // The peer tool, alternating with our walk.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
        std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/kiv_bench_mpeg_skip.m1v";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fclose(f);
        std::string cmd =
            "ffmpeg -v error -threads 1 -f mpegvideo -i " + path + " -c copy -f null - </dev/null";
        std::vector<double> peer, ours2;
        for (int r = 0; r < 3; r++) {
            peer.push_back(bench::Median(1, [&] { sink = sink + std::system(cmd.c_str()); }));
            ours2.push_back(bench::Median(1, [&] { pictures = SkipAll(bp); }));
        }
        std::remove(path.c_str());
        std::printf("ffmpeg_copy_null_MBps %.0f\n", mb / median(peer));
        std::printf("ratio_to_ffmpeg_copy %.1f\n", median(peer) / median(ours2));
    }
    BitParserFree(bp);
    BitStreamFree(bs);
    return 0;
}
