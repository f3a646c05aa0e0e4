/*
 * mpeg_encode.cpp --
 *
 *	libFuzzer target: the picture encoders on arbitrary quantised blocks,
 *	flags, vectors, scales, slice lengths and f-codes, into a buffer that
 *	may be too small, then the motion searches on arbitrary pictures.
 *	Invariants: nothing is read or written outside an object; a refused
 *	picture leaves the writer where it was; an accepted picture decodes
 *	with the decoder to the end, and every vector sent comes back.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kiv/image.h"
#include "kiv/mpeg.h"
#include "kiv/mpegenc.h"
#include "kiv/mpegpic.h"
#include "kiv/scimage.h"

namespace {

/* Bytes of the input, taken in turn; zeros once it runs out. */
struct Input {
    const uint8_t *p, *end;
    int byte() { return p < end ? *p++ : 0; }
    int word() { return (int16_t)(byte() << 8 | byte()); }
};

void FillBlocks(ScImage *s, Input &in) {
    for (int i = 0; i < s->width * s->height; i++) {
        ScBlock &b = s->firstByte[i];
        std::memset(&b, 0, sizeof b);
        int mode = in.byte();
        b.skipBlock = mode & 1;
        b.dc = (int16_t)((mode & 2) ? in.word() : in.byte() - 128);
        b.numOfAC = (int8_t)(in.byte() % 70);
        int index = 0;
        for (int k = 0; k < (b.numOfAC < 63 ? b.numOfAC : 63); k++) {
            index += 1 + in.byte() % ((mode & 4) ? 40 : 3);
            b.index[k] = (uint8_t)index;
            b.value[k] = (int16_t)((mode & 8) ? in.word() : in.byte() % 7 - 3);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, data + size};
    int columns = 1 + in.byte() % 4, rows = 1 + in.byte() % 3;
    int type = 1 + in.byte() % 3;
    MpegPicHdr pic{};
    pic.type = (uint8_t)type;
    pic.forwardRSize = (uint8_t)(in.byte() % 7);
    pic.forwardF = (uint8_t)(1 << pic.forwardRSize);
    pic.backwardRSize = (uint8_t)(in.byte() % 7);
    pic.backwardF = (uint8_t)(1 << pic.backwardRSize);
    pic.fullPelForward = (uint8_t)(in.byte() & 1);
    pic.fullPelBackward = (uint8_t)(in.byte() & 1);

    ScImage *y = ScNew(2 * columns, 2 * rows), *u = ScNew(columns, rows), *v = ScNew(columns, rows);
    VectorImage *fmv = VectorNew(columns, rows), *bmv = VectorNew(columns, rows);
    ByteImage *qs = ByteNew(columns, rows);
    for (int i = 0; i < columns * rows; i++) {
        qs->firstByte[i] = (unsigned char)(in.byte() % 34);
        for (VectorImage *mv : {fmv, bmv}) {
            Vector &e = mv->firstByte[i];
            e.exists = (int8_t)(in.byte() % 4);
            e.down = (int16_t)(in.byte() % 2 ? in.word() : in.byte() % 9 - 4);
            e.right = (int16_t)(in.byte() % 2 ? in.word() : in.byte() % 9 - 4);
        }
    }
    FillBlocks(y, in);
    FillBlocks(u, in);
    FillBlocks(v, in);
    int sliceCount = in.byte() % 4;
    std::vector<int> slices;
    for (int i = 0; i < sliceCount; i++)
        slices.push_back(in.byte() % 8 - 1);
    /*
     * A buffer that may be too small, or one ample for any picture of at most
     * 4x3 macroblocks (six blocks of 64 codes of at most 28 bits each, plus
     * headers, well under 64 KiB). A larger one would only cost every input
     * the allocation and its page faults.
     */
    int room = in.byte() % 2 ? 1 + in.byte() * 8 : 1 << 16;

    BitStream *bs = BitStreamNew(room);
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    int result = type == 1 ? MpegPicIEncode(&pic, y, u, v, qs, slices.data(), sliceCount, bp)
                 : type == 2
                     ? MpegPicPEncode(&pic, y, u, v, fmv, qs, slices.data(), sliceCount, bp)
                     : MpegPicBEncode(&pic, y, u, v, fmv, bmv, qs, slices.data(), sliceCount, bp);
    if (result != MPEG_ENCODE_OK) {
        fuzz::Check(bp->offsetPtr == bs->buffer && bp->bitCount == 0);
    } else {
        /* Decode what was written: it must take the whole picture. */
        std::vector<Vector> sent(fmv->firstByte, fmv->firstByte + columns * rows);
        MpegSeqHdr *seq = MpegSeqHdrNew();
        MpegSeqHdrSet(seq, 16 * columns, 16 * rows, 1, 5, -1, 32768, 0, 0, 0, nullptr, nullptr);
        for (int i = 0; i < 64; i++)
            seq->intraMatrix[i] = seq->nonIntraMatrix[i] = 16;
        ScImage *dy = ScNew(2 * columns, 2 * rows), *du = ScNew(columns, rows),
                *dv = ScNew(columns, rows);
        VectorImage *dfmv = VectorNew(columns, rows), *dbmv = VectorNew(columns, rows);
        BitParser *rp = BitParserNew();
        BitParserWrap(rp, bs);
        int parsed = type == 1   ? MpegPicIParse(rp, seq, &pic, dy, du, dv)
                     : type == 2 ? MpegPicPParse(rp, seq, &pic, dy, du, dv, dfmv)
                                 : MpegPicBParse(rp, seq, &pic, dy, du, dv, dfmv, dbmv);
        fuzz::Check(parsed == MPEG_PICTURE_OK);
        if (type == 2) {
            for (int i = 0; i < columns * rows; i++) {
                const Vector &s = sent[i], &d = dfmv->firstByte[i];
                int full = pic.fullPelForward;
                /* A predicted macroblock sent with its vector comes back with it. */
                if (s.exists != 0 && d.exists == 1)
                    fuzz::Check(d.down == (s.down >> full) * (1 << full) &&
                                d.right == (s.right >> full) * (1 << full));
            }
        }
        BitParserFree(rp);
        ScFree(dy);
        ScFree(du);
        ScFree(dv);
        VectorFree(dfmv);
        VectorFree(dbmv);
        MpegSeqHdrFree(seq);
    }
    BitParserFree(bp);
    BitStreamFree(bs);

    /* The searches on the luminance of arbitrary pictures of any size. */
    int w = 1 + in.byte() % 64, h = 1 + in.byte() % 48;
    ByteImage *cur = ByteNew(w, h), *prev = ByteNew(w, h), *next = ByteNew(w + in.byte() % 3, h);
    for (ByteImage *img : {cur, prev, next})
        for (int i = 0; i < img->width * img->height; i++)
            img->firstByte[i] = (unsigned char)in.byte();
    ByteImage *ip[3], *in3[3];
    for (int k = 0; k < 3; k++) {
        ip[k] = ByteNew(std::max(0, w - in.byte() % 4), h);
        in3[k] = ByteNew(w, std::max(0, h - in.byte() % 4));
    }
    ByteComputeIntermediates(prev, ip);
    ByteComputeIntermediates(next, in3);
    VectorImage *sf = VectorNew(1 + in.byte() % 5, 1 + in.byte() % 4);
    VectorImage *sb = VectorNew(1 + in.byte() % 5, 1 + in.byte() % 4);
    BytePMotionVecSearch(&pic, cur, prev, ip, sf);
    if (slices.empty() || slices[0] < 1)
        slices.assign(1, 1 + in.byte() % 6);
    for (int &s : slices)
        s = s < 1 ? 1 : s;
    ByteBMotionVecSearch(&pic, cur, prev, next, ip, in3, slices.data(), (int)slices.size(), sf, sb);
    for (int k = 0; k < 3; k++) {
        ByteFree(ip[k]);
        ByteFree(in3[k]);
    }
    for (ByteImage *img : {cur, prev, next})
        ByteFree(img);
    VectorFree(sf);
    VectorFree(sb);

    ScFree(y);
    ScFree(u);
    ScFree(v);
    VectorFree(fmv);
    VectorFree(bmv);
    ByteFree(qs);
    return 0;
}
