/*
 * mpeg_audio_l3_sideinfo.cpp --
 *
 *	The Layer III parse: side information, the main-data reservoir across
 *	frames, and per granule and channel the scale factors (long, short,
 *	mixed, scfsi) and the Huffman part.
 *
 *	Everything is checked before anything moves: the frame's side
 *	information and main data must lie inside the stream, and the
 *	reservoir stream must hold the kept bytes plus this frame's. Each
 *	granule ends exactly at its start plus part23Length bits, whatever its
 *	Huffman data did.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiv/cpu.h"
#include "kiv/mpegaudio.h"
#include "mpeg_audio_l12.h"
#include "mpeg_audio_l3.h"
#include "mpeg_hdr.h"

namespace kiv::mpegaudio {

// First line of each long band, one row per samplingFreqIndex; band b covers [b] up to but not
// including [b + 1], and the closing 576 ends band 21.
const int16_t kLongBands[3][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
};
const int16_t kShortBands[3][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
};

namespace {

// Bit widths of the scale factors by scalefacCompress: kSlen1 for the lower bands, kSlen2 for the
// upper. Code 11 means 3 and 1 bits. A width of 0 is valid and stands for factors of zero.
constexpr uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

/* The kept reservoir bytes never need to exceed what main_data_begin can reach. */
constexpr int kMaxBackReference = 511;

// The reads follow the stream's field order and must add up to the size the caller passes. Each
// granule and channel takes 59 bits with or without window switching, so mono is 9 + 5 + 4 + 2 *
// 59 = 136 bits (17 bytes) and stereo 9 + 3 + 8 + 4 * 59 = 256 bits (32 bytes).
bool ReadSideInfo(MainBits &b, int nch, MpegAudioL3 *d) {
    d->mainDataBegin = static_cast<uint16_t>(b.get(9));
    d->privateBits = static_cast<uint8_t>(b.get(nch == 1 ? 5 : 3));
    for (int ch = 0; ch < nch; ch++)
        for (int g = 0; g < 4; g++) d->scfsi[g][ch] = static_cast<uint8_t>(b.get(1));
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < nch; ch++) {
            int k = gr * 2 + ch;
            d->part23Length[k] = static_cast<int16_t>(b.get(12));
            int big = static_cast<int>(b.get(9));
            // The field counts pairs of lines, so 288 already covers all 576; nine bits could say
            // up to 511.
            d->bigValues[k] = static_cast<int16_t>(big > 288 ? 288 : big);
            d->globalGain[k] = static_cast<uint8_t>(b.get(8));
            d->scalefacCompress[k] = static_cast<uint8_t>(b.get(4));
            d->windowSwitching[k] = static_cast<uint8_t>(b.get(1));
            if (d->windowSwitching[k]) {
                d->blockType[k] = static_cast<uint8_t>(b.get(2));
                d->mixedBlock[k] = static_cast<uint8_t>(b.get(1));
                for (int r = 0; r < 2; r++) d->tableSelect[r][k] = static_cast<uint8_t>(b.get(5));
                d->tableSelect[2][k] = 0;
                for (int w = 0; w < 3; w++) d->subblockGain[w][k] = static_cast<uint8_t>(b.get(3));
                // With window switching the region sizes are implied, not sent. Both cases sum to
                // 20, and as each count is stored less one, the two regions span 22 bands and
                // leave the third empty.
                d->region0Count[k] = (d->blockType[k] == 2 && !d->mixedBlock[k]) ? 8 : 7;
                d->region1Count[k] = static_cast<uint8_t>(20 - d->region0Count[k]);
            } else {
                for (int r = 0; r < 3; r++) d->tableSelect[r][k] = static_cast<uint8_t>(b.get(5));
                d->region0Count[k] = static_cast<uint8_t>(b.get(4));
                d->region1Count[k] = static_cast<uint8_t>(b.get(3));
                // The record is reused from frame to frame, so fields not sent in this form are
                // reset to keep an earlier short block from showing through.
                d->blockType[k] = 0;
                d->mixedBlock[k] = 0;
                d->subblockGain[0][k] = d->subblockGain[1][k] = d->subblockGain[2][k] = 0;
            }
            d->preflag[k] = static_cast<uint8_t>(b.get(1));
            d->scalefacScale[k] = static_cast<uint8_t>(b.get(1));
            d->count1TableSelect[k] = static_cast<uint8_t>(b.get(1));
        }
    return true;
}

/* Main-data bytes of the frame by the header's rates, as the float header fields give them. */
int MainDataSize(const MpegAudioHdr *hdr, int sideInfo) {
    // The cast drops the fraction: 128 kbit/s at 44.1 kHz gives 417.96, so 417. Without padding or
    // checksum, a stereo frame then has 417 - 4 - 32 = 381 bytes of main data. The result can be
    // negative for very small frames, which the caller tests.
    int frame = static_cast<int>(hdr->bitRate * 144.0f / hdr->samplingRate);
    return frame + hdr->paddingBit - 4 - (hdr->protectionBit ? 0 : 2) - sideInfo;
}

// Zero counts make the requantisation produce empty spectra, so the decoder plays only what its
// overlap and synthesis states still hold.
void SilenceFrame(MpegAudioL3 *d) {
    for (int k = 0; k < 4; k++) d->nonzeroCount[k] = 0;
    std::memset(d->is, 0, sizeof d->is);
    std::memset(d->scalefacLong, 0, sizeof d->scalefacLong);
    std::memset(d->scalefacShort, 0, sizeof d->scalefacShort);
}

} // namespace

int L3ReadScaleFactors(MainBits &b, MpegAudioL3 *d, int gr, int ch) {
    int k = gr * 2 + ch;
    int slen1 = kSlen1[d->scalefacCompress[k] & 15], slen2 = kSlen2[d->scalefacCompress[k] & 15];
    int64_t start = b.pos;
    int8_t *sfl = d->scalefacLong[gr][ch];
    int8_t(*sfs)[3] = d->scalefacShort[gr][ch];
    if (d->windowSwitching[k] && d->blockType[k] == 2) {
        int firstShort = 0;
        if (d->mixedBlock[k]) {
            for (int sfb = 0; sfb < 8; sfb++) sfl[sfb] = static_cast<int8_t>(b.get(slen1));
            firstShort = 3;
        }
        for (int sfb = firstShort; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++)
                sfs[sfb][w] = static_cast<int8_t>(b.get(sfb < 6 ? slen1 : slen2));
        // The last short band has no factor in the stream; it is set to 0 here, as are the long
        // entries 21 and 22 below.
        for (int w = 0; w < 3; w++) sfs[12][w] = 0;
    } else {
        static const int groupStart[5] = {0, 6, 11, 16, 21};
        for (int g = 0; g < 4; g++) {
            int len = g < 2 ? slen1 : slen2;
            for (int sfb = groupStart[g]; sfb < groupStart[g + 1]; sfb++) {
                // In granule 1 a set scfsi flag means the group is not sent and granule 0's
                // factors apply, so granule 0 must be parsed first into the same record.
                if (gr == 0 || !d->scfsi[g][ch])
                    sfl[sfb] = static_cast<int8_t>(b.get(len));
                else
                    sfl[sfb] = d->scalefacLong[0][ch][sfb];
            }
        }
    }
    sfl[21] = sfl[22] = 0;
    // The number of bits read, which the caller takes off part23Length to get the Huffman part's
    // share.
    return static_cast<int>(b.pos - start);
}

} // namespace kiv::mpegaudio

using namespace kiv::mpegaudio;
using kiv::mpeg::DataLeft;

namespace {
/* The Huffman decoder chosen once: the scalar level (KIV_SCALAR=1) forces the tree walk. */
bool FastHuffman() { return kiv::SimdLevel() != kiv::Simd::Scalar; }
// Read once at load and passed to each L3ReadHuffman call.
const bool fastHuffman = FastHuffman();
} // namespace

MpegAudioL3 *MpegAudioL3New(void) {
    return static_cast<MpegAudioL3 *>(std::calloc(1, sizeof(MpegAudioL3)));
}
void MpegAudioL3Free(MpegAudioL3 *data) { std::free(data); }

int MpegAudioL3Parse(BitParser *bp, BitParser *aux, MpegAudioHdr *hdr, MpegAudioL3 *data) {
    if (!Decodable(hdr, 3))
        return MPEG_AUDIO_UNSUPPORTED;
    int nch = hdr->mode == 3 ? 1 : 2;
    int sideInfo = nch == 1 ? 17 : 32;
    int n = MainDataSize(hdr, sideInfo);
    if (n < 0)
        return MPEG_AUDIO_UNSUPPORTED;
    Bp_ByteAlign(bp);
    // Tested before the reservoir or the record changes, so a cut frame can be parsed again once
    // more data has arrived; only the byte alignment of bp has happened by then.
    if (DataLeft(bp) < sideInfo + n)
        return MPEG_AUDIO_CUT;

    /* Room in the reservoir: the unread bytes (at most the reachable ones) plus n. */
    BitStream *res = aux->bs;
    Bp_ByteAlign(aux);
    int used = BitParserTell(aux);
    int have = static_cast<int>(res->endDataPtr - res->buffer);
    // aux's cursor marks how far earlier frames used the reservoir, so the bytes behind it are the
    // unread ones.
    int keep = have - used;
    if (keep < 0)
        keep = 0;
    if (keep > kMaxBackReference)
        keep = kMaxBackReference;
    if (keep + n > res->size) {
        // The extra 2048 bytes spare a resize on each slightly larger frame. The buffer may move,
        // so only byte counts are carried across this call and the pointers are taken from res
        // again afterwards.
        if (BitStreamResize(res, keep + n + 2048) < 0)
            return MPEG_NO_ROOM;
    }

    MainBits side{bp->offsetPtr, sideInfo, 0};
    ReadSideInfo(side, nch, data);
    bp->offsetPtr += sideInfo;
    bp->bitCount = 0;

    // Drops the oldest bytes so that the kept ones start at the buffer's beginning. With 700 bytes
    // held and 100 used, 600 are unread, 511 are kept and 189 are shifted out.
    BitStreamShift(res, have - keep);
    std::memcpy(res->endDataPtr, bp->offsetPtr, static_cast<size_t>(n));
    res->endDataPtr += n;
    bp->offsetPtr += n;
    int m = keep;

    // The frame refers back further than the kept bytes reach, as after a seek. It becomes silence
    // and still returns 0. Its main data has already been appended, and the cursor goes to 0 so
    // that the next frame can refer to all of it.
    if (m < data->mainDataBegin) {
        std::fputs("not enough data to decode\n", stderr);
        SilenceFrame(data);
        BitParserSeek(aux, 0);
        return 0;
    }
    // Main data begins mainDataBegin bytes before this frame's own bytes: with 200 kept and 150
    // referred back, reading starts at byte 50, bit 400.
    MainBits bits{res->buffer, res->endDataPtr - res->buffer, int64_t(m - data->mainDataBegin) * 8};
    for (int gr = 0; gr < 2; gr++)
        for (int ch = 0; ch < nch; ch++) {
            int64_t start = bits.pos;
            int part23 = data->part23Length[gr * 2 + ch];
            int sfBits = L3ReadScaleFactors(bits, data, gr, ch);
            L3ReadHuffman(bits, hdr, data, gr, ch, part23 - sfBits, fastHuffman);
            // Sets the position from the declared length, so a Huffman part that stops early or
            // late does not shift the next granule.
            bits.pos = start + part23;
        }
    int64_t endByte = (bits.pos + 7) >> 3;
    int64_t dataLen = res->endDataPtr - res->buffer;
    // Leaves the cursor on the first byte this frame did not use, rounded up and held within the
    // data; the next call computes keep from it. It must be set anew in any case, since the shift
    // moved the bytes.
    BitParserSeek(aux, static_cast<int>(endByte < dataLen ? endByte : dataLen));
    return 0;
}
