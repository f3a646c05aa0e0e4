// JPEG benchmark: decode of a 1920x1080 4:2:0 quality-75 file to component
// planes, encode from planes, and the 1/8 DC-only decode, against
// libjpeg-turbo's tjbench (planar YUV decode and encode, and its 1/8 scaled
// decode) measured in the same run, alternating. Prints medians and ratios
// (ours / theirs: below 1 means faster). The input is made with ffmpeg and
// cjpeg in a temporary folder if it is not there yet.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "kiv/dct.h"
#include "kiv/jpeg.h"

namespace {

// Makes or reuses a test picture, decodes it once to fill the coefficient and pixel planes, then
// times decoding, encoding and a reduced decode on those same buffers. The first decode must
// succeed before anything else runs, because its header seeds the encoder's header and its pixels
// are the encoder's input. Parser, streams and planes are allocated once and reused, which keeps
// allocation out of the timings. The peer's figures come from running its command-line tool and
// reading the frame rate it prints.
const char *kDir = "/tmp/kiv_bench_jpeg";

// Gives an empty vector when the file cannot be opened, which main takes to mean that the input
// still has to be made.
std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
}

// Runs a command and answers the number after `label` ... "Frame rate:" in its output (fps).
double PeerFps(const std::string &command, const char *label) {
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return 0;
    char line[512];
    double fps = 0;
    while (fgets(line, sizeof line, p)) {
        // Label and rate must stand on the same output line; if several lines match, the last one
        // wins. The offset 11 is the length of "Frame rate:". With no match the result stays 0.
        const char *at = strstr(line, label);
        if (at && strstr(at, "Frame rate:"))
            fps = atof(strstr(at, "Frame rate:") + 11);
    }
    pclose(p);
    return fps;
}

// The three components of one picture, as DCT coefficients and as samples. main sizes each pixel
// plane at 8 times its coefficient image in both directions.
struct Planes {
    ScImage *sc[3] = {};
    ByteImage *pixels[3] = {};
};

// Our decode to planes: headers, the scan into DCT-domain images, the inverse DCT.
bool DecodeToPlanes(BitStream *bs, BitParser *bp, JpegHdr *hdr, JpegScanHdr *shd, Planes &p,
                    bool pixels) {
    // Wrapping again on each call puts the parser back at the start of the same stream, so the
    // decode can be repeated.
    BitParserWrap(bp, bs);
    if (JpegHdrParse(bp, hdr) < 0 || JpegScanHdrParse(bp, hdr, shd) < 0)
        return false;
    if (JpegScanParse(bp, hdr, shd, p.sc, 3) < 0)
        return false;
    // With pixels false the inverse DCT is left out and p.pixels keeps its earlier contents; main
    // uses this to time the scan alone and for the 1/8 picture.
    if (pixels)
        for (int i = 0; i < 3; i++)
            ScIToByte(p.sc[i], p.pixels[i]);
    return true;
}

// The 1/8 picture from the DC terms: one sample per block, round(dc / 8) saturated.
void DcThumbnail(const ScImage *sc, ByteImage *out) {
    for (int r = 0; r < sc->height; r++)
        for (int c = 0; c < sc->width; c++) {
            int dc = sc->firstByte[r * sc->parentWidth + c].dc;
            // Integer division truncates towards zero, so negative values are rounded by magnitude
            // to keep both signs symmetric: 12 gives 16 / 8 = 2 and -12 gives -(16 / 8) = -2,
            // where (-12 + 4) / 8 would give -1.
            int v = dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8);
            out->firstByte[r * out->parentWidth + c] = static_cast<unsigned char>(KivSaturate(v));
        }
}

void Report(const char *what, double ours, double theirs) {
    // A peer time that is NAN fails the comparison with 0, so the ratio prints as NAN too.
    printf("%-34s ours %8.3f ms   libjpeg-turbo %8.3f ms   ratio %.2f\n", what, ours * 1e3,
           theirs * 1e3, theirs > 0 ? ours / theirs : NAN);
}

} // namespace

int main() {
    std::string dir = kDir, ppm = dir + "/hd.ppm", jpg = dir + "/hd.jpg";
    if (ReadFile(jpg).empty()) {
        std::string make = "mkdir -p " + dir +
                           " && ffmpeg -v error -y -f lavfi -i "
                           "'testsrc2=size=1920x1080:rate=1,noise=alls=24:allf=u' -frames:v 1 " +
                           ppm + " && cjpeg -baseline -quality 75 -sample 2x2 " + ppm + " > " + jpg;
        if (system(make.c_str()) != 0) {
            fprintf(stderr, "bench_jpeg: cannot make the input (needs ffmpeg and cjpeg)\n");
            return 1;
        }
    }
    std::vector<uint8_t> file = ReadFile(jpg);
    printf("input %s: 1920x1080 4:2:0 q75, %zu bytes\n", jpg.c_str(), file.size());

    BitStream *bs = BitStreamNew(static_cast<int>(file.size()));
    memcpy(bs->buffer, file.data(), file.size());
    // The end pointer marks where the file's bytes stop in the buffer.
    bs->endDataPtr = bs->buffer + file.size();
    BitParser *bp = BitParserNew();
    JpegHdr *hdr = JpegHdrNew();
    JpegScanHdr *shd = JpegScanHdrNew();
    Planes p;
    // Sizes are in 8x8 blocks, rounded up to whole 16x16 units for 4:2:0: 1920 / 8 = 240 across,
    // and 1080 lines need 68 units, hence 136 luma rows. Chroma has half as many each way.
    p.sc[0] = ScNew(240, 136);
    p.sc[1] = ScNew(120, 68);
    p.sc[2] = ScNew(120, 68);
    for (int i = 0; i < 3; i++)
        p.pixels[i] = ByteNew(8 * p.sc[i]->width, 8 * p.sc[i]->height);
    if (!DecodeToPlanes(bs, bp, hdr, shd, p, true)) {
        fprintf(stderr, "bench_jpeg: our decode failed\n");
        return 1;
    }

    // Encoding set-up: the example tables scaled to quality 75, planes from the decode.
    JpegHdr *enc = JpegHdrNew();
    *enc = *hdr;
    // These calls come after the copy from hdr, so the picture's description is kept while the
    // tables are replaced.
    JpegHdrStdQtInit(enc);
    JpegHdrStdHtInit(enc);
    // Quality 75 means a scale of 200 - 2 * 75 = 50 percent, rounded: 16 becomes 850 / 100 = 8.
    // The floor of 1 keeps a quantiser step from becoming zero.
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 64; k++)
            enc->qt[t].values[k] =
                static_cast<int16_t>(std::max(1, (enc->qt[t].values[k] * 50 + 50) / 100));
    JpegScanHdr encShd{};
    encShd.numOfComponents = 3;
    for (int i = 0; i < 3; i++) {
        encShd.scanId[i] = static_cast<uint8_t>(i);
        // Luma uses tables 0; both chroma components share tables 1.
        encShd.dcId[i] = encShd.acId[i] = i ? 1 : 0;
    }
    JpegHuffTable *table = JpegHuffTableNew(3);
    JpegHuffTableInit(enc, &encShd, table);
    BitStream *out = BitStreamNew(4 << 20);
    BitParser *outBp = BitParserNew();
    ScImage *encSc[3];
    for (int i = 0; i < 3; i++)
        encSc[i] = ScNew(p.sc[i]->width, p.sc[i]->height);
    ByteImage *thumb[3];
    for (int i = 0; i < 3; i++)
        thumb[i] = ByteNew(p.sc[i]->width, p.sc[i]->height);

    /* Where our encode spends its time: the forward DCT, then the entropy coding. */
    double transform = bench::Median(15, [&] {
        for (int i = 0; i < 3; i++)
            ByteToSc(p.pixels[i], encSc[i]);
    });
    // Encodes the coefficients that the transform runs above left in encSc, so that step has to
    // come first. Wrapping out each time reuses the same 4 MiB buffer.
    double entropy = bench::Median(15, [&] {
        BitParserWrap(outBp, out);
        JpegScanEncode420(enc, &encShd, table, encSc[0], encSc[1], encSc[2], outBp);
    });
    double scan = bench::Median(15, [&] { DecodeToPlanes(bs, bp, hdr, shd, p, false); });
    printf("ours in parts: scan decode %.3f ms, forward DCT %.3f ms, scan encode %.3f ms\n",
           scan * 1e3, transform * 1e3, entropy * 1e3);

    const int rounds = 3, runs = 15;
    std::vector<double> decOurs, decPeer, encOurs, encPeer, dcOurs, dcPeer;
    std::string tj = "tjbench ";
    for (int round = 0; round < rounds; round++) {
        double fps = PeerFps(tj + jpg + " -yuv -benchtime 1 -warmup 0.2 2>&1", "Decomp to YUV");
        // Frames per second become seconds per frame; a peer run that gave no rate is recorded as
        // NAN, not as a time.
        decPeer.push_back(fps > 0 ? 1 / fps : NAN);
        decOurs.push_back(bench::Median(runs, [&] { DecodeToPlanes(bs, bp, hdr, shd, p, true); }));

        fps = PeerFps("cd " + dir + " && " + tj + ppm +
                          " 75 -subsamp 420 -yuv -benchtime 1 -warmup 0.2 2>&1",
                      "Comp from YUV");
        encPeer.push_back(fps > 0 ? 1 / fps : NAN);
        encOurs.push_back(bench::Median(runs, [&] {
            for (int i = 0; i < 3; i++)
                ByteToSc(p.pixels[i], encSc[i]);
            BitParserWrap(outBp, out);
            JpegScanEncode420(enc, &encShd, table, encSc[0], encSc[1], encSc[2], outBp);
        }));

        fps = PeerFps(tj + jpg + " -scale 1/8 -benchtime 1 -warmup 0.2 2>&1", "Decompress");
        dcPeer.push_back(fps > 0 ? 1 / fps : NAN);
        dcOurs.push_back(bench::Median(runs, [&] {
            // The scan is parsed in full here, AC terms included; what this saves over the full
            // decode is the inverse DCT.
            DecodeToPlanes(bs, bp, hdr, shd, p, false);
            for (int i = 0; i < 3; i++)
                DcThumbnail(p.sc[i], thumb[i]);
        }));
    }
    // Takes its vector by value, so sorting leaves the caller's order alone. With three rounds it
    // picks the middle one, and each of our entries is already a median of 15 runs.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Report("decode to planes", median(decOurs), median(decPeer));
    Report("encode from planes", median(encOurs), median(encPeer));
    Report("1/8 decode (ours: DC terms only)", median(dcOurs), median(dcPeer));
    printf(
        "(peer times are 1 / tjbench's frame rate; its 1/8 decode includes colour conversion)\n");
    return 0;
}
