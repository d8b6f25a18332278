#pragma once

#include <cstdint>
#include <vector>

#include "foundation/image/CBmpImage.h"

// Tools for images that hold one value against every other value, and for integer maps
// made from them.

// dst becomes a copy of src in which the pixels equal to v are thinned to one-pixel-wide
// 8-connected lines; removed pixels become 255 - v. dst may be src. Only the object values 0
// and 255 are accepted (std::invalid_argument otherwise).
void ThinImage(const CBmpImage& src, CBmpImage* dst, uint8_t v);

// 8-connectivity number of a centre pixel from its neighbours n[1..8] (E, NE, N, NW, W, SW,
// S, SE; nonzero = present); n[0] is not read.
int ConnectivityNumber(const int n[9]);

// Union table of the labelling: entry i is the provisional label that label i was merged
// into, a root points to itself. Shared by every call: labelling is not reentrant.
extern std::vector<int> g_LabelTable;

int LabelFind(int label);
// Points every entry on the way from label to its root at root.
void LabelCompress(int label, int root);
void LabelUnion(int a, int b);
// Final labels 1, 2, ... in order of first appearance; returns their number.
int LabelRenumber(int last);

// 4-connected components of the pixels equal to v, labelled 1..count in scan order of their
// first pixels; labels holds width x height ints, 0 off the components and on the one-pixel
// image border. Returns count.
int LabelComponents(const CBmpImage& image, uint8_t v, int* labels);

// Every component of value v with at most maxSize pixels takes newValue.
void FillSmallComponents(CBmpImage& image, uint8_t v, uint8_t newValue, int maxSize);

// dist (width x height ints): chessboard distance of every zero pixel to the nearest nonzero
// pixel or to the 5-pixel frame of the image; nonzero pixels and the frame get 0.
void DistanceTransform(int* dist, const CBmpImage& image);

// 0/1 threshold of src (invert ? src < t : src > t), then for every set pixel off the image
// border the chessboard distance to the nearest clear pixel, saturated at 255.
CBmpImage BinaryDistanceImage(const CBmpImage& src, int t, bool invert);

// pixels[i] = v wherever map[i] < t; map holds one int per pixel.
void SetBelowThreshold(CBmpImage& image, const int* map, int t, uint8_t v);

inline int Min4(int a, int b, int c, int d) {
    const int ab = a < b ? a : b;
    const int cd = c < d ? c : d;
    return ab < cd ? ab : cd;
}
inline int Min5(int a, int b, int c, int d, int e) {
    const int m = Min4(a, b, c, d);
    return m < e ? m : e;
}

// Draws three tapered test lines on a 300 x 230 white image and saves it as "test_res.bmp" in
// the private temporary folder; false when it cannot be written.
bool DebugLineTest();
