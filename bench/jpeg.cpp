// JPEG benchmark: for 1920x1080 and 4000x3000 photographs (ffmpeg's test
// picture with noise), 4:2:0 and 4:4:4, qualities 75 and 95 (cjpeg at its
// defaults otherwise): decode to component planes (the accurate integer
// transform, planes equal libjpeg's), encode from planes, and the 1/8
// DC-only decode, against libjpeg-turbo's tjbench (planar YUV decode and
// encode, and its 1/8 scaled decode) measured in the same run, alternating;
// and the decode of a progressive file (cjpeg -progressive) against djpeg.
// One thread, ours and the peers pinned to one CPU. Prints medians and
// ratios (ours / theirs: below 1 means faster). Inputs are made in a
// temporary folder if they are not there yet.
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

/* A file in a stream, its frame header parsed, and the images of its three components. */
struct Decoding {
    BitStream *bs;
    BitParser *bp = BitParserNew();
    JpegHdr *hdr = JpegHdrNew();
    JpegScanHdr *shd = JpegScanHdrNew();
    Planes p;
    explicit Decoding(const std::vector<uint8_t> &file)
        : bs(BitStreamNew(static_cast<int>(file.size()))) {
        memcpy(bs->buffer, file.data(), file.size());
        bs->endDataPtr = bs->buffer + file.size();
        BitParserWrap(bp, bs);
        JpegHdrParse(bp, hdr);
        for (int i = 0; i < 3; i++) {
            int w, h;
            kiv::JpegFrameImageSize(hdr, i, &w, &h);
            p.sc[i] = ScNew(w, h);
            p.pixels[i] = ByteNew(8 * w, 8 * h);
        }
    }
    ~Decoding() {
        for (int i = 0; i < 3; i++) {
            ScFree(p.sc[i]);
            ByteFree(p.pixels[i]);
        }
        JpegHdrFree(hdr);
        JpegScanHdrFree(shd);
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    Decoding(const Decoding &) = delete;
    Decoding &operator=(const Decoding &) = delete;
};

// Our decode to planes: headers, every scan into DCT-domain images, the inverse DCT.
bool DecodeToPlanes(BitStream *bs, BitParser *bp, JpegHdr *hdr, JpegScanHdr *shd, Planes &p,
                    bool pixels, bool dcOnly = false) {
    BitParserWrap(bp, bs);
    if (JpegHdrParse(bp, hdr) < 0)
        return false;
    for (;;) {
        if (bs->endDataPtr - bp->offsetPtr >= 2 && bp->offsetPtr[0] == 0xFF &&
            bp->offsetPtr[1] == 0xD9)
            break;
        if (JpegScanHdrParse(bp, hdr, shd) < 0)
            return false;
        ScImage *images[3];
        ByteImage *planes[3];
        for (int i = 0; i < shd->numOfComponents; i++) {
            images[i] = p.sc[shd->scanId[i]];
            planes[i] = p.pixels[shd->scanId[i]];
        }
        /* Pixels of a baseline scan come block by block; a progressive frame's after its
         * last scan. */
        int code = dcOnly ? kiv::JpegScanParseDcEx(bp, hdr, shd, images, shd->numOfComponents,
                                                   nullptr)
                   : pixels && !hdr->progressive
                       ? kiv::JpegScanDecodePlanesEx(bp, hdr, shd, planes, shd->numOfComponents,
                                                     nullptr)
                       : JpegScanParse(bp, hdr, shd, images, shd->numOfComponents);
        if (code < 0)
            return false;
    }
    if (pixels && hdr->progressive)
        for (int i = 0; i < 3; i++)
            kiv::ScIToByteIslow(p.sc[i], p.pixels[i]);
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

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    int width, height;
    bool subsampled; /* 4:2:0, else 4:4:4 */
    int quality;
};

std::string Name(const Case &c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) +
           (c.subsampled ? "_420_q" : "_444_q") + std::to_string(c.quality);
}

/* Makes the source picture and the case's file (and a progressive one) when missing. */
bool MakeInput(const Case &c, bool progressive, std::string &ppm, std::string &jpg) {
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    ppm = std::string(kDir) + "/src_" + size + ".ppm";
    jpg = std::string(kDir) + "/" + Name(c) + (progressive ? "_prog" : "") + ".jpg";
    if (ReadFile(jpg).empty()) {
        std::string make = "mkdir -p " + std::string(kDir) + " && ( test -s " + ppm +
                           " || ffmpeg -v error -y -f lavfi -i 'testsrc2=size=" + size +
                           ":rate=1,noise=alls=24:allf=u' -frames:v 1 " + ppm + " ) && cjpeg " +
                           (progressive ? "-progressive" : "-baseline") + " -quality " +
                           std::to_string(c.quality) + " -sample " +
                           (c.subsampled ? "2x2" : "1x1") + " " + ppm + " > " + jpg;
        if (system(make.c_str()) != 0)
            return false;
    }
    return true;
}

/* One case: our decode, encode and 1/8 decode against tjbench, alternating. */
bool RunCase(const Case &c) {
    std::string ppm, jpg;
    if (!MakeInput(c, false, ppm, jpg)) {
        fprintf(stderr, "bench_jpeg: cannot make the input (needs ffmpeg and cjpeg)\n");
        return false;
    }
    std::vector<uint8_t> file = ReadFile(jpg);
    printf("-- %s: %zu bytes\n", Name(c).c_str(), file.size());
    Decoding d(file);
    BitStream *bs = d.bs;
    BitParser *bp = d.bp;
    JpegHdr *hdr = d.hdr;
    JpegScanHdr *shd = d.shd;
    Planes &p = d.p;
    if (!DecodeToPlanes(bs, bp, hdr, shd, p, true)) {
        fprintf(stderr, "bench_jpeg: our decode failed\n");
        return false;
    }
    // Encoding set-up: the example tables scaled to the quality, planes from the decode.
    JpegHdr *enc = JpegHdrNew();
    *enc = *hdr;
    enc->progressive = 0;
    JpegHdrStdQtInit(enc);
    JpegHdrStdHtInit(enc);
    int scale = c.quality < 50 ? 5000 / c.quality : 200 - 2 * c.quality;
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 64; k++)
            enc->qt[t].values[k] = static_cast<int16_t>(
                std::clamp((enc->qt[t].values[k] * scale + 50) / 100, 1, 255));
    JpegScanHdr encShd{};
    encShd.numOfComponents = 3;
    for (int i = 0; i < 3; i++) {
        encShd.scanId[i] = static_cast<uint8_t>(i);
        encShd.dcId[i] = encShd.acId[i] = i ? 1 : 0;
    }
    JpegHuffTable *table = JpegHuffTableNew(3);
    JpegHuffTableInit(enc, &encShd, table);
    BitStream *out = BitStreamNew(static_cast<int>(file.size()) * 4 + (1 << 20));
    BitParser *outBp = BitParserNew();
    ScImage *encSc[3];
    ByteImage *thumb[3];
    for (int i = 0; i < 3; i++) {
        encSc[i] = ScNew(p.sc[i]->width, p.sc[i]->height);
        thumb[i] = ByteNew(p.sc[i]->width, p.sc[i]->height);
    }
    /* Straight from the planes, rounding to nearest as libjpeg does (the same bytes as
     * ByteToSc and the fixed-layout encoder, without the ScImages in between). */
    auto encode = [&] {
        BitParserWrap(outBp, out);
        kiv::JpegScanEncodePlanesEx(enc, &encShd, table, p.pixels, 3, true, outBp, nullptr);
    };
    /* The two-step encode through ScImages, for the record. */
    auto encodeTwoStep = [&] {
        for (int i = 0; i < 3; i++)
            ByteToSc(p.pixels[i], encSc[i]);
        BitParserWrap(outBp, out);
        if (c.subsampled)
            JpegScanEncode420(enc, &encShd, table, encSc[0], encSc[1], encSc[2], outBp);
        else
            JpegScanEncode(enc, &encShd, table, encSc, 3, outBp);
    };
    printf("ours, encode through ScImages: %.3f ms\n", bench::Median(5, encodeTwoStep) * 1e3);
    const bool big = c.width > 2000;
    const int rounds = 3, runs = big ? 5 : 11;
    std::vector<double> decOurs, decPeer, encOurs, encPeer, dcOurs, dcPeer;
    std::string tj = "tjbench ";
    std::string sub = c.subsampled ? "420" : "444";
    for (int round = 0; round < rounds; round++) {
        double fps = PeerFps(tj + jpg + " -yuv -benchtime 1 -warmup 0.2 2>&1", "Decomp to YUV");
        decPeer.push_back(fps > 0 ? 1 / fps : NAN);
        decOurs.push_back(bench::Median(runs, [&] { DecodeToPlanes(bs, bp, hdr, shd, p, true); }));
        fps = PeerFps("cd " + std::string(kDir) + " && " + tj + ppm + " " +
                          std::to_string(c.quality) + " -subsamp " + sub +
                          " -yuv -benchtime 1 -warmup 0.2 2>&1",
                      "Comp from YUV");
        encPeer.push_back(fps > 0 ? 1 / fps : NAN);
        encOurs.push_back(bench::Median(runs, encode));
        fps = PeerFps(tj + jpg + " -scale 1/8 -benchtime 1 -warmup 0.2 2>&1", "Decompress");
        dcPeer.push_back(fps > 0 ? 1 / fps : NAN);
        dcOurs.push_back(bench::Median(runs, [&] {
            DecodeToPlanes(bs, bp, hdr, shd, p, false, true);
            for (int i = 0; i < 3; i++)
                DcThumbnail(p.sc[i], thumb[i]);
        }));
    }
    Report("decode to planes", MedianOf(decOurs), MedianOf(decPeer));
    Report("encode from planes", MedianOf(encOurs), MedianOf(encPeer));
    Report("1/8 decode (ours: DC terms only)", MedianOf(dcOurs), MedianOf(dcPeer));
    for (int i = 0; i < 3; i++) {
        ScFree(encSc[i]);
        ByteFree(thumb[i]);
    }
    JpegHuffTableFree(table);
    JpegHdrFree(enc);
    BitParserFree(outBp);
    BitStreamFree(out);
    return true;
}

/* A progressive file: our decode to planes against djpeg's whole decode to a PPM. */
bool RunProgressive(const Case &c) {
    std::string ppm, jpg;
    if (!MakeInput(c, true, ppm, jpg))
        return false;
    std::vector<uint8_t> file = ReadFile(jpg);
    printf("-- %s progressive: %zu bytes\n", Name(c).c_str(), file.size());
    Decoding d(file);
    BitStream *bs = d.bs;
    BitParser *bp = d.bp;
    JpegHdr *hdr = d.hdr;
    JpegScanHdr *shd = d.shd;
    Planes &p = d.p;
    std::vector<double> ours, peer;
    for (int round = 0; round < 3; round++) {
        ours.push_back(bench::Median(5, [&] { DecodeToPlanes(bs, bp, hdr, shd, p, true); }));
        std::string djpeg = "djpeg -dct int -outfile /dev/null " + jpg;
        peer.push_back(bench::Median(5, [&] { (void)!system(djpeg.c_str()); }));
    }
    Report("progressive decode (djpeg: to RGB)", MedianOf(ours), MedianOf(peer));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int cpu = bench::PinToOneCpu();
    if (cpu >= 0)
        printf("(ours and the peers on CPU %d; KIV_BENCH_CPU=any leaves placement alone)\n", cpu);
    /* A case name as argument runs that case alone (for example 1920x1080_420_q75). */
    std::vector<Case> cases;
    for (int size = 0; size < 2; size++)
        for (int sub = 0; sub < 2; sub++)
            for (int q : {75, 95})
                cases.push_back({size ? 4000 : 1920, size ? 3000 : 1080, sub == 0, q});
    bool ok = true;
    for (const Case &c : cases)
        if (argc < 2 || Name(c) == argv[1])
            ok = RunCase(c) && ok;
    if (argc < 2 || std::string(argv[1]) == "progressive")
        ok = RunProgressive({1920, 1080, true, 75}) && ok;
    printf("(peer times are 1 / tjbench's frame rate; its 1/8 decode includes colour conversion;\n"
           " djpeg's progressive time includes its start-up, upsampling and colour conversion)\n");
    return ok ? 0 : 1;
}
