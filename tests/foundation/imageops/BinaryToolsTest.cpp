/*
 * Checks the thinning, labelling, small-component filling, distance transform and threshold
 * functions for binary images. Small shapes have hand-written expected pixels; larger generated
 * images are compared pixel by pixel with slow plain versions of the same rules, the Reference
 * functions. RandomBinary and RidgeLikeImage draw from one shared random generator, so a test
 * depends on its seed and on the number and order of the draws after it. SetImageGeometry also
 * changes shared state; the tests that call it then use images of other sizes, whose own width and
 * height must decide the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/foundation/imageops/ImageOpsTestUtil.h"
#include "tests/support/TestPaths.h"

using imageops_test::Pixels;

namespace {

// White image with the listed rectangles (inclusive) set to value.
struct SRect {
    int x0, y0, x1, y1;
};
// Coordinates are not clipped here, so a rectangle has to lie inside w x h. Both corners count:
// {1, 2, 8, 3} covers 8 columns and 2 rows, 16 pixels. Swapping value and ground gives a white
// object on black.
CBmpImage WithRects(int w, int h, std::initializer_list<SRect> rects, uint8_t value = 0,
                    uint8_t ground = 255) {
    CBmpImage img;
    img.Create(w, h, ground);
    for (const auto& r : rects)
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                img.SetPixel(y, x, value);
    return img;
}

// The pairs are (x, y), although GetPixel takes the row first. They come out row by row and left
// to right, and the callers compare whole vectors, so an expected list must be written in that
// order.
std::vector<std::pair<int, int>> PixelsEqual(const CBmpImage& img, int v) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.GetPixel(y, x) == v)
                out.push_back({x, y});
    return out;
}

// Each pixel takes one draw from 0 to 99, in scan order. A percent of 0 therefore sets no pixel
// and 100 sets them all, and w * h draws are used up whatever the percentage.
CBmpImage RandomBinary(int w, int h, int percent, uint8_t on = 0, uint8_t off = 255) {
    CBmpImage img(w, h);
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = RandomInt(0, 99) < percent ? on : off;
    return img;
}

// --- Thinning ---

TEST(Thinning, KnownShapes) {
    using P = std::vector<std::pair<int, int>>;
    struct SCase {
        const char* name;
        CBmpImage image;
        P skeleton;
    };
    std::vector<SCase> cases;
    cases.push_back({"3x3 block", WithRects(7, 7, {{2, 2, 4, 4}}), {{3, 3}}});
    // By the rules in ReferenceThin the first sweep marks all of row 2, then (1, 3) and (8, 3).
    // (2, 3) stays: without the marked pixel above it, its remaining neighbours would fall into
    // two groups. What is left is row 3 from x = 2 to 7.
    cases.push_back(
        {"two-row band", WithRects(10, 6, {{1, 2, 8, 3}}), {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}});
    // Removal needs at least two neighbours. A single pixel has none and the end of a line has
    // one, so neither this case nor the next may lose a pixel.
    cases.push_back({"isolated pixel", WithRects(5, 5, {{2, 2, 2, 2}}), {{2, 2}}});
    cases.push_back({"one-pixel line",
                     WithRects(8, 4, {{1, 1, 6, 1}}),
                     {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}});
    // Outside the image counts as background, so a block touching two edges still shrinks to its
    // centre, like the free 3x3 block.
    cases.push_back({"block at the corner", WithRects(6, 6, {{0, 0, 2, 2}}), {{1, 1}}});
    for (auto& c : cases) {
        CBmpImage out;
        ThinImage(c.image, &out, 0);
        EXPECT_EQ(PixelsEqual(out, 0), c.skeleton) << c.name;
        // The two counts add up to the whole image only if no temporary mark value is left in the
        // output.
        EXPECT_EQ(PixelsEqual(out, 0).size() + PixelsEqual(out, 255).size(),
                  static_cast<size_t>(out.pixelCount))
            << c.name << ": removed pixels become 255";
    }
}

TEST(Thinning, WhiteObjectsAndInPlace) {
    CBmpImage black = WithRects(10, 6, {{1, 2, 8, 3}}, 255, 0);
    ThinImage(black, &black, 255);  // in place
    EXPECT_EQ(PixelsEqual(black, 255),
              (std::vector<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}));
    // 10 x 6 = 60 pixels less the 6 of the skeleton: the removed ones must have become 0, the
    // opposite of the object value.
    EXPECT_EQ(PixelsEqual(black, 0).size(), 54u);
}

TEST(Thinning, RefusesOtherObjectValues) {
    // 63 and 191 would be their own mark value.
    CBmpImage img = WithRects(5, 5, {{1, 1, 3, 3}});
    CBmpImage out;
    // 128 and 1 would have marks of their own, 254 and 125, but they are refused as well; the
    // accepted values in these tests are 0 and 255.
    for (int v : {63, 191, 128, 1})
        EXPECT_THROW(ThinImage(img, &out, static_cast<uint8_t>(v)), std::invalid_argument) << v;
}

// 8-connected components of value v by flood fill.
int Count8Components(const CBmpImage& img, int v) {
    std::vector<int> seen(static_cast<size_t>(img.pixelCount), 0);
    int count = 0;
    for (int start = 0; start < img.pixelCount; ++start) {
        if (img.pixels[start] != v || seen[static_cast<size_t>(start)])
            continue;
        ++count;
        std::vector<int> stack{start};
        // Set when a pixel is pushed, not when it is popped, so that no pixel gets onto the stack
        // twice.
        seen[static_cast<size_t>(start)] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % img.width, y = p / img.width;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The test is on x and y because the index alone would wrap: x = width in row
                    // y has the same index as x = 0 in row y + 1.
                    if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height)
                        continue;
                    const int q = ny * img.width + nx;
                    if (img.pixels[q] == v && !seen[static_cast<size_t>(q)]) {
                        seen[static_cast<size_t>(q)] = 1;
                        stack.push_back(q);
                    }
                }
        }
    }
    return count;
}

TEST(Thinning, KeepsConnectivityAndLeavesThinLines) {
    // Thick ridges: a smoothed random pattern, thresholded.
    RandSeed(5);
    CBmpImage img = RandomBinary(120, 90, 50, 0, 255);
    for (int k = 0; k < 4; ++k)
        img.Smooth5x5();
    // Smoothing leaves grey values, while thinning and the component count look for exactly 0, so
    // the image is made two-valued again.
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = img.pixels[i] < 128 ? 0 : 255;
    CBmpImage skeleton;
    ThinImage(img, &skeleton, 0);
    EXPECT_TRUE(img.SavePng(corvel::test::OutputPath("imageops/thinning_input.png").c_str()));
    EXPECT_TRUE(skeleton.SavePng(corvel::test::OutputPath("imageops/thinning_skeleton.png").c_str()));
    // An object that vanished or split would change this count, although one of each could cancel
    // out; the checks below are independent of it.
    EXPECT_EQ(Count8Components(skeleton, 0), Count8Components(img, 0));
    int blocks = 0;
    // Counts 2 x 2 squares lying wholly in the skeleton, which would mean a line still two pixels
    // thick. The loops stop one row and one column early so that y + 1 and x + 1 stay inside.
    for (int y = 0; y + 1 < img.height; ++y)
        for (int x = 0; x + 1 < img.width; ++x)
            blocks += skeleton.GetPixel(y, x) == 0 && skeleton.GetPixel(y, x + 1) == 0 &&
                      skeleton.GetPixel(y + 1, x) == 0 && skeleton.GetPixel(y + 1, x + 1) == 0;
    EXPECT_EQ(blocks, 0);
    for (int i = 0; i < img.pixelCount; ++i)
        if (skeleton.pixels[i] == 0) {
            ASSERT_EQ(img.pixels[i], 0) << "skeleton pixel outside the object";
        }
}

// Plain thinning: every rule evaluated per pixel, outside the image counting as background.
CBmpImage ReferenceThin(const CBmpImage& src, uint8_t v) {
    CBmpImage img(src);
    // The sum wraps to a byte: 126 for v = 0, and 126 - 255 + 256 = 127 for v = 255. The mark has
    // to differ from both v and 255 - v, otherwise the states of a pixel could not be told apart.
    const uint8_t mark = static_cast<uint8_t>(126 - v);
    const int w = img.width, h = img.height;
    // Neighbours 1 to 8 run anticlockwise from the east, y pointing down: odd indices share an
    // edge with the pixel, even ones are diagonal. ConnectivityNumber is given its array in this
    // order, and entry 0 is not a neighbour.
    const int dx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    const int dy[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
    for (;;) {
        int count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (img.GetPixel(y, x) != v)
                    continue;
                int n[9] = {0};
                for (int k = 1; k <= 8; ++k) {
                    const int nx = x + dx[k], ny = y + dy[k];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const int q = img.GetPixel(ny, nx);
                    // 1 is an object pixel, -1 one marked for removal, 0 background. A source
                    // pixel that already holds the mark value is read as marked from the first
                    // sweep on.
                    n[k] = q == v ? 1 : (q == mark ? -1 : 0);
                }
                int present = 0;
                bool object = false;
                for (int k = 1; k <= 8; ++k)
                    present += n[k] != 0, object = object || n[k] == 1;
                // A pixel can go if it has a background neighbour across an edge, at least two
                // neighbours present (so line ends stay), one of them not yet marked, and
                // neighbours that form a single connected group. Marked neighbours count as
                // present here.
                bool ok = (n[1] == 0 || n[3] == 0 || n[5] == 0 || n[7] == 0) && present >= 2 && object &&
                          ConnectivityNumber(n) == 1;
                // Marked neighbours will disappear at the end of the sweep, so the pixel must also
                // be removable with each of them taken away in turn. This keeps a two-pixel-wide
                // line from losing both sides in one sweep.
                for (int k = 1; k <= 8 && ok; ++k) {
                    if (n[k] != -1)
                        continue;
                    n[k] = 0;
                    ok = ConnectivityNumber(n) == 1;
                    n[k] = -1;
                }
                if (!ok)
                    continue;
                img.SetPixel(y, x, mark);
                ++count;
            }
        // Every sweep that continues has taken at least one pixel from the object, so the loop
        // ends. When nothing was marked, source pixels holding the mark value by chance are
        // returned unchanged.
        if (count == 0)
            return img;
        // Marks turn into background only after the full sweep; clearing them at once would make
        // later pixels of the same sweep see a different neighbourhood.
        for (int i = 0; i < img.pixelCount; ++i)
            if (img.pixels[i] == mark)
                img.pixels[i] = static_cast<uint8_t>(255 - v);
    }
}

TEST(Thinning, MatchesThePlainFormOnRandomImages) {
    RandSeed(21);
    for (int trial = 0; trial < 16; ++trial) {
        // Sizes go down to 1 x 1, where the image has no interior and all neighbours lie outside.
        const int w = RandomInt(1, 60), h = RandomInt(1, 45);
        const uint8_t v = trial % 2 ? 255 : 0;
        CBmpImage img = RandomBinary(w, h, RandomInt(30, 90), v, static_cast<uint8_t>(255 - v));
        // Trials 3, 7, 11 and 15, which are odd and so have v = 255.
        if (trial % 4 == 3)
            img.Smooth3x3();  // other grey values too
        CBmpImage out;
        ThinImage(img, &out, v);
        EXPECT_EQ(out, ReferenceThin(img, v)) << w << " x " << h << " v " << int(v);
    }
}

// Ridges of about 9 pixels period curving around a core, with specks and pixels that hold
// the marks' values: what the minutiae and pore steps thin, at a reduced size.
CBmpImage RidgeLikeImage(int w, int h, uint32_t seed) {
    // Reseeds the shared generator, so the image depends only on the arguments, and draws made
    // after the call continue from this seed.
    RandSeed(seed);
    CBmpImage img(w, h);
    const double cx = w * 0.45, cy = h * 0.4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - cx, 1.3 * (y - cy)) + 6.0 * std::sin(0.02 * x + 0.03 * y);
            // The sine is above -0.1 for about 53 per cent of a period, so ridges are slightly
            // wider than valleys.
            const bool ridge = std::sin(r * 2.0 * 3.14159265 / 9.0) > -0.1;
            img.pixels[y * w + x] = ridge ? 0 : 255;
        }
    // One speck for every 200 pixels, 240 of them at 200 x 240. The exclusive or swaps 0 and 255,
    // so a pixel hit twice returns to its first value.
    for (int k = 0; k < w * h / 200; ++k)
        img.pixels[RandomInt(0, w * h - 1)] ^= 255;
    // 126 and 127 are the marks for v = 0 and v = 255. They are written after the specks, because
    // a speck on top would turn them into 129 or 128.
    for (int k = 0; k < 20; ++k)
        img.pixels[RandomInt(0, w * h - 1)] = static_cast<uint8_t>(RandomInt(126, 127));
    return img;
}

TEST(Thinning, MatchesThePlainFormOnRidgePatterns) {
    struct SCase {
        const char* name;
        int w, h;
        uint8_t v;
    } const cases[] = {{"ridges", 200, 240, 0},
                       {"valleys", 200, 240, 255},
                       {"odd width ridges", 203, 97, 0},
                       {"narrow valleys", 11, 150, 255}};
    for (const SCase& c : cases) {
        const CBmpImage img = RidgeLikeImage(c.w, c.h, 5);
        CBmpImage out;
        ThinImage(img, &out, c.v);
        EXPECT_EQ(out, ReferenceThin(img, c.v)) << c.name;
    }
}

TEST(Thinning, ConnectivityNumber) {
    struct SCase {
        int n[9];
        int expected;
    };
    // Entries 1 to 8 are the neighbours anticlockwise from the east. The result is the number of
    // separate groups around the pixel; a full ring gives 0, as an empty one does.
    const SCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},  {{0, 1, 0, 0, 0, 1, 0, 0, 0}, 2},  // east and west: a bridge
        {{0, 1, 1, 1, 0, 0, 0, 0, 0}, 1},                                     // east, north-east, north
        {{0, 0, 1, 0, 1, 0, 1, 0, 1}, 4},                                     // the four diagonals
        {{0, 1, 1, 1, 1, 1, 1, 1, 1}, 0},                                     // interior
        {{0, -1, 0, 0, 0, 1, 0, 0, 0}, 2},  // marked pixels count as present
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectivityNumber(c.n), c.expected);
}

// --- Labelling ---

// 4-connected components of the interior by flood fill, numbered in scan order.
std::vector<int> ReferenceLabels(const CBmpImage& img, int v, int* count) {
    const int w = img.width, h = img.height;
    std::vector<int> labels(static_cast<size_t>(img.pixelCount), 0);
    *count = 0;
    // The outermost rows and columns are left out and keep label 0, so an image less than 3 pixels
    // wide or high has no components at all.
    auto inside = [&](int x, int y) { return x >= 1 && y >= 1 && x <= w - 2 && y <= h - 2; };
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const int p = y * w + x;
            if (img.pixels[p] != v || labels[static_cast<size_t>(p)])
                continue;
            // Labels start at 1 and grow in the order in which the scan first meets a component; 0
            // stays free for unlabelled pixels.
            const int label = ++*count;
            std::vector<int> stack{p};
            labels[static_cast<size_t>(p)] = label;
            while (!stack.empty()) {
                const int q = stack.back();
                stack.pop_back();
                const int qx = q % w, qy = q / w;
                const int nx[4] = {qx + 1, qx - 1, qx, qx}, ny[4] = {qy, qy, qy + 1, qy - 1};
                for (int k = 0; k < 4; ++k) {
                    // The index may be formed before the test: q is an interior pixel, so its four
                    // neighbours are within the image.
                    const int r = ny[k] * w + nx[k];
                    if (inside(nx[k], ny[k]) && img.pixels[r] == v && !labels[static_cast<size_t>(r)]) {
                        labels[static_cast<size_t>(r)] = label;
                        stack.push_back(r);
                    }
                }
            }
        }
    return labels;
}

TEST(Labelling, SmallShapes) {
    // Diagonal neighbours are apart; the U's arms meet only at the bottom.
    CBmpImage img = WithRects(
        12, 8, {{1, 1, 1, 1}, {2, 2, 2, 2}, {5, 1, 5, 5}, {9, 1, 9, 5}, {5, 5, 9, 5}, {0, 7, 11, 7}});
    // Filled with -1 so that the checks for 0 in the border row show that the function writes
    // there too.
    std::vector<int> labels(static_cast<size_t>(img.pixelCount), -1);
    EXPECT_EQ(LabelComponents(img, 0, labels.data()), 3);
    EXPECT_EQ(labels[1 * 12 + 1], 1);
    EXPECT_EQ(labels[2 * 12 + 2], 3);  // first met after the U's arms
    EXPECT_EQ(labels[1 * 12 + 5], 2);
    EXPECT_EQ(labels[1 * 12 + 9], 2);
    EXPECT_EQ(labels[5 * 12 + 7], 2);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(labels[7 * 12 + x], 0) << "the border is never labelled";
}

TEST(Labelling, MatchesFloodFillOnRandomImages) {
    RandSeed(99);
    for (int trial = 0; trial < 12; ++trial) {
        const int w = RandomInt(1, 70), h = RandomInt(1, 50);
        CBmpImage img = RandomBinary(w, h, RandomInt(20, 80), 0, 255);
        int expectedCount = 0;
        const std::vector<int> expected = ReferenceLabels(img, 255, &expectedCount);
        // One element more than there are pixels: the extra -7 at the end has to survive the call,
        // and is removed before the comparison.
        std::vector<int> labels(static_cast<size_t>(img.pixelCount) + 1, -7);
        EXPECT_EQ(LabelComponents(img, 255, labels.data()), expectedCount) << w << " x " << h;
        EXPECT_EQ(labels.back(), -7) << "wrote past the label array";
        labels.pop_back();
        EXPECT_EQ(labels, expected) << w << " x " << h;
    }
}

TEST(Labelling, LargestCanvasCheckerboardFitsTheTable) {
    // 1344 x 1632 at 1000 dpi: every interior pixel of one colour is its own component.
    const int w = 1344, h = 1632;
    CBmpImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixel(y, x, (x + y) % 2 ? 255 : 0);
    std::vector<int> labels(static_cast<size_t>(img.pixelCount));
    const int count = LabelComponents(img, 0, labels.data());
    // 1342 x 1630 / 2 = 1093730 components, as no two pixels of one colour share an edge. The
    // interior's first and last pixels, (1, 1) and (1342, 1630), both have an even sum and are 0,
    // so they carry the first and last label.
    EXPECT_EQ(count, (w - 2) * (h - 2) / 2);
    EXPECT_EQ(labels[w + 1], 1);
    EXPECT_EQ(labels[static_cast<size_t>((h - 2) * w + w - 2)], count);
}

TEST(Labelling, FillSmallComponents) {
    RandSeed(3);
    // With 0 no component is small enough and the image must stay as it is; 1 fills single pixels
    // only.
    for (int maxSize : {0, 1, 3, 10}) {
        CBmpImage img = RandomBinary(60, 40, 45, 255, 0);
        int count = 0;
        const std::vector<int> labels = ReferenceLabels(img, 255, &count);
        std::vector<int> sizes(static_cast<size_t>(count) + 1, 0);
        // sizes[0] collects the unlabelled pixels, border included, and is kept out of the
        // comparison below by the test of l.
        for (int l : labels)
            ++sizes[static_cast<size_t>(l)];
        std::vector<int> expected = Pixels(img);
        for (int i = 0; i < img.pixelCount; ++i) {
            const int l = labels[static_cast<size_t>(i)];
            // Size counts interior pixels only. A component of 4 pixels with one on the border
            // counts as 3, and the border pixel keeps its value even when the rest is filled.
            if (l && sizes[static_cast<size_t>(l)] <= maxSize)
                expected[static_cast<size_t>(i)] = 7;
        }
        FillSmallComponents(img, 255, 7, maxSize);
        EXPECT_EQ(Pixels(img), expected) << "maxSize " << maxSize;
    }
}

// --- Distance transforms ---

std::vector<int> ReferenceDistance(const CBmpImage& img) {
    const int w = img.width, h = img.height;
    std::vector<int> out(static_cast<size_t>(img.pixelCount), 0);
    // A frame five pixels wide counts as feature whatever its pixels hold. An image of 10 pixels
    // or less in either direction is all feature and gives 0 everywhere.
    auto isFeature = [&](int x, int y) {
        return x < 5 || y < 5 || x > w - 6 || y > h - 6 || img.GetPixel(y, x) != 0;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (isFeature(x, y))
                continue;
            // Always replaced: a pixel that is not a feature exists only inside a frame, and the
            // frame is searched too.
            int best = INT_MAX;
            for (int qy = 0; qy < h; ++qy)
                for (int qx = 0; qx < w; ++qx)
                    if (isFeature(qx, qy))
                        best = std::min(best, std::max(std::abs(qx - x), std::abs(qy - y)));
            out[static_cast<size_t>(y * w + x)] = best;
        }
    return out;
}

TEST(Labelling, FillSmallComponentsOnRidgesWithSpecks) {
    for (const uint8_t v : {uint8_t{255}, uint8_t{0}}) {
        // Rebuilt for each value, since filling changes the image in place. Pixels of 126 or 127
        // belong to neither value and separate components.
        CBmpImage img = RidgeLikeImage(230, 190, 9);
        int count = 0;
        const std::vector<int> labels = ReferenceLabels(img, v, &count);
        std::vector<int> sizes(static_cast<size_t>(count) + 1, 0);
        for (int l : labels)
            ++sizes[static_cast<size_t>(l)];
        std::vector<int> expected = Pixels(img);
        for (int i = 0; i < img.pixelCount; ++i) {
            const int l = labels[static_cast<size_t>(i)];
            if (l && sizes[static_cast<size_t>(l)] <= 10)
                expected[static_cast<size_t>(i)] = 255 - v;
        }
        FillSmallComponents(img, v, static_cast<uint8_t>(255 - v), 10);
        EXPECT_EQ(Pixels(img), expected) << int(v);
    }
}

TEST(DistanceTransform, AllZeroGivesTheDistanceToTheFrame) {
    CBmpImage img;
    img.Create(20, 16, 0);
    std::vector<int> dist(static_cast<size_t>(img.pixelCount), -1);
    DistanceTransform(dist.data(), img);
    EXPECT_EQ(dist[5 * 20 + 5], 1);
    EXPECT_EQ(dist[4 * 20 + 5], 0);
    // Column 9, row 7: the frame's row 4 is 3 away, nearer than column 4 (5), row 11 (4) and
    // column 15 (6).
    EXPECT_EQ(dist[7 * 20 + 9], 3);
    EXPECT_EQ(dist, ReferenceDistance(img));
}

TEST(DistanceTransform, MatchesBruteForceOnRandomImages) {
    // The geometry's canvas is larger than these images: only the image's own pixels count.
    SetImageGeometry(2, 2);
    RandSeed(11);
    for (int trial = 0; trial < 10; ++trial) {
        const int w = RandomInt(1, 40), h = RandomInt(1, 30);
        // 200 rather than 255, as a feature is any value other than 0. At 0 per cent only the
        // frame is left.
        const CBmpImage img = RandomBinary(w, h, RandomInt(0, 6), 200, 0);
        std::vector<int> dist(static_cast<size_t>(img.pixelCount), -1);
        DistanceTransform(dist.data(), img);
        EXPECT_EQ(dist, ReferenceDistance(img)) << w << " x " << h;
    }
}

// Set pixels: chessboard distance to the nearest clear pixel; border pixels keep 0 or 1 and
// pass 1 + their distance on.
std::vector<int> ReferenceBinaryDistance(const CBmpImage& src, int t, bool invert) {
    const int w = src.width, h = src.height;
    std::vector<int> set(static_cast<size_t>(src.pixelCount));
    // Both comparisons are strict, so a pixel equal to t is clear with or without invert.
    for (int i = 0; i < src.pixelCount; ++i)
        set[static_cast<size_t>(i)] = (invert ? src.pixels[i] < t : src.pixels[i] > t) ? 1 : 0;
    std::vector<int> out = set;
    auto border = [&](int x, int y) { return x == 0 || y == 0 || x == w - 1 || y == h - 1; };
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (!set[static_cast<size_t>(y * w + x)])
                continue;
            // The starting value is also the upper limit, since the result has to fit in a byte.
            int best = 255;
            for (int qy = 0; qy < h; ++qy)
                for (int qx = 0; qx < w; ++qx) {
                    // A set pixel on the border is worth 1, so reaching it costs d + 1. In an
                    // all-set image a pixel next to the border gets 2.
                    const int d = std::max(std::abs(qx - x), std::abs(qy - y));
                    if (!set[static_cast<size_t>(qy * w + qx)])
                        best = std::min(best, d);
                    else if (border(qx, qy))
                        best = std::min(best, d + 1);
                }
            out[static_cast<size_t>(y * w + x)] = best;
        }
    return out;
}

TEST(DistanceTransform, BinaryDistanceImageMatchesBruteForce) {
    SetImageGeometry(2, 2);
    RandSeed(12);
    for (int trial = 0; trial < 12; ++trial) {
        const int w = RandomInt(1, 40), h = RandomInt(1, 30);
        CBmpImage src(w, h);
        // Values are 200 or 0 to 19 around the threshold of 20: about 8 per cent are set in the
        // plain trials and about 92 per cent in the inverted ones.
        for (int i = 0; i < src.pixelCount; ++i)
            src.pixels[i] = static_cast<uint8_t>(RandomInt(0, 99) < 8 ? 200 : RandomInt(0, 19));
        const bool invert = trial % 2 == 1;
        const CBmpImage out = BinaryDistanceImage(src, 20, invert);
        EXPECT_EQ(Pixels(out), ReferenceBinaryDistance(src, 20, invert))
            << w << " x " << h << (invert ? " inverted" : "");
    }
    // Saturation at 255 inside a large set area.
    CBmpImage big;
    big.Create(600, 600, 0);
    // Every pixel is below 20 and thus set. Row 300 is 299 from row 599, which would give 300 and
    // is cut to 255; rows 0 and 1 show the 1 and 2 at the border.
    const CBmpImage far = BinaryDistanceImage(big, 20, true);
    EXPECT_EQ(far.GetPixel(300, 300), 255);
    EXPECT_EQ(far.GetPixel(0, 300), 1);
    EXPECT_EQ(far.GetPixel(1, 300), 2);
}

// Rendered ridges as the rendering step measures them: grey ridges below and above the threshold.
TEST(DistanceTransform, BinaryDistanceImageMatchesBruteForceOnRidges) {
    SetImageGeometry(2, 1);
    for (const bool invert : {true, false}) {
        CBmpImage src = RidgeLikeImage(160, 200, 8);
        // The two ranges overlap between 15 and 25, so the threshold of 20 leaves holes in the
        // ridges and specks in the valleys. The draws follow on from the seed set in
        // RidgeLikeImage.
        for (int i = 0; i < src.pixelCount; ++i)
            src.pixels[i] = static_cast<uint8_t>(src.pixels[i] == 0 ? RandomInt(0, 25) : RandomInt(15, 255));
        EXPECT_EQ(Pixels(BinaryDistanceImage(src, 20, invert)), ReferenceBinaryDistance(src, 20, invert))
            << (invert ? "inverted" : "plain");
    }
}

TEST(Threshold, SetBelowThresholdCoversOnlyTheImage) {
    SetImageGeometry(2, 2);
    CBmpImage img = imageops_test::Numbered(5, 3);
    // Holds just the 15 entries of the 5 x 3 image, so the function must take its pixel count from
    // the image and not from the geometry.
    std::vector<int> map(15);
    for (int i = 0; i < 15; ++i)
        map[static_cast<size_t>(i)] = i % 4;
    std::vector<int> expected = Pixels(img);
    for (int i = 0; i < 15; ++i)
        if (i % 4 < 2)
            expected[static_cast<size_t>(i)] = 9;
    SetBelowThreshold(img, map.data(), 2, 9);
    EXPECT_EQ(Pixels(img), expected);
    EXPECT_EQ(Min4(4, 3, 9, 7), 3);
    EXPECT_EQ(Min5(4, 3, 9, 7, -1), -1);
}

}  // namespace
