// Bit reading and stream input.
//
// 1. 10^8 Bp_GetBits of mixed widths (1..16) against a plain 64-bit-cache bit
//    reader written here; both read the same bits and must give the same sum.
// 2. A 256 MiB file (KIV_BENCH_MB to change) read into a stream by channel,
//    by segments and by mapping, against cat and dd run on the same file.
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "kiv/bitstream.h"

extern "C" int Tclkivbasic_Init(Tcl_Interp *interp);

namespace {

// Must stay a power of two: the read loops wrap their index with & (kWidthTable - 1), so value
// 4096 takes widths[0] again.
constexpr int kWidthTable = 4096;

// The comparison reader: a left-aligned 64-bit cache refilled a byte at a time up to 56
// bits, bounded by the end of the data (zeros past it).
struct PlainReader {
    const uint8_t *p, *end;
    uint64_t cache = 0;
    // Number of valid bits at the top of cache. The bits below them are zero, which lets a refill
    // OR new bytes in.
    int bits = 0;
    // n must lie in 1..57: 0 would shift the 64-bit cache by its full width, which C++ leaves
    // undefined, and a refill guarantees no more than 57 bits.
    inline uint32_t get(int n) {
        if (bits < n) {
            // With 5 bits left, bytes go in at shifts 51, 43 and so on down to 3, which makes 61
            // valid bits.
            while (bits <= 56) {
                uint64_t b = p < end ? *p++ : 0;
                cache |= b << (56 - bits);
                bits += 8;
            }
        }
        uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
        cache <<= n;
        bits -= n;
        return v;
    }
};

// A stronger peer, for information: the same cache refilled by one unaligned 8-byte load
// while at least 8 bytes remain.
struct WordReader {
    const uint8_t *p, *end;
    uint64_t cache = 0;
    int bits = 0;
    inline uint32_t get(int n) {
        if (bits < n) {
            if (end - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                // On a little-endian machine the load puts the first byte lowest; the swap moves
                // it to the top, where the next bits of the stream belong.
                w = __builtin_bswap64(w);
                // This may also set bits that the count below leaves out. They are the head of the
                // byte p will point at, so the next refill ORs the same values into the same
                // places.
                cache |= w >> bits;
                // Whole bytes that keep the count below 64: with 5 bits cached, 58 >> 3 = 7 bytes
                // and 61 bits; an empty cache also takes 7 and holds 56.
                int take = (63 - bits) >> 3;
                p += take;
                bits += take * 8;
            } else {
                // Fewer than 8 bytes remain, so a word load would run past the data; single bytes
                // finish it and zeros follow.
                while (bits <= 56) {
                    uint64_t b = p < end ? *p++ : 0;
                    cache |= b << (56 - bits);
                    bits += 8;
                }
            }
        }
        uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
        cache <<= n;
        bits -= n;
        return v;
    }
};

// Reads count values whose widths cycle through widths, re-wrapping at the end of the data.
__attribute__((noinline)) uint64_t ReadOurs(BitParser *bp, BitStream *bs, const int *widths,
                                            long count) {
    uint64_t sum = 0;
    // No value is wider than 16 bits, so 16 MiB yields 8388592 values per pass and 10^8 values
    // take 12 passes. The stream needs at least 34 bytes, or perPass is not positive and the loop
    // makes no progress.
    long perPass = static_cast<long>(bs->size) * 8 / 16 - 16; // safely inside the data
    for (long done = 0; done < count;) {
        BitParserWrap(bp, bs);
        long n = std::min(perPass, count - done);
        for (long i = 0; i < n; i++)
            sum += Bp_GetBits(bp, widths[(done + i) & (kWidthTable - 1)]);
        done += n;
    }
    return sum;
}

// Assigning a fresh Reader at each pass also clears its cache and bit count. The pass length and
// width index match ReadOurs, so both restart at the same value and their sums are comparable.
template <class Reader>
__attribute__((noinline)) uint64_t ReadPlain(Reader *r, BitStream *bs, const int *widths,
                                             long count) {
    uint64_t sum = 0;
    long perPass = static_cast<long>(bs->size) * 8 / 16 - 16;
    for (long done = 0; done < count;) {
        *r = Reader{bs->buffer, bs->endDataPtr};
        long n = std::min(perPass, count - done);
        for (long i = 0; i < n; i++)
            sum += r->get(widths[(done + i) & (kWidthTable - 1)]);
        done += n;
    }
    return sum;
}

void BenchBits() {
    const int size = 16 << 20;
    BitStream *bs = BitStreamNew(size);
    // The fixed seed gives the same data and widths in every execution.
    std::mt19937 rng(7);
    for (int i = 0; i < size; i++)
        bs->buffer[i] = static_cast<uint8_t>(rng());
    // Declares the whole buffer to be data; ReadPlain takes its end bound from endDataPtr.
    bs->endDataPtr = bs->endBufPtr;
    std::vector<int> widths(kWidthTable);
    for (int &w : widths)
        w = 1 + static_cast<int>(rng() % 16);
    const long count = 100000000;
    BitParser *bp = BitParserNew();
    PlainReader plain{};
    WordReader word{};
    uint64_t a = 0, b = 0, c = 0;
    std::vector<double> ours, peer, strong;
    // The three readers take turns within each round, so a drift in machine speed touches them
    // all. Median(1, ...) just times one call.
    for (int run = 0; run < 5; run++) {
        ours.push_back(bench::Median(1, [&] { a = ReadOurs(bp, bs, widths.data(), count); }));
        peer.push_back(bench::Median(1, [&] { b = ReadPlain(&plain, bs, widths.data(), count); }));
        strong.push_back(bench::Median(1, [&] { c = ReadPlain(&word, bs, widths.data(), count); }));
    }
    for (auto *v : {&ours, &peer, &strong})
        std::sort(v->begin(), v->end());
    // Index 2 is the middle of the five sorted times.
    double o = ours[2], p = peer[2], w = strong[2];
    std::printf("getbits_ns_per_call %.3f\nplain64_ns_per_call %.3f\nword64_ns_per_call %.3f\n",
                o * 1e9 / count, p * 1e9 / count, w * 1e9 / count);
    // Above 1 means Bp_GetBits is slower. Comparing the sums checks that both readers decoded the
    // same values.
    std::printf("ratio Bp_GetBits / plain 64-bit reader: %.2f%s\n", o / p,
                a == b ? "" : "  (SUMS DIFFER)");
    std::printf("ratio Bp_GetBits / word-load 64-bit reader (information): %.2f%s\n", o / w,
                a == c ? "" : "  (SUMS DIFFER)");
    BitParserFree(bp);
    BitStreamFree(bs);
}

// Wall time of a shell command (median of alternating runs is taken by the caller).
double TimeShell(const std::string &cmd) {
    // The time includes starting the shell and the tool. A failing command is reported, but its
    // time still counts.
    return bench::Median(1, [&] {
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    });
}

void BenchInput() {
    const char *mbEnv = std::getenv("KIV_BENCH_MB");
    long mb = mbEnv ? std::atol(mbEnv) : 256;
    int size = static_cast<int>(mb << 20);
    std::string path = "/tmp/kiv_bench_stream_" + std::to_string(getpid()) + ".bin";
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::vector<uint8_t> chunk(1 << 20);
        std::mt19937 rng(3);
        for (auto &c : chunk)
            c = static_cast<uint8_t>(rng());
        for (long i = 0; i < mb; i++)
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
    }
    Tcl_FindExecutable(nullptr);
    Tcl_Interp *interp = Tcl_CreateInterp();
    /* The core reaches Tcl through its stubs table, which its initialisation fills. */
    Tclkivbasic_Init(interp);
    BitStream *bs = BitStreamNew(size);
    auto openBinary = [&](const char *bufferSize = nullptr) {
        Tcl_Channel ch = Tcl_OpenFileChannel(interp, path.c_str(), "r", 0);
        Tcl_SetChannelOption(interp, ch, "-translation", "binary");
        if (bufferSize)
            Tcl_SetChannelOption(interp, ch, "-buffersize", bufferSize);
        return ch;
    };
    long pageSize = sysconf(_SC_PAGESIZE);
    volatile uint8_t sink = 0;
    struct Row {
        const char *name;
        std::vector<double> t;
    } rows[] = {{"channel_read", {}}, {"channel_read_segments_1MiB", {}},
                {"mmap_touch", {}},   {"cat", {}},
                {"dd_bs1M", {}},      {"channel_read_buffersize_1MiB", {}}};
    constexpr int kRows = sizeof rows / sizeof rows[0];
    std::string cat = "cat '" + path + "' > /dev/null";
    std::string dd = "dd if='" + path + "' of=/dev/null bs=1M 2>/dev/null";
    TimeShell(cat); // warm the page cache
    for (int run = 0; run < 5; run++) {
        rows[0].t.push_back(bench::Median(1, [&] {
            Tcl_Channel ch = openBinary();
            if (BitStreamChannelRead(bs, ch, 0) != size)
                std::fprintf(stderr, "short read\n");
            Tcl_Close(interp, ch);
        }));
        rows[1].t.push_back(bench::Median(1, [&] {
            Tcl_Channel ch = openBinary();
            if (BitStreamChannelReadSegments(bs, ch, 0, 1 << 20, 0, static_cast<int>(mb)) != size)
                std::fprintf(stderr, "short read\n");
            Tcl_Close(interp, ch);
        }));
        rows[2].t.push_back(bench::Median(1, [&] {
            BitStream *m = BitStreamMmapReadNew(path.c_str());
            uint8_t acc = 0;
            for (long i = 0; i < m->size; i += pageSize)
                acc ^= m->buffer[i];
            sink = acc;
            BitStreamMmapReadFree(m);
        }));
        rows[5].t.push_back(bench::Median(1, [&] {
            Tcl_Channel ch = openBinary("1048576");
            if (BitStreamChannelRead(bs, ch, 0) != size)
                std::fprintf(stderr, "short read\n");
            Tcl_Close(interp, ch);
        }));
        rows[3].t.push_back(TimeShell(cat));
        rows[4].t.push_back(TimeShell(dd));
    }
    (void)sink;
    double med[kRows];
    for (int i = 0; i < kRows; i++) {
        std::sort(rows[i].t.begin(), rows[i].t.end());
        med[i] = rows[i].t[2];
        std::printf("%s_MBps %.0f\n", rows[i].name, mb / med[i]);
    }
    std::printf("ratio channel_read / cat (time): %.2f\n", med[0] / med[3]);
    std::printf("ratio channel_read_segments / dd (time): %.2f\n", med[1] / med[4]);
    std::printf("ratio mmap_touch / cat (time): %.2f\n", med[2] / med[3]);
    std::printf("ratio channel_read with -buffersize 1MiB / cat (time): %.2f\n", med[5] / med[3]);
    BitStreamFree(bs);
    Tcl_DeleteInterp(interp);
    unlink(path.c_str());
}

} // namespace

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    BenchBits();
    BenchInput();
    return 0;
}
