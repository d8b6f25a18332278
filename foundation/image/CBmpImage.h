#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "platform/gdi/DeviceContext.h"

class CByteSink;
struct SAffineParams;
struct SStructElement;
struct SMorphElement;
using MorphElementCallback = void (*)(int y, int x, const SMorphElement** element, void* userData);

// 8-bit grey image held as a packed top-down DIB: 40-byte info header, 256 grey palette
// entries, then width x height pixels without row padding.
class CBmpImage {
  public:
    static constexpr int kHeaderSize = 40;
    static constexpr int kPaletteSize = 256 * 4;
    static constexpr int kPixelOffset = kHeaderSize + kPaletteSize;  // 1064
    static_assert(kPixelOffset == 1064);

    CBmpImage();
    CBmpImage(int width, int height);
    CBmpImage(const CBmpImage& src);
    virtual ~CBmpImage();

    CBmpImage& operator=(const CBmpImage& src);

    void Init();
    void Free();
    // Throws std::out_of_range for a negative size or one whose block would not fit an int.
    void Create(int width, int height, uint8_t fill);

    // Copies src.pixelCount bytes into pixels; the caller guarantees the size.
    virtual void CopyData(const CBmpImage& src);
    // This image becomes the inclusive rectangle x0..x1, y0..y1 of src (src may be this image).
    // Throws std::out_of_range when the rectangle is not inside src.
    virtual void CopyRegion(const CBmpImage& src, int x0, int x1, int y0, int y1, bool useOverlay);

    void PrepareOutput(bool soft);
    void Draw(CDeviceContext& dc, const RECT& dest);

    // The 40-byte info header at the start of the block; null when there is no image.
    const uint8_t* GetHeader() const { return header; }
    // The whole packed block (header, palette, pixels), blockSize bytes.
    const uint8_t* GetBlock() const { return block.get(); }

    int GetPixel(int row, int col) const { return pixels[row * width + col]; }
    void SetPixel(int row, int col, uint8_t value) { pixels[row * width + col] = value; }
    int GetPixelAt(int index) const { return pixels[index]; }
    uint8_t GetPixelByteAt(int index) const { return pixels[index]; }
    uint8_t* GetPixelAddress(int index) { return pixels + index; }
    const uint8_t* GetPixelAddress(int index) const { return pixels + index; }
    void CopyPixelsTo(uint8_t* dst) const;
    void SetMorphologyValues(uint8_t fill, uint8_t object) {
        morphologyFill = fill;
        morphologyObject = object;
    }

    bool operator==(const CBmpImage& other) const;

    // --- Image files (CBmpImageFiles.cpp) ---

    // The writers output workBuffer after PrepareOutput(true). Each returns true on success and
    // false on any failure (no image, open, write, flush or close, encoding); a partly written
    // file may remain. BMP rows are not padded: the file is a valid BMP for widths that are
    // multiples of 4.
    bool SaveBmp(const char* path);
    bool SaveTiff(const char* path);
    bool SaveWsq(const char* path);
    bool SavePng(const char* path);
    // The same bytes into a sink, which is left open.
    bool SaveBmp(CByteSink& sink);
    bool SaveTiff(CByteSink& sink);
    bool SavePng(CByteSink& sink);
    // The image becomes the file's image: a PNG of 8-bit grey or of palette pixels, or an
    // uncompressed 8-bit palette BMP; the pixel is the grey level or the palette index. Anything
    // else (or a damaged file) gives false and leaves the image as it was.
    bool LoadFromFile(const char* path);
    bool LoadFromMemory(const uint8_t* data, size_t size);

    // --- Smoothing and point operations (CBmpImageSmoothing.cpp), morphology
    // (CBmpImageMorphology.cpp), resampling (CBmpImageResampling.cpp) and lines (ImageLines.cpp) ---

    // Filters copy pixels to workBuffer and write pixels from it. Kernels address pixels by
    // linear index: at the first and last column they reach into the neighbouring row.
    void Smooth3x3();
    void Smooth2x2();  // mean with the west, north and north-west neighbours
    void Smooth5x5();
    void SmoothWeighted5x5();
    void SmoothWeighted5x5Max();  // the weighted mean only where it is larger than the pixel
    using LutFunction = int (*)(int v, int a, int b, double c, double d);
    void ApplyLut(LutFunction f, int a, int b, double c, double d);
    // Pixels below limit (all with limit -1) stretched by gain around the middle of the range.
    void ContrastStretch(int offset, float gain, int limit);
    void FillBorder(int n, uint8_t value);
    // White wherever mask is nonzero; mask must have this image's size (std::invalid_argument).
    void WhiteOutMask(const CBmpImage& mask);

    // Morphology with a neighbourhood per pixel from a callback, starting from morphologyFill.
    void BinaryDilate(MorphElementCallback callback, void* userData);
    void BinaryErode(MorphElementCallback callback, void* userData);
    void GreyDilateCallback(MorphElementCallback callback, void* userData);
    void GreyErodeCallback(MorphElementCallback callback, void* userData);
    // Grey erosion (dilation) with elements[indexMap[p]] at every pixel p at least half an
    // element from the edge; every other pixel, and under erosion every pixel whose mask value
    // is 255, becomes morphologyFill. The elements must be built for this image's width and be
    // no larger than elements[0]; indexMap and mask cover the whole image. A mask of another
    // size or elements[0] made for another stride throw std::invalid_argument.
    void GreyErode(const SStructElement* const* elements, const int* indexMap, int bias,
                   const CBmpImage& mask);
    void GreyDilate(const SStructElement* const* elements, const int* indexMap, int bias);

    // Bilinear sampling of workBuffer (the caller fills it); positions outside the image read
    // backgroundValue. A NaN coordinate or one of magnitude 2^24 or more gives backgroundValue.
    uint8_t GetPixelOrBackground(int x, int y) const;
    int SampleBilinear(float x, float y) const;
    // Samples equal to excluded take the first other of the four values.
    int SampleBilinearExcluding(float x, float y, int excluded) const;
    // In place: pixel (x, y) takes the sample at the point that the transform maps it from.
    // background (unless -1) stands in for backgroundValue during the call.
    void RotateTranslateScale(const SAffineParams& params, int background);
    // The same ignoring the value (unless -1), which is also the background.
    void RotateTranslateScaleExcluding(const SAffineParams& params, int value);
    // out (not this image) becomes this image resampled by 1/fx, 1/fy. Throws
    // std::invalid_argument for a factor that is not positive, an empty or oversized result,
    // or out == this.
    void ResizeByFactor(float fx, float fy, CBmpImage* out, int background);
    // out (not this image) becomes this image resampled to w2 x h2 (both positive).
    void ResizeTo(int w2, int h2, CBmpImage* out);

    // Tapered line on the pixels; the caller keeps it inside the image.
    void DrawTaperedLine(int x0, int y0, int x1, int y1, int thickness, uint8_t value);

    // --- Binary-image tools (CBmpImageBinary.cpp) ---

    // Fields, in the system's order. The steps and views read and write them directly.
    CBmpImage* overlay;  // not owned
    int displayCropX;
    int displayCropY;
    uint8_t backgroundValue;
    int width;
    int height;
    std::unique_ptr<uint8_t[]> block;
    uint8_t* pixels;
    uint8_t* header;
    int blockSize;
    int pixelCount;
    std::unique_ptr<uint8_t[]> workBuffer;
    uint8_t morphologyFill;
    uint8_t morphologyObject;
};

// Shows the size and the first differing pixel in test failures.
void PrintTo(const CBmpImage& image, std::ostream* os);
