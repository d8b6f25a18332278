// The speckle sweep and the whole rendering against plain per-pixel versions of their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/render/NoiseRendering.h"
#include "engine/ridge/GradientNoise.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"
#include "tests/engine/render/RenderSupport.h"

namespace {

// Walks the pixels in row order and makes each draw separately. The draw order is part of the
// result: white chance, shape if hit, dark chance, shape if hit. Regrouping the floating point
// terms can change a last bit and tip a draw the other way.
void PlainScatter(CBmpImage* image, const CBmpImage& a, const CBmpImage& tex, const int* border,
                  const SNoiseRenderParams& prm, const SSpeckleTable& table) {
    const int res = prm.resolution, w = image->width, h = image->height;
    // The margin b is one more than a blob's reach, so painted offsets stay inside the image: 2 at
    // 500 dpi, 3 at 1000. The border band t is 15, 30 or 60 pixels wide at 250, 500 and 1000 dpi.
    const int b = res / 500 + 1, t = res * 30 / 500;
    auto paint = [&](int i, int value) {
        // The limit keeps k below the total even if the product reaches it, so the search below
        // ends at the last shape. At 500 dpi, k = 8 picks shape 0 and k = 9 shape 1, as the first
        // total is 9.
        const int k = std::min(static_cast<int>(RandUniform() * table.totalWeight), table.totalWeight - 1);
        int j = 0;
        while (!(k < table.cumulativeWeights[j + 1]))
            ++j;
        for (int offset : table.shapes[j].offsets)
            image->pixels[i + offset] = static_cast<uint8_t>(value);
    };
    for (int y = b; y <= h - b - 1; ++y)
        for (int x = b; x <= w - b - 1; ++x) {
            const int i = y * w + x;
            const double nz = tex.pixels[i] * (1.0 / 255);
            const bool near = border[i] < t;
            // The share grows from 0 at the inner edge of the band to 1 at distance 0, and beyond
            // 1 for negative distances: -3 with t = 30 gives 1.1. The white chance is then at
            // least 1.
            const double f = static_cast<double>(t - border[i]) / t;
            double P = (nz + 1) * (near ? prm.speckleProbability + (1 - prm.speckleProbability) * f
                                        : prm.speckleProbability);
            if (a.pixels[i] > 0) {
                // Depth is converted to 500 dpi pixels and capped at 6, so depth 8 at 1000 dpi
                // counts as 4.
                double hp = prm.ridgeProminence * std::min(a.pixels[i] * 500.0 / res, 6.0) * nz;
                // Inside the band the damping fades out towards the border: at share 0.5 a factor
                // of 4 becomes 2.5, at share 1 it is 1.
                if (near)
                    hp = (hp - 1) * (1 - f) + 1;
                // The divisor is never below 1, so prominence can lower the chance but not raise
                // it.
                P = P / std::max(hp, 1.0);
            }
            if (!near)
                P = std::min(P, prm.speckleCap);
            if (RandUniform() < P)
                paint(i, 255);
            // The dark speckle comes second and covers a white one at the same place. In the band
            // and on ridges this draw is not made at all, so the condition also fixes the number
            // of draws.
            if (!near && a.pixels[i] == 0) {
                const double Pv = prm.valleyProbability + nz * prm.valleyProbability;
                if (RandUniform() < Pv)
                    paint(i, 0);
            }
        }
}

TEST(SpeckleSweep, EqualsThePlainFormulasBitForBit) {
    for (int res : {250, 500, 1000}) {
        SCOPED_TRACE(res);
        const int w = 181, h = 157;
        const render_test::SShapeSet shapes = render_test::BuildShapes(res, w);
        CBmpImage image(w, h), texture(w, h), depth(w, h);
        std::vector<int> border(static_cast<size_t>(w) * h);
        RandSeed(1000 + res);
        for (int i = 0; i < image.pixelCount; ++i) {
            image.pixels[i] = static_cast<uint8_t>(RandomInt(0, 255));
            texture.pixels[i] = static_cast<uint8_t>(RandomInt(0, 255));
            // Depths from 0 to 20, with some beyond every saturation.
            depth.pixels[i] =
                static_cast<uint8_t>(RandUniform() < 0.5 ? 0 : RandomInt(1, i % 7 == 0 ? 255 : 20));
            // Outside, the border band, inside, and a few distances of no fingerprint.
            border[i] = i % 97 == 0 ? -3 : RandomInt(0, 3 * res * 30 / 500);
        }
        for (double prominence : {0.0, 2.02, 7.0}) {
            // The members are set by position, so their order in the struct matters. Prominence 0
            // leaves ridges undamped.
            const SNoiseRenderParams prm{res, 0.15, 0.03, 0.4, 0, prominence};
            CBmpImage fast = image, plain = image;
            RandSeed(5);
            ResetRandOutputCount();
            ScatterSpeckles(&fast, depth, texture, border.data(), prm, shapes.Table());
            // The count must be saved before the second run resets it.
            const uint64_t fastDraws = RandOutputCount();
            RandSeed(5);
            ResetRandOutputCount();
            PlainScatter(&plain, depth, texture, border.data(), prm, shapes.Table());
            // Equal images could hide an extra draw at the very end, so the counts are compared as
            // well.
            EXPECT_EQ(fastDraws, RandOutputCount());
            EXPECT_EQ(fast, plain) << prominence;
        }
    }
}

// The whole step written out from its formulas, one pixel at a time.
void PlainRenderNoise(const CBmpImage& in, CBmpImage& out, const SNoiseRenderParams& prm, const int* border,
                      const SSpeckleTable& table) {
    const int W = in.width, H = in.height, res = prm.resolution;
    // Filling the tables draws random numbers, so it has to come before the scratches and the
    // sweep, as in the rendering; another order would shift all later draws.
    InitGradientNoise();
    CBmpImage T(W, H);
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col) {
            const double t = TurbulenceNoise2(4.0 * col / W, 4.0 * row / H, 0.5, 3);
            T.SetPixel(row, col, static_cast<uint8_t>(static_cast<int>((1 - t) * (1 - t) * 255)));
        }
    out.Create(W, H, 255);
    out.CopyData(in);
    const int m = res * 60 / 500;
    for (int k = 0; k < prm.scratchCount; ++k) {
        // Both ends keep m + 3 pixels from the frame. For height 340 at 500 dpi the rows run from
        // 63 to 276. Row, column, direction, length and width must be drawn in this order.
        const int row = RandomInt(m + 3, H - m - 4);
        const int col = RandomInt(m + 3, W - m - 4);
        // Twelve directions 15 degrees apart cover half a turn.
        const int dir = std::min(static_cast<int>(12 * RandUniform()), 11);
        const int L = RandomInt(res * 15 / 500, res * 60 / 500);
        const int w = RandomInt(res / 500, res * 3 / 500);
        const double a = dir * 0.2617993875;
        // The sine is negated because rows count downwards: direction 6, a right angle, points up
        // in the image.
        out.DrawTaperedLine(col, row, col + RoundHalfAway(L * std::cos(a)),
                            row + RoundHalfAway(-L * std::sin(a)), 2 * w, 255);
    }
    // Distances are measured after the scratches, so a white scratch across a ridge creates new
    // ridge edges, which are shaded as such.
    const CBmpImage A = BinaryDistanceImage(out, 20, true);
    const CBmpImage V = BinaryDistanceImage(out, 20, false);
    for (int i = 0; i < out.pixelCount; ++i) {
        double d;
        if (A.pixels[i] > 0)
            d = A.pixels[i] + 1;
        else if (V.pixels[i] == 1)
            d = 1;
        else
            continue;
        // The factors are multiplied in this order for the exact comparison; 0.0078125 is exactly
        // 1 / 128.
        const double o = std::clamp(res * 0.002 * (T.pixels[i] * 0.0078125 - 1 + d) * 127.5, 0.0, 255.0);
        out.pixels[i] = static_cast<uint8_t>(static_cast<int>((255 - o + out.pixels[i]) * 0.5));
    }
    // The copy is taken after shading but before the speckles, so that the final lightening
    // ignores them.
    const CBmpImage S = out;
    PlainScatter(&out, A, T, border, prm, table);
    // Any resolution other than 250 and 500 takes the weighted 5 x 5 filter, which is what the 600
    // dpi case tries.
    if (res == 250)
        out.Smooth2x2();
    else if (res == 500)
        out.Smooth3x3();
    else
        out.SmoothWeighted5x5();
    for (int i = 0; i < out.pixelCount; ++i) {
        // Dark ridges have a small S and hardly lighten, while bright valleys move towards white
        // where the texture is bright. The result is never darker than the smoothed pixel.
        const int q = RoundHalfAway(S.pixels[i] * T.pixels[i] * (1.0 / 255));
        out.pixels[i] = static_cast<uint8_t>(((255 - q) * out.pixels[i] + 255 * q) / 255);
    }
}

TEST(RenderNoise, EqualsThePlainFormulasBitForBit) {
    // At 600 dpi the integer divisions no longer come out even: the blob reach stays 1 while the
    // border band grows to 36.
    for (int res : {250, 500, 1000, 600}) {
        SCOPED_TRACE(res);
        const int w = 300 * res / 500, h = 340 * res / 500;
        const render_test::SShapeSet shapes = render_test::BuildShapes(res, w);
        CBmpImage input = render_test::ConcentricRidges(w, h, 9.0 * res / 500);
        for (int i = 0; i < input.pixelCount; i += 5)
            input.pixels[i] = static_cast<uint8_t>(i % 256);  // grey levels around the threshold too
        const std::vector<int> border = render_test::EllipseBorderDistance(w, h);
        const SNoiseRenderParams prm{res, 0.09, 0.01, 0.27, 12, 2.5};
        CBmpImage fast, plain;
        RandSeed(17);
        ResetRandOutputCount();
        RenderNoise(input, fast, prm, border.data(), shapes.Table());
        // The draws are compared along with the pixels, since both runs start from the same seed
        // and must use the stream alike.
        const uint64_t fastDraws = RandOutputCount();
        RandSeed(17);
        ResetRandOutputCount();
        PlainRenderNoise(input, plain, prm, border.data(), shapes.Table());
        EXPECT_EQ(fastDraws, RandOutputCount());
        EXPECT_EQ(fast, plain);
    }
}

}  // namespace
