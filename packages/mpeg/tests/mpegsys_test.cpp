// System-layer headers at the C level: the time-stamp codec over the whole
// 33-bit range (every tick count survives seconds and back), short data and
// full outputs, randomized Parse/Encode agreement of packet headers, and the
// unregistered pack-header Info/Init wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiv/mpegsys.h"
#include "kiv/registry.h"
#include "mpeg_testlib.h"

namespace {

using kiv_test::Stream;

TEST(MpegSysTimeStamp, EveryTickCountSurvivesSecondsAndBack) {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> counts = {
        0, 1, 89999, 90000, (1ull << 32) - 1, 1ull << 32, (1ull << 32) + 1, (1ull << 33) - 1};
    for (int i = 0; i < 20000; i++)
        counts.push_back(rng() & ((1ull << 33) - 1));
    for (uint64_t count : counts) {
        Stream w({}, 5);
        ASSERT_EQ(WriteTimeStamp(0x20, static_cast<double>(count) / 90000.0, w.bp), 5);
        Stream r(w.data());
        double seconds = -2;
        ASSERT_EQ(ReadTimeStamp(r.bp, &seconds), 5);
        ASSERT_EQ(static_cast<uint64_t>(std::llround(seconds * 90000.0)), count);
        // Markers are all 1 and the prefix sits in the top nibble.
        std::vector<uint8_t> b = w.data();
        ASSERT_EQ(b[0] & 0xF1, 0x21);
        ASSERT_EQ(b[2] & 1, 1);
        ASSERT_EQ(b[4] & 1, 1);
    }
}

TEST(MpegSysTimeStamp, ShortDataAndFullOutputMoveNothing) {
    Stream r({0x21, 0x00, 0x05, 0xBF});
    double seconds = 7;
    EXPECT_EQ(ReadTimeStamp(r.bp, &seconds), MPEG_END_OF_DATA);
    EXPECT_EQ(seconds, 7);
    EXPECT_EQ(BitParserTell(r.bp), 0);
    Stream w({}, 4);
    EXPECT_EQ(WriteTimeStamp(0x20, 1.0, w.bp), MPEG_NO_ROOM);
    EXPECT_EQ(BitParserTell(w.bp), 0);
    EXPECT_TRUE(w.data().empty());
}

// Random packet records: Encode, then Parse, Skip and Dump agree on the
// size, and Parse gives the record back (sizes on their wire units).
TEST(MpegSysPacket, RandomRecordsEncodeAndParseBack) {
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; i++) {
        MpegPktHdr h{};
        h.streamId = 0xBC + static_cast<int>(rng() % (0xF0 - 0xBC + 1));
        h.length = 28 + static_cast<int>(rng() % (65536 - 28)); /* room for the whole header */
        bool big = h.streamId >= 0xE0;
        h.bufferSize = rng() % 3 == 0 ? -1 : static_cast<int>(rng() % 8192) << (big ? 10 : 7);
        int stamps = static_cast<int>(rng() % 3);
        h.pts = stamps ? static_cast<double>(rng() % 100000000) / 90000.0 : -1.0;
        h.dts = stamps == 2 ? static_cast<double>(rng() % 100000000) / 90000.0 : -1.0;
        int stuffing = static_cast<int>(rng() % 17);
        Stream w({}, 64);
        int n = MpegPktHdrEncode(&h, stuffing, w.bp);
        ASSERT_GT(n, 0);
        std::vector<uint8_t> bytes = w.data();
        ASSERT_EQ(static_cast<int>(bytes.size()), n);
        // A packet of stream BF has a bare header.
        Stream r(bytes);
        MpegPktHdr back{};
        back.bufferSize = -1;
        int m = MpegPktHdrParse(r.bp, &back);
        if (h.streamId == 0xBF) {
            ASSERT_EQ(m, 6);
            continue;
        }
        ASSERT_EQ(m, n);
        EXPECT_EQ(back.streamId, h.streamId);
        EXPECT_EQ(back.length, h.length);
        EXPECT_EQ(back.bufferSize, h.bufferSize);
        EXPECT_EQ(std::llround(back.pts * 90000), std::llround(h.pts * 90000));
        EXPECT_EQ(std::llround(back.dts * 90000), std::llround(h.dts * 90000));
        BitParserSeek(r.bp, 0);
        EXPECT_EQ(MpegPktHdrSkip(r.bp), n);
        BitParserSeek(r.bp, 0);
        Stream out({}, 64);
        EXPECT_EQ(MpegPktHdrDump(r.bp, out.bp), n);
        EXPECT_EQ(out.data(), bytes);
    }
}

// The exported pack Info/Init wrappers are not commands; they are driven here directly.
TEST(MpegSysPack, InfoAndInitWrappers) {
    Tcl_Interp *interp = Tcl_CreateInterp();
    MpegPckHdr *hdr = MpegPckHdrNew();
    ASSERT_GE(PutBuf(interp, "kivMpgPcH", hdr), 0);
    std::string handle = Tcl_GetStringResult(interp);
    auto run = [&](std::vector<const char *> argv,
                   int (*proc)(ClientData, Tcl_Interp *, int, const char *[])) {
        Tcl_ResetResult(interp);
        int rc = proc(nullptr, interp, static_cast<int>(argv.size()), argv.data());
        return std::to_string(rc) + " " + Tcl_GetStringResult(interp);
    };
    const char *h = handle.c_str();
    EXPECT_EQ(run({"init", h, "-muxRate", "176400", "-sysClockRef", "1.5"}, MpegPckHdrInitCmd),
              "0 ");
    EXPECT_EQ(run({"info", h}, MpegPckHdrInfoCmd), "0 176400 1.500000");
    EXPECT_EQ(run({"init", h, "-rate", "1"}, MpegPckHdrInitCmd), "1 init: illegal option -rate");
    // A bad value stores nothing, not even the options before it.
    EXPECT_EQ(
        run({"init", h, "-muxRate", "50", "-sysClockRef", "x"}, MpegPckHdrInitCmd).substr(0, 2),
        "1 ");
    EXPECT_EQ(run({"info", h}, MpegPckHdrInfoCmd), "0 176400 1.500000");
    EXPECT_EQ(run({"init", h, "-muxRate"}, MpegPckHdrInitCmd),
              "1 wrong # args : init pckHdr [-muxRate muxRate |-sysClockRef sysClockRef]");
    EXPECT_EQ(run({"info"}, MpegPckHdrInfoCmd), "1 wrong # args : info pckHdr");
    MpegPckHdrFree(static_cast<MpegPckHdr *>(KivRemoveTyped(h, "kivMpgPcH")));
    Tcl_DeleteInterp(interp);
}

} // namespace
