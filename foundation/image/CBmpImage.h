#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "platform/gdi/DeviceContext.h"

class CByteSink;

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
    // The image becomes the file's image: a PNG of 8-bit grey or 8-bit palette pixels, or an
    // uncompressed 8-bit palette BMP; the pixel is the grey level or the palette index. Anything
    // else (or a damaged file) gives false and leaves the image as it was.
    bool LoadFromFile(const char* path);
    bool LoadFromMemory(const uint8_t* data, size_t size);

    // --- Filters, morphology, resampling and lines (CBmpImageFilters.cpp) ---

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
