/*
 * Holds a grid of ridge orientations and carries it through the changes made to the image: affine
 * transform, resampling, crop and border masking. Orientations repeat after pi, so interpolation
 * works on the sine and cosine of the doubled angle. Methods that move cells read from a copy
 * taken first, because they overwrite or reallocate the grid. Conversions between pixels and cells
 * use the global resolution, which must match the field when they run. Pixel helpers for bilinear
 * sampling follow at the end.
 */
#include "engine/dirmat/CDirMat.h"
#include "engine/dirmat/DoubledAngleField.h"

#include <cmath>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "platform/math/Elementary.h"

namespace {

constexpr double kDegToRad = 0.0174532925;

// Border distance below which a cell is undefined: half of 30 pixels at 500 dpi.
int MaskDistanceLimit(int res) {
    return ScaleLength500(30, res) / 2;
}

}  // namespace

CDirMat::CDirMat() {
    Init();
}

CDirMat::CDirMat(const CDirMat& src) {
    Init();
    Assign(src);
}

CDirMat& CDirMat::operator=(const CDirMat& src) {
    if (this != &src)
        Assign(src);
    return *this;
}

CDirMat::~CDirMat() = default;

// width and height have no initializers in the class, so the constructors call this before
// anything reads them.
void CDirMat::Init() {
    data.reset();
    width = 0;
    height = 0;
}

// The sizes go with the data, so an accessor never reads a released block.
void CDirMat::Free() {
    data.reset();
    width = 0;
    height = 0;
}

void CDirMat::Alloc(int newWidth, int newHeight) {
    // The old cells go before the size is tested, so a rejected size leaves an empty 0 x 0 matrix
    // and the previous field is lost.
    data.reset();
    // The byte count of the cells must fit 32 bits, as in the 32-bit build.
    if (newWidth < 0 || newHeight < 0 ||
        static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight) * sizeof(double) > UINT32_MAX) {
        width = 0;
        height = 0;
        throw std::bad_alloc();
    }
    width = newWidth;
    height = newHeight;
    data.reset(new double[static_cast<size_t>(width) * static_cast<size_t>(height)]());
}

// 0.0 is a defined angle, so a cleared field is horizontal everywhere, not undefined.
void CDirMat::Clear() {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i)
        data[i] = 0.0;
}

// The self test is needed because Alloc releases the cells that would then be copied. A source
// without cells may have a null block, so memcpy is skipped for it.
void CDirMat::Assign(const CDirMat& src) {
    if (this == &src)
        return;
    Alloc(src.width, src.height);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (n > 0)
        std::memcpy(data.get(), src.data.get(), n * sizeof(double));
}

using dirmat_detail::CDoubledAngleField;
using dirmat_detail::InterpolateDoubled;

double CDirMat::Interpolate(float x, float y, double angleOffset) const {
    return InterpolateDoubled(x, y, angleOffset, width, height,
                              [this](int col, int row, double* s, double* c) {
                                  // GetAt also returns kUndefinedAngle beyond the grid, so holes
                                  // and edges are handled by the same test.
                                  const double t = GetAt(col, row);
                                  if (t == kUndefinedAngle)
                                      return false;
                                  // Averaging 0.1 and 3.04 directly gives 1.57, at right angles to
                                  // both. Doubled, they become 0.2 and 6.08, which lie on either
                                  // side of a full turn and average close to 0.
                                  corvel::math::SinCos(2.0 * t, s, c);
                                  return true;
                              });
}

double CDirMat::InterpolateAtPixel(int px, int py) const {
    // The quotient is the number of pixels per cell: at 500 dpi it is 4, so pixel (10, 6) reads
    // cell position (2.5, 1.5). The resolution must be at least 125, or the integer quotient is 0.
    const float ef = static_cast<float>(g_Resolution / 125);
    return Interpolate(static_cast<float>(px) / ef, static_cast<float>(py) / ef, 0.0);
}

void TransformPoint(int q, int r, double cosA, double sinA, float scaleX, float scaleY, float cx, float cy,
                    float tx, float ty, float* x, float* y) {
    const float c = static_cast<float>(cosA);
    const float s = static_cast<float>(sinA);
    // Works backwards from output to source: the shift is removed first, then the offset from the
    // centre is scaled and rotated. With centre (10, 10), shift (2, 0), scale 1 and a quarter
    // turn, cell (14, 10) has offset (2, 0) and reads from (10, 12).
    const float dx = (static_cast<float>(q) - cx - tx) * scaleX;
    const float dy = (static_cast<float>(r) - cy - ty) * scaleY;
    *x = dx * c - dy * s + cx;
    *y = dx * s + dy * c + cy;
}

void CDirMat::Transform(const SAffineParams& p) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Shift and centre are fractions of the field, so the same parameters fit grids of any size:
    // trX = 0.25 on 80 columns is 20 cells.
    const float tx = p.trX * w;
    const float ty = p.trY * h;
    const float cx = p.rcX * w;
    const float cy = p.rcY * h;
    // Rounded to float once, so the positions and the angle added to the cells use the same
    // rotation.
    const float a = static_cast<float>(p.angle * kDegToRad);
    const float s = static_cast<float>(corvel::math::Sin(static_cast<double>(a)));
    const float c = static_cast<float>(corvel::math::Cos(static_cast<double>(a)));

    const CDoubledAngleField copy(*this);
    for (int r = 0; r < height; ++r) {
        double* row = At(r, 0);
        for (int q = 0; q < width; ++q) {
            float sx;
            float sy;
            TransformPoint(q, r, c, s, p.scaleX, p.scaleY, cx, cy, tx, ty, &sx, &sy);
            row[q] = copy.Interpolate(sx, sy, a);
        }
    }
}

void CDirMat::ChangeResolution(int widthPx, int heightPx, int targetDpi) {
    int wOut = widthPx;
    int hOut = heightPx;
    ScaleImageSize(&wOut, &hOut, g_Resolution, targetDpi);
    if (widthPx <= 0 || heightPx <= 0 || wOut <= 0 || hOut <= 0)
        throw std::invalid_argument("CDirMat::ChangeResolution: empty image size");
    // The steps come from the whole-pixel output size, not from the dpi ratio. If a width of 400
    // scales to 200, fx is 2, a field of 100 columns gets 50, and column 7 reads old column 14.
    const float fx = static_cast<float>(widthPx) / static_cast<float>(wOut);
    const float fy = static_cast<float>(heightPx) / static_cast<float>(hOut);

    const CDoubledAngleField copy(*this);
    Alloc(static_cast<int>(static_cast<float>(width) / fx),
          static_cast<int>(static_cast<float>(height) / fy));
    for (int j = 0; j < height; ++j) {
        double* row = At(j, 0);
        const float y = static_cast<float>(j) * fy;
        for (int k = 0; k < width; ++k)
            row[k] = copy.Interpolate(static_cast<float>(k) * fx, y, 0.0);
    }
}

void CDirMat::Crop(int x0, int x1, int y0, int y1) {
    const int e = GridCellSize(g_Resolution);
    // The bounds are inclusive, hence the + 1. With a cell size of 4, x0 = 8 and x1 = 39 give 32 /
    // 4 = 8 columns from column 2. Division drops a partial cell at the end.
    const int newWidth = (x1 - x0 + 1) / e;
    const int newHeight = (y1 - y0 + 1) / e;
    const int col0 = x0 / e;
    const int row0 = y0 / e;
    // x0 and y0 are tested themselves because division truncates toward zero: -3 / 4 would pass as
    // column 0. Throwing here leaves the field unchanged.
    if (x0 < 0 || y0 < 0 || newWidth < 0 || newHeight < 0 || col0 + newWidth > width ||
        row0 + newHeight > height)
        throw std::out_of_range("CDirMat::Crop: rectangle outside the field");

    const CDirMat copy(*this);
    Alloc(newWidth, newHeight);
    for (int j = 0; j < height; ++j) {
        const double* src = copy.At(row0 + j, col0);
        double* dst = At(j, 0);
        for (int k = 0; k < width; ++k)
            dst[k] = src[k];
    }
}

void CDirMat::MaskByDistance(const int* borderDistance) {
    if (width == 0 || height == 0)
        return;
    const int e = GridCellSize(g_Resolution);
    const int half = e / 2;
    // Tests the last centre that the loop reads. With a cell size of 4, column 99 is sampled at
    // pixel 99 * 4 + 2 = 398, so the canvas must be at least 399 wide.
    if ((width - 1) * e + half >= g_CanvasWidth || (height - 1) * e + half >= g_CanvasHeight)
        throw std::out_of_range("CDirMat::MaskByDistance: field larger than the canvas");
    const int limit = MaskDistanceLimit(g_Resolution);
    const ptrdiff_t rowStride = static_cast<ptrdiff_t>(e) * g_CanvasWidth;
    for (int row = 0; row < height; ++row) {
        const int* centres =
            borderDistance + (row * rowStride) + static_cast<ptrdiff_t>(half) * g_CanvasWidth + half;
        double* cells = At(row, 0);
        for (int col = 0; col < width; ++col) {
            // Strictly below: a centre exactly at the limit keeps its angle.
            if (centres[static_cast<ptrdiff_t>(col) * e] < limit)
                cells[col] = kUndefinedAngle;
        }
    }
}

bool CDirMat::operator==(const CDirMat& other) const {
    if (width != other.width || height != other.height)
        return false;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Compares bits, not values, so 0.0 and -0.0 count as different. Empty matrices are equal
    // without touching their blocks.
    return n == 0 || std::memcmp(data.get(), other.data.get(), n * sizeof(double)) == 0;
}

void PrintTo(const CDirMat& map, std::ostream* os) {
    *os << "CDirMat " << map.GetWidth() << " x " << map.GetHeight();
    const int n = map.GetWidth() * map.GetHeight();
    const int shown = n < 8 ? n : 8;
    // An empty map stops here, before the loop divides by its width.
    if (shown == 0)
        return;
    *os << " first cells {";
    for (int i = 0; i < shown; ++i) {
        const double v = *map.At(i / map.GetWidth(), i % map.GetWidth());
        *os << (i ? ", " : "");
        if (v == kUndefinedAngle)
            *os << "undef";
        else
            *os << v;
    }
    *os << "}";
}

int SampleBilinear(const CBmpImage& image, float x, float y) {
    // floor, unlike a cast, rounds negatives down: x = -0.5 gives column -1, so the border pixel
    // is blended with the zeros outside.
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const float fx1 = fx0 + 1.0f;
    const float fy1 = fy0 + 1.0f;
    // Positions this far out read only zeros; keeps the integer conversion defined.
    if (!(fx0 > -2.0f && fx0 <= static_cast<float>(image.width) && fy0 > -2.0f &&
          fy0 <= static_cast<float>(image.height)))
        return 0;
    const int x0 = static_cast<int>(fx0);
    const int y0 = static_cast<int>(fy0);
    const float p00 = GetPixelOrZero(image, x0, y0);
    const float p10 = GetPixelOrZero(image, x0 + 1, y0);
    const float p01 = GetPixelOrZero(image, x0, y0 + 1);
    const float p11 = GetPixelOrZero(image, x0 + 1, y0 + 1);
    // Blends along x in both rows, then along y. With 100 and 200 above, zeros below, and a
    // position 0.25 right and 0.5 down, the upper row gives 125 and the result is 62.5, returned
    // as 62.
    const float v =
        (p01 * (fx1 - x) + p11 * (x - fx0)) * (y - fy0) + (p00 * (fx1 - x) + p10 * (x - fx0)) * (fy1 - y);
    return static_cast<int>(v);
}

// 0 is also a real pixel value, such as a ridge, so a caller that must tell outside from inside
// has to test the position itself.
uint8_t GetPixelOrZero(const CBmpImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return 0;
    return image.pixels[static_cast<ptrdiff_t>(y) * image.width + x];
}

// *extremum is read first, so it must already hold a starting value; ties leave it unchanged.
void UpdateExtremum(int value, int* extremum, bool wantMax) {
    if (wantMax ? value > *extremum : value < *extremum)
        *extremum = value;
}
