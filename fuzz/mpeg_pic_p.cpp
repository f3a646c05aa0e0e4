/*
 * mpeg_pic_p.cpp --
 *
 *	libFuzzer target: the P-picture parser on arbitrary picture data
 *	(see mpeg_pic_fuzz.h).
 */
#include "mpeg_pic_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzPicture('p', data, size);
}
