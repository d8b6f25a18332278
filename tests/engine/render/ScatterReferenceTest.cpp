// The speckle sweep against a plain per-pixel version of its formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/render/NoiseRendering.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/render/RenderSupport.h"

namespace {

void PlainScatter(CBmpImage* image, const CBmpImage& a, const CBmpImage& tex, const int* border,
                  const SNoiseRenderParams& prm, const SSpeckleTable& table) {
    const int res = prm.resolution, w = image->width, h = image->height;
    const int b = res / 500 + 1, t = res * 30 / 500;
    auto paint = [&](int i, int value) {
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
            const double f = static_cast<double>(t - border[i]) / t;
            double P = (nz + 1) * (near ? prm.speckleProbability + (1 - prm.speckleProbability) * f
                                        : prm.speckleProbability);
            if (a.pixels[i] > 0) {
                double hp = prm.ridgeProminence * std::min(a.pixels[i] * 500.0 / res, 6.0) * nz;
                if (near)
                    hp = (hp - 1) * (1 - f) + 1;
                P = P / std::max(hp, 1.0);
            }
            if (!near)
                P = std::min(P, prm.speckleCap);
            if (RandUniform() < P)
                paint(i, 255);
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
            const SNoiseRenderParams prm{res, 0.15, 0.03, 0.4, 0, prominence};
            CBmpImage fast = image, plain = image;
            RandSeed(5);
            ResetRandOutputCount();
            ScatterSpeckles(&fast, depth, texture, border.data(), prm, shapes.Table());
            const uint64_t fastDraws = RandOutputCount();
            RandSeed(5);
            ResetRandOutputCount();
            PlainScatter(&plain, depth, texture, border.data(), prm, shapes.Table());
            EXPECT_EQ(fastDraws, RandOutputCount());
            EXPECT_EQ(fast, plain) << prominence;
        }
    }
}

}  // namespace
