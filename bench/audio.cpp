// Audio loops against sox, file to file, on the same WAV files:
//
// 1. split: a stereo 16-bit file into its left channel (sox: remix 1);
// 2. merge: two mono files into one stereo file (sox: -M);
// 3. half:  every second sample of a mono file (sox: downsample 2 with the output
//           rate given, which also drops samples without filtering).
//
// Ours maps the input, parses its header, casts the data to AudioBuffers,
// runs the primitive and writes header and samples with stdio. Each pair
// runs alternately; the best of the runs is kept. Then, for information, the
// kernels alone: the fast loops against their scalar references.
// KIV_BENCH_SECONDS sets the length of the test signal (default 60 s at 44.1 kHz).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../packages/basic/src/audio_kernels.h"
#include "bench.h"
#include "kiv/audio.h"
#include "kiv/wave.h"
#include "kiv/wave_format.h"

namespace {

std::string dir;
volatile int64_t sink; // keeps the sums of the kernel runs alive

int Run(const std::string &cmd) { return std::system(cmd.c_str()); }

struct Input {
    BitStream *bs;
    BitParser *bp;
    WaveHdr *hdr;
    AudioBuffer *data;
};

Input Open(const std::string &path) {
    Input in{BitStreamMmapReadNew(path.c_str()), BitParserNew(), WaveHdrNew(), nullptr};
    if (!in.bs) {
        std::fprintf(stderr, "cannot map %s\n", path.c_str());
        std::exit(1);
    }
    BitParserWrap(in.bp, in.bs);
    int n = WaveHdrParse(in.bp, in.hdr);
    in.data = BitStreamCastToAudio16(in.bs, n / 2, in.hdr->dataLen / 2);
    return in;
}

void Close(Input &in) {
    AudioFree(in.data);
    WaveHdrFree(in.hdr);
    BitParserFree(in.bp);
    BitStreamMmapReadFree(in.bs);
}

// Writes a 16-bit PCM file of the given channels and samples.
void Write(const std::string &path, int channels, int rate, AudioBuffer *samples) {
    WaveHdr *h = WaveHdrNew();
    kiv::wave::SetPcmFormat(h, channels, rate, 16);
    h->dataLen = samples->length * 2;
    BitStream *bs = BitStreamNew(44);
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    WaveHdrEncode(h, bp);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bs->buffer, 1, 44, f);
    std::fwrite(samples->firstSample, 2, static_cast<size_t>(samples->length), f);
    std::fclose(f);
    BitParserFree(bp);
    BitStreamFree(bs);
    WaveHdrFree(h);
}

void OursSplit() {
    Input in = Open(dir + "/stereo.wav");
    int frames = in.data->length / 2;
    AudioBuffer *l = Audio16New(frames), *r = Audio16New(frames);
    Audio16Split(in.data, l, r);
    Write(dir + "/ours_left.wav", 1, in.hdr->samplesPerSec, l);
    AudioFree(l);
    AudioFree(r);
    Close(in);
}

void OursMerge() {
    Input a = Open(dir + "/left.wav"), b = Open(dir + "/right.wav");
    AudioBuffer *st = Audio16New(2 * a.data->length);
    Audio16Merge(a.data, b.data, st);
    Write(dir + "/ours_stereo.wav", 2, a.hdr->samplesPerSec, st);
    AudioFree(st);
    Close(a);
    Close(b);
}

void OursHalf() {
    Input in = Open(dir + "/left.wav");
    AudioBuffer *out = Audio16New(in.data->length / 2);
    Audio16ResampleHalf(in.data, out);
    Write(dir + "/ours_half.wav", 1, in.hdr->samplesPerSec / 2, out);
    AudioFree(out);
    Close(in);
}

void Pair(const char *name, void (*ours)(), const std::string &peer) {
    double best[2] = {1e300, 1e300};
    for (int i = 0; i < 7; i++) {
        best[0] = std::min(best[0], bench::Best(1, ours));
        best[1] = std::min(best[1], bench::Best(1, [&] { Run(peer); }));
    }
    std::printf("%-6s ours %8.2f ms   sox %8.2f ms   sox/ours %6.2f\n", name, best[0] * 1e3,
                best[1] * 1e3, best[1] / best[0]);
}

void Kernels() {
    const int64_t n = 1 << 22;
    std::vector<uint8_t> in(8 * n), a(2 * n), b(2 * n);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    namespace au = kiv::audio;
    struct Row {
        const char *name;
        void (*ref)(std::vector<uint8_t> &, std::vector<uint8_t> &, std::vector<uint8_t> &);
        void (*fast)(std::vector<uint8_t> &, std::vector<uint8_t> &, std::vector<uint8_t> &);
    };
    const Row rows[] = {
        {"split16",
         [](auto &i, auto &x, auto &y) { au::ref::Split<2>(i.data(), x.data(), y.data(), n); },
         [](auto &i, auto &x, auto &y) { au::fast::Split<2>(i.data(), x.data(), y.data(), n); }},
        {"merge16",
         [](auto &i, auto &x, auto &) {
             au::ref::Merge<2>(i.data(), i.data() + 2 * n, x.data(), n / 2);
         },
         [](auto &i, auto &x, auto &) {
             au::fast::Merge<2>(i.data(), i.data() + 2 * n, x.data(), n / 2);
         }},
        {"half16", [](auto &i, auto &x, auto &) { au::ref::Pick<2>(i.data(), x.data(), n, 2); },
         [](auto &i, auto &x, auto &) { au::fast::Pick<2>(i.data(), x.data(), n, 2); }},
        {"abssum16", [](auto &i, auto &, auto &) { sink = au::ref::AbsSum<2>(i.data(), 4 * n); },
         [](auto &i, auto &, auto &) { sink = au::fast::AbsSum<2>(i.data(), 4 * n); }},
    };
    for (const Row &r : rows) {
        double tr = bench::Best(9, [&] { r.ref(in, a, b); });
        double tf = bench::Best(9, [&] { r.fast(in, a, b); });
        std::printf("kernel %-9s scalar %7.3f ms   fast %7.3f ms   scalar/fast %5.2f\n", r.name,
                    tr * 1e3, tf * 1e3, tr / tf);
    }
}

} // namespace

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    if (Run("command -v sox >/dev/null 2>&1") != 0) {
        std::printf("sox not found; skipping the audio benchmark\n");
        return 0;
    }
    const char *secs = std::getenv("KIV_BENCH_SECONDS");
    std::string seconds = secs ? secs : "60";
    char tmpl[] = "/tmp/kiv-bench-audio-XXXXXX";
    dir = mkdtemp(tmpl);
    Run("sox -R -D -n -r 44100 -c 2 -b 16 " + dir + "/stereo.wav synth " + seconds +
        " sine 440 sine 660 vol 0.7");
    Run("sox " + dir + "/stereo.wav " + dir + "/left.wav remix 1");
    Run("sox " + dir + "/stereo.wav " + dir + "/right.wav remix 2");
    std::printf("%s s of 44.1 kHz 16-bit audio, file to file, best of 7\n", seconds.c_str());
    Pair("split", OursSplit, "sox -R -D " + dir + "/stereo.wav " + dir + "/sox_left.wav remix 1");
    Pair("merge", OursMerge,
         "sox -R -D -M " + dir + "/left.wav " + dir + "/right.wav " + dir + "/sox_stereo.wav");
    Pair("half", OursHalf,
         "sox -R -D " + dir + "/left.wav -r 22050 " + dir + "/sox_half.wav downsample 2");
    // The outputs must agree with sox's, sample for sample (headers may differ).
    for (const char *pair : {"left", "stereo", "half"}) {
        std::string cmp = "cmp -s <(sox " + dir + "/ours_" + pair + ".wav -t raw -) <(sox " + dir +
                          "/sox_" + pair + ".wav -t raw -)";
        int same = Run("bash -c '" + cmp + "'");
        std::printf("%-6s output %s sox's\n", pair, same == 0 ? "equals" : "DIFFERS FROM");
    }
    Kernels();
    Run("rm -rf " + dir);
    return 0;
}
