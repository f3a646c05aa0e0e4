/*
 * mpeg_pic_b.cpp --
 *
 *	libFuzzer target: the B-picture parser on arbitrary picture data
 *	(see mpeg_pic_fuzz.h).
 */
#include "mpeg_pic_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzPicture('b', data, size);
}
