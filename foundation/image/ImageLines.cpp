/*
 * Draws thin, thick and tapered lines into an 8-bit buffer with integer error stepping. MakeWalk
 * reduces each line to a walk along its longer axis, and Plot turns walk positions back into x and
 * y. Thick and tapered lines are parallel thin ones shifted across the shorter axis. Drawing does
 * no bounds checks; ThickLineInside lets a caller test beforehand.
 */
#include "foundation/image/ImageLines.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <utility>

#include "foundation/image/CBmpImage.h"

namespace {

// A line along its major axis (x when |dx| > |dy|), from the end with the smaller major
// coordinate.
struct SLineWalk {
    // length counts steps, so the walk has length + 1 points; minorDiff never exceeds it.
    int major0, minor0, minorStep, length, minorDiff;
    bool xMajor;
};

SLineWalk MakeWalk(int x0, int y0, int x1, int y1) {
    SLineWalk walk{};
    walk.xMajor = std::abs(x1 - x0) > std::abs(y1 - y0);
    int a0 = walk.xMajor ? x0 : y0;
    int b0 = walk.xMajor ? y0 : x0;
    int a1 = walk.xMajor ? x1 : y1;
    int b1 = walk.xMajor ? y1 : x1;
    // Swapping both ends together keeps the same line: (10, 2) to (4, 5) becomes a walk from major
    // 4, minor 5, with length 6 and minorStep -1.
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    walk.major0 = a0;
    walk.minor0 = b0;
    walk.length = a1 - a0;
    walk.minorDiff = std::abs(b1 - b0);
    walk.minorStep = b1 >= b0 ? 1 : -1;
    return walk;
}

inline void Plot(const SLineWalk& walk, int major, int minor, uint8_t value, uint8_t* buffer, int stride) {
    const int x = walk.xMajor ? major : minor;
    const int y = walk.xMajor ? minor : major;
    // Widened before multiplying, so large buffers do not overflow int.
    buffer[static_cast<long long>(y) * stride + x] = value;
}

}  // namespace

void DrawLine8(int x0, int y0, int x1, int y1, uint8_t value, uint8_t* buffer, int stride) {
    const SLineWalk walk = MakeWalk(x0, y0, x1, y1);
    const int d = walk.length;
    const int m = walk.minorDiff;
    int minor = walk.minor0;
    int error = 2 * m - d;
    Plot(walk, walk.major0, minor, value, buffer, stride);
    for (int step = 1; step <= d; ++step) {
        // For d = 4 and m = 2 the error runs 0, -4, 0, -4, so minor moves by 0, 1, 1, 2, 2 over
        // the five points.
        if (error >= 0) {
            minor += walk.minorStep;
            error += 2 * (m - d);
        } else {
            error += 2 * m;
        }
        Plot(walk, walk.major0 + step, minor, value, buffer, stride);
    }
}

void DrawThickLine8(int x0, int y0, int x1, int y1, int thickness, uint8_t value, uint8_t* buffer,
                    int stride) {
    const bool xMajor = std::abs(x0 - x1) > std::abs(y0 - y1);
    // Thickness 4 gives offsets -2 to 1, thickness 3 gives -1 to 1, and zero or less draws
    // nothing.
    for (int k = -(thickness / 2); k <= thickness - thickness / 2 - 1; ++k) {
        if (xMajor)
            DrawLine8(x0, y0 + k, x1, y1 + k, value, buffer, stride);
        else
            DrawLine8(x0 + k, y0, x1 + k, y1, value, buffer, stride);
    }
}

void DrawPartialLine8(int x0, int y0, int x1, int y1, uint8_t value, uint8_t* buffer, int stride,
                      int percent) {
    const SLineWalk walk = MakeWalk(x0, y0, x1, y1);
    const int d = walk.length;
    const int m = walk.minorDiff;
    // For d = 100 and percent 20, skip is 20 and toDraw 61, so steps 21 to 81 are plotted. From
    // 100 per cent on, nothing is plotted.
    const int skip = static_cast<int>(static_cast<long long>(d) * percent / 100);
    int toDraw = d - 2 * skip + 1;
    if (toDraw < 1)
        toDraw = 1;
    const int moveIncrement = 2 * (m - d);
    int stayIncrement = 2 * m;
    int minor = walk.minor0;
    int error = 2 * m - d;
    for (int step = 1; step <= d && toDraw > 0; ++step) {
        if (error >= 0) {
            minor += walk.minorStep;
            error += moveIncrement;
        } else {
            error += stayIncrement;
        }
        // Shrinks on skipped steps too, so the bend depends on the distance from the start. For
        // minorDiff 0 it stays 0 and the line stays straight.
        if (stayIncrement > 1)
            --stayIncrement;
        if (step <= skip)
            continue;
        Plot(walk, walk.major0 + step, minor, value, buffer, stride);
        --toDraw;
    }
}

void DrawTaperedLine8(int x0, int y0, int x1, int y1, int thickness, uint8_t value, uint8_t* buffer,
                      int stride, int /*height*/) {
    const bool xMajor = std::abs(x0 - x1) > std::abs(y0 - y1);
    for (int k = -(thickness / 2); k <= thickness - thickness / 2 - 1; ++k) {
        // Thickness 4 gives 20, 10, 0 and 10 per cent; lines ten or more pixels off centre vanish.
        const int percent = 10 * std::abs(k);
        if (xMajor)
            DrawPartialLine8(x0, y0 + k, x1, y1 + k, value, buffer, stride, percent);
        else
            DrawPartialLine8(x0 + k, y0, x1 + k, y1, value, buffer, stride, percent);
    }
}

bool ThickLineInside(int x0, int y0, int x1, int y1, int thickness, int width, int height) {
    // These offsets must match the loops of the drawing functions.
    const int lo = -(thickness / 2);
    const int hi = thickness - thickness / 2 - 1;
    const bool xMajor = std::abs(x0 - x1) > std::abs(y0 - y1);
    const int minX = std::min(x0, x1) + (xMajor ? 0 : lo);
    const int maxX = std::max(x0, x1) + (xMajor ? 0 : hi);
    const int minY = std::min(y0, y1) + (xMajor ? lo : 0);
    const int maxY = std::max(y0, y1) + (xMajor ? hi : 0);
    return minX >= 0 && maxX < width && minY >= 0 && maxY < height;
}

void CBmpImage::DrawTaperedLine(int x0, int y0, int x1, int y1, int thickness, uint8_t value) {
#ifndef NDEBUG
    // Zero or negative thickness draws nothing and needs no check. With NDEBUG defined, staying
    // inside is entirely up to the caller.
    if (thickness > 0)
        assert(ThickLineInside(x0, y0, x1, y1, thickness, width, height));
#endif
    DrawTaperedLine8(x0, y0, x1, y1, thickness, value, pixels, width, height);
}
