/*
 * Times the pixel filters on a synthetic ridge canvas: grey erosion and dilation, affine warp,
 * smoothing, thinning, filling of small components and distance transforms. Erosion and the warp
 * can also run as plain per-pixel loops on the same input, which gives a baseline for the library
 * versions. Inputs are built before the timed loop, and the in-place benchmarks other than
 * smoothing restore their image from a source at the start of each iteration, so that copy is
 * included in their time.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFilters.h"
#include "foundation/image/SAffineParams.h"
#include "foundation/image/SStructElement.h"
#include "foundation/random/Random.h"

namespace {

// The largest canvas at 500 dpi.
struct SCanvasSize {
    int w, h, res;
};
constexpr SCanvasSize kCanvas500{672, 816, 500};

// The sine has a period of 2 pi / 0.7, about 9 pixels along x. Its values stay between 0 and 255,
// so the cast cannot overflow.
CBmpImage Ridges(int w, int h) {
    CBmpImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixel(y, x, static_cast<uint8_t>(127.5 + 127.5 * std::sin((x + 0.3 * y) * 0.7)));
    return img;
}

// The pressure step's 24 discs for one resolution.
struct SDiscs {
    // Holds the discs, while elements lists raw pointers to them in the same order for the filter
    // calls. The pointers stay valid as long as this struct lives, even when the vector grows,
    // because each disc has its own heap allocation.
    std::vector<std::unique_ptr<SStructElement>> owned;
    std::vector<const SStructElement*> elements;
    SDiscs(int res, int stride) {
        const double a = res * 0.0046;
        for (int i = 0; i < 24; ++i) {
            // At 500 dpi a is 2.3, so each disc gets 2 * 3 + 3 = 9 as first argument, and the
            // second grows from about 0.6 for i = 0 to 2.8 for i = 23. The stride must be the
            // width of the filtered image, since the cell offsets are added directly to a pixel
            // index.
            owned.push_back(SStructElement::CreateDisc(2 * static_cast<int>(std::ceil(a)) + 3,
                                                       (i + 1) * a / 24 + 0.5, 255, stride));
            elements.push_back(owned.back().get());
        }
    }
};

// Plain per-pixel erosion, for the speed-up.
void PlainErode(CBmpImage& img, const SStructElement* const* elements, const int* index, int bias,
                const CBmpImage& mask) {
    // The minimum has to be read from an untouched copy, because img.pixels is overwritten while
    // neighbouring pixels still need the old values.
    img.CopyPixelsTo(img.workBuffer.get());
    const uint8_t* work = img.workBuffer.get();
    const int w = img.width;
    // One margin, half the size of the first disc, serves every disc, so all of them must share
    // that size for the offsets to stay inside the image.
    const int m = elements[0]->size / 2;
    // Pixels in the margin and pixels masked with 255 are skipped below and keep this fill value.
    std::fill(img.pixels, img.pixels + img.pixelCount, img.morphologyFill);
    for (int y = m; y < img.height - m; ++y)
        for (int x = m; x < w - m; ++x) {
            const int p = y * w + x;
            if (mask.pixels[p] == 255)
                continue;
            const SStructElement& e = *elements[index[p]];
            // Starts above the largest pixel value. With a cell height of 255 and a bias of 255, a
            // neighbour of 100 gives 100 - 255 + 255 = 100, so a flat disc yields the plain
            // minimum. The clamp keeps other combinations within a byte.
            int d = 256;
            for (int k = 0; k < e.count; ++k)
                d = std::min(d, work[p + e.offsets[k]] - e.heights[k]);
            img.pixels[p] = static_cast<uint8_t>(std::clamp(d + bias, 0, 255));
        }
}

void GreyErodeBench(benchmark::State& state, SCanvasSize c, bool largestOnly, bool plain) {
    CBmpImage src = Ridges(c.w, c.h);
    SDiscs discs(c.res, c.w);
    CBmpImage mask;
    // An all-zero mask excludes no pixel, so the whole area inside the margin is eroded.
    mask.Create(c.w, c.h, 0);
    std::vector<int> index(static_cast<size_t>(src.pixelCount));
    // The level rises with x + y, one step per 62 diagonals on this canvas: 0 to 61 give level 0,
    // and the far corner gives 1486 * 24 / 1488 = 23. Each level is an index into the 24 discs.
    for (int i = 0; i < src.pixelCount; ++i)  // smooth levels, as the level noise map gives
        index[static_cast<size_t>(i)] =
            largestOnly ? 23 : std::min(23, (i % c.w + i / c.w) * 24 / (c.w + c.h));
    CBmpImage img(src);
    img.SetMorphologyValues(255, 0);
    for (auto _ : state) {
        img.CopyData(src);
        if (plain)
            PlainErode(img, discs.elements.data(), index.data(), 255, mask);
        else
            img.GreyErode(discs.elements.data(), index.data(), 255, mask);
        benchmark::DoNotOptimize(img.pixels);
    }
    state.counters["cells"] = discs.elements[23]->count;
    state.SetItemsProcessed(state.iterations() * src.pixelCount);
}

void GreyDilateBench(benchmark::State& state, SCanvasSize c) {
    CBmpImage src = Ridges(c.w, c.h);
    SDiscs discs(c.res, c.w);
    // Index 23 at every pixel selects the last and largest disc everywhere.
    std::vector<int> index(static_cast<size_t>(src.pixelCount), 23);
    CBmpImage img(src);
    img.SetMorphologyValues(255, 0);
    for (auto _ : state) {
        img.CopyData(src);
        img.GreyDilate(discs.elements.data(), index.data(), 255);
        benchmark::DoNotOptimize(img.pixels);
    }
    state.SetItemsProcessed(state.iterations() * src.pixelCount);
}

const SAffineParams kRotation{
    .trX = 0.03f, .trY = -0.02f, .angle = 7.5f, .rcX = 0.5f, .rcY = 0.5f, .scaleX = 1.02f, .scaleY = 0.98f};

void AffineBench(benchmark::State& state, SCanvasSize c, bool plain) {
    const CBmpImage src = Ridges(c.w, c.h);
    CBmpImage img(src);
    // Degrees to radians: 7.5 becomes about 0.131. Sine and cosine are computed once, outside the
    // pixel loop.
    const float a = static_cast<float>(kRotation.angle * 0.0174532925);
    const float sn = static_cast<float>(std::sin(a));
    const float cs = static_cast<float>(std::cos(a));
    for (auto _ : state) {
        img.CopyData(src);
        if (plain) {
            img.CopyPixelsTo(img.workBuffer.get());
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    float sx, sy;
                    // Centre and shift are fractions of the canvas: on 672 x 816 the centre is
                    // (336, 408) and the shift about (20.2, -16.3) pixels.
                    RotateScalePoint(x, y, kRotation.rcX * c.w, kRotation.rcY * c.h, kRotation.trX * c.w,
                                     kRotation.trY * c.h, kRotation.scaleX, kRotation.scaleY, cs, sn, &sx,
                                     &sy);
                    img.pixels[y * c.w + x] = static_cast<uint8_t>(img.SampleBilinear(sx, sy));
                }
        } else {
            img.RotateTranslateScale(kRotation, 255);
        }
        benchmark::DoNotOptimize(img.pixels);
    }
    state.SetItemsProcessed(state.iterations() * src.pixelCount);
}

// Taking the filter as a member pointer lets one body time both smoothings. The image is not
// restored, so each iteration smooths the result of the one before.
void SmoothBench(benchmark::State& state, void (CBmpImage::*filter)()) {
    CBmpImage img = Ridges(kCanvas500.w, kCanvas500.h);
    for (auto _ : state) {
        (img.*filter)();
        benchmark::DoNotOptimize(img.pixels);
    }
    state.SetItemsProcessed(state.iterations() * img.pixelCount);
}

}  // namespace

BENCHMARK_CAPTURE(GreyErodeBench, largest_disc_500dpi, kCanvas500, true, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GreyErodeBench, largest_disc_500dpi_plain, kCanvas500, true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GreyErodeBench, level_map_500dpi, kCanvas500, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GreyDilateBench, largest_disc_500dpi, kCanvas500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AffineBench, canvas_672x816, kCanvas500, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AffineBench, canvas_672x816_plain, kCanvas500, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmoothBench, smooth3x3_672x816, &CBmpImage::Smooth3x3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SmoothBench, weighted5x5_672x816, &CBmpImage::SmoothWeighted5x5)
    ->Unit(benchmark::kMillisecond);

namespace {

// Binarised ridges of the canvas, as the minutiae extraction and the pores thin them.
CBmpImage BinaryRidges() {
    CBmpImage img = Ridges(kCanvas500.w, kCanvas500.h);
    // Splits at mid grey: 127 becomes 0 and 128 becomes 255.
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = img.pixels[i] < 128 ? 0 : 255;
    return img;
}

void ThinBench(benchmark::State& state) {
    const CBmpImage src = BinaryRidges();
    CBmpImage out;
    for (auto _ : state) {
        ThinImage(src, &out, 0);
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetItemsProcessed(state.iterations() * src.pixelCount);
}

void FillSmallBench(benchmark::State& state) {
    const CBmpImage src = BinaryRidges();
    CBmpImage img(src);
    for (auto _ : state) {
        // Filling works in place, so without this copy later iterations would find the small
        // components already gone.
        img.CopyData(src);
        FillSmallComponents(img, 255, 0, 10);
        benchmark::DoNotOptimize(img.pixels);
    }
    state.SetItemsProcessed(state.iterations() * src.pixelCount);
}

void DistanceBench(benchmark::State& state) {
    const CBmpImage src = BinaryRidges();
    std::vector<int> dist(static_cast<size_t>(src.pixelCount));
    // One iteration runs both distance functions, so the reported time is their sum while each
    // pixel is counted once.
    for (auto _ : state) {
        DistanceTransform(dist.data(), src);
        CBmpImage d = BinaryDistanceImage(src, 20, true);
        benchmark::DoNotOptimize(dist.data());
        benchmark::DoNotOptimize(d.pixels);
    }
    state.SetItemsProcessed(state.iterations() * src.pixelCount);
}

}  // namespace

BENCHMARK(ThinBench)->Unit(benchmark::kMillisecond);
BENCHMARK(FillSmallBench)->Unit(benchmark::kMillisecond);
BENCHMARK(DistanceBench)->Unit(benchmark::kMillisecond);
