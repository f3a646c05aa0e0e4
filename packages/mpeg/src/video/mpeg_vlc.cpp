/*
 * mpeg_vlc.cpp --
 *
 *	The MPEG-1 video code lists, one row per code written as its bit
 *	string, and the direct lookup tables expanded from them at compile
 *	time. A code of n bits in a table peeked at p bits fills the 2^(p-n)
 *	entries whose top n bits are the code; entries no code reaches stay
 *	invalid (length 0).
 *
 *	In the coefficient list an "s" closes each code: the sign bit, 1 for a
 *	negative level.
 */
#include "mpeg_vlc.h"
#include "mpeg_vlc_encode.h"

#include <array>
#include <string_view>

namespace kiv::mpeg {
namespace {

// One row of a code list. The same rows feed both directions: Expand turns them into tables
// indexed by the bits read, and the builders further down index them by value, so a changed row
// changes the decoder and the encoder together.
struct Code {
    std::string_view bits; /* the code, most significant bit first */
    // Expand narrows this to int8_t, so a list passed to it must keep its values within -128 to
    // 127; the builders of the encoding tables also use it as an array index.
    int value;
};

/* The bit string as a number and its length. */
constexpr unsigned BitsOf(std::string_view s) {
    // Only the number is returned; leading zeros vanish in it, so "011" and "11" both give 3.
    // Callers therefore take the length from the string itself and keep it beside the number.
    unsigned v = 0;
    for (char ch : s)
        v = (v << 1) | (ch == '1');
    return v;
}

/* Expands a code list into a table peeked at `peek` bits. */
template <int peek, size_t n> constexpr auto Expand(const Code (&codes)[n]) {
    // The zero fill is what marks an unreached entry. A reader has to test the length and not the
    // value, since 0 is a real value in the motion and DC size lists.
    std::array<VlcEntry, (1u << peek)> table{};
    for (const Code &c : codes) {
        int len = (int)c.bits.size();
        // Left-aligns the code in the peeked bits. With peek 11, "011" is 3 shifted by 8, so it
        // starts at 768 and fills 256 entries, 768 to 1023, each holding value 2 and length 3. A
        // code longer than peek would make the shift negative, which is an error in constant
        // evaluation and stops the build.
        unsigned first = BitsOf(c.bits) << (peek - len);
        // The lists are prefix-free, so the ranges of two codes do not meet. A row that broke this
        // would silently overwrite the entries of an earlier one, because nothing here checks for
        // it.
        for (unsigned i = 0; i < (1u << (peek - len)); i++)
            table[first + i] = VlcEntry{(int8_t)c.value, (uint8_t)len};
    }
    return table;
}

/* Macroblock address increment; 34 is stuffing, 35 the escape (adds 33). */
constexpr Code addressIncrementCodes[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"00011", 6},
    {"00010", 7},
    {"0000111", 8},
    {"0000110", 9},
    {"00001011", 10},
    {"00001010", 11},
    {"00001001", 12},
    {"00001000", 13},
    {"00000111", 14},
    {"00000110", 15},
    {"0000010111", 16},
    {"0000010110", 17},
    {"0000010101", 18},
    {"0000010100", 19},
    {"0000010011", 20},
    {"0000010010", 21},
    {"00000100011", 22},
    {"00000100010", 23},
    {"00000100001", 24},
    {"00000100000", 25},
    {"00000011111", 26},
    {"00000011110", 27},
    {"00000011101", 28},
    {"00000011100", 29},
    {"00000011011", 30},
    {"00000011010", 31},
    {"00000011001", 32},
    {"00000011000", 33},
    {"00000001111", MBA_STUFFING},
    {"00000001000", MBA_ESCAPE},
};

constexpr Code mbTypeICodes[] = {
    {"1", MB_INTRA},
    {"01", MB_INTRA | MB_QUANT},
};

constexpr Code mbTypePCodes[] = {
    {"1", MB_FORWARD | MB_PATTERN},
    {"01", MB_PATTERN},
    {"001", MB_FORWARD},
    {"00011", MB_INTRA},
    {"00010", MB_FORWARD | MB_PATTERN | MB_QUANT},
    {"00001", MB_PATTERN | MB_QUANT},
    {"000001", MB_INTRA | MB_QUANT},
};

// In the first six rows the last bit tells whether MB_PATTERN is set: "10" and "11" differ only in
// that, as do "010" and "011", and "0010" and "0011".
constexpr Code mbTypeBCodes[] = {
    {"10", MB_FORWARD | MB_BACKWARD},
    {"11", MB_FORWARD | MB_BACKWARD | MB_PATTERN},
    {"010", MB_BACKWARD},
    {"011", MB_BACKWARD | MB_PATTERN},
    {"0010", MB_FORWARD},
    {"0011", MB_FORWARD | MB_PATTERN},
    {"00011", MB_INTRA},
    {"00010", MB_FORWARD | MB_BACKWARD | MB_PATTERN | MB_QUANT},
    {"000011", MB_FORWARD | MB_PATTERN | MB_QUANT},
    {"000010", MB_BACKWARD | MB_PATTERN | MB_QUANT},
    {"000001", MB_INTRA | MB_QUANT},
};

/* Coded block pattern 1..63: bit 0x20 the first luminance block ... 0x01 Cr. */
constexpr Code codedBlockPatternCodes[] = {
    {"111", 60},       {"1101", 4},       {"1100", 8},       {"1011", 16},      {"1010", 32},
    {"10011", 12},     {"10010", 48},     {"10001", 20},     {"10000", 40},     {"01111", 28},
    {"01110", 44},     {"01101", 52},     {"01100", 56},     {"01011", 1},      {"01010", 61},
    {"01001", 2},      {"01000", 62},     {"001111", 24},    {"001110", 36},    {"001101", 3},
    {"001100", 63},    {"0010111", 5},    {"0010110", 9},    {"0010101", 17},   {"0010100", 33},
    {"0010011", 6},    {"0010010", 10},   {"0010001", 18},   {"0010000", 34},   {"00011111", 7},
    {"00011110", 11},  {"00011101", 19},  {"00011100", 35},  {"00011011", 13},  {"00011010", 49},
    {"00011001", 21},  {"00011000", 41},  {"00010111", 14},  {"00010110", 50},  {"00010101", 22},
    {"00010100", 42},  {"00010011", 15},  {"00010010", 51},  {"00010001", 23},  {"00010000", 43},
    {"00001111", 25},  {"00001110", 37},  {"00001101", 26},  {"00001100", 38},  {"00001011", 29},
    {"00001010", 45},  {"00001001", 53},  {"00001000", 57},  {"00000111", 30},  {"00000110", 46},
    {"00000101", 54},  {"00000100", 58},  {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39},
};

/* Motion codes -16..16, each magnitude followed by its sign bit (1 negative). */
constexpr Code motionCodes[] = {
    {"1", 0},
    {"010", 1},
    {"011", -1},
    {"0010", 2},
    {"0011", -2},
    {"00010", 3},
    {"00011", -3},
    {"0000110", 4},
    {"0000111", -4},
    {"00001010", 5},
    {"00001011", -5},
    {"00001000", 6},
    {"00001001", -6},
    {"00000110", 7},
    {"00000111", -7},
    {"0000010110", 8},
    {"0000010111", -8},
    {"0000010100", 9},
    {"0000010101", -9},
    {"0000010010", 10},
    {"0000010011", -10},
    {"00000100010", 11},
    {"00000100011", -11},
    {"00000100000", 12},
    {"00000100001", -12},
    {"00000011110", 13},
    {"00000011111", -13},
    {"00000011100", 14},
    {"00000011101", -14},
    {"00000011010", 15},
    {"00000011011", -15},
    {"00000011000", 16},
    {"00000011001", -16},
};

/* DC size codes; sizes 9 to 11 extend the luminance and chrominance lists at their long end. */
constexpr Code dcSizeLumaCodes[] = {
    {"100", 0},     {"00", 1},       {"01", 2},         {"101", 3},
    {"110", 4},     {"1110", 5},     {"11110", 6},      {"111110", 7},
    {"1111110", 8}, {"11111110", 9}, {"111111110", 10}, {"111111111", 11},
};
// Both DC lists use up every bit pattern of their longest code, 9 bits for luminance and 10 for
// chrominance, so their expanded tables have no invalid entries.
constexpr Code dcSizeChromaCodes[] = {
    {"00", 0},       {"01", 1},        {"10", 2},          {"110", 3},
    {"1110", 4},     {"11110", 5},     {"111110", 6},      {"1111110", 7},
    {"11111110", 8}, {"111111110", 9}, {"1111111110", 10}, {"1111111111", 11},
};

/* DCT coefficients: run, level of each code (the sign bit "s" follows every one). */
struct CoefCode {
    std::string_view bits; /* without the sign bit */
    // The level is a magnitude; PutSigned makes the negative twin, and the long table leaves the
    // sign to its reader.
    int run, level;
};
// Codes of up to 8 bits go to the two 10-bit tables; those of 10 bits and more all begin with six
// zeros and go to the long table. End of block and escape are not rows here but markers added by
// BuildCoefTable. A run and level pair without a row has no code of its own.
constexpr CoefCode coefCodes[] = {
    /* "11" is run 0 level 1 except as a block's first code, where "1" is. */
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"00101", 0, 3},
    {"00111", 3, 1},
    {"00110", 4, 1},
    {"000110", 1, 2},
    {"000111", 5, 1},
    {"000101", 6, 1},
    {"000100", 7, 1},
    {"0000110", 0, 4},
    {"0000100", 2, 2},
    {"0000111", 8, 1},
    {"0000101", 9, 1},
    {"00100110", 0, 5},
    {"00100001", 0, 6},
    {"00100101", 1, 3},
    {"00100100", 3, 2},
    {"00100111", 10, 1},
    {"00100011", 11, 1},
    {"00100010", 12, 1},
    {"00100000", 13, 1},
    {"0000001010", 0, 7},
    {"0000001100", 1, 4},
    {"0000001011", 2, 3},
    {"0000001111", 4, 2},
    {"0000001001", 5, 2},
    {"0000001110", 14, 1},
    {"0000001101", 15, 1},
    {"0000001000", 16, 1},
    {"000000011101", 0, 8},
    {"000000011000", 0, 9},
    {"000000010011", 0, 10},
    {"000000010000", 0, 11},
    {"000000011011", 1, 5},
    {"000000010100", 2, 4},
    {"000000011100", 3, 3},
    {"000000010010", 4, 3},
    {"000000011110", 6, 2},
    {"000000010101", 7, 2},
    {"000000010001", 8, 2},
    {"000000011111", 17, 1},
    {"000000011010", 18, 1},
    {"000000011001", 19, 1},
    {"000000010111", 20, 1},
    {"000000010110", 21, 1},
    {"0000000011010", 0, 12},
    {"0000000011001", 0, 13},
    {"0000000011000", 0, 14},
    {"0000000010111", 0, 15},
    {"0000000010110", 1, 6},
    {"0000000010101", 1, 7},
    {"0000000010100", 2, 5},
    {"0000000010011", 3, 4},
    {"0000000010010", 5, 3},
    {"0000000010001", 9, 2},
    {"0000000010000", 10, 2},
    {"0000000011111", 22, 1},
    {"0000000011110", 23, 1},
    {"0000000011101", 24, 1},
    {"0000000011100", 25, 1},
    {"0000000011011", 26, 1},
    {"00000000011111", 0, 16},
    {"00000000011110", 0, 17},
    {"00000000011101", 0, 18},
    {"00000000011100", 0, 19},
    {"00000000011011", 0, 20},
    {"00000000011010", 0, 21},
    {"00000000011001", 0, 22},
    {"00000000011000", 0, 23},
    {"00000000010111", 0, 24},
    {"00000000010110", 0, 25},
    {"00000000010101", 0, 26},
    {"00000000010100", 0, 27},
    {"00000000010011", 0, 28},
    {"00000000010010", 0, 29},
    {"00000000010001", 0, 30},
    {"00000000010000", 0, 31},
    {"000000000011000", 0, 32},
    {"000000000010111", 0, 33},
    {"000000000010110", 0, 34},
    {"000000000010101", 0, 35},
    {"000000000010100", 0, 36},
    {"000000000010011", 0, 37},
    {"000000000010010", 0, 38},
    {"000000000010001", 0, 39},
    {"000000000010000", 0, 40},
    {"000000000011111", 1, 8},
    {"000000000011110", 1, 9},
    {"000000000011101", 1, 10},
    {"000000000011100", 1, 11},
    {"000000000011011", 1, 12},
    {"000000000011010", 1, 13},
    {"000000000011001", 1, 14},
    {"0000000000010011", 1, 15},
    {"0000000000010010", 1, 16},
    {"0000000000010001", 1, 17},
    {"0000000000010000", 1, 18},
    {"0000000000010100", 6, 3},
    {"0000000000011010", 11, 2},
    {"0000000000011001", 12, 2},
    {"0000000000011000", 13, 2},
    {"0000000000010111", 14, 2},
    {"0000000000010110", 15, 2},
    {"0000000000010101", 16, 2},
    {"0000000000011111", 27, 1},
    {"0000000000011110", 28, 1},
    {"0000000000011101", 29, 1},
    {"0000000000011100", 30, 1},
    {"0000000000011011", 31, 1},
};

/* Fills the entries of a 10-bit table whose top bits are `bits` + sign with the signed entries. */
constexpr void PutSigned(std::array<RunLevel, 1024> &t, std::string_view bits, int run, int level) {
    // The length counts the sign bit, so a reader that skips this many bits has consumed the sign
    // as well.
    int len = (int)bits.size() + 1;
    for (int sign = 0; sign < 2; sign++) {
        // The sign becomes the lowest bit of the code. For "011" (run 1, level 1) the codes are
        // 0110 and 0111, filling entries 384 to 447 with level 1 and 448 to 511 with level -1. The
        // last member is 1 here, where the level already has its sign, and 0 in markers and in the
        // long table.
        unsigned code = (BitsOf(bits) << 1) | (unsigned)sign;
        unsigned first = code << (10 - len);
        for (unsigned i = 0; i < (1u << (10 - len)); i++)
            t[first + i] = RunLevel{(uint8_t)run, (uint8_t)len, (int8_t)(sign ? -level : level), 1};
    }
}

/* Fills the entries of a 10-bit table whose top bits are `bits` with an unsigned marker. */
constexpr void PutMarker(std::array<RunLevel, 1024> &t, std::string_view bits, int run) {
    // No sign bit is added to the length, as a marker has none. The marker itself travels in the
    // run member, so the RL_ values must stay apart from the real runs 0 to 31.
    int len = (int)bits.size();
    unsigned first = BitsOf(bits) << (10 - len);
    for (unsigned i = 0; i < (1u << (10 - len)); i++)
        t[first + i] = RunLevel{(uint8_t)run, (uint8_t)len, 0, 0};
}

/* The 10-bit table of a block's first (first true) or later coefficients. */
constexpr std::array<RunLevel, 1024> BuildCoefTable(bool first) {
    // Run 0 is a real run, so entries are set to RL_INVALID explicitly before any code is placed.
    // In both variants the codes and markers below then cover all 1024 entries.
    std::array<RunLevel, 1024> t{};
    for (auto &e : t)
        e = RunLevel{RL_INVALID, 0, 0, 0};
    // Both tests pick the same rows of the present list. The length limit also guarantees that
    // code and sign fit in 10 bits, without which PutSigned would shift by a negative amount.
    for (const CoefCode &c : coefCodes)
        if (c.bits.size() < 10 && !c.bits.starts_with("000000"))
            PutSigned(t, c.bits, c.run, c.level);
    if (first) {
        // A coded block has at least one coefficient, so end of block cannot come first and the
        // single bit "1" is free to mean run 0, level 1. With its sign it fills 512 to 767 with
        // level 1 and 768 to 1023 with level -1.
        PutSigned(t, "1", 0, 1);
    } else {
        // Here "10" ends the block and takes entries 512 to 767, so run 0, level 1 needs the
        // longer "11": entries 768 to 895 hold level 1 and 896 to 1023 level -1.
        PutMarker(t, "10", RL_END_OF_BLOCK);
        PutSigned(t, "11", 0, 1);
    }
    // Takes entries 16 to 31.
    PutMarker(t, "000001", RL_ESCAPE);
    // Takes entries 0 to 15 and sends the reader to the long table. Its length of 6 matches the
    // six zeros that BuildCoefLongTable strips from its codes.
    PutMarker(t, "000000", RL_LONG);
    return t;
}

/* Codes after six zero bits, indexed by the 10 bits that follow them; sign bit read apart. */
constexpr std::array<RunLevel, 1024> BuildCoefLongTable() {
    // The longest code has 16 bits, which leaves exactly 10 after the six zeros, but no room for
    // the sign; hence the level is stored as a magnitude.
    std::array<RunLevel, 1024> t{};
    for (auto &e : t)
        e = RunLevel{RL_INVALID, 0, 0, 0};
    for (const CoefCode &c : coefCodes) {
        // The complement of the selection in BuildCoefTable: each row must land in one of the two
        // tables, so the two conditions have to change together.
        if (!c.bits.starts_with("000000"))
            continue;
        std::string_view rest = c.bits.substr(6);
        int len = (int)rest.size();
        // For "0000001010" (run 0, level 7) the rest is "1010", so the entries are 640 to 703.
        // Indexes 0 to 15 are reached by no code and stay RL_INVALID.
        unsigned first = BitsOf(rest) << (10 - len);
        // The stored length is that of the whole code, six zeros included and sign excluded: 10 in
        // the example above, although only 4 bits were used for the index.
        for (unsigned i = 0; i < (1u << (10 - len)); i++)
            t[first + i] = RunLevel{(uint8_t)c.run, (uint8_t)c.bits.size(), (int8_t)c.level, 0};
    }
    return t;
}

} // namespace

/* Constant-initialised: built by the compiler, no run-time initialisation order involved. */
constinit const std::array<VlcEntry, 2048> mbAddressIncrementTable =
    Expand<11>(addressIncrementCodes);
// The peek width must be at least the longest code of the list, here 2 bits. Only index 0 is
// invalid.
constinit const std::array<VlcEntry, 4> mbTypeITable = Expand<2>(mbTypeICodes);
constinit const std::array<VlcEntry, 64> mbTypeIPeek6Table = Expand<6>(mbTypeICodes);
constinit const std::array<VlcEntry, 64> mbTypePTable = Expand<6>(mbTypePCodes);
constinit const std::array<VlcEntry, 64> mbTypeBTable = Expand<6>(mbTypeBCodes);
constinit const std::array<VlcEntry, 512> codedBlockPatternTable =
    Expand<9>(codedBlockPatternCodes);
// The smallest code, 00000011000, is 24, so indexes 0 to 23 stay invalid.
constinit const std::array<VlcEntry, 2048> motionCodeTable = Expand<11>(motionCodes);
constinit const std::array<VlcEntry, 512> dcSizeLumaTable = Expand<9>(dcSizeLumaCodes);
constinit const std::array<VlcEntry, 1024> dcSizeChromaTable = Expand<10>(dcSizeChromaCodes);
constinit const std::array<RunLevel, 1024> coefFirstTable = BuildCoefTable(true);
constinit const std::array<RunLevel, 1024> coefNextTable = BuildCoefTable(false);
// Indexed differently from the two tables above: by the 10 bits after six zeros, not by the next
// 10 bits of the stream.
constinit const std::array<RunLevel, 1024> coefLongTable = BuildCoefLongTable();

/* ---- Encoding tables, indexed by the value sent ----------------------------------- */

namespace {

// The longest code in the lists has 16 bits, which just fits the uint16_t. In every table built
// from this a length of 0 means that the value has no code.
constexpr VlcCode CodeOf(std::string_view bits) {
    return VlcCode{(uint16_t)BitsOf(bits), (uint8_t)bits.size()};
}

// Increments 1 to 33 sit at their own index. No increment is 0, so slot 0 is used for the escape;
// stuffing matches neither branch and is left out. An increment of 40 is sent as the escape, which
// adds 33, and then the code for 7.
constexpr std::array<VlcCode, 34> BuildAddressIncrementCode() {
    std::array<VlcCode, 34> t{};
    for (const Code &c : addressIncrementCodes) {
        if (c.value >= 1 && c.value <= 33)
            t[c.value] = CodeOf(c.bits);
        else if (c.value == MBA_ESCAPE)
            t[0] = CodeOf(c.bits);
    }
    return t;
}

// The flag set is the index, so it must be below 32. Combinations that the picture type does not
// allow keep length 0.
template <size_t n> constexpr void PutTypes(std::array<VlcCode, 32> &t, const Code (&codes)[n]) {
    for (const Code &c : codes)
        t[c.value] = CodeOf(c.bits);
}

// The first index is 0 for I, 1 for P and 2 for B pictures; separate rows are needed because one
// flag set can have a different code in each.
constexpr std::array<std::array<VlcCode, 32>, 3> BuildMbTypeCode() {
    std::array<std::array<VlcCode, 32>, 3> t{};
    PutTypes(t[0], mbTypeICodes);
    PutTypes(t[1], mbTypePCodes);
    PutTypes(t[2], mbTypeBCodes);
    return t;
}

// The offset moves the smallest value of a list to index 0 or above. Any value plus offset has to
// stay below size, or constant evaluation fails and the build stops.
template <size_t size, size_t n>
constexpr std::array<VlcCode, size> BuildByValue(const Code (&codes)[n], int offset) {
    std::array<VlcCode, size> t{};
    for (const Code &c : codes)
        t[c.value + offset] = CodeOf(c.bits);
    return t;
}

constexpr std::array<std::array<VlcCode, COEF_MAX_TABLE_LEVEL + 1>, 32> BuildCoefCode() {
    std::array<std::array<VlcCode, COEF_MAX_TABLE_LEVEL + 1>, 32> t{};
    // This pair is missing from coefCodes because its code depends on the position. The table
    // holds the form for later coefficients; a block's first one needs "1" instead, which the
    // encoder must handle itself.
    t[0][1] = CodeOf("11");
    // The codes are stored without their sign bit and indexed by magnitude, so the sign has to be
    // written after them. A pair such as run 1, level 19 keeps length 0 and has to go out as an
    // escape.
    for (const CoefCode &c : coefCodes)
        t[c.run][c.level] = CodeOf(c.bits);
    return t;
}

} // namespace

constinit const std::array<VlcCode, 34> mbAddressIncrementCode = BuildAddressIncrementCode();
constinit const std::array<std::array<VlcCode, 32>, 3> mbTypeCode = BuildMbTypeCode();
// Pattern 0 has no row, so index 0 keeps length 0.
constinit const std::array<VlcCode, 64> codedBlockPatternCode =
    BuildByValue<64>(codedBlockPatternCodes, 0);
// Offset 16 maps -16 to index 0, 0 to 16 and 16 to 32. Unlike the coefficient codes, these already
// contain their sign bit.
constinit const std::array<VlcCode, 33> motionCodeCode = BuildByValue<33>(motionCodes, 16);
constinit const std::array<VlcCode, 12> dcSizeLumaCode = BuildByValue<12>(dcSizeLumaCodes, 0);
constinit const std::array<VlcCode, 12> dcSizeChromaCode = BuildByValue<12>(dcSizeChromaCodes, 0);
constinit const std::array<std::array<VlcCode, COEF_MAX_TABLE_LEVEL + 1>, 32> coefCode =
    BuildCoefCode();

} // namespace kiv::mpeg
