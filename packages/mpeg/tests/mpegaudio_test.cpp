/*
 * mpegaudio_test.cpp --
 *
 *	The MPEG audio frame header in C: the rate tables through every index,
 *	every field of every corpus frame against its listing (walking by the
 *	frame length computed from the parsed record), Parse+Encode byte
 *	identity, Skip/Dump/Parse moving alike, and cuts of real streams.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/mpegaudio.h"
#include "mpeg_testlib.h"

namespace {

using kiv_test::Stream;

// KIV_CORPUS wins when set. The fallback is relative to the working directory, so a run started
// elsewhere without the variable finds no corpus, and the corpus walk is skipped rather than
// failed.
std::string CorpusDir() {
    if (const char *e = std::getenv("KIV_CORPUS"))
        return e;
    return "../shared/corpus";
}

// A file that cannot be opened gives an empty vector, not an error. The second {} is a default
// stream iterator, which marks end of stream.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

/* Frame length in bytes from a parsed record (free format and bad indexes: 0). */
int FrameLength(const MpegAudioHdr &h) {
    // Rates are kept in thousands, as floats, so rounding matters: 44.1f times 1000 falls just
    // short of 44100 and a plain cast would give 44099. The -1 of a bad index becomes -1000 and is
    // caught by the test below.
    long br = std::lround(h.bitRate * 1000.0);
    long fs = std::lround(h.samplingRate * 1000.0);
    if (br <= 0 || fs <= 0)
        return 0;
    // Layer 1 counts in 4-byte slots, so the division must truncate before the multiplication. At
    // 384 kbit/s and 44100 Hz, 12 * 384000 / 44100 is 104 slots: 416 bytes, or 420 with padding.
    if (h.layer == 1)
        return static_cast<int>((12 * br / fs + h.paddingBit) * 4);
    // Layer 3 with id 0 carries half the samples per frame, hence 72. With id 1, 128 kbit/s at
    // 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, 418 when padded.
    long k = (h.layer == 3 && !h.id) ? 72 : 144;
    return static_cast<int>(k * br / fs + h.paddingBit);
}

const char *ModeName(int mode) {
    static const char *const names[] = {"stereo", "joint", "dual", "mono"};
    return names[mode & 3];
}

/* The listing's fields of one frame, as text, in the listing's own names. */
std::map<std::string, std::string> Fields(const MpegAudioHdr &h, int offset, int length) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%04X", h.crc);
    std::map<std::string, std::string> f = {
        {"offset", std::to_string(offset)},
        {"length", std::to_string(length)},
        {"layer", std::to_string(h.layer)},
        {"protection_bit", std::to_string(h.protectionBit)},
        {"bitrate_index", std::to_string(h.bitRateIndex)},
        {"bitrate", std::to_string(std::lround(h.bitRate))},
        {"fs", std::to_string(std::lround(h.samplingRate * 1000.0))},
        {"padding", std::to_string(h.paddingBit)},
        {"private", std::to_string(h.privateBit)},
        {"mode", ModeName(h.mode)},
        {"mode_extension", std::to_string(h.modeExtension)},
        {"copyright", std::to_string(h.copyright)},
        {"original", std::to_string(h.original)},
        {"emphasis", std::to_string(h.emphasis)},
    };
    // A protection bit of 0 means a CRC follows the header. The maps are compared whole, so the
    // key must be absent when there is no CRC, and a value left from an earlier frame cannot
    // matter.
    if (!h.protectionBit)
        f["crc"] = crc;
    return f;
}

/* One listing row with only the header's fields kept. */
std::map<std::string, std::string> ListedFields(const std::string &line) {
    // A row is three tab-separated columns, then words of the form key=value. The frame number is
    // read only to step past it.
    std::istringstream cols(line);
    std::string frame, offset, length, rest;
    std::getline(cols, frame, '\t');
    std::getline(cols, offset, '\t');
    std::getline(cols, length, '\t');
    std::getline(cols, rest);
    std::map<std::string, std::string> f = {{"offset", offset}, {"length", length}};
    std::istringstream words(rest);
    std::string kv;
    static const char *const kept[] = {
        "layer", "protection_bit", "bitrate_index", "bitrate",  "fs",       "padding", "private",
        "mode",  "mode_extension", "copyright",     "original", "emphasis", "crc"};
    while (words >> kv) {
        size_t eq = kv.find('=');
        std::string k = kv.substr(0, eq);
        // Names must match in full, so mode and mode_extension stay apart. Keys outside the list
        // are dropped, since one extra entry would make the map comparison fail.
        for (const char *name : kept)
            if (k == name)
                f[k] = kv.substr(eq + 1);
    }
    return f;
}

} // namespace

TEST(MpegAudioTables, EveryIndexEncodesAndParsesBack) {
    static const float l1[15] = {0,   32,  64,  96,  128, 160, 192, 224,
                                 256, 288, 320, 352, 384, 416, 448};
    for (int id = 0; id < 2; id++)
        for (int layer = 1; layer <= 3; layer++)
            for (int bri = 0; bri < 16; bri++)
                for (int sfi = 0; sfi < 4; sfi++) {
                    // Only the indexes are set and both rates stay 0, so the rates read back below
                    // must come from the encoded indexes.
                    MpegAudioHdr h{};
                    h.id = static_cast<int8_t>(id);
                    h.layer = static_cast<int8_t>(layer);
                    h.bitRateIndex = static_cast<int8_t>(bri);
                    h.samplingFreqIndex = static_cast<int8_t>(sfi);
                    // Without a CRC the header is exactly 4 bytes, the count both calls must
                    // return.
                    h.protectionBit = 1;
                    Stream w({}, 6);
                    ASSERT_EQ(MpegAudioHdrEncode(&h, w.bp), 4);
                    Stream r(w.data());
                    MpegAudioHdr back{};
                    ASSERT_EQ(MpegAudioHdrParse(r.bp, &back), 4);
                    EXPECT_EQ(back.layer, layer);
                    EXPECT_EQ(back.bitRate, MpegAudioBitRate(bri, id, layer));
                    EXPECT_EQ(back.samplingRate, MpegAudioSamplingRate(sfi, id));
                    if (bri == 15) {
                        EXPECT_EQ(back.bitRate, -1.0f);
                    }
                    // The reference table stops at index 14, so index 15 must be kept out of it.
                    if (id == 1 && layer == 1 && bri < 15) {
                        EXPECT_EQ(back.bitRate, l1[bri]);
                    }
                }
    // The f suffix is needed: 44.1 has no exact binary form, so the float result would not equal
    // the double 44.1.
    EXPECT_EQ(MpegAudioSamplingRate(0, 1), 44.1f);
    EXPECT_EQ(MpegAudioSamplingRate(0, 0), 22.05f);
    EXPECT_EQ(MpegAudioSamplingRate(3, 1), -1.0f);
    EXPECT_EQ(MpegAudioBitRate(14, 0, 2), 160.0f);
    EXPECT_EQ(MpegAudioBitRate(13, 1, 3), 256.0f);
    // Layers 0 and 4 and indexes -1 and 16 lie just outside the tables and must give -1.
    EXPECT_EQ(MpegAudioBitRate(5, 1, 0), -1.0f);
    EXPECT_EQ(MpegAudioBitRate(5, 1, 4), -1.0f);
    EXPECT_EQ(MpegAudioBitRate(-1, 1, 1), -1.0f);
    EXPECT_EQ(MpegAudioBitRate(16, 1, 1), -1.0f);
}

TEST(MpegAudioCorpus, EveryFrameMatchesItsListing) {
    std::string dir = CorpusDir() + "/mpa";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no corpus";
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string path = entry.path().string();
        if (entry.path().extension() == ".tsv" || entry.path().extension() == ".s16")
            continue;
        // The listing replaces the last extension: a.mp3 is described by a.frames.tsv. Files
        // without one are passed over and not counted.
        std::string tsv =
            entry.path().parent_path() / (entry.path().stem().string() + ".frames.tsv");
        if (!std::filesystem::exists(tsv))
            continue;
        SCOPED_TRACE(path);
        files++;
        std::vector<uint8_t> bytes = ReadFile(path);
        std::ifstream listing(tsv);
        Stream r(bytes);
        MpegAudioHdr h{};
        std::string line;
        int at = 0, frames = 0;
        while (std::getline(listing, line)) {
            if (line.empty())
                continue;
            /* The walk finds the next frame itself: from one frame's end the next header. */
            BitParserSeek(r.bp, at);
            // A result of 0 means the header starts right at the sought position, so a wrong
            // length from the previous frame shows up here.
            ASSERT_EQ(MpegAudioHdrFind(r.bp), 0) << "frame " << frames;
            int n = MpegAudioHdrParse(r.bp, &h);
            ASSERT_TRUE(n == 4 || n == 6);
            int length = FrameLength(h);
            // Offset and length are compared too, so the computed length is confirmed before it
            // moves the walk on.
            ASSERT_EQ(Fields(h, at, length), ListedFields(line)) << "frame " << frames;
            /* Skip and Dump move alike and Dump copies those bytes; Encode repeats them. */
            BitParserSeek(r.bp, at);
            ASSERT_EQ(MpegAudioHdrSkip(r.bp), n);
            ASSERT_EQ(r.tell(), at + n);
            BitParserSeek(r.bp, at);
            Stream d({}, 6), e({}, 6);
            ASSERT_EQ(MpegAudioHdrDump(r.bp, d.bp), n);
            ASSERT_EQ(r.tell(), at + n);
            ASSERT_EQ(MpegAudioHdrEncode(&h, e.bp), n);
            std::vector<uint8_t> wire(bytes.begin() + at, bytes.begin() + at + n);
            ASSERT_EQ(d.data(), wire);
            ASSERT_EQ(e.data(), wire);
            at += length;
            frames++;
        }
        // An empty listing would otherwise pass with nothing checked.
        EXPECT_GT(frames, 0);
        /* After the last frame only ancillary bytes or tags remain, if anything. */
        EXPECT_LE(at, static_cast<int>(bytes.size()));
    }
    EXPECT_GT(files, 0);
}

TEST(MpegAudioCorpus, EveryCutOfAHeaderIsRefusedWithNothingMoved) {
    // The second byte, 0xFC, has its lowest bit clear, so this Layer 2 header includes a CRC and
    // takes 6 bytes. Cuts of 4 and 5 bytes therefore hold all the fixed fields and must still be
    // refused.
    std::vector<uint8_t> crc = {0xFF, 0xFC, 0xC4, 0x00, 0x12, 0x34};
    for (size_t n = 0; n < crc.size(); n++) {
        std::vector<uint8_t> cut(crc.begin(), crc.begin() + n);
        Stream r(cut), out({}, 8);
        MpegAudioHdr h{};
        EXPECT_EQ(MpegAudioHdrSkip(r.bp), MPEG_END_OF_DATA);
        EXPECT_EQ(MpegAudioHdrDump(r.bp, out.bp), MPEG_END_OF_DATA);
        EXPECT_EQ(MpegAudioHdrParse(r.bp, &h), MPEG_END_OF_DATA);
        // One reader serves all three calls, so each must leave it at 0 for the next to start from
        // the same place.
        EXPECT_EQ(r.tell(), 0);
        EXPECT_EQ(out.data().size(), 0u);
        EXPECT_EQ(h.layer, 0);
        // Find needs just the two bytes holding the sync word, so it succeeds on cuts that the
        // other calls refuse.
        EXPECT_EQ(MpegAudioHdrFind(r.bp), n >= 2 ? 0 : -1);
    }
}

TEST(MpegAudioHdr, ByteAlignsAReaderWithCachedBits) {
    /* A reader that has cached whole bytes gives them back before testing the sync word. */
    Stream r({0x00, 0xFF, 0xFB, 0x90, 0x64});
    // This read takes the leading zero byte, leaving the header to start at byte 1. Its 4 bytes
    // then end at position 5.
    EXPECT_EQ(Bp_GetBits(r.bp, 8), 0u);
    MpegAudioHdr h{};
    EXPECT_EQ(MpegAudioHdrParse(r.bp, &h), 4);
    EXPECT_EQ(h.layer, 3);
    EXPECT_EQ(r.tell(), 5);
}
