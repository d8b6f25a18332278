#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "foundation/image/SAffineParams.h"

class CBmpImage;
class CByteSink;
struct SDistortionParams;

// Value of a cell without an orientation; tested by exact equality.
inline constexpr double kUndefinedAngle = -DBL_MAX;

// Orientation field on the orientation grid: one angle in radians per cell, meaningful
// modulo pi. Angle t names the image direction (cos t, -sin t), x to the right, rows
// downward. Cell (col, row) is element row x width + col. Copies are deep.
class CDirMat {
  public:
    CDirMat();
    CDirMat(const CDirMat& src);
    CDirMat& operator=(const CDirMat& src);
    ~CDirMat();

    void Init();
    void Free();
    // Releases the old data and allocates width x height cells (zero-filled). Throws
    // std::bad_alloc for a negative size or one whose byte count does not fit 32 bits.
    void Alloc(int width, int height);
    // Every cell = 0.0.
    void Clear();
    void Assign(const CDirMat& src);

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    // Row first; no bounds test.
    double* At(int row, int col) { return data.get() + static_cast<ptrdiff_t>(row) * width + col; }
    const double* At(int row, int col) const {
        return data.get() + static_cast<ptrdiff_t>(row) * width + col;
    }
    // Column first; kUndefinedAngle outside the matrix.
    double GetAt(int col, int row) const {
        if (col < 0 || col >= width || row < 0 || row >= height)
            return kUndefinedAngle;
        return data[static_cast<ptrdiff_t>(row) * width + col];
    }

    // Orientation at a real cell position (x column, y row), averaged as doubled angles;
    // kUndefinedAngle when no corner is defined (the offset is then not added).
    double Interpolate(float x, float y, double angleOffset) const;
    // Interpolate at a canvas pixel of the current resolution.
    double InterpolateAtPixel(int px, int py) const;

    // Rotation, scaling and translation with the image (same mapping as
    // CBmpImage::RotateTranslateScale); defined values gain the rotation angle.
    void Transform(const SAffineParams& p);
    // Resamples the field of an image of widthPx x heightPx pixels to targetDpi.
    void ChangeResolution(int widthPx, int heightPx, int targetDpi);
    // Keeps the cells of the inclusive pixel rectangle. Throws std::out_of_range when the
    // rectangle does not lie inside the field.
    void Crop(int x0, int x1, int y0, int y1);
    // Undefines the cells whose centre pixel lies near the mask border; borderDistance holds
    // one value per canvas pixel. Throws std::out_of_range when the field exceeds the canvas.
    void MaskByDistance(const int* borderDistance);

    // --- Skin distortion (CDirMatDistortion.cpp) ---

    // Moves the field through the distortion: each cell takes the orientation found at the
    // undistorted position of its centre, turned by the local Jacobian.
    void ApplyDistortion(SDistortionParams* d);
    // Moves freqImage (ten times the ridge period per pixel) through the distortion, each value
    // scaled by the stretch across the ridges whose orientation this field gives at the
    // undistorted position; the field is not changed.
    void ApplyDistortionWithFrequency(CBmpImage* freqImage, SDistortionParams* d) const;

    // DIRIMG00 orientation file; false when the file cannot be written completely.
    bool SaveDirImg(const char* path) const;
    bool WriteDirImg(CByteSink& sink) const;
    // Reads a DIRIMG00 file into *out; false (and *out unchanged) for a file that cannot be
    // read, is short, has a wrong magic or step, or whose length does not match its sizes.
    static bool LoadDirImg(const char* path, CDirMat* out);
    static bool ParseDirImg(const uint8_t* bytes, size_t size, CDirMat* out);
    // FRQIMG00 frequency file: freqImage sampled at the cells of this field. Throws
    // std::invalid_argument when a sample point lies outside freqImage.
    bool SaveFrqImg(const CBmpImage& freqImage, const char* path) const;
    bool WriteFrqImg(const CBmpImage& freqImage, CByteSink& sink) const;

    // Same sizes and bit-identical cells.
    bool operator==(const CDirMat& other) const;

  private:
    std::unique_ptr<double[]> data;
    int width;
    int height;
};

// Shows the size and the first cells in test failures.
void PrintTo(const CDirMat& map, std::ostream* os);

// Map-file layout.
inline constexpr size_t kMapHeaderSize = 32;
inline constexpr size_t kDirImgCellSize = 2;
inline constexpr size_t kFrqImgCellSize = 1;

// Direction byte of a defined angle in a DIRIMG00 cell, and back.
int AngleToByte(double t);
double ByteToAngle(uint8_t b);

// Cell (q, r) mapped as by CDirMat::Transform: *x, *y is the source position.
void TransformPoint(int q, int r, double cosA, double sinA, float scaleX, float scaleY, float cx, float cy,
                    float tx, float ty, float* x, float* y);
// Bilinear sample of the pixels, 0 outside the image; truncated.
int SampleBilinear(const CBmpImage& image, float x, float y);
uint8_t GetPixelOrZero(const CBmpImage& image, int x, int y);
void UpdateExtremum(int value, int* extremum, bool wantMax);
