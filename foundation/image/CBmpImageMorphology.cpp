/*
 * Erodes and dilates an image in place, in binary or grey, with a neighbourhood that may differ
 * from pixel to pixel. Each operation copies pixels to workBuffer, sets pixels to morphologyFill
 * and then writes results while reading source values from the copy, so the former content of
 * workBuffer is lost. GreyErode and GreyDilate choose a prepared element through an index map and
 * pass from GreyMorphology to MorphRow, which cuts rows into runs for MorphBlock or MorphPixel.
 * The callback variants ask the caller for each pixel's element through ForEachCell and skip
 * neighbours beyond the image edge.
 */
#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFilters.h"
#include "foundation/image/SStructElement.h"

namespace {

using image_filters::kBlock;

// Grey erosion (dilation) value of one pixel with element e: src and mask point at the pixel;
// where the mask (when kMasked) is 255 the pixel keeps fill.
template <bool kErode, bool kMasked>
inline uint8_t MorphPixel(const uint8_t* src, const uint8_t* mask, const SStructElement& e, int bias,
                          uint8_t fill) {
    // The start value is neutral, since a difference is at most 255 and a sum at least 0. An
    // element without offsets leaves it standing: with bias 0, erosion then clamps to 255 and
    // dilation gives 0.
    int d = kErode ? 256 : 0;
    for (int k = 0; k < e.count; ++k) {
        const int v = src[e.offsets[k]];
        d = kErode ? std::min(d, v - e.heights[k]) : std::max(d, v + e.heights[k]);
    }
    // The bias works against the operation. Samples 100 and 90 with heights 5 and 0 erode to
    // min(95, 90) = 90, and bias 10 lifts that to 100; they dilate to max(105, 90) = 105, which
    // the same bias lowers to 95.
    const int value = std::clamp(kErode ? d + bias : d - bias, 0, 255);
    return (kMasked && *mask == 255) ? fill : static_cast<uint8_t>(value);
}

// The same for kBlock pixels in a row, into out.
template <bool kErode, bool kMasked>
void MorphBlock(const uint8_t* src, const uint8_t* mask, const SStructElement& e, int bias, uint8_t fill,
                uint8_t* out) {
    const int count = e.count;
    const int* offsets = e.offsets.data();
    const uint8_t* heights = e.heights.data();
    // Sixteen bits hold every difference and sum of two bytes and give more lanes per vector than
    // int.
    int16_t acc[kBlock];
    for (int j = 0; j < kBlock; ++j)
        acc[j] = kErode ? 256 : 0;
    // The element's entries form the outer loop, so each one needs a single contiguous load of
    // kBlock neighbours.
    for (int k = 0; k < count; ++k) {
        uint8_t s[kBlock];  // a local copy: no aliasing question for the vectoriser
        std::memcpy(s, src + offsets[k], kBlock);
        const int16_t hk = heights[k];
        for (int j = 0; j < kBlock; ++j) {
            const int16_t v = static_cast<int16_t>(kErode ? s[j] - hk : s[j] + hk);
            acc[j] = kErode ? (v < acc[j] ? v : acc[j]) : (v > acc[j] ? v : acc[j]);
        }
    }
    uint8_t block[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        // The bias is added in int, not in the 16-bit accumulator, so the sum cannot wrap before
        // the clamp.
        const int value = std::clamp(kErode ? acc[j] + bias : acc[j] - bias, 0, 255);
        block[j] = (kMasked && mask[j] == 255) ? fill : static_cast<uint8_t>(value);
    }
    std::memcpy(out, block, kBlock);
}

// Runs shorter than this go pixel by pixel: a block for them would cost more than it saves.
constexpr int kMinBlockRun = 8;

// One row of the rectangle [xBegin, xEnd): runs of one element index go by blocks; the last
// part of a run takes a block that ends with the run (or starts at xBegin), of which only the
// run's pixels are kept. Every block stays inside [xBegin, xEnd).
template <bool kErode, bool kMasked>
void MorphRow(const uint8_t* src, uint8_t* dst, const uint8_t* mask, const int* index, int xBegin, int xEnd,
              const SStructElement* const* elements, int bias, uint8_t fill) {
    // A span narrower than one block has no place where a block could stay inside it, so such rows
    // go pixel by pixel.
    const bool blocksFit = xEnd - xBegin >= kBlock;
    int x = xBegin;
    while (x < xEnd) {
        const int current = index[x];
        int runEnd = x + 1;
        while (runEnd < xEnd && index[runEnd] == current)
            ++runEnd;
        const SStructElement& e = *elements[current];
        // GreyMorphology takes the margin and checks the stride from elements[0] alone. A larger
        // element, or one built for another stride, would read the wrong pixels or leave the
        // image; builds with NDEBUG do not test this.
        assert(e.size <= elements[0]->size && e.stride == elements[0]->stride);
        if (blocksFit && runEnd - x >= kMinBlockRun) {
            int i = x;
            for (; i + kBlock <= runEnd; i += kBlock)
                MorphBlock<kErode, kMasked>(src + i, mask + i, e, bias, fill, dst + i);
            if (i < runEnd) {
                // If kBlock were 16, xBegin 2 and the run [20, 60), whole blocks would start at 20
                // and 36 and leave i = 52. The last block then starts at 44, and its entries 8 to
                // 15 go to columns 52 to 59. For a short run the dropped entries may belong to
                // neighbours with another element, so they must not reach dst.
                const int start = std::max(xBegin, runEnd - kBlock);
                uint8_t block[kBlock];
                MorphBlock<kErode, kMasked>(src + start, mask + start, e, bias, fill, block);
                std::memcpy(dst + i, block + (i - start), static_cast<size_t>(runEnd - i));
            }
        } else {
            for (int i = x; i < runEnd; ++i)
                dst[i] = MorphPixel<kErode, kMasked>(src + i, mask + i, e, bias, fill);
        }
        x = runEnd;
    }
}

template <bool kErode>
void GreyMorphology(CBmpImage& image, const SStructElement* const* elements, const int* indexMap, int bias,
                    const uint8_t* mask) {
    if (elements == nullptr || elements[0] == nullptr || indexMap == nullptr)
        throw std::invalid_argument("CBmpImage grey morphology: no elements or index map");
    if (image.pixelCount == 0)
        return;
    // Element offsets are index distances with the row stride already built in, so they fit only
    // images of that width.
    if (elements[0]->stride != image.width)
        throw std::invalid_argument("CBmpImage grey morphology: elements made for another row stride");
    const int w = image.width;
    const int h = image.height;
    // The copy must come before the fill, which destroys the source values in pixels.
    uint8_t* work = image.workBuffer.get();
    std::memcpy(work, image.pixels, static_cast<size_t>(image.pixelCount));
    std::memset(image.pixels, image.morphologyFill, static_cast<size_t>(image.pixelCount));
    // Element values lie in -255..510: a larger bias only saturates, and clamping it keeps the
    // sums from overflowing.
    bias = std::clamp(bias, -1024, 1024);
    // Pixels closer to the edge than half the largest element are not computed and keep
    // morphologyFill. Size 5 gives margin 2, so rows 2 to h - 3 are processed; an image too small
    // for the margin ends up all fill.
    const int margin = elements[0]->size / 2;
    for (int y = margin; y < h - margin; ++y) {
        const int row = y * w;
        if (mask != nullptr)
            MorphRow<kErode, true>(work + row, image.pixels + row, mask + row, indexMap + row, margin,
                                   w - margin, elements, bias, image.morphologyFill);
        else  // the source row stands in for the unused mask
            MorphRow<kErode, false>(work + row, image.pixels + row, work + row, indexMap + row, margin,
                                    w - margin, elements, bias, image.morphologyFill);
    }
}

}  // namespace

// --- Morphology with a callback ---

namespace {

// One neighbour's offset joined with its height, which the element keeps in a separate array.
struct SCallbackCell {
    int dx, dy, height;
};

// Calls f(cell) for the used cells of the neighbourhood of (x, y); an absent one has none.
template <class F>
void ForEachCell(MorphElementCallback callback, void* userData, int x, int y, F f) {
    const SMorphElement* e = nullptr;
    // The callback receives the row before the column, the reverse of this function's own
    // parameter order.
    callback(y, x, &e, userData);
    if (e == nullptr)
        return;
    // The count comes from the caller's element, so it is limited before it drives reads of cells
    // and heights.
    const int count = std::clamp(e->count, 0, SMorphElement::kMaxCells);
    // The visitor returns false to end the walk early, true to go on.
    for (int k = 0; k < count; ++k)
        if (!f(SCallbackCell{e->cells[k].dx, e->cells[k].dy, e->heights[k]}))
            return;
}

}  // namespace

// A pixel becomes object as soon as one cell inside the image holds exactly morphologyObject. The
// pixel itself counts only if its element contains the offset (0, 0).
void CBmpImage::BinaryDilate(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x + c.dx;
                const int sy = y + c.dy;
                if (sx < 0 || sx >= width || sy < 0 || sy >= height ||
                    work[sy * width + sx] != morphologyObject)
                    return true;
                pixels[y * width + x] = morphologyObject;
                return false;
            });
        }
    }
}

// A pixel becomes object unless some cell inside the image holds exactly morphologyFill. Values
// that are neither fill nor object do not block it, and an element with no cell inside yields
// object.
void CBmpImage::BinaryErode(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool hit = false;
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x + c.dx;
                const int sy = y + c.dy;
                if (sx < 0 || sx >= width || sy < 0 || sy >= height)
                    return true;
                // The first fill pixel settles the result, so the walk stops there.
                hit = work[sy * width + sx] == morphologyFill;
                return !hit;
            });
            if (!hit)
                pixels[y * width + x] = morphologyObject;
        }
    }
}

void CBmpImage::GreyDilateCallback(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The start value means that no cell was seen. It equals -125 * 256, which is why its
            // low byte is 0.
            int value = -32000;
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x - c.dx;  // reflected element
                const int sy = y - c.dy;
                // Each sum is capped at 255 before the maximum, so 250 with height 10 counts as
                // 255 and does not wrap in the cast.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    value = std::max(value, std::min(work[sy * width + sx] + c.height, 255));
                return true;
            });
            pixels[y * width + x] = static_cast<uint8_t>(value);  // low byte: 0 without any cell inside
        }
    }
}

void CBmpImage::GreyErodeCallback(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The counterpart for a minimum: 32000 is 125 * 256, so it too ends as 0.
            int value = 32000;
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x + c.dx;
                const int sy = y + c.dy;
                // Each difference is floored at 0, so 5 with height 10 counts as 0. Offsets are
                // added here, not reflected as in GreyDilateCallback.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    value = std::min(value, std::max(work[sy * width + sx] - c.height, 0));
                return true;
            });
            pixels[y * width + x] = static_cast<uint8_t>(value);  // low byte: 0 without any cell inside
        }
    }
}

// --- Grey morphology with disc elements ---

void CBmpImage::GreyErode(const SStructElement* const* elements, const int* indexMap, int bias,
                          const CBmpImage& mask) {
    // The mask is read with the same row offsets as the image, so both sizes must agree. Where it
    // holds 255 the result stays morphologyFill.
    if (mask.width != width || mask.height != height)
        throw std::invalid_argument("CBmpImage::GreyErode: mask of another size");
    GreyMorphology<true>(*this, elements, indexMap, bias, mask.pixels);
}

// Without a mask the unmasked template variant runs, and the bias is subtracted from the maximum.
void CBmpImage::GreyDilate(const SStructElement* const* elements, const int* indexMap, int bias) {
    GreyMorphology<false>(*this, elements, indexMap, bias, nullptr);
}
