/*
 * jpeg_encode_planes_test.cpp --
 *
 *	The encode straight from pixel planes against its two-step reference
 *	(ByteToSc, then JpegScanEncode or the fixed-layout encoders): the same
 *	bytes for 4:2:0, 4:2:2, 4:4:4 and grey frames of odd sizes, with and
 *	without restart intervals, on noise and on flat pictures, and with the
 *	scalar paths forced.
 */
#include <gtest/gtest.h>

#include "jpeg_testlib.h"

using namespace jt;

namespace {

struct Frame {
    JpegHdr hdr{};
    JpegScanHdr scan{};
    std::vector<ByteImage *> planes;
    std::vector<Image> images;
    ~Frame() {
        for (ByteImage *p : planes)
            ByteFree(p);
    }
};

/* A frame of the given sampling filled with a picture: noise, gradients, or flat white. */
void MakeFrame(Frame &f, int width, int height, std::vector<std::pair<int, int>> sampling,
               int restart, int picture, uint32_t seed) {
    f.hdr = JpegHdr{};
    f.hdr.width = static_cast<int16_t>(width);
    f.hdr.height = static_cast<int16_t>(height);
    f.hdr.precision = 8;
    f.hdr.numOfComponents = static_cast<uint8_t>(sampling.size());
    f.hdr.restartInterval = static_cast<int16_t>(restart);
    for (size_t c = 0; c < sampling.size(); c++) {
        f.hdr.blockWidth[c] = static_cast<uint8_t>(sampling[c].first);
        f.hdr.blockHeight[c] = static_cast<uint8_t>(sampling[c].second);
        f.hdr.maxBlockWidth = std::max<uint8_t>(f.hdr.maxBlockWidth, sampling[c].first);
        f.hdr.maxBlockHeight = std::max<uint8_t>(f.hdr.maxBlockHeight, sampling[c].second);
        f.hdr.qtId[c] = c ? 1 : 0;
    }
    JpegHdrStdQtInit(&f.hdr);
    JpegHdrStdHtInit(&f.hdr);
    f.scan.numOfComponents = static_cast<int32_t>(sampling.size());
    for (size_t c = 0; c < sampling.size(); c++) {
        f.scan.scanId[c] = static_cast<uint8_t>(c);
        f.scan.dcId[c] = f.scan.acId[c] = c ? 1 : 0;
    }
    for (size_t c = 0; c < sampling.size(); c++) {
        int w, h;
        RequiredSize(f.hdr, f.scan, static_cast<int>(c), w, h);
        ByteImage *p = ByteNew(8 * w, 8 * h);
        for (int y = 0; y < p->height; y++)
            for (int x = 0; x < p->width; x++) {
                seed = seed * 1664525u + 1013904223u;
                int v = picture == 0   ? static_cast<int>(seed >> 24)
                        : picture == 1 ? (x * 7 + y * 3 + static_cast<int>((seed >> 28))) & 255
                                       : 255;
                p->firstByte[y * p->parentWidth + x] = static_cast<unsigned char>(v);
            }
        f.planes.push_back(p);
        f.images.emplace_back(ScNew(w, h));
        ByteToSc(p, f.images.back().get());
    }
}

std::vector<uint8_t> Encode(Frame &f, bool fused, bool nearest) {
    JpegHuffTable *table = JpegHuffTableNew(f.scan.numOfComponents);
    JpegHuffTableInit(&f.hdr, &f.scan, table);
    Stream out(1 << 22);
    int n;
    if (fused) {
        n = kiv::JpegScanEncodePlanesEx(&f.hdr, &f.scan, table, f.planes.data(),
                                        f.scan.numOfComponents, nearest, out.bp, nullptr);
    } else if (nearest) {
        n = (f.hdr.blockHeight[0] == 2 ? JpegScanEncode420 : JpegScanEncode422)(
            &f.hdr, &f.scan, table, f.images[0].get(), f.images[1].get(), f.images[2].get(),
            out.bp);
    } else {
        ScImage *images[3] = {};
        for (int i = 0; i < f.scan.numOfComponents; i++)
            images[i] = f.images[i].get();
        n = JpegScanEncode(&f.hdr, &f.scan, table, images, f.scan.numOfComponents, out.bp);
    }
    JpegHuffTableFree(table);
    EXPECT_GT(n, 0);
    return out.bytes();
}

} // namespace

TEST(JpegEncodePlanes, SameBytesAsTheTwoStepEncode) {
    struct Case {
        std::vector<std::pair<int, int>> sampling;
        bool fixed; /* also compare the rounding of the fixed-layout encoders */
    } cases[] = {
        {{{2, 2}, {1, 1}, {1, 1}}, true},
        {{{2, 1}, {1, 1}, {1, 1}}, true},
        {{{1, 1}, {1, 1}, {1, 1}}, false},
        {{{1, 1}}, false},
    };
    for (bool scalar : {false, true}) {
        kiv::SetScalarForced(scalar);
        for (const Case &c : cases)
            for (int picture = 0; picture < 3; picture++)
                for (int restart : {0, 3}) {
                    Frame f;
                    MakeFrame(f, 75, 41, c.sampling, restart, picture, 99u + picture);
                    EXPECT_EQ(Encode(f, true, false), Encode(f, false, false))
                        << c.sampling.size() << " components, picture " << picture << " restart "
                        << restart;
                    if (c.fixed) {
                        EXPECT_EQ(Encode(f, true, true), Encode(f, false, true))
                            << "nearest, picture " << picture << " restart " << restart;
                    }
                }
    }
    kiv::SetScalarForced(false);
}

/*
 * Tables that lack a code: the encode from planes takes its checking loop
 * then, and answers what the two-step encode answers (the refusal where
 * the picture needs the code, the same bytes where it does not), with the
 * fast and with the scalar paths.
 */
TEST(JpegEncodePlanes, TablesLackingACodeAnswerAsTheTwoStepEncode) {
    struct Case {
        int picture; /* 0 noise, 2 flat white */
        int slot, symbol;
        bool refused;
    } cases[] = {
        {0, 0, 0x01, true},  /* run 0, size 1 of the luminance: every noisy block needs it */
        {0, 1, 0x01, true},  /* the same in the chrominance */
        {2, 0, 0xFA, false}, /* run 15, size 10: a flat picture never asks for it */
        {2, 0, 0x11, false},
    };
    for (bool scalar : {false, true}) {
        kiv::SetScalarForced(scalar);
        for (const Case &c : cases) {
            Frame f;
            MakeFrame(f, 75, 41, {{1, 1}, {1, 1}, {1, 1}}, 0, c.picture, 5u);
            JpegHuffTable *table = JpegHuffTableNew(3);
            JpegHuffTableInit(&f.hdr, &f.scan, table);
            table->acLengths[256 * c.slot + c.symbol] = 0;
            Stream fused(1 << 20), twoStep(1 << 20);
            int n = kiv::JpegScanEncodePlanesEx(&f.hdr, &f.scan, table, f.planes.data(), 3, false,
                                                fused.bp, nullptr);
            ScImage *images[3] = {f.images[0].get(), f.images[1].get(), f.images[2].get()};
            int m = JpegScanEncode(&f.hdr, &f.scan, table, images, 3, twoStep.bp);
            JpegHuffTableFree(table);
            EXPECT_EQ(n, m) << "symbol " << c.symbol << " scalar " << scalar;
            if (c.refused) {
                EXPECT_EQ(n, JPEG_BAD_TABLES);
            } else {
                EXPECT_GT(n, 0);
                EXPECT_EQ(fused.bytes(), twoStep.bytes());
            }
        }
    }
    kiv::SetScalarForced(false);
}

/*
 * The encode from ScImages (JpegScanEncode, rounding toward zero, and the
 * 4:2:0 fixed layout, rounding to nearest) with its fast block coder
 * against the scalar paths, on lists as scripts may leave them: too long
 * (numOfAC above 63, or negative), indices out of order or outside 1..63,
 * and the extreme 16-bit values and DCs.
 */
TEST(JpegEncodePlanes, ListEncoderEqualsTheScalarPath) {
    for (bool subsampled : {false, true}) {
        Frame f;
        MakeFrame(f, 75, 41,
                  subsampled ? std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {1, 1}}
                             : std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 1}},
                  0, 0, 17u);
        uint32_t seed = 3;
        for (Image &image : f.images) {
            ScImage *sc = image.get();
            for (int b = 0; b < sc->width * sc->height; b++) {
                ScBlock &block = sc->firstByte[(b / sc->width) * sc->parentWidth + b % sc->width];
                seed = seed * 1664525u + 1013904223u;
                switch ((seed >> 24) % 8) {
                case 0: block.numOfAC = static_cast<int8_t>(64 + (seed >> 8) % 60); break;
                case 1: block.numOfAC = -5; break;
                case 2:
                    if (block.numOfAC > 3)
                        block.index[2] = block.index[1]; /* not above its predecessor */
                    break;
                case 3:
                    if (block.numOfAC > 0)
                        block.index[block.numOfAC - 1] = 64 + (seed >> 8) % 100;
                    break;
                case 4:
                    for (int i = 0; i < block.numOfAC; i++)
                        block.value[i] = static_cast<int16_t>(i % 3 == 0   ? -32768
                                                              : i % 3 == 1 ? 32767
                                                                           : -32767);
                    block.dc = static_cast<int16_t>(seed & 1 ? -32768 : 32767);
                    break;
                case 5:
                    block.numOfAC = 63;
                    for (int i = 0; i < 63; i++) {
                        block.index[i] = static_cast<uint8_t>(i + 1);
                        block.value[i] = static_cast<int16_t>((seed >> (i % 16)) & 1 ? 600 : -600);
                    }
                    break;
                default: break;
                }
            }
        }
        std::vector<uint8_t> fast[2], scalar[2];
        for (bool forced : {false, true}) {
            kiv::SetScalarForced(forced);
            (forced ? scalar : fast)[0] = Encode(f, false, false);
            if (subsampled)
                (forced ? scalar : fast)[1] = Encode(f, false, true);
        }
        kiv::SetScalarForced(false);
        EXPECT_EQ(fast[0], scalar[0]) << "subsampled " << subsampled;
        EXPECT_EQ(fast[1], scalar[1]) << "subsampled " << subsampled;
    }
}

TEST(JpegDecodePlanes, SamePlanesAsTheScanDecodeAndTheTransform) {
    int compared = 0;
    for (bool scalar : {false, true}) {
        kiv::SetScalarForced(scalar);
        for (const std::string &path : ValidJpegs()) {
            std::vector<uint8_t> bytes = ReadFile(path);
            Decoded ours = DecodeOurs(bytes);
            if (ours.code != 0 || ours.hdr.progressive)
                continue;
            Stream s(bytes);
            JpegHdr hdr{};
            JpegStatus status{};
            ASSERT_GE(kiv::JpegHdrParseEx(s.bp, &hdr, &status), 0);
            for (const Scan &scan : ours.scans) {
                JpegScanHdr sh{};
                ASSERT_GE(kiv::JpegScanHdrParseEx(s.bp, &hdr, &sh, &status), 0);
                ByteImage *planes[3] = {};
                for (int i = 0; i < sh.numOfComponents; i++)
                    planes[i] = ByteNew(8 * scan.images[i]->width, 8 * scan.images[i]->height);
                ASSERT_GE(kiv::JpegScanDecodePlanesEx(s.bp, &hdr, &sh, planes, sh.numOfComponents,
                                                      &status),
                          0)
                    << path << ": " << status.detail;
                for (int i = 0; i < sh.numOfComponents; i++) {
                    ByteImage *expected = ByteNew(planes[i]->width, planes[i]->height);
                    kiv::ScIToByteIslow(scan.images[i].get(), expected);
                    EXPECT_EQ(0, memcmp(expected->firstByte, planes[i]->firstByte,
                                        static_cast<size_t>(expected->width) * expected->height))
                        << path << " component " << i;
                    ByteFree(expected);
                    ByteFree(planes[i]);
                }
                compared++;
            }
        }
    }
    kiv::SetScalarForced(false);
    EXPECT_GT(compared, 4);
}

/*
 * The quantisation kernels against the scalar reference: random blocks
 * and quantisers (small, large, powers of two), both roundings, and the
 * numerators just below, at and above every multiple of q that the
 * coefficient range reaches for a few quantisers (where a quotient formed
 * in floating point would first go wrong).
 */
TEST(JpegQuantise, FastVersionsEqualTheReference) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const kiv::JpegQuantiseFn fast[] = {kiv::JpegQuantiseFast, kiv::JpegQuantiseBaseline};
    auto check = [&](const int16_t *coef, const int16_t *q, const int16_t *half, int round) {
        alignas(32) float reciprocal[64];
        for (int k = 0; k < 64; k++)
            reciprocal[k] = 1.0f / static_cast<float>(q[k]);
        alignas(32) uint32_t want[64], got[64];
        uint64_t mask = kiv::JpegQuantiseScalar(coef, q, half, reciprocal, want);
        for (kiv::JpegQuantiseFn f : fast) {
            memset(got, 0xAB, sizeof got);
            ASSERT_EQ(f(coef, q, half, reciprocal, got), mask) << "round " << round;
            for (int k = 0; k < 64; k++)
                ASSERT_EQ(got[k], want[k]) << "round " << round << " position " << k << " coef "
                                           << coef[k] << " q " << q[k] << " half " << half[k];
        }
        /* Natural terms with the mask in zig-zag order (the AVX2 encoder's form). */
        const int *zz = kiv::JpegZigZag();
        uint64_t maskWant = 0;
        for (int z = 1; z < 64; z++)
            maskWant |= ((mask >> zz[z]) & 1) << z;
        for (kiv::JpegQuantiseFn f :
             {kiv::JpegQuantiseZigZagMaskScalar, kiv::JpegQuantiseZigZagMaskFast}) {
            memset(got, 0xAB, sizeof got);
            ASSERT_EQ(f(coef, q, half, reciprocal, got), maskWant) << "round " << round;
            for (int k = 0; k < 64; k++)
                ASSERT_EQ(got[k], want[k]) << "round " << round << " natural " << k;
        }
        /* In zig-zag order: the quantisers given per zig-zag position, the answers too. */
        const int *zigZag = kiv::JpegZigZag();
        alignas(64) int16_t qz[64], halfz[64];
        alignas(64) float reciprocalz[64];
        for (int z = 0; z < 64; z++) {
            qz[z] = q[zigZag[z]];
            halfz[z] = half[zigZag[z]];
            reciprocalz[z] = reciprocal[zigZag[z]];
        }
        alignas(64) uint32_t wantz[64];
        uint64_t maskz = kiv::JpegQuantiseZigZagScalar(coef, qz, halfz, reciprocalz, wantz);
        for (int z = 0; z < 64; z++) {
            ASSERT_EQ(wantz[z], want[zigZag[z]]) << "round " << round << " zig-zag " << z;
            ASSERT_EQ((maskz >> z) & 1, (mask >> zigZag[z]) & 1) << "round " << round;
        }
        for (kiv::JpegQuantiseFn f :
             {kiv::JpegQuantiseZigZagFast, kiv::JpegQuantiseZigZagBaseline}) {
            memset(got, 0xAB, sizeof got);
            ASSERT_EQ(f(coef, qz, halfz, reciprocalz, got), maskz) << "round " << round;
            for (int z = 0; z < 64; z++)
                ASSERT_EQ(got[z], wantz[z]) << "round " << round << " zig-zag " << z;
        }
    };
    alignas(32) int16_t coef[64], q[64], half[64];
    for (int round = 0; round < 20000; round++) {
        int kind = round % 4;
        for (int k = 0; k < 64; k++) {
            int v = kind == 0   ? static_cast<int>(next() % 255) + 1
                    : kind == 1 ? 1 << (next() % 15)
                    : kind == 2 ? static_cast<int>(next() % 32767) + 1
                                : static_cast<int>(next() % 16) + 1;
            q[k] = static_cast<int16_t>(v);
            half[k] = static_cast<int16_t>(round & 1 ? v / 2 : 0);
            int range = round & 2 ? 8192 : 1024;
            coef[k] = static_cast<int16_t>(static_cast<int>(next() % (2 * range)) - range);
            /* Sparse blocks, so that whole rows and groups hold no term. */
            if (round % 3 == 2 && next() % 8)
                coef[k] = 0;
        }
        check(coef, q, half, round);
    }
    /* Extreme blocks: the ends of the 16-bit range, zeros, and alternating signs. */
    for (int round = 0; round < 64; round++) {
        for (int k = 0; k < 64; k++) {
            int pattern = (round + k) % 6;
            coef[k] = static_cast<int16_t>(pattern == 0   ? -32768
                                           : pattern == 1 ? 32767
                                           : pattern == 2 ? 0
                                           : pattern == 3 ? -32767
                                           : pattern == 4 ? 1
                                                          : -1);
            int v = round & 1 ? 1 : round & 2 ? 32767 : 1 + (k * 37) % 255;
            q[k] = static_cast<int16_t>(v);
            half[k] = static_cast<int16_t>(round & 4 ? v / 2 : 0);
        }
        check(coef, q, half, -100000 - round);
    }
    /* Every multiple of q (minus one, exact, plus one) in the range, both signs. */
    for (int qv : {1, 2, 3, 7, 12, 99, 255, 1000, 4097, 16383, 32767}) {
        for (int m = 0; m * qv <= 8192 + qv; m++) {
            for (int k = 0; k < 64; k++) {
                int n = m * qv + static_cast<int>(k % 3) - 1;
                int v = std::clamp(n, 0, 8192);
                coef[k] = static_cast<int16_t>(k & 4 ? -v : v);
                q[k] = static_cast<int16_t>(qv);
                half[k] = static_cast<int16_t>(k & 8 ? qv / 2 : 0);
            }
            check(coef, q, half, -qv);
        }
    }
}
