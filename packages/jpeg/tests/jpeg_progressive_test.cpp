/*
 * jpeg_progressive_test.cpp --
 *
 *	Progressive files against libjpeg: files made by cjpeg -progressive,
 *	jpegtran -progressive (also with scan scripts of successive
 *	approximation and restart intervals) and ImageMagick's plane
 *	interlace, grey and colour, 4:2:0, 4:2:2 and 4:4:4; coefficients
 *	bit-exact against jpeg_read_coefficients, also for the file cut at every
 *	scan boundary; progressions out of order refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "jpeg_testlib.h"

using namespace jt;

namespace {

/* A whole progressive frame through the package: one image per frame component. */
struct Frame {
    // Header as parsed. The scan parsers keep getting this same object, so it must outlive the
    // scan loop.
    JpegHdr hdr{};
    // Indexed by frame component, not by the order within a scan. Successive scans refine the same
    // images, so the coefficients build up here.
    std::vector<Image> planes;
    // Zero or a negative code. A cut that sets truncated leaves this at 0, so a caller who wants a
    // whole file must test both.
    int code = 0;
    std::string detail;
    // Scans parsed to their end. One whose data is cut off is not counted.
    int scans = 0;
    bool truncated = false;
};

// Parses the header, makes one image per component, then alternates scan header and scan data
// until EOI, an error or the end of the bytes. Later scans depend on what earlier ones left in hdr
// and planes, so both are carried through the whole loop.
Frame DecodeFrame(const std::vector<uint8_t> &bytes, size_t length = SIZE_MAX) {
    Frame d;
    Stream s(bytes, length);
    JpegStatus status{};
    if ((d.code = kiv::JpegHdrParseEx(s.bp, &d.hdr, &status)) < 0) {
        d.detail = status.detail;
        return d;
    }
    // The header parse is only tested for a negative result. Clearing the code lets callers
    // compare with 0 whatever non-negative value it gave.
    d.code = 0;
    for (int c = 0; c < d.hdr.numOfComponents; c++) {
        int w, h;
        kiv::JpegFrameImageSize(&d.hdr, c, &w, &h);
        d.planes.emplace_back(ScNew(w, h));
        // Blocks get a defined value before the first scan; one that no scan writes keeps this DC
        // and no AC terms.
        for (int i = 0; i < w * h; i++) {
            d.planes.back()->firstByte[i].dc = 1024;
            d.planes.back()->firstByte[i].numOfAC = 0;
        }
    }
    // Only the scan header parse runs between two scans, so segments standing there, such as new
    // Huffman tables, are left to it.
    for (;;) {
        const uint8_t *p = s.bp->offsetPtr;
        // The length test comes first so that p[0] and p[1] are never read past the data. With
        // fewer than two bytes left, control goes on to the scan header parse, which reports the
        // truncation.
        if (s.bs->endDataPtr - p >= 2 && p[0] == 0xFF && p[1] == 0xD9)
            return d;
        JpegScanHdr sh{};
        int code = kiv::JpegScanHdrParseEx(s.bp, &d.hdr, &sh, &status);
        // Running out of bytes between scans counts as a usable, shortened picture once a scan is
        // complete. Before the first scan there is nothing to show, so the same code falls through
        // to the error below.
        if (code == JPEG_TRUNCATED && d.scans > 0) {
            d.truncated = true;
            return d;
        }
        if (code < 0) {
            d.code = code;
            d.detail = status.detail;
            return d;
        }
        // The parser wants images in the scan's order, while planes is in the frame's order. A
        // scan of component 2 alone has scanId[0] = 2, so images[0] is planes[2] and the other two
        // stay null.
        ScImage *images[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < sh.numOfComponents; i++)
            images[i] = d.planes[sh.scanId[i]].get();
        code = kiv::JpegScanParseEx(s.bp, &d.hdr, &sh, images, sh.numOfComponents, false, &status);
        // Unlike the header case above, this has no condition on d.scans: a cut inside the first
        // scan's data gives truncated with code 0 and scans 0.
        if (code == JPEG_SCAN_TRUNCATED) {
            d.truncated = true;
            return d;
        }
        if (code < 0) {
            d.code = code;
            d.detail = status.detail;
            return d;
        }
        d.scans++;
    }
}

/* The byte offsets of the SOS markers and the end of each scan's data. */
std::vector<std::pair<size_t, size_t>> ScanRanges(const std::vector<uint8_t> &b) {
    std::vector<std::pair<size_t, size_t>> out;
    // Skips the two bytes of SOI; the walk then goes from segment to segment.
    size_t p = 2;
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF)
            break;
        int marker = b[p + 1];
        if (marker == 0xD9)
            break;
        // The big-endian length counts its own two bytes but not the marker. Length bytes 00 0C
        // give 12, so the next segment starts at p + 14.
        size_t length = static_cast<size_t>(b[p + 2]) << 8 | b[p + 3];
        size_t next = p + 2 + length;
        if (marker == 0xDA) {
            size_t q = next;
            // Entropy-coded data has no length field, so its end is searched for: the first FF not
            // followed by 00 (a stuffed FF) or by D0 to D7 (a restart marker). If none follows, q
            // stops at the last byte.
            while (q + 1 < b.size() &&
                   !(b[q] == 0xFF && b[q + 1] != 0 && (b[q + 1] < 0xD0 || b[q + 1] > 0xD7)))
                q++;
            // The half-open range from p to q holds the SOS header and its data. Tables between
            // scans fall in no range.
            out.push_back({p, q});
            next = q;
        }
        p = next;
    }
    return out;
}

// Silences the peer tools' messages; the exit status, which the callers test, is unchanged.
std::string Shell(const std::string &command) { return command + " 2>/dev/null"; }

bool HaveTool(const char *tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

/* A scratch folder for the files the peers make. */
struct TempDir {
    // Empty when the folder could not be made, which MakeProgressiveFiles checks.
    std::string path;
    TempDir() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/kiv_jpeg_prog_XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    // The files vanish with this object, so a test keeps it in scope while it reads them. Pass it
    // by reference: a copy's destructor would delete the folder early.
    ~TempDir() {
        if (!path.empty())
            (void)!system(("rm -rf " + path).c_str());
    }
};

#ifdef KIV_HAVE_LIBJPEG
// A failed ASSERT returns from this helper only; the calling test goes on to its next file.
void ExpectFrameEqualsPeer(const Frame &ours, const PeerDecoded &peer, const std::string &name) {
    ASSERT_TRUE(peer.ok) << name << ": " << peer.message;
    ASSERT_EQ(ours.code, 0) << name << ": " << ours.detail;
    ASSERT_EQ(ours.planes.size(), peer.comps.size()) << name;
    for (size_t f = 0; f < ours.planes.size(); f++) {
        const PeerComponent &pc = peer.comps[f];
        ScImage *image = ours.planes[f].get();
        /* libjpeg pads a one-component frame's arrays to its sampling factors; no scan
         * codes those blocks. */
        ASSERT_EQ(image->width, ours.planes.size() == 1 ? image->width : pc.blocksWide) << name;
        ASSERT_EQ(BlocksDiffer(image, pc), "") << name << " component " << f;
    }
}
#endif

/* The progressive files of the test: made by the peers from the corpus and the fixtures. */
std::vector<std::string> MakeProgressiveFiles(const TempDir &dir) {
    // Fixtures go in first, so files[0] is a fixture whenever one is readable. The list may be
    // empty, and a command that fails simply adds no file.
    std::vector<std::string> files;
    std::string here = __FILE__;
    std::string fixtures = here.substr(0, here.rfind('/')) + "/../../../tests/data/jpeg/";
    for (const char *name : {"f_prog_420_45x29.jpg", "f_prog_444_sa_restart_45x29.jpg"})
        if (access((fixtures + name).c_str(), R_OK) == 0)
            files.push_back(fixtures + name);
    if (dir.path.empty() || !HaveTool("jpegtran") || !HaveTool("cjpeg") || !HaveTool("djpeg"))
        return files;
    /* A scan script with successive approximation on every component, and spectral bands. */
    std::string script = dir.path + "/sa.txt";
    // Each line reads components: first and last coefficient, then previous and new low bit.
    // Component 0 gets 1 to 5 and 6 to 63 without their two lowest bits (0 2), then 1 to 63
    // refined by 2 1 and 1 0. Every refinement must start at the bit where the scan before it
    // stopped.
    FILE *f = fopen(script.c_str(), "w");
    fputs("0,1,2: 0 0 0 2;\n0: 1 5 0 2;\n2: 1 63 0 1;\n1: 1 63 0 1;\n0: 6 63 0 2;\n"
          "0: 1 63 2 1;\n0,1,2: 0 0 2 1;\n0,1,2: 0 0 1 0;\n2: 1 63 1 0;\n1: 1 63 1 0;\n"
          "0: 1 63 1 0;\n",
          f);
    fclose(f);
    std::string grey = dir.path + "/grey.txt";
    // A grey file has only component 0, so it needs its own script. Coefficients 1 to 9 arrive
    // complete, while DC and 10 to 63 each need one refinement.
    f = fopen(grey.c_str(), "w");
    fputs("0: 0 0 0 1;\n0: 1 9 0 0;\n0: 10 63 0 1;\n0: 0 0 1 0;\n0: 10 63 1 0;\n", f);
    fclose(f);
    int n = 0;
    for (const std::string &src : ValidJpegs()) {
        // Progressive sources are used as they are; arithmetic-coded ones are dropped.
        if (src.find("arithmetic") != std::string::npos ||
            src.find("progressive") != std::string::npos) {
            if (src.find("progressive") != std::string::npos)
                files.push_back(src);
            continue;
        }
        std::string base = dir.path + "/" + std::to_string(n++);
        PeerDecoded info = PeerCoefficients(ReadFile(src));
        // If libjpeg cannot read the source, the grey script is used.
        bool colour = info.ok && info.comps.size() == 3;
        // The order must match the suffix list in the loop below, which rebuilds each output name
        // from its index. A plain restart number counts MCU rows, and the B suffix counts MCUs.
        std::vector<std::string> commands = {
            "jpegtran -progressive " + src + " > " + base + "_tp.jpg",
            "jpegtran -progressive -restart 1 " + src + " > " + base + "_tpr.jpg",
            "jpegtran -scans " + (colour ? script : grey) + " " + src + " > " + base + "_tsa.jpg",
            "jpegtran -scans " + (colour ? script : grey) + " -restart 2B " + src + " > " + base +
                "_tsar.jpg",
        };
        for (size_t i = 0; i < commands.size(); i++)
            if (system(Shell(commands[i]).c_str()) == 0)
                files.push_back(base + std::vector<std::string>{"_tp", "_tpr", "_tsa", "_tsar"}[i] +
                                ".jpg");
        // jpegtran keeps the source's sampling, so a few sources also go through pixels to be
        // coded afresh at 4:2:0, 4:2:2 and 4:4:4.
        if (src.find("a_420_q50") != std::string::npos ||
            src.find("a_gray_q90") != std::string::npos ||
            src.find("a_422_q85") != std::string::npos) {
            std::string ppm = base + ".pnm";
            if (system(Shell("djpeg " + src + " > " + ppm).c_str()) != 0)
                continue;
            for (const char *sampling : {"2x2", "2x1", "1x1"}) {
                std::string out = base + "_c" + sampling + ".jpg";
                if (system(Shell(std::string("cjpeg -progressive -sample ") + sampling + " " + ppm +
                                 " > " + out)
                                 .c_str()) == 0)
                    files.push_back(out);
            }
            // Checked on its own because ImageMagick is optional, unlike the three tools required
            // above.
            if (HaveTool("convert")) {
                std::string out = base + "_im.jpg";
                if (system(Shell("convert " + ppm + " -interlace Plane " + out).c_str()) == 0)
                    files.push_back(out);
            }
        }
    }
    return files;
}

} // namespace

TEST(JpegProgressive, CoefficientsEqualLibjpeg) {
    TempDir dir;
    std::vector<std::string> files = MakeProgressiveFiles(dir);
    if (files.empty())
        GTEST_SKIP() << "no progressive files (no fixtures and no peer tools)";
    int compared = 0;
    for (const std::string &path : files) {
        std::vector<uint8_t> bytes = ReadFile(path);
        Frame ours = DecodeFrame(bytes);
        EXPECT_EQ(ours.code, 0) << path << ": " << ours.detail;
        EXPECT_TRUE(ours.hdr.progressive) << path;
        // Needed beside the code check, since a cut file also ends with code 0.
        EXPECT_FALSE(ours.truncated) << path;
#ifdef KIV_HAVE_LIBJPEG
        ExpectFrameEqualsPeer(ours, PeerCoefficients(bytes), path);
        compared++;
#endif
    }
    // Recorded and not asserted: without libjpeg the count stays 0 and the test still passes.
    RecordProperty("compared", compared);
}

TEST(JpegProgressive, TruncationAtEveryScanBoundaryKeepsTheCompleteScans) {
    TempDir dir;
    std::vector<std::string> files = MakeProgressiveFiles(dir);
    if (files.empty())
        GTEST_SKIP() << "no progressive files";
    for (const std::string &path : files) {
        std::vector<uint8_t> bytes = ReadFile(path);
        auto scans = ScanRanges(bytes);
        ASSERT_GT(scans.size(), 1u) << path;
        for (size_t i = 0; i < scans.size(); i++) {
            /* The file ends right after scan i's data, and inside scan i's header. */
            for (size_t cut : {scans[i].second, scans[i].first + 3}) {
                // The second cut keeps the marker and one of the two length bytes.
                std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
                Frame ours = DecodeFrame(part);
                // With no scan complete, a cut header is an error and not a shortened picture.
                if (i == 0 && cut != scans[i].second) {
                    EXPECT_EQ(ours.code, JPEG_TRUNCATED) << path;
                    continue;
                }
                EXPECT_TRUE(ours.truncated) << path << " cut at " << cut;
                // For i = 2 the cut after the data leaves 3 complete scans, and the cut in the
                // header leaves 2.
                EXPECT_EQ(ours.scans, static_cast<int>(cut == scans[i].second ? i + 1 : i))
                    << path << " cut at " << cut;
#ifdef KIV_HAVE_LIBJPEG
                if (cut == scans[i].second)
                    ExpectFrameEqualsPeer(ours, PeerCoefficients(part),
                                          path + " cut after scan " + std::to_string(i));
#endif
            }
        }
        /* Cut inside every scan's data: a clean truncation, never a crash. */
        for (size_t i = 0; i < scans.size(); i++) {
            // A scan from 600 to 1000 is cut at 807. In a very short scan the added 7 can pass its
            // end, so the check below accepts both outcomes and no scan count is asserted.
            size_t cut = (scans[i].first + scans[i].second) / 2 + 7;
            if (cut >= bytes.size())
                continue;
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
            Frame ours = DecodeFrame(part);
            EXPECT_TRUE(ours.code == 0 || ours.code == JPEG_TRUNCATED) << path << ours.detail;
        }
    }
}

TEST(JpegProgressive, ScansOutOfOrderAreRefused) {
    TempDir dir;
    std::vector<std::string> files = MakeProgressiveFiles(dir);
    if (files.empty())
        GTEST_SKIP() << "no progressive files";
    // The cases assume that scan 0 is the DC scan and that scan 1 opens an AC band which a later
    // scan refines.
    std::vector<uint8_t> bytes = ReadFile(files[0]);
    auto scans = ScanRanges(bytes);
    ASSERT_GT(scans.size(), 3u);
    // With scan i at 600 to 1000, joins the bytes before 600 to those from 1000 on. Table segments
    // between scans stay, so only the progression is broken.
    auto without = [&](size_t i) {
        std::vector<uint8_t> b(bytes.begin(), bytes.begin() + scans[i].first);
        b.insert(b.end(), bytes.begin() + scans[i].second, bytes.end());
        return b;
    };
    // Copies up to the scan's end, then again from its start, so scan i stands twice in a row.
    auto repeated = [&](size_t i) {
        std::vector<uint8_t> b(bytes.begin(), bytes.begin() + scans[i].second);
        b.insert(b.end(), bytes.begin() + scans[i].first, bytes.end());
        return b;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        // Part of the parser's detail text, so rewording that message means changing it here too.
        const char *reason;
    } cases[] = {
        {"no DC scan", without(0), "before its first DC scan"},
        {"a scan twice", repeated(1), "overlaps"},
        {"a first AC scan left out", without(1), "before its first scan"},
    };
    for (const Case &c : cases) {
        Frame ours = DecodeFrame(c.file);
        EXPECT_EQ(ours.code, JPEG_BAD_PROGRESSION) << c.what << ": " << ours.detail;
        EXPECT_NE(ours.detail.find(c.reason), std::string::npos) << c.what << ": " << ours.detail;
    }
}

TEST(JpegProgressive, DcOnlyDecodeKeepsTheDcAndNoAcTerms) {
    TempDir dir;
    // An empty list does not skip the test, because the baseline half below needs none of these
    // files.
    std::vector<std::string> files = MakeProgressiveFiles(dir);
    for (const std::string &f : FixtureJpegs())
        files.push_back(f);
    for (const std::string &path : files) {
        std::vector<uint8_t> bytes = ReadFile(path);
        // The reference for the DC values; it also filters out fixtures that are not progressive
        // or do not decode.
        Frame full = DecodeFrame(bytes);
        if (full.code != 0 || !full.hdr.progressive)
            continue;
        /* The same frame through the DC-only decode. */
        Stream s(bytes);
        JpegHdr hdr{};
        JpegStatus status{};
        ASSERT_GE(kiv::JpegHdrParseEx(s.bp, &hdr, &status), 0);
        std::vector<Image> planes;
        for (int c = 0; c < hdr.numOfComponents; c++) {
            int w, h;
            kiv::JpegFrameImageSize(&hdr, c, &w, &h);
            planes.emplace_back(ScNew(w, h));
        }
        // The loop of DecodeFrame without its allowance for cut files: any negative code,
        // truncation included, fails the test.
        for (;;) {
            const uint8_t *p = s.bp->offsetPtr;
            if (s.bs->endDataPtr - p >= 2 && p[0] == 0xFF && p[1] == 0xD9)
                break;
            JpegScanHdr sh{};
            ASSERT_GE(kiv::JpegScanHdrParseEx(s.bp, &hdr, &sh, &status), 0) << status.detail;
            ScImage *images[3] = {};
            for (int i = 0; i < sh.numOfComponents; i++)
                images[i] = planes[sh.scanId[i]].get();
            // Called for AC scans too. It must leave the stream at the next marker even when a
            // scan adds nothing to the DC.
            ASSERT_GE(kiv::JpegScanParseDcEx(s.bp, &hdr, &sh, images, sh.numOfComponents, &status),
                      0)
                << path << ": " << status.detail;
        }
        for (size_t c = 0; c < planes.size(); c++)
            for (int k = 0; k < planes[c]->width * planes[c]->height; k++) {
                ASSERT_EQ(planes[c]->firstByte[k].dc, full.planes[c]->firstByte[k].dc) << path;
                ASSERT_EQ(planes[c]->firstByte[k].numOfAC, 0) << path;
            }
    }
    /* Baseline files: the same DC as the whole decode, no AC terms. */
    for (const std::string &path : ValidJpegs()) {
        std::vector<uint8_t> bytes = ReadFile(path);
        Decoded full = DecodeOurs(bytes);
        if (full.code != 0 || full.hdr.progressive)
            continue;
        Stream s(bytes);
        JpegHdr hdr{};
        JpegStatus status{};
        ASSERT_GE(kiv::JpegHdrParseEx(s.bp, &hdr, &status), 0);
        // The full decode supplies the number of scans, so no EOI check is needed; headers and
        // data are read in the same order as there.
        for (const Scan &scan : full.scans) {
            JpegScanHdr sh{};
            ASSERT_GE(kiv::JpegScanHdrParseEx(s.bp, &hdr, &sh, &status), 0);
            Image images[3];
            ScImage *raw[3] = {};
            for (int i = 0; i < sh.numOfComponents; i++) {
                // Sized from the same scan of the full decode, so the blocks can be compared index
                // by index.
                images[i].reset(ScNew(scan.images[i]->width, scan.images[i]->height));
                raw[i] = images[i].get();
            }
            ASSERT_GE(kiv::JpegScanParseDcEx(s.bp, &hdr, &sh, raw, sh.numOfComponents, &status), 0)
                << path << ": " << status.detail;
            for (int i = 0; i < sh.numOfComponents; i++)
                for (int k = 0; k < raw[i]->width * raw[i]->height; k++) {
                    // Both sides are in scan order, so i needs no mapping through scanId.
                    ASSERT_EQ(raw[i]->firstByte[k].dc, scan.images[i]->firstByte[k].dc) << path;
                    ASSERT_EQ(raw[i]->firstByte[k].numOfAC, 0) << path;
                }
        }
    }
}
