/*
 * mpeg_vlc_encode.h --
 *
 *	The variable-length codes of MPEG-1 video pictures as tables indexed
 *	by the value to send, for the picture encoders. They are expanded at
 *	compile time from the same code lists as the decoding tables of
 *	mpeg_vlc.h, so the two directions cannot disagree.
 *
 *	A code is right-aligned in `bits`; `length` 0 marks a value that has
 *	no code of its own (an escape or an illegal combination).
 */
#ifndef KIV_MPEG_VLC_ENCODE_H
#define KIV_MPEG_VLC_ENCODE_H

#include <stdint.h>

#include <array>

namespace kiv::mpeg {

struct VlcCode {
    uint16_t bits;
    uint8_t length;
};

/* Largest level the coefficient code lists hold for any run (run 0). */
constexpr int COEF_MAX_TABLE_LEVEL = 40;

/* Address increments 1..33 at their value; index 0 holds the escape (adds 33). */
extern const std::array<VlcCode, 34> mbAddressIncrementCode;
/* Macroblock types of I (0), P (1) and B (2) pictures by their MB_ flags. */
extern const std::array<std::array<VlcCode, 32>, 3> mbTypeCode;
/* Coded block patterns 1..63 (0 has no code). */
extern const std::array<VlcCode, 64> codedBlockPatternCode;
/* Motion codes -16..16 at index code + 16, sign bit included. */
extern const std::array<VlcCode, 33> motionCodeCode;
/* DC size codes 0..11. */
extern const std::array<VlcCode, 12> dcSizeLumaCode;
extern const std::array<VlcCode, 12> dcSizeChromaCode;
/*
 * Coefficient codes by run 0..31 and absolute level 1..40, without the sign
 * bit that follows each; run 0 level 1 is the "11" of a block's later
 * coefficients (a non-intra block's first coefficient uses "1" instead).
 * A zero length sends the pair by escape.
 */
extern const std::array<std::array<VlcCode, COEF_MAX_TABLE_LEVEL + 1>, 32> coefCode;

} // namespace kiv::mpeg

#endif /* KIV_MPEG_VLC_ENCODE_H */
