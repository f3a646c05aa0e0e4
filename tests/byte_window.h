/*
 * byte_window.h --
 *
 *	A GoogleTest helper of the image packages' tests (included by relative
 *	path): a ByteImage window on a parent buffer of random bytes, so that
 *	a test can check that an operation leaves the bytes around its window
 *	as they were.
 */
#ifndef KIV_TEST_BYTE_WINDOW_H
#define KIV_TEST_BYTE_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "kiv/image.h"

namespace kiv_test {

/* A width x height window at (x, y) of a parentWidth x parentHeight buffer (one spare byte). */
struct Window {
    std::vector<uint8_t> memory;
    ByteImage image{};
    Window(int parentWidth, int parentHeight, int x, int y, int width, int height,
           std::mt19937 &rng)
        : memory(static_cast<size_t>(parentWidth) * parentHeight + 1) {
        for (auto &b : memory)
            b = static_cast<uint8_t>(rng());
        image.width = width;
        image.height = height;
        image.x = x;
        image.y = y;
        image.parentWidth = parentWidth;
        image.isVirtual = 1;
        image.firstByte = memory.data() + static_cast<size_t>(y) * parentWidth + x;
    }
    /* The byte at row r, column c of the window (either may lie outside it, inside the parent). */
    uint8_t at(int r, int c) const { return image.firstByte[r * image.parentWidth + c]; }
};

} // namespace kiv_test

#endif /* KIV_TEST_BYTE_WINDOW_H */
