// AVI files against ffmpeg/ffprobe: files ffmpeg writes read by us (raw frames bit-exact
// against ffmpeg's decode, Motion JPEG frames equal to our JPEG package's decode of the same
// frame and, plane by plane, within 1 of `ffmpeg -idct int`, PCM exact), files we write read
// by ffmpeg (ffprobe agrees on tags, sizes, rates, counts, key flags; a strict decode is
// silent) and by us, OpenDML segments, truncations at every chunk boundary, and a file never
// closed. Tests that need ffmpeg skip when it is absent; the corpus tests skip without it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/avi.h"
#include "kiv/color.h"
#include "kiv/dct.h"
#include "kiv/image.h"
#include "kiv/jpeg.h"
#include "kiv/scimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector rather than an error, so a missing file shows
// up in the callers as a size or content mismatch.
Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const Bytes &b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Collects the command's standard output; callers that also want its error text add 2>&1 to the
// command. The exit status is dropped, so tests that depend on it call system() instead.
std::string Shell(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The tools are tried once per process: -1 means not tried yet, then 0 or 1 is kept. Both ffmpeg
// and ffprobe must run for a yes.
bool HaveFfmpeg() {
    static int have = -1;
    if (have < 0)
        have = system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
    return have == 1;
}

// One directory per test process, made on first use; mkdtemp fills in the X characters of tmpl in
// place. Tests share it, so files with fixed names are overwritten by later cases.
std::string TempDir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kiv_avi_testXXXXXX";
        dir = mkdtemp(tmpl);
        // The static string is constructed before this handler is registered, and exit undoes both
        // in reverse order, so dir still exists when the handler reads it.
        atexit([] { (void)!system(("rm -rf " + dir).c_str()); });
    }
    return dir;
}

// The fallback is relative to the working directory the tests are started from.
std::string Corpus() {
    const char *c = getenv("KIV_CORPUS");
    return c ? c : "../shared/corpus";
}

// Owns three separate planes of equal size and frees them when it goes out of scope. The members
// are plain pointers, so hand it on by reference, as Paint and Packed take it; a copy would free
// the same planes again.
struct Rgb {
    ByteImage *p[3] = {};
    Rgb(int w, int h) {
        for (auto &i : p)
            i = ByteNew(w, h);
    }
    ~Rgb() {
        for (auto i : p)
            ByteFree(i);
    }
    int w() const { return p[0]->width; }
    int h() const { return p[0]->height; }
    // Rows are parentWidth apart, which need not equal width, so pixel access must go through the
    // parent's stride.
    uint8_t at(int c, int x, int y) const { return p[c]->firstByte[y * p[c]->parentWidth + x]; }
};

/* The open file and its first video stream, decoding. */
struct Reader {
    // The destructor closes whatever is set here, so these pointers stay null until the matching
    // open has succeeded. rc holds the result of the file open and then, if there is a video
    // stream, of starting its decoder.
    AviFile *file = nullptr;
    AviStream *video = nullptr, *audio = nullptr;
    int32_t rc = 0;
    explicit Reader(const std::string &path) {
        rc = AviFileOpen(path.c_str(), &file);
        if (rc)
            return;
        // Keeps the first video and the first audio stream and closes further ones at once. A
        // stream that does not open is passed over without touching rc, so callers must test the
        // video and audio pointers as well as rc.
        for (int i = 0; i < file->numStreams; i++) {
            AviStream *s;
            if (AviStreamOpen(file, i, &s))
                continue;
            if (s->type == AVI_TYPE_VIDEO && !video) {
                video = s;
                // If decoding cannot start, video stays set along with the error, and the
                // destructor still closes it.
                rc = AviStreamStartDecode(s);
            } else if (s->type == AVI_TYPE_AUDIO && !audio) {
                audio = s;
            } else {
                AviStreamClose(s);
            }
        }
    }
    // Streams are closed before the file they were opened from.
    ~Reader() {
        if (video)
            AviStreamClose(video);
        if (audio)
            AviStreamClose(audio);
        if (file)
            AviFileClose(file);
    }
    // Needs a video stream: there is no null check, so callers test video first.
    int width() const { return static_cast<AviVideoSub *>(video->sub)->width; }
    int height() const { return static_cast<AviVideoSub *>(video->sub)->height; }
    /* Every frame, read in order, until the first failure. */
    std::vector<Bytes> frames(int32_t *last = nullptr) {
        // The end of the stream and a damaged frame both end the loop through a nonzero result; a
        // caller that must tell them apart passes last, which receives the code of the final read.
        std::vector<Bytes> out;
        Rgb img(width(), height());
        for (;;) {
            int32_t r = AviVideoFrameRead(video, img.p[0], img.p[1], img.p[2]);
            if (last)
                *last = r;
            if (r)
                break;
            // Packs the three planes as R, G, B per pixel, row by row without padding. That is
            // ffmpeg's rgb24 layout, so the vectors can be compared directly.
            Bytes f;
            for (int y = 0; y < img.h(); y++)
                for (int x = 0; x < img.w(); x++)
                    for (int c = 0; c < 3; c++)
                        f.push_back(img.at(c, x, y));
            out.push_back(f);
        }
        return out;
    }
};

/* Audio of an opened stream read through avi_audio_frame_read's function, as raw bytes. */
Bytes ReadAudio(AviStream *s, int bits, int channels, bool strict = true) {
    // Reads in blocks of up to 3000 samples per channel and joins them. The count in got is per
    // channel: 3000 samples of 16-bit stereo append 3000 * 2 * 2 = 12000 bytes.
    Bytes out;
    int width = bits / 8;
    AudioBuffer *buf = width == 1 ? Audio8New(3000 * channels) : Audio16New(3000 * channels);
    for (;;) {
        int32_t got = 0;
        int32_t rc = AviAudioFrameRead(s, buf, &got);
        // Truncated files are read with strict off, where an error is an acceptable end of the
        // audio.
        if (strict) {
            EXPECT_EQ(rc, 0);
        }
        // Success with no samples is the normal end; without the got test the loop would not stop
        // there.
        if (rc || got == 0)
            break;
        out.insert(out.end(), buf->firstSample, buf->firstSample + size_t(got) * channels * width);
    }
    AudioFree(buf);
    return out;
}

/* Frames of a file decoded by ffmpeg to packed RGB. */
std::vector<Bytes> FfmpegFrames(const std::string &path, int w, int h,
                                const std::string &opts = "") {
    // The raw output has a fixed name and -y overwrites it, so the result must be read before the
    // next call, as is done here.
    std::string raw = TempDir() + "/ff.rgb";
    std::string cmd = "ffmpeg -nostdin -v error -y " + opts + " -i " + path +
                      " -map 0:v -f rawvideo -pix_fmt rgb24 " + raw;
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    Bytes all = ReadFile(raw);
    std::vector<Bytes> out;
    // Bytes per frame, 64 * 48 * 3 = 9216 for a 64x48 picture. The loop below takes whole frames
    // and drops an incomplete tail, so a short output appears as a lower frame count.
    size_t n = size_t(w) * h * 3;
    for (size_t at = 0; at + n <= all.size(); at += n)
        out.emplace_back(all.begin() + long(at), all.begin() + long(at + n));
    return out;
}

/* Our JPEG package's decode of one JPEG picture: the component planes and the RGB picture. */
struct JpegPicture {
    // sx and sy end up as the luma to chroma ratio in each direction, 2 and 1 for 4:2:2. pw and ph
    // are the component sizes after cropping, needed to walk ffmpeg's planar output.
    int w = 0, h = 0, sx = 1, sy = 1;
    Bytes planes[3]; /* cropped to the component's size */
    int pw[3] = {}, ph[3] = {};
    Bytes rgb;
};

// Goes from headers to DCT blocks, then to padded pixel planes, and last to cropped planes and
// RGB. It returns false when a parse fails or the picture does not have three components; out may
// then be partly filled.
bool DecodeJpeg(const Bytes &file, JpegPicture &out) {
    BitStream *bs = BitStreamNew(int(file.size()) + 2);
    memcpy(bs->buffer, file.data(), file.size());
    // The data is copied in by hand, so the stream must be told where it ends before the parser is
    // attached.
    bs->endDataPtr = bs->buffer + file.size();
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    JpegHdr *hdr = JpegHdrNew();
    JpegScanHdr *shd = JpegScanHdrNew();
    // The order matters: the scan header is parsed with the frame header's contents, and the
    // component counts are valid only after both. Three components are required because the arrays
    // below have three slots.
    bool ok = JpegHdrParse(bp, hdr) >= 0 && JpegScanHdrParse(bp, hdr, shd) >= 0 &&
              hdr->numOfComponents == 3 && shd->numOfComponents == 3;
    ScImage *sc[3] = {};
    ByteImage *px[3] = {};
    if (ok) {
        int mh = hdr->maxBlockWidth, mv = hdr->maxBlockHeight;
        out.w = hdr->width;
        out.h = hdr->height;
        out.sx = mh;
        out.sy = mv;
        // Whole coding units, rounded up. A width of 81 with mh = 2 gives (81 + 15) / 16 = 6
        // units, so luma has 12 blocks and a 96 pixel wide plane; the excess is cropped later.
        int mx = (out.w + 8 * mh - 1) / (8 * mh), my = (out.h + 8 * mv - 1) / (8 * mv);
        for (int i = 0; i < 3; i++) {
            sc[i] = ScNew(mx * hdr->blockWidth[i], my * hdr->blockHeight[i]);
            px[i] = ByteNew(8 * sc[i]->width, 8 * sc[i]->height);
        }
        ok = JpegScanParse(bp, hdr, shd, sc, 3) >= 0;
    }
    if (ok) {
        int mh = hdr->maxBlockWidth, mv = hdr->maxBlockHeight;
        for (int i = 0; i < 3; i++) {
            ScIToByte(sc[i], px[i]);
            // Component size rounded up from the picture size. For a width of 81 and mh = 2, luma
            // gives (162 + 1) / 2 = 81 and chroma (81 + 1) / 2 = 41.
            out.pw[i] = (out.w * hdr->blockWidth[i] + mh - 1) / mh;
            out.ph[i] = (out.h * hdr->blockHeight[i] + mv - 1) / mv;
            for (int y = 0; y < out.ph[i]; y++)
                out.planes[i].insert(out.planes[i].end(), px[i]->firstByte + y * px[i]->parentWidth,
                                     px[i]->firstByte + y * px[i]->parentWidth + out.pw[i]);
        }
        /* RGB of the padded planes by the colour package, cropped; the subsampling is luma's
         * factors over chroma's (ffmpeg codes 4:2:2 as 2x2 and 1x2). */
        Rgb rgb(px[0]->width, px[0]->height);
        ByteImage u = *px[1], v = *px[2];
        // Replaces the maximum factors stored above with the ratio. Luma 2x2 over chroma 1x2 gives
        // 2 and 1 and so selects the 4:2:2 conversion, although the maximum factors alone would
        // look like 4:2:0.
        out.sx = hdr->blockWidth[0] / hdr->blockWidth[1];
        out.sy = hdr->blockHeight[0] / hdr->blockHeight[1];
        if (out.sx == 2 && out.sy == 2)
            YuvToRgb420(px[0], &u, &v, rgb.p[0], rgb.p[1], rgb.p[2]);
        else if (out.sx == 2 && out.sy == 1)
            YuvToRgb422(px[0], &u, &v, rgb.p[0], rgb.p[1], rgb.p[2]);
        else
            YuvToRgb444(px[0], &u, &v, rgb.p[0], rgb.p[1], rgb.p[2]);
        // The conversion ran on whole blocks; only the picture's own width and height are copied
        // out.
        for (int y = 0; y < out.h; y++)
            for (int x = 0; x < out.w; x++)
                for (int c = 0; c < 3; c++)
                    out.rgb.push_back(rgb.at(c, x, y));
    }
    // Reached on success and failure alike. The arrays start as null, so planes that were not
    // allocated after a failed header parse are skipped.
    for (int i = 0; i < 3; i++) {
        if (sc[i])
            ScFree(sc[i]);
        if (px[i])
            ByteFree(px[i]);
    }
    JpegHdrFree(hdr);
    JpegScanHdrFree(shd);
    BitParserFree(bp);
    BitStreamFree(bs);
    return ok;
}

// In dB over all bytes. Empty input or a size mismatch returns 0, which fails the lower bounds
// used here, and identical data returns 99 because the formula would divide by zero. A difference
// of 1 in every byte gives about 48.1.
double Psnr(const Bytes &a, const Bytes &b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); i++)
        se += double(a[i] - b[i]) * (a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

int MaxDiff(const Bytes &a, const Bytes &b) {
    // 999 lies above the largest possible byte difference of 255, so a size mismatch fails
    // whatever bound the caller sets, even if the common part is equal.
    int m = a.size() == b.size() ? 0 : 999;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

/* PPM body (P6, maxval 255). */
Bytes PpmBody(const std::string &path, int &w, int &h) {
    Bytes f = ReadFile(path);
    // The text header is parsed from at most the first 64 bytes, which keeps the pixel data out of
    // most of the string work.
    std::string head(f.begin(), f.begin() + std::min<size_t>(f.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int maxval;
    in >> magic >> w >> h >> maxval;
    // One whitespace byte separates maxval from the pixels. For "P6", "64 48" and "255" on lines
    // of their own, tellg gives 12 and the body starts at 13.
    size_t at = size_t(in.tellg()) + 1;
    return Bytes(f.begin() + long(at), f.end());
}

/* ---- Files from the corpus ------------------------------------------------------------ */

TEST(AviCorpus, FramesAndSamplesMatchTheReferences) {
    std::string dir = Corpus() + "/avi";
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        GTEST_SKIP() << "no corpus";
    for (std::string name :
         {"a_raw_bgr24_topdown_64x48", "a_raw_bgr24_bottomup_98x50", "a_mjpeg_160x120"}) {
        SCOPED_TRACE(name);
        Reader r(dir + "/" + name + ".avi");
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.video && r.audio);
        std::vector<Bytes> frames = r.frames();
        ASSERT_EQ(frames.size(), 5u);
        bool mjpeg = name.find("mjpeg") != std::string::npos;
        // The first and the last of the five frames are compared with reference pictures.
        for (int f : {0, 4}) {
            int w, h;
            char ref[32];
            snprintf(ref, sizeof ref, ".f%03d.ppm", f);
            Bytes body = PpmBody(dir + "/" + name + ref, w, h);
            ASSERT_EQ(w, r.width());
            ASSERT_EQ(h, r.height());
            if (mjpeg)
                /* Another decoder's colour conversion and upsampling: the JPEG colour bound. */
                EXPECT_GE(Psnr(frames[size_t(f)], body), 35.0);
            else
                EXPECT_EQ(frames[size_t(f)], body);
        }
        // The channel count is not stored with the reference: the top-down file is mono and the
        // other two are stereo.
        Bytes pcm = ReadAudio(r.audio, 16, name.find("topdown") != std::string::npos ? 1 : 2);
        EXPECT_EQ(pcm, ReadFile(dir + "/" + name + ".s16"));
    }
}

TEST(AviCorpus, BadFilesGiveErrorsOrIntactFrames) {
    std::string dir = Corpus() + "/bad";
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        GTEST_SKIP() << "no corpus";
    for (std::string name :
         {"a_avi_nostreams", "a_avi_riffsize", "a_avi_strf_huge", "a_avi_trunc_movi"}) {
        SCOPED_TRACE(name);
        Reader r(dir + "/" + name + ".avi");
        // Refusing the file is an accepted outcome. If it does open, reading must come to an end
        // and give no more than five frames.
        if (r.rc || !r.video)
            continue;
        std::vector<Bytes> frames = r.frames();
        EXPECT_LE(frames.size(), 5u);
    }
}

/* ---- Files ffmpeg writes ---------------------------------------------------------------- */

struct Made {
    // video and audio are ffmpeg output options pasted into the command. CheckAgainstFfmpeg also
    // searches video for "mjpeg", "420" and "422" to choose its comparison, so those strings must
    // stay in step with it. Zero channels means no audio stream.
    const char *name, *video, *audio;
    int w, h, channels, bits;
};

// The odd sizes exercise padding: a 97 pixel bgr24 row is 291 bytes and is stored as 292, and
// 81x47 does not fill its JPEG blocks. The truncation test uses entry 0 and relies on it being raw
// video with 16-bit mono sound.
const Made kMade[] = {
    {"raw_s16_mono", "-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_s16le -ac 1", 64, 48, 1, 16},
    {"raw_odd_u8_stereo", "-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_u8 -ac 2", 97, 35, 2, 8},
    {"mjpeg420_s16_stereo", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", "-c:a pcm_s16le -ac 2", 96, 64,
     2, 16},
    {"mjpeg422_u8_mono", "-c:v mjpeg -q:v 5 -pix_fmt yuvj422p", "-c:a pcm_u8 -ac 1", 81, 47, 1, 8},
    {"mjpeg444", "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p", "-an", 48, 32, 0, 0},
};

// At 10 frames per second, 0.6 seconds makes about six frames, scaled from a 128x96 test pattern
// to the size of the case.
std::string MakeWithFfmpeg(const Made &m) {
    std::string path = TempDir() + "/" + m.name + ".avi";
    char cmd[1024];
    snprintf(cmd, sizeof cmd,
             "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=128x96:rate=10 -f lavfi -i "
             "sine=frequency=440:sample_rate=22050 -t 0.6 -vf scale=%d:%d %s %s -shortest %s",
             m.w, m.h, m.video, m.audio, path.c_str());
    EXPECT_EQ(system(cmd), 0) << cmd;
    return path;
}

/* The file without its idx1 (ffmpeg puts it last): the reader must scan movi. */
std::string WithoutIdx1(const std::string &path) {
    Bytes b = ReadFile(path);
    // Searches backwards from the last place where a tag and a size fit, so the same four letters
    // inside earlier chunk data are not taken for the index. Files under 8 bytes skip the loop,
    // and a file without the tag is copied unchanged.
    for (size_t i = b.size() >= 8 ? b.size() - 8 : 0; i > 12; i--)
        if (memcmp(&b[i], "idx1", 4) == 0) {
            b.resize(i);
            // The RIFF size excludes its own 8 byte header and must shrink with the file, or it
            // would point past the end.
            uint32_t riff = uint32_t(b.size() - 8);
            memcpy(&b[4], &riff, 4);
            break;
        }
    std::string out = path + ".noidx1.avi";
    WriteFile(out, b);
    return out;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function alone, and
// the calling loop goes on to the next file.
void CheckAgainstFfmpeg(const Made &m, const std::string &path) {
    Reader r(path);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.video);
    EXPECT_EQ(r.width(), m.w);
    EXPECT_EQ(r.height(), m.h);
    std::vector<Bytes> ours = r.frames();
    // The length the reader announces must equal the number of frames that decode, also when it
    // was found without an index.
    EXPECT_EQ(int(ours.size()), r.video->length);
    bool mjpeg = strstr(m.video, "mjpeg") != nullptr;
    if (!mjpeg) {
        std::vector<Bytes> theirs = FfmpegFrames(path, m.w, m.h);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); i++)
            EXPECT_EQ(ours[i], theirs[i]) << "frame " << i;
    } else {
        /* Each frame's JPEG, copied out by ffmpeg: our JPEG decode of it, and ffmpeg's planes. */
        std::string pattern = TempDir() + "/" + m.name + "_%03d.jpg";
        // With -c:v copy the JPEG bytes are not encoded again, so DecodeJpeg sees the same frame
        // data as the AVI reader.
        std::string copy =
            "ffmpeg -nostdin -v error -y -i " + path + " -map 0:v -c:v copy -f image2 " + pattern;
        ASSERT_EQ(system(copy.c_str()), 0);
        std::string raw = TempDir() + "/" + m.name + ".yuv";
        // Asks for the layout the file was coded in, so that ffmpeg writes its decoded planes
        // without resampling the chroma.
        std::string fmt = strstr(m.video, "420")   ? "yuvj420p"
                          : strstr(m.video, "422") ? "yuvj422p"
                                                   : "yuvj444p";
        std::string dec = "ffmpeg -nostdin -v error -y -idct int -i " + path +
                          " -map 0:v -f rawvideo -pix_fmt " + fmt + " " + raw;
        ASSERT_EQ(system(dec.c_str()), 0);
        Bytes planes = ReadFile(raw);
        // Walks the raw file plane by plane: Y, U, V of each frame, with no padding between. An
        // 81x47 4:2:2 frame takes 3807 + 1927 + 1927 = 7661 bytes, so one wrong plane size would
        // shift all later comparisons.
        size_t at = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            char jpg[512];
            // The same pattern serves ffmpeg and snprintf. ffmpeg numbers its pictures from 1,
            // hence i + 1.
            snprintf(jpg, sizeof jpg, pattern.c_str(), int(i + 1));
            JpegPicture pic;
            ASSERT_TRUE(DecodeJpeg(ReadFile(jpg), pic)) << jpg;
            EXPECT_EQ(MaxDiff(ours[i], pic.rgb), 0)
                << "frame " << i << " first difference at "
                << std::mismatch(ours[i].begin(), ours[i].end(), pic.rgb.begin()).first -
                       ours[i].begin();
            for (int c = 0; c < 3; c++) {
                size_t n = size_t(pic.pw[c]) * size_t(pic.ph[c]);
                ASSERT_LE(at + n, planes.size());
                Bytes theirs(planes.begin() + long(at), planes.begin() + long(at + n));
                at += n;
                EXPECT_LE(MaxDiff(pic.planes[c], theirs), 1) << "frame " << i << " plane " << c;
            }
        }
    }
    if (m.channels) {
        ASSERT_TRUE(r.audio);
        std::string raw = TempDir() + "/ff.pcm";
        std::string cmd = "ffmpeg -nostdin -v error -y -i " + path + " -map 0:a -f " +
                          (m.bits == 8 ? "u8" : "s16le") + " " + raw;
        ASSERT_EQ(system(cmd.c_str()), 0);
        EXPECT_EQ(ReadAudio(r.audio, m.bits, m.channels), ReadFile(raw));
    }
}

TEST(AviFromFfmpeg, FramesAndSamplesWithAndWithoutIdx1) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    for (const Made &m : kMade) {
        SCOPED_TRACE(m.name);
        std::string path = MakeWithFfmpeg(m);
        CheckAgainstFfmpeg(m, path);
        CheckAgainstFfmpeg(m, WithoutIdx1(path));
    }
}

/* The chunk starts of a RIFF file, every level (the boundaries a truncation can fall on). */
void ChunkBoundaries(const Bytes &b, size_t at, size_t end, std::vector<size_t> &out) {
    while (at + 8 <= end) {
        out.push_back(at);
        uint32_t size;
        memcpy(&size, &b[at + 4], 4);
        bool list = memcmp(&b[at], "RIFF", 4) == 0 || memcmp(&b[at], "LIST", 4) == 0;
        // Chunks start on even offsets: an odd size is followed by one pad byte that the size
        // field does not count.
        size_t next = at + 8 + size + (size & 1);
        // RIFF and LIST carry a 4 byte type after the header, so their children start at 12. The
        // end is clamped to the parent's, which keeps a too large size from leading the walk
        // outside the buffer.
        if (list)
            ChunkBoundaries(b, at + 12, std::min(next, end), out);
        // Also a cut between the header and the contents, where the size promises data that is not
        // there. The offsets are therefore not in rising order, which the test does not need.
        out.push_back(at + 8);
        at = next;
    }
}

TEST(AviFromFfmpeg, TruncationAtEveryChunkBoundaryKeepsIntactFrames) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    const Made &m = kMade[0];
    std::string path = MakeWithFfmpeg(m);
    Reader whole(path);
    ASSERT_EQ(whole.rc, 0);
    std::vector<Bytes> all = whole.frames();
    Bytes b = ReadFile(path);
    std::vector<size_t> cuts;
    ChunkBoundaries(b, 0, b.size(), cuts);
    // Guards the test itself: with hardly any boundaries found, the loop below would pass without
    // checking much.
    ASSERT_GT(cuts.size(), 20u);
    std::string cutPath = TempDir() + "/cut.avi";
    for (size_t cut : cuts)
        for (size_t extra : {size_t(0), size_t(3)}) {
            // Each boundary is tried exactly and 3 bytes further on, inside a tag or the data;
            // positions past the end of the file are left out.
            if (cut + extra > b.size())
                continue;
            WriteFile(cutPath, Bytes(b.begin(), b.begin() + long(cut + extra)));
            Reader r(cutPath);
            // A cut within the headers may leave nothing that can be opened, which is fine.
            if (r.rc || !r.video)
                continue;
            std::vector<Bytes> got = r.frames();
            // What is still readable must be a prefix of the full result: no extra frames, and
            // frame i equal to frame i of the whole file.
            ASSERT_LE(got.size(), all.size());
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_EQ(got[i], all[i]) << "cut " << cut;
            if (r.audio)
                ReadAudio(r.audio, 16, 1, false);
        }
}

/* ---- Files we write ----------------------------------------------------------------------- */

/* A smooth test picture that changes from frame to frame. */
void Paint(Rgb &img, int frame) {
    for (int y = 0; y < img.h(); y++)
        for (int x = 0; x < img.w(); x++) {
            img.p[0]->firstByte[y * img.p[0]->parentWidth + x] = uint8_t(x * 255 / img.w());
            img.p[1]->firstByte[y * img.p[1]->parentWidth + x] = uint8_t(y * 255 / img.h());
            // Wraps at 256, so frame 16 has 260 - 256 = 4. Values repeat only after 128 frames, so
            // a swapped or repeated frame is noticed in each of these tests, the longest of which
            // has 60.
            img.p[2]->firstByte[y * img.p[2]->parentWidth + x] = uint8_t(100 + 10 * frame);
        }
}

// Same byte order as Reader::frames and ffmpeg's rgb24 output.
Bytes Packed(const Rgb &img) {
    Bytes f;
    for (int y = 0; y < img.h(); y++)
        for (int x = 0; x < img.w(); x++)
            for (int c = 0; c < 3; c++)
                f.push_back(img.at(c, x, y));
    return f;
}

// What was handed to the writer, before any compression: raw video must read back equal to it,
// JPEG video only close to it.
struct Written {
    std::vector<Bytes> frames;
    Bytes pcm;
};

// Writes one picture and then its share of the sound for each frame, so the chunks alternate. With
// channels at 0 no audio stream is made.
Written WriteFileOurs(const std::string &path, const char *codec, int w, int h, int fps, int key,
                      int frames, int channels, int bits, bool close = true) {
    Written out;
    AviFile *f;
    EXPECT_EQ(AviFileCreate(path.c_str(), &f), 0);
    AviStream *v, *a = nullptr;
    // The first letter goes in the lowest byte, so "DIB " becomes 0x20424944 and reads in order
    // when stored little-endian.
    uint32_t fcc = uint32_t(codec[0]) | uint32_t(codec[1]) << 8 | uint32_t(codec[2]) << 16 |
                   uint32_t(codec[3]) << 24;
    EXPECT_EQ(AviVideoStreamCreate(f, fcc, w, h, fps, key, 9000, 0, &v), 0);
    if (channels) {
        EXPECT_EQ(AviAudioStreamCreate(f, channels, bits, 22050, &a), 0);
    }
    Rgb img(w, h);
    // Samples per channel for one frame. The rates used divide 22050 exactly: 2205 at 10, 1470 at
    // 15 and 882 at 25 frames per second, so sound and picture have the same duration.
    int perFrame = 22050 / fps;
    AudioBuffer *buf = bits == 8 ? Audio8New(perFrame * channels) : Audio16New(perFrame * channels);
    for (int i = 0; i < frames; i++) {
        Paint(img, i);
        EXPECT_EQ(AviVideoFrameWrite(v, img.p[0], img.p[1], img.p[2]), 0);
        out.frames.push_back(Packed(img));
        if (a) {
            // Fills bytes, not samples, with a pattern that shifts by one per frame, so lost or
            // reordered audio chunks change the result.
            for (int k = 0; k < perFrame * channels * bits / 8; k++)
                buf->firstSample[k] = uint8_t(k * 7 + i);
            // The clip length counts samples per channel, and so does the written count checked
            // below; the buffer itself is sized for all channels.
            AudioBuffer *clip =
                bits == 8 ? Audio8Clip(buf, 0, perFrame) : Audio16Clip(buf, 0, perFrame);
            int32_t written;
            EXPECT_EQ(AviAudioFrameWrite(a, clip, &written), 0);
            EXPECT_EQ(written, perFrame);
            out.pcm.insert(out.pcm.end(), buf->firstSample,
                           buf->firstSample + perFrame * channels * bits / 8);
            AudioFree(clip);
        }
    }
    AudioFree(buf);
    // When close is false the streams and the file are left open on return, so the writer's
    // closing work, the idx1 and the patched sizes, has not been done.
    if (close) {
        AviStreamClose(v);
        if (a)
            AviStreamClose(a);
        EXPECT_EQ(AviFileClose(f), 0);
    }
    return out;
}

// Gives plain key=value lines without section markers. Error output is merged in, so a warning
// from ffprobe breaks the exact string comparisons.
std::string Probe(const std::string &path, const std::string &what) {
    return Shell("ffprobe -v error " + what + " -of default=nw=1 " + path + " 2>&1");
}

TEST(AviOurs, FfprobeAgreesAndStrictDecodeIsSilent) {
    if (!HaveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    struct Case {
        const char *codec, *tag;
        int w, h, fps, key, channels, bits;
    } cases[] = {{"DIB ", "[0][0][0][0]", 98, 50, 10, 1, 2, 16},
                 {"MJPG", "MJPG", 96, 64, 25, 3, 1, 8},
                 {"MJPG", "MJPG", 75, 41, 15, 1, 2, 16}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.codec);
        std::string path = TempDir() + "/ours.avi";
        Written w = WriteFileOurs(path, k.codec, k.w, k.h, k.fps, k.key, 12, k.channels, k.bits);
        std::string v =
            Probe(path, "-select_streams v -count_packets -show_entries "
                        "stream=codec_tag_string,width,height,r_frame_rate,nb_read_packets");
        char expect[256];
        snprintf(
            expect, sizeof expect,
            "codec_tag_string=%s\nwidth=%d\nheight=%d\nr_frame_rate=%d/1\nnb_read_packets=12\n",
            k.tag, k.w, k.h, k.fps);
        EXPECT_EQ(v, expect);
        /* ffmpeg marks every packet of an intra-only codec as a key frame whatever the index
         * says, so the index's flags are checked in the file itself: a key frame every
         * keyInterval frames. */
        std::string flags = Probe(path, "-select_streams v -show_entries packet=flags");
        std::string want;
        for (int i = 0; i < 12; i++)
            want += "flags=K_\n";
        EXPECT_EQ(flags, want);
        Bytes file = ReadFile(path);
        std::string text(file.begin(), file.end());
        // Searched from the end because the letters could also occur in the data. These files stay
        // in a single segment, so idx1 is the last chunk.
        size_t idx1 = text.rfind("idx1");
        ASSERT_NE(idx1, std::string::npos);
        std::string keys, wantKeys;
        // An entry is 16 bytes: chunk id, flags, offset, size. Ids starting with "00" belong to
        // the video, which was created first, and bit 0x10 in the low flags byte marks a key
        // frame. An interval of 3 should give K__K__K__K__.
        for (size_t e = idx1 + 8; e + 16 <= file.size(); e += 16)
            if (file[e] == '0' && file[e + 1] == '0')
                keys += (file[e + 4] & 0x10) ? 'K' : '_';
        for (int i = 0; i < 12; i++)
            wantKeys += i % k.key == 0 ? 'K' : '_';
        EXPECT_EQ(keys, wantKeys);
        std::string a =
            Probe(path, "-select_streams a -show_entries stream=codec_name,sample_rate,channels");
        snprintf(expect, sizeof expect, "codec_name=%s\nsample_rate=22050\nchannels=%d\n",
                 k.bits == 8 ? "pcm_u8" : "pcm_s16le", k.channels);
        EXPECT_EQ(a, expect);
        // Errors are made fatal and printed, so the expected output of a good file is the empty
        // string.
        EXPECT_EQ(
            Shell("ffmpeg -nostdin -v error -err_detect explode -i " + path + " -f null - 2>&1"),
            "");
        /* Read back: raw frames as written; JPEG frames as our JPEG package decodes them. */
        Reader r(path);
        ASSERT_EQ(r.rc, 0);
        std::vector<Bytes> back = r.frames();
        ASSERT_EQ(back.size(), 12u);
        if (k.codec[0] == 'D') {
            for (size_t i = 0; i < back.size(); i++)
                EXPECT_EQ(back[i], w.frames[i]);
        } else {
            std::string pattern = TempDir() + "/ours_%03d.jpg";
            ASSERT_EQ(system(("ffmpeg -nostdin -v error -y -i " + path +
                              " -map 0:v -c:v copy -f image2 " + pattern)
                                 .c_str()),
                      0);
            for (size_t i = 0; i < back.size(); i++) {
                char jpg[512];
                snprintf(jpg, sizeof jpg, pattern.c_str(), int(i + 1));
                JpegPicture pic;
                ASSERT_TRUE(DecodeJpeg(ReadFile(jpg), pic));
                EXPECT_EQ(back[i], pic.rgb);
                // The painted picture has been through lossy coding, so it is held to a lower
                // bound instead of equality.
                EXPECT_GE(Psnr(back[i], w.frames[i]), 28.0);
            }
        }
        EXPECT_EQ(ReadAudio(r.audio, k.bits, k.channels), w.pcm);
    }
}

TEST(AviOurs, OpenDmlSegmentsPastTheLimit) {
    // One frame with its sound takes 9216 + 8820 bytes plus two 8 byte chunk headers, 18052 in
    // all. Sixty of them make about 1.08 MB, enough for several segments at this limit.
    kiv::avi::SetSegmentLimit(150000);
    std::string path = TempDir() + "/odml.avi";
    Written w = WriteFileOurs(path, "DIB ", 64, 48, 10, 1, 60, 2, 16);
    // The limit is global to the writer; 0 restores the default of 1 GiB so that later tests are
    // not affected.
    kiv::avi::SetSegmentLimit(0);
    Bytes b = ReadFile(path);
    std::string s(b.begin(), b.end());
    size_t segments = 0;
    for (size_t at = s.find("AVIX"); at != std::string::npos; at = s.find("AVIX", at + 1))
        segments++;
    EXPECT_GE(segments, 3u);
    EXPECT_NE(s.find("indx"), std::string::npos);
    Reader r(path);
    ASSERT_EQ(r.rc, 0);
    std::vector<Bytes> back = r.frames();
    ASSERT_EQ(back.size(), 60u);
    for (size_t i = 0; i < back.size(); i++)
        EXPECT_EQ(back[i], w.frames[i]);
    EXPECT_EQ(ReadAudio(r.audio, 16, 2), w.pcm);
    // Our own read-back has been checked by now, so without ffmpeg the test ends here as passed
    // instead of skipped.
    if (!HaveFfmpeg())
        return;
    // Sixty packets show that ffprobe follows the file into its later segments.
    EXPECT_EQ(Probe(path, "-select_streams v -count_packets -show_entries stream=nb_read_packets"),
              "nb_read_packets=60\n");
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -err_detect explode -i " + path + " -f null - 2>&1"),
              "");
    std::vector<Bytes> theirs = FfmpegFrames(path, 64, 48);
    ASSERT_EQ(theirs.size(), 60u);
    for (size_t i = 0; i < theirs.size(); i++)
        EXPECT_EQ(theirs[i], w.frames[i]);
}

TEST(AviOurs, FileNeverClosedReadsByTheMoviScan) {
    std::string path = TempDir() + "/open.avi";
    Written w = WriteFileOurs(path, "MJPG", 32, 32, 10, 1, 5, 1, 16, false);
    /* The writer still holds the file: what is on disk now is what a crash would leave. */
    std::string copy = TempDir() + "/open_copy.avi";
    // The writer flushes after each chunk, so the data is already visible to a second reader. The
    // copy has no idx1, and its RIFF and movi sizes are still 0.
    WriteFile(copy, ReadFile(path));
    Reader r(copy);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.frames().size(), 5u);
    EXPECT_EQ(ReadAudio(r.audio, 16, 1), w.pcm);
}

} // namespace

namespace {

/* An OpenDML file as ffmpeg writes it (past 1 GiB: RIFF AVIX segments, indx and ix##). It needs
 * about 1.2 GB of temporary disk, so it runs only with KIV_AVI_LARGE=1. */
TEST(AviFromFfmpeg, OpenDmlPastOneGigabyte) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    if (!getenv("KIV_AVI_LARGE")) GTEST_SKIP() << "set KIV_AVI_LARGE=1 to run";
    std::string path = TempDir() + "/large.avi";
    // A frame is 1280 * 720 * 3 = 2764800 bytes, so 460 frames come to about 1.27 GB and 1 GiB is
    // passed near frame 388. Of the frames checked below, 0 and 300 lie before that point and 459
    // after it.
    std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i "
                       "testsrc=size=1280x720:rate=25 -frames:v 460 -c:v rawvideo -pix_fmt bgr24 " +
                       path;
    ASSERT_EQ(system(make.c_str()), 0);
    Reader r(path);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.video->length, 460);
    /* The last frames lie in the second segment: compare them with ffmpeg's decode. */
    Rgb img(1280, 720);
    for (int frame : {0, 300, 459}) {
        // Jumps straight to the frame, so the lookup across segments is tested as well as reading
        // in order.
        AviVideoFrameSeek(r.video, frame);
        ASSERT_EQ(AviVideoFrameRead(r.video, img.p[0], img.p[1], img.p[2]), 0);
        std::string one = TempDir() + "/one.rgb";
        char cmd[512];
        // The backslash keeps the comma inside eq() from ending the filter, and the quotes keep
        // the shell away from it. Passthrough stops ffmpeg from filling the time before the
        // selected frame with duplicates.
        snprintf(cmd, sizeof cmd,
                 "ffmpeg -nostdin -v error -y -i %s -vf 'select=eq(n\\,%d)' -fps_mode passthrough "
                 "-frames:v 1 -f rawvideo -pix_fmt rgb24 %s",
                 path.c_str(), frame, one.c_str());
        ASSERT_EQ(system(cmd), 0);
        EXPECT_EQ(Packed(img), ReadFile(one)) << "frame " << frame;
    }
    // Does not wait for the directory to be removed at exit. The reader still has the file open,
    // so the disk space comes back once r is destroyed at the end of the test.
    unlink(path.c_str());
}

} // namespace
