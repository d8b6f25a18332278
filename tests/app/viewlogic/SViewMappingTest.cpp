#include "app/viewlogic/SViewMapping.h"

#include <gtest/gtest.h>

#include "app/viewlogic/ViewLayout.h"

namespace {

// The output-size part of a 500 dpi canvas of area 0 (512 x 592, margin 128) in a view of
// 240 x 300 pixels, the whole canvas at 1:1, and a small image enlarged twice.
const SViewMapping kCropped{512, 592, 128, 128, 240, 300};
const SViewMapping kFull{512, 592, 0, 0, 512, 592};
const SViewMapping kEnlarged{64, 48, 0, 0, 128, 96};
// The zoom popup shows the visible part at one screen pixel per image pixel.
const SViewMapping kPopup{512, 592, 128, 128, 256, 336};

struct MapRow {
    const char* name;
    const SViewMapping* m;
    int value;
    int imageToViewX, imageToViewY, viewToImageX, viewToImageY;
};

// Hand-computed: (x - crop) x client / visible and crop + visible x v / client, truncated
// toward zero (-28 x 240 / 256 = -26.25 gives -26).
const MapRow kMapRows[] = {
    {"cropped origin", &kCropped, 128, 0, 0, 264, 271},
    {"cropped middle", &kCropped, 256, 120, 114, 401, 414},
    {"cropped last", &kCropped, 383, 239, 227, 536, 556},
    {"cropped left of crop", &kCropped, 100, -26, -25, 234, 240},
    {"cropped view zero", &kCropped, 0, -120, -114, 128, 128},
    {"full identity", &kFull, 300, 300, 300, 300, 300},
    {"enlarged", &kEnlarged, 21, 42, 42, 10, 10},
    {"popup", &kPopup, 300, 172, 172, 428, 428},
};

TEST(SViewMapping, ImageToViewAndBack) {
    for (const MapRow& r : kMapRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.m->ImageToViewX(r.value), r.imageToViewX);
        EXPECT_EQ(r.m->ImageToViewY(r.value), r.imageToViewY);
        EXPECT_EQ(r.m->ViewToImageX(r.value), r.viewToImageX);
        EXPECT_EQ(r.m->ViewToImageY(r.value), r.viewToImageY);
    }
}

TEST(SViewMapping, RoundTripLosesWhatTruncationDrops) {
    // 300 -> 172 x 240 / 256 = 161 -> 128 + 256 x 161 / 240 = 299.
    EXPECT_EQ(kCropped.ViewToImageX(kCropped.ImageToViewX(300)), 299);
    // A click at the view's corner reports the first visible image pixel.
    EXPECT_EQ(kCropped.ViewToImageX(0), 128);
    EXPECT_EQ(kCropped.ViewToImageY(0), 128);
    EXPECT_EQ(kCropped.ImageToViewDist(12), 11);  // 12 x 240 / 256 = 11.25
    EXPECT_EQ(kEnlarged.ImageToViewDist(12), 24);
}

TEST(SViewMapping, RectangleForms) {
    // Corner form maps each side on its own axis.
    const RECT corner = kCropped.ImageToViewRect(RECT{100, 200, 383, 464});
    EXPECT_EQ(corner.left, -26);
    EXPECT_EQ(corner.top, 64);
    EXPECT_EQ(corner.right, 239);
    EXPECT_EQ(corner.bottom, 300);
    // Origin and size form: the size comes from the mapped far edge, so equal image sizes can
    // give different view sizes: 108 maps to -18 (width 8), 208 to 71 (height 7).
    EXPECT_EQ(kCropped.ImageToViewBox({100, 200, 8, 8}), (SViewMapping::SBox{-26, 64, 8, 7}));
    // The removed-slot minutia at (-1, -1) with its 8-pixel circle on the full canvas.
    EXPECT_EQ(kFull.ImageToViewBox({-5, -5, 8, 8}), (SViewMapping::SBox{-5, -5, 8, 8}));
}

TEST(SViewMapping, EmptyImageOrClientMapsToZeroInsteadOfFaulting) {
    const SViewMapping noImage{0, 0, 0, 0, 100, 100};
    EXPECT_EQ(noImage.ImageToViewX(5), 0);
    EXPECT_EQ(noImage.ViewToImageX(5), 0);
    const SViewMapping noClient{64, 64, 0, 0, 0, 0};
    EXPECT_EQ(noClient.ViewToImageY(5), 0);
}

TEST(SViewMapping, BoxOverlapIsExclusive) {
    const RECT paint{0, 0, 100, 100};
    EXPECT_TRUE(BoxOverlaps({-7, -7, 8, 8}, paint));
    EXPECT_FALSE(BoxOverlaps({-8, 10, 8, 8}, paint));
    EXPECT_FALSE(BoxOverlaps({100, 10, 8, 8}, paint));
    EXPECT_TRUE(BoxOverlaps({99, 99, 8, 8}, paint));
}

TEST(ViewLayout, CanZoom) {
    struct Row {
        const char* name;
        bool zoomOnClick, hasImage;
        int clientWidth, clientHeight;
        bool expected;
    } rows[] = {
        {"shrunk", true, true, 240, 300, true},
        {"one to one", true, true, 256, 336, false},
        {"only the height shrunk", true, true, 300, 300, true},
        {"only the width shrunk", true, true, 255, 400, true},
        {"enlarged", true, true, 512, 672, false},
        {"zoom off", false, true, 240, 300, false},
        {"no image", true, false, 240, 300, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const SViewMapping m{512, 592, 128, 128, r.clientWidth, r.clientHeight};
        EXPECT_EQ(CanZoom(r.zoomOnClick, r.hasImage, m), r.expected);
    }
}

TEST(ViewLayout, PopupCentredOnTheViewWithItsBorder) {
    const RECT r = PopupWindowRect(RECT{100, 50, 340, 350}, 256, 336, 1);
    // Centre (220, 200); client (92, 32) to (348, 368).
    EXPECT_EQ(r.left, 91);
    EXPECT_EQ(r.top, 31);
    EXPECT_EQ(r.right, 349);
    EXPECT_EQ(r.bottom, 369);
}

TEST(ViewLayout, FitControlOnlyWithinTheLimit) {
    struct Row {
        const char* name;
        int currentWidth, currentHeight;
        bool resizes;
        int dw, dh;
    } rows[] = {
        {"three narrower", 253, 336, true, -3, 0}, {"four taller", 256, 340, true, 0, 4},
        {"five narrower", 251, 336, false, -5, 0}, {"five wider", 261, 338, false, 5, 2},
        {"exact", 256, 336, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int dw = 99, dh = 99;
        EXPECT_EQ(FitControlDeltas(r.currentWidth, r.currentHeight, 256, 336, 5, &dw, &dh), r.resizes);
        EXPECT_EQ(dw, r.dw);
        EXPECT_EQ(dh, r.dh);
    }
}

}  // namespace
