#pragma once

// The agreement of a fast path's image with its plain reference: at most 1 grey level apart on
// at least 99.9 % of the pixels and at most 4 anywhere. Use as
//   EXPECT_TRUE(WithinImageTolerance(fast, reference));
// the failure message names the worst pixel. ExpectWithinImageTolerance also prints it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "foundation/image/CBmpImage.h"

// How far two images of the same size lie apart.
struct SImageDifference {
    int worst = 0;  // largest |difference|, grey levels
    int worstX = 0;
    int worstY = 0;
    int64_t differing = 0;
    int64_t overOne = 0;  // pixels more than 1 grey level apart
    int64_t pixels = 0;

    bool WithinTolerance() const { return worst <= 4 && overOne * 1000 <= pixels; }  // <= 0.1 %
    std::string Text() const {
        std::ostringstream text;
        text << "worst difference " << worst << " at (" << worstX << ", " << worstY << "), of " << pixels
             << " pixels " << differing << " differ, " << overOne << " by more than 1";
        return text.str();
    }
};

// The images must have the same size.
inline SImageDifference MeasureImageDifference(const CBmpImage& fast, const CBmpImage& reference) {
    SImageDifference d;
    d.pixels = static_cast<int64_t>(fast.width) * fast.height;
    for (int y = 0; y < fast.height; ++y)
        for (int x = 0; x < fast.width; ++x) {
            const int diff = std::abs(static_cast<int>(fast.GetPixel(y, x)) - reference.GetPixel(y, x));
            if (diff > 0)
                ++d.differing;
            if (diff > 1)
                ++d.overOne;
            if (diff > d.worst) {
                d.worst = diff;
                d.worstX = x;
                d.worstY = y;
            }
        }
    return d;
}

inline ::testing::AssertionResult WithinImageTolerance(const CBmpImage& fast, const CBmpImage& reference) {
    if (fast.width != reference.width || fast.height != reference.height)
        return ::testing::AssertionFailure() << "sizes differ: " << fast.width << " x " << fast.height
                                             << " and " << reference.width << " x " << reference.height;
    const SImageDifference d = MeasureImageDifference(fast, reference);
    if (d.WithinTolerance())
        return ::testing::AssertionSuccess() << d.Text();
    return ::testing::AssertionFailure() << d.Text();
}

inline void ExpectWithinImageTolerance(const CBmpImage& fast, const CBmpImage& reference, const char* label) {
    const ::testing::AssertionResult result = WithinImageTolerance(fast, reference);
    std::cout << label << ": " << result.message() << "\n";
    EXPECT_TRUE(result) << label;
}
