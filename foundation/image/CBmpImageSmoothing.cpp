/*
 * Smooths an 8-bit image with small neighbourhood filters and applies point operations such as
 * lookup tables, contrast stretching, border filling and masking, all in place. Each smoothing
 * filter first copies pixels into workBuffer, then FilterRange reads the copy and writes pixels,
 * so results never feed into later sums. workBuffer must therefore hold at least pixelCount bytes,
 * and its former content is lost. Rows are stored without padding, so a step of width moves one
 * row.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFilters.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

using image_filters::kBlock;

// dst[i] = kernel(src, i) for i in [begin, end). Blocks go through a local buffer, which the
// compiler knows does not alias the source.
template <class Kernel>
void FilterRange(const uint8_t* src, uint8_t* dst, int begin, int end, Kernel kernel) {
    // Whole blocks first, then single pixels: for 5 to 75, blocks start at 5 and 37, and 69 to 74
    // follow one by one. An empty or reversed range, as tiny images give, writes nothing.
    int i = begin;
    for (; i + kBlock <= end; i += kBlock) {
        uint8_t block[kBlock];
        for (int j = 0; j < kBlock; ++j)
            block[j] = static_cast<uint8_t>(kernel(src, i + j));
        std::memcpy(dst + i, block, kBlock);
    }
    for (; i < end; ++i)
        dst[i] = static_cast<uint8_t>(kernel(src, i));
}

inline int WeightedSum5x5(const uint8_t* r, int i, int w) {
    const uint8_t* a = r + i - 2 * w;
    const uint8_t* b = r + i - w;
    const uint8_t* c = r + i;
    const uint8_t* d = r + i + w;
    const uint8_t* e = r + i + 2 * w;
    // The weights add up to 3 + 6 + 9 + 6 + 3 = 27, the divisor the callers use, so a uniform area
    // keeps its value.
    return (a[-1] + a[0] + a[1]) + (b[-2] + b[-1] + 2 * b[0] + b[1] + b[2]) +
           (c[-2] + 2 * c[-1] + 3 * c[0] + 2 * c[1] + c[2]) + (d[-2] + d[-1] + 2 * d[0] + d[1] + d[2]) +
           (e[-1] + e[0] + e[1]);
}

}  // namespace

int ClampRoundByte(double x) {
    if (!(x >= 0.0))
        return 0;  // negative or NaN
    if (x >= 255.0)
        return 255;
    // Only 0 up to just below 255 gets here, so rounding cannot leave the byte range.
    return RoundHalfAway(x);
}

// --- Smoothing and point operations ---

void CBmpImage::Smooth3x3() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // The bounds keep the neighbours inside the buffer. With w = 4 and 16 pixels, i runs from 5 to
    // 10 and the reads span indices 0 to 15.
    FilterRange(r, pixels, w + 1, pixelCount - w - 1, [w](const uint8_t* s, int i) {
        const uint8_t* a = s + i - w;
        const uint8_t* b = s + i;
        const uint8_t* c = s + i + w;
        return (a[-1] + a[0] + a[1] + b[-1] + b[0] + b[1] + c[-1] + c[0] + c[1]) / 9;
    });
}

void CBmpImage::Smooth2x2() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Averages the pixel with its left neighbour and the two above them in the previous row. The
    // sum is at most 1020, so the shift gives at most 255.
    FilterRange(r, pixels, w + 1, pixelCount - w,
                [w](const uint8_t* s, int i) { return (s[i - w] + s[i - w - 1] + s[i - 1] + s[i]) >> 2; });
}

void CBmpImage::Smooth5x5() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Two rows and two pixels are left out at each end, because the window reaches 2 * w + 2
    // indices either way.
    FilterRange(r, pixels, 2 * w + 2, pixelCount - 2 * w - 2, [w](const uint8_t* s, int i) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            const uint8_t* p = s + i + dy * w;
            sum += p[-2] + p[-1] + p[0] + p[1] + p[2];
        }
        return sum / 25;
    });
}

void CBmpImage::SmoothWeighted5x5() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    FilterRange(r, pixels, 2 * w + 2, pixelCount - 2 * w - 2,
                [w](const uint8_t* s, int i) { return WeightedSum5x5(s, i, w) / 27; });
}

void CBmpImage::SmoothWeighted5x5Max() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    FilterRange(r, pixels, 2 * w + 2, pixelCount - 2 * w - 2, [w](const uint8_t* s, int i) {
        const int v = WeightedSum5x5(s, i, w) / 27;
        // Never darkens a pixel: a lone 200 among zeros averages 600 / 27 = 22 and stays 200.
        return v > s[i] ? v : s[i];
    });
}

void CBmpImage::ApplyLut(LutFunction f, int a, int b, double c, double d) {
    uint8_t table[256];
    // f is called once per grey level, not per pixel, so its result must depend only on the value
    // and the parameters.
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(std::clamp(f(v, a, b, c, d), 0, 255));
    for (int i = 0; i < pixelCount; ++i)
        pixels[i] = table[pixels[i]];
}

void CBmpImage::ContrastStretch(int offset, float gain, int limit) {
    if (pixelCount == 0)
        return;
    int lo = 255;
    int hi = 0;
    for (int i = 0; i < pixelCount; ++i) {
        lo = std::min(lo, static_cast<int>(pixels[i]));
        hi = std::max(hi, static_cast<int>(pixels[i]));
    }
    // Grey levels spread around the middle of the range found: for 50 to 150, gain 2 and offset
    // 128, mid is 100, so 50 becomes 28 and 150 becomes 228.
    const float mid = (static_cast<float>(hi) + static_cast<float>(lo)) * 0.5f;
    // Each grey level maps to one value: a table gives the same result as the formula per pixel.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        // -1 means no limit; otherwise levels from limit upwards stay as they are, though they
        // still count in lo and hi.
        if (limit == -1 || v < limit) {
            const float stretched = (static_cast<float>(v) - mid) * gain + static_cast<float>(offset);
            table[v] = static_cast<uint8_t>(ClampRoundByte(stretched));
        } else {
            table[v] = static_cast<uint8_t>(v);
        }
    }
    for (int i = 0; i < pixelCount; ++i)
        pixels[i] = table[pixels[i]];
}

void CBmpImage::FillBorder(int n, uint8_t value) {
    if (pixelCount == 0 || n <= 0)
        return;
    const int w = width;
    const int h = height;
    // Capping at the image size keeps the fills inside the buffer; a wide border simply covers
    // everything.
    const int rows = std::min(n, h);
    const int cols = std::min(n, w);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = pixels + y * w;
        if (y < rows || y >= h - rows) {
            std::memset(row, value, static_cast<size_t>(w));
            continue;
        }
        std::memset(row, value, static_cast<size_t>(cols));
        std::memset(row + w - cols, value, static_cast<size_t>(cols));
    }
}

void CBmpImage::WhiteOutMask(const CBmpImage& mask) {
    if (mask.width != width || mask.height != height)
        throw std::invalid_argument("CBmpImage::WhiteOutMask: mask of another size");
    // __restrict promises that the buffers do not overlap, so an image must not be its own mask.
    const uint8_t* __restrict m = mask.pixels;
    uint8_t* __restrict p = pixels;
    for (int i = 0; i < pixelCount; ++i)
        p[i] = m[i] != 0 ? 255 : p[i];
}
