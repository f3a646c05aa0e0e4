/*
 * mpeg_audio_l3_huffman.cpp --
 *
 *	The Layer III Huffman decoding: the 32 pair tables and 2 quadruple
 *	tables, held once as code words and decoded two ways that must agree
 *	bit for bit: the plain way, one bit per step down a binary tree, and
 *	the table-driven way, an 8-bit first lookup and one second lookup for
 *	longer codes. Also the big-values / count1 walk of one granule.
 */
#include <vector>

#include "mpeg_audio_l3.h"

namespace kiv::mpegaudio {

namespace {

struct HuffCode {
    uint32_t code;
    int len;
};

#include "mpeg_audio_l3_codes.inc"

/* A distinct code table and its two decoding structures. */
struct CodeTable {
    const HuffCode *codes;
    int count;
    /* Tree: node n has children tree[2n], tree[2n + 1]; a child < 0 is the leaf -(value + 1). */
    std::vector<int16_t> tree;
    /*
     * Lookup: entry = value | len << 8 | (x << 4 | y) << 16, or for a subtable
     * offset | subBits << 24 | 1 << 31.
     */
    std::vector<uint32_t> lookup;
    int primaryBits;
};

constexpr uint32_t kSubtable = 1u << 31;

void BuildTree(CodeTable &t) {
    t.tree.assign(2, 0);
    int nodes = 1;
    for (int v = 0; v < t.count; v++) {
        int node = 0;
        int len = t.codes[v].len;
        for (int b = len - 1; b >= 0; b--) {
            int bit = (t.codes[v].code >> b) & 1;
            int16_t &child = t.tree[2 * node + bit];
            if (b == 0) {
                child = static_cast<int16_t>(-(v + 1));
            } else {
                if (child <= 0) {
                    child = static_cast<int16_t>(nodes++);
                    t.tree.resize(2 * nodes, 0);
                }
                node = t.tree[2 * node + bit];
            }
        }
    }
}

/* A pair table's value v = x * xlen + y as x << 4 | y (xlen is the square root of the count). */
uint32_t PairOf(const CodeTable &t, int v) {
    int xlen = 1;
    while (xlen * xlen < t.count) xlen++;
    return static_cast<uint32_t>((v / xlen) << 4 | (v % xlen));
}

void BuildLookup(CodeTable &t) {
    int maxLen = 0;
    for (int v = 0; v < t.count; v++) maxLen = t.codes[v].len > maxLen ? t.codes[v].len : maxLen;
    int P = maxLen < 8 ? maxLen : 8;
    t.primaryBits = P;
    t.lookup.assign(size_t(1) << P, 0);
    /* Longest code below each primary prefix that is longer than P. */
    std::vector<int> subLen(size_t(1) << P, 0);
    for (int v = 0; v < t.count; v++) {
        int len = t.codes[v].len;
        if (len > P) {
            uint32_t prefix = t.codes[v].code >> (len - P);
            if (len - P > subLen[prefix])
                subLen[prefix] = len - P;
        }
    }
    for (uint32_t prefix = 0; prefix < (1u << P); prefix++)
        if (subLen[prefix]) {
            uint32_t offset = static_cast<uint32_t>(t.lookup.size());
            t.lookup[prefix] = offset | uint32_t(subLen[prefix]) << 24 | kSubtable;
            t.lookup.resize(t.lookup.size() + (size_t(1) << subLen[prefix]), 0);
        }
    for (int v = 0; v < t.count; v++) {
        int len = t.codes[v].len;
        uint32_t code = t.codes[v].code;
        if (len <= P) {
            uint32_t first = code << (P - len);
            for (uint32_t k = 0; k < (1u << (P - len)); k++)
                t.lookup[first + k] = uint32_t(v) | uint32_t(len) << 8 | PairOf(t, v) << 16;
        } else {
            uint32_t prefix = code >> (len - P);
            uint32_t entry = t.lookup[prefix];
            int sub = (entry >> 24) & 0x7F;
            uint32_t offset = entry & 0xFFFFFF;
            int rest = len - P;
            uint32_t low = code & ((1u << rest) - 1);
            uint32_t first = low << (sub - rest);
            for (uint32_t k = 0; k < (1u << (sub - rest)); k++)
                t.lookup[offset + first + k] =
                    uint32_t(v) | uint32_t(rest) << 8 | PairOf(t, v) << 16;
        }
    }
}

enum { kT1, kT2, kT3, kT5, kT6, kT7, kT8, kT9, kT10, kT11, kT12, kT13, kT15, kT16, kT24, kT32,
       kT33, kCodeTables };

struct Tables {
    CodeTable code[kCodeTables];
    Tables() {
        const HuffCode *lists[kCodeTables] = {kCodes1,  kCodes2,  kCodes3,  kCodes5,  kCodes6,
                                              kCodes7,  kCodes8,  kCodes9,  kCodes10, kCodes11,
                                              kCodes12, kCodes13, kCodes15, kCodes16, kCodes24,
                                              kCodes32, kCodes33};
        const int counts[kCodeTables] = {4,  9,  9,   16,  16,  36,  36, 36, 64,
                                         64, 64, 256, 256, 256, 256, 16, 16};
        for (int i = 0; i < kCodeTables; i++) {
            code[i].codes = lists[i];
            code[i].count = counts[i];
            BuildTree(code[i]);
            BuildLookup(code[i]);
        }
    }
};
/* Built on first use (a thread-safe static): loading the package builds no table. */
const Tables &CodeTables() {
    static const Tables tables;
    return tables;
}

/* Per table number: its code table (-1 none), xlen and linbits. */
struct TableInfo {
    int8_t code, xlen, linbits;
};
constexpr TableInfo kInfo[34] = {
    {-1, 0, 0},   {kT1, 2, 0},   {kT2, 3, 0},   {kT3, 3, 0},   {-1, 0, 0},    {kT5, 4, 0},
    {kT6, 4, 0},  {kT7, 6, 0},   {kT8, 6, 0},   {kT9, 6, 0},   {kT10, 8, 0},  {kT11, 8, 0},
    {kT12, 8, 0}, {kT13, 16, 0}, {-1, 0, 0},    {kT15, 16, 0}, {kT16, 16, 1}, {kT16, 16, 2},
    {kT16, 16, 3}, {kT16, 16, 4}, {kT16, 16, 6}, {kT16, 16, 8}, {kT16, 16, 10}, {kT16, 16, 13},
    {kT24, 16, 4}, {kT24, 16, 5}, {kT24, 16, 6}, {kT24, 16, 7}, {kT24, 16, 8}, {kT24, 16, 9},
    {kT24, 16, 11}, {kT24, 16, 13}, {kT32, 0, 0}, {kT33, 0, 0},
};

inline int Signed(MainBits &bits, int value) { return value && bits.bit() ? -value : value; }

/* Signs (and linbits) after the code word gave value. */
inline void Finish(MainBits &bits, int table, const TableInfo &info, int value, HuffValues &out) {
    if (table >= 32) {
        out.v = Signed(bits, (value >> 3) & 1);
        out.w = Signed(bits, (value >> 2) & 1);
        out.x = Signed(bits, (value >> 1) & 1);
        out.y = Signed(bits, value & 1);
        return;
    }
    int x = value / info.xlen, y = value % info.xlen;
    if (info.linbits && x == info.xlen - 1)
        x += static_cast<int>(bits.get(info.linbits));
    out.x = Signed(bits, x);
    if (info.linbits && y == info.xlen - 1)
        y += static_cast<int>(bits.get(info.linbits));
    out.y = Signed(bits, y);
    out.v = out.w = 0;
}

inline int Start(int table, HuffValues &out) {
    out = {0, 0, 0, 0};
    if (table < 0 || table > 33)
        return 2;
    if (table == 0)
        return 0;
    return kInfo[table].code < 0 ? 2 : 1;
}

} // namespace

int HuffDecodeTree(MainBits &bits, int table, HuffValues &out) {
    int status = Start(table, out);
    if (status != 1)
        return status;
    const TableInfo &info = kInfo[table];
    const std::vector<int16_t> &tree = CodeTables().code[info.code].tree;
    int node = 0;
    for (int steps = 0; steps < 32; steps++) {
        int child = tree[2 * node + static_cast<int>(bits.bit())];
        if (child < 0) {
            Finish(bits, table, info, -child - 1, out);
            return 1;
        }
        node = child;
    }
    return 1;
}

namespace {

/*
 * The table-driven decoder, inlined into the granule walk: the code word's
 * x and y come split in the entry, and the signs are taken without
 * branches (a zero value takes no sign bit).
 */
__attribute__((always_inline)) inline int DecodeFast(MainBits &bits, int table, HuffValues &out) {
    int status = Start(table, out);
    if (status != 1)
        return status;
    const TableInfo &info = kInfo[table];
    const CodeTable &t = CodeTables().code[info.code];
    /* One 57-bit window serves the code word, its linbits and its signs (at most 47 bits). */
    uint64_t window = bits.peek64();
    int P = t.primaryBits;
    int used = 0;
    const uint32_t *lookup = t.lookup.data();
    uint32_t e = lookup[window >> (64 - P)];
    if (e & kSubtable) {
        int sub = (e >> 24) & 0x7F;
        uint32_t offset = e & 0xFFFFFF;
        e = lookup[offset + ((window << P) >> (64 - sub))];
        used = P;
    }
    used += (e >> 8) & 0xFF;
    auto take = [&](int n) {
        uint32_t v = static_cast<uint32_t>((window << used) >> (64 - n));
        used += n;
        return v;
    };
    auto sign = [&](int v) {
        int present = v != 0;
        int negative = static_cast<int>((window << used) >> 63) & present;
        used += present;
        return (v ^ -negative) + negative;
    };
    if (table >= 32) {
        int value = static_cast<int>(e & 0xFF);
        out.v = sign((value >> 3) & 1);
        out.w = sign((value >> 2) & 1);
        out.x = sign((value >> 1) & 1);
        out.y = sign(value & 1);
    } else {
        int x = (e >> 20) & 15, y = (e >> 16) & 15;
        if (info.linbits && x == 15)
            x += static_cast<int>(take(info.linbits));
        out.x = sign(x);
        if (info.linbits && y == 15)
            y += static_cast<int>(take(info.linbits));
        out.y = sign(y);
    }
    bits.pos += used;
    return 1;
}

} // namespace

int HuffDecodeFast(MainBits &bits, int table, HuffValues &out) {
    return DecodeFast(bits, table, out);
}

namespace {

/* The big-values and count1 walk with one decoder; answers the lines decoded. */
template <class Decode>
int ReadLines(MainBits &bits, Decode decode, const MpegAudioL3 *data, int k, int32_t *is,
              int64_t end, int region1, int region2) {
    int big = 2 * data->bigValues[k];
    if (big > 576)
        big = 576;
    int i = 0;
    HuffValues hv;
    for (; i < big; i += 2) {
        int region = i < region1 ? 0 : i < region2 ? 1 : 2;
        decode(bits, data->tableSelect[region][k], hv);
        is[i] = hv.x;
        is[i + 1] = hv.y;
    }
    int quad = 32 + (data->count1TableSelect[k] & 1);
    while (bits.pos < end && i + 4 <= 576) {
        decode(bits, quad, hv);
        is[i] = hv.v;
        is[i + 1] = hv.w;
        is[i + 2] = hv.x;
        is[i + 3] = hv.y;
        i += 4;
    }
    if (bits.pos > end && i >= 4 && i > big) {
        i -= 4;
        is[i] = is[i + 1] = is[i + 2] = is[i + 3] = 0;
    }
    return i;
}

} // namespace

/*
 * The Huffman part of one granule: huffmanBits bits from the reader's
 * position. Big values to 2 * bigValues (at most 576), then quadruples
 * while bits remain and four values fit; a quadruple that overshoots the
 * part is dropped. The caller puts the reader at the granule's end.
 */
void L3ReadHuffman(MainBits &bits, const MpegAudioHdr *hdr, MpegAudioL3 *data, int gr, int ch,
                   int huffmanBits, bool fast) {
    int k = gr * 2 + ch;
    int32_t *is = data->is[gr][ch];
    int fs = hdr->samplingFreqIndex;
    int64_t start = bits.pos, end = bits.pos + (huffmanBits > 0 ? huffmanBits : 0);
    int region1, region2;
    if (data->windowSwitching[k] && data->blockType[k] == 2) {
        region1 = 36;
        region2 = 576;
    } else {
        int r1 = data->region0Count[k] + 1;
        int r2 = data->region0Count[k] + data->region1Count[k] + 2;
        region1 = kLongBands[fs][r1 > 22 ? 22 : r1];
        region2 = kLongBands[fs][r2 > 22 ? 22 : r2];
    }
    int i = fast ? ReadLines(bits, DecodeFast, data, k, is, end, region1, region2)
                 : ReadLines(bits, HuffDecodeTree, data, k, is, end, region1, region2);
    (void)start;
    data->nonzeroCount[k] = static_cast<int16_t>(i);
    for (int j = i; j < 576; j++) is[j] = 0;
}

} // namespace kiv::mpegaudio
