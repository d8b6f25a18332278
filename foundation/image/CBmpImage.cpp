/*
 * Keeps an image in one owned block of header, palette and pixels, with header and pixels pointing
 * into it, so the block can be handed out as a ready DIB. A null header means there is no image,
 * and most operations test it or the pixel count first. Create does the allocating and sets sizes
 * and pointers together; copying and cropping go through it. A second buffer of the same pixel
 * count receives the pixels merged with the overlay, so drawing leaves the image itself unchanged.
 */
#include "foundation/image/CBmpImage.h"

#include <climits>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// Writing byte by byte gives little-endian fields whatever the byte order of the machine or the
// alignment of p.
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// BITMAPINFOHEADER of a top-down 8-bit image with a full 256-entry palette.
void WriteInfoHeader(uint8_t* p, int width, int height) {
    PutLE32(p + 0, 40);                              // biSize
    PutLE32(p + 4, static_cast<uint32_t>(width));    // biWidth
    // The cast keeps the two's complement bits: a height of 2 is stored as FE FF FF FF.
    PutLE32(p + 8, static_cast<uint32_t>(-height));  // biHeight < 0: rows run top-down
    PutLE16(p + 12, 1);                              // biPlanes
    PutLE16(p + 14, 8);                              // biBitCount
    PutLE32(p + 16, 0);                              // biCompression BI_RGB
    // Zero is allowed here for uncompressed bitmaps.
    PutLE32(p + 20, 0);                              // biSizeImage
    PutLE32(p + 24, 0);                              // biXPelsPerMeter
    PutLE32(p + 28, 0);                              // biYPelsPerMeter
    PutLE32(p + 32, 256);                            // biClrUsed
    PutLE32(p + 36, 256);                            // biClrImportant
}

// Entry i is grey level i, so a pixel's palette index is also its brightness.
void WriteGreyPalette(uint8_t* p) {
    for (int i = 0; i < 256; ++i) {
        p[4 * i + 0] = static_cast<uint8_t>(i);  // blue
        p[4 * i + 1] = static_cast<uint8_t>(i);  // green
        p[4 * i + 2] = static_cast<uint8_t>(i);  // red
        p[4 * i + 3] = 0;
    }
}

}  // namespace

CBmpImage::CBmpImage() {
    Init();
}

CBmpImage::CBmpImage(int w, int h) {
    // Must come before Create, which reads header and the sizes to decide whether a block can be
    // reused.
    Init();
    Create(w, h, 255);
}

// Only size and pixels are taken over; overlay, crop, background and morphology values keep the
// defaults from Init.
CBmpImage::CBmpImage(const CBmpImage& src) {
    Init();
    Create(src.width, src.height, 255);
    CBmpImage::CopyData(src);
}

CBmpImage::~CBmpImage() = default;

CBmpImage& CBmpImage::operator=(const CBmpImage& src) {
    if (this == &src)
        return *this;
    // Every pixel is copied over: an image of the same size needs no fill first.
    if (header == nullptr || width != src.width || height != src.height)
        Create(src.width, src.height, 255);
    // A virtual call, so a derived class's own CopyData runs here. The target's overlay, crop and
    // background stay as they were.
    CopyData(src);
    return *this;
}

void CBmpImage::Init() {
    overlay = nullptr;
    displayCropX = 0;
    displayCropY = 0;
    backgroundValue = 255;
    width = 0;
    height = 0;
    block.reset();
    pixels = nullptr;
    header = nullptr;
    blockSize = 0;
    pixelCount = 0;
    workBuffer.reset();
    morphologyFill = 0;
    morphologyObject = 255;
}

// Drops the image but keeps overlay, crop, background and morphology values, which only Init
// resets.
void CBmpImage::Free() {
    if (header == nullptr)
        return;
    block.reset();
    workBuffer.reset();
    pixels = nullptr;
    header = nullptr;
    width = 0;
    height = 0;
    blockSize = 0;
    pixelCount = 0;
}

void CBmpImage::Create(int w, int h, uint8_t fill) {
    if (w < 0 || h < 0)
        throw std::out_of_range("CBmpImage::Create: negative size");
    // The product is formed in 64 bits, and the limit leaves room for the 1064 bytes before the
    // pixels, so count and blockSize both fit an int. 50000 x 50000 is rejected.
    if (h != 0 && static_cast<long long>(w) * h > INT_MAX - kPixelOffset)
        throw std::out_of_range("CBmpImage::Create: image too large");
    const int count = w * h;
    if (header != nullptr && w == width && h == height) {
        // Same size: the block and the work buffer are reused; only the pixels take the fill.
        if (count > 0)
            std::memset(pixels, fill, static_cast<size_t>(count));
        return;
    }
    // The old block goes before the new one is allocated, which saves memory; if an allocation
    // throws, the image is left empty but consistent, since the members are set only after both
    // succeed.
    Free();
    // Filled below: no zeroing first.
    auto newBlock = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count) + kPixelOffset);
    // At least one byte, so a 0 x 0 image also has a work buffer; it has a header too, unlike a
    // freed image.
    auto newWork = std::make_unique<uint8_t[]>(static_cast<size_t>(count > 0 ? count : 1));
    std::memset(newBlock.get(), fill, static_cast<size_t>(count) + kPixelOffset);
    block = std::move(newBlock);
    workBuffer = std::move(newWork);
    width = w;
    height = h;
    pixelCount = count;
    blockSize = count + kPixelOffset;
    header = block.get();
    pixels = block.get() + kPixelOffset;
    WriteInfoHeader(header, w, h);
    WriteGreyPalette(header + kHeaderSize);
}

void CBmpImage::CopyData(const CBmpImage& src) {
    // Copying an image onto itself is skipped because memcpy must not get overlapping ranges.
    if (src.pixelCount > 0 && src.pixels != pixels)
        std::memcpy(pixels, src.pixels, static_cast<size_t>(src.pixelCount));
}

void CBmpImage::CopyRegion(const CBmpImage& src, int x0, int x1, int y0, int y1, bool useOverlay) {
    // Both ends are inclusive, so x0 = 2, x1 = 5 gives a width of 4. An empty source fails this
    // test for any rectangle.
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= src.width || y1 >= src.height)
        throw std::out_of_range("CBmpImage::CopyRegion: rectangle outside the image");
    const int w = x1 - x0 + 1;
    const int h = y1 - y0 + 1;
    const CBmpImage* marks = useOverlay ? src.overlay : nullptr;
    if (marks != nullptr && (marks->width != src.width || marks->height != src.height))
        throw std::out_of_range("CBmpImage::CopyRegion: overlay of another size");

    // Gather first: the source may be this image, whose block Create releases.
    std::vector<uint8_t> region(static_cast<size_t>(w) * h);
    size_t k = 0;
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = src.pixels + static_cast<size_t>(y) * src.width;
        const uint8_t* markRow = marks ? marks->pixels + static_cast<size_t>(y) * marks->width : nullptr;
        // Marked pixels are burnt in as white.
        for (int x = x0; x <= x1; ++x)
            region[k++] = (markRow && markRow[x] != 0) ? 255 : row[x];
    }
    Create(w, h, 255);
    std::memcpy(pixels, region.data(), region.size());
}

void CBmpImage::PrepareOutput(bool soft) {
    if (header == nullptr)
        return;
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    if (overlay == nullptr)
        return;
    // Marks are matched by linear index, so only the number of pixels is compared.
    if (overlay->pixelCount < pixelCount)
        throw std::out_of_range("CBmpImage::PrepareOutput: overlay smaller than the image");
    uint8_t* out = workBuffer.get();
    const uint8_t* marks = overlay->pixels;
    for (int i = 0; i < pixelCount; ++i) {
        if (marks[i] == 0)
            continue;
        // Soft mode keeps dark pixels visible under a mark as pale grey: 0 becomes 200 and 54
        // becomes 254, still below the 255 of other marked pixels.
        out[i] = (soft && out[i] < 55) ? static_cast<uint8_t>(out[i] + 200) : 255;
    }
}

void CBmpImage::Draw(CDeviceContext& dc, const RECT& dest) {
    // Saved and restored around the drawing so that the palette and stretch mode do not leak to
    // the caller.
    const int saved = dc.SaveDC();
    if (header == nullptr) {
        dc.FillRect(dest, StockBrush::White);
    } else {
        PrepareOutput(true);
        dc.SelectGreyPalette();
        dc.SetStretchMode(StretchMode::Halftone);
        // The crop is cut from both sides: a width of 300 with a crop of 10 shows 280 columns
        // starting at column 10.
        dc.StretchGreyImage(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, displayCropX,
                            displayCropY, width - 2 * displayCropX, height - 2 * displayCropY,
                            workBuffer.get(), width, height);
    }
    dc.RestoreDC(saved);
}

// dst must have room for pixelCount bytes.
void CBmpImage::CopyPixelsTo(uint8_t* dst) const {
    if (pixelCount > 0)
        std::memcpy(dst, pixels, static_cast<size_t>(pixelCount));
}

// Compares size, presence of an image and pixels; overlay, crop and background do not count.
bool CBmpImage::operator==(const CBmpImage& other) const {
    if (width != other.width || height != other.height || (header == nullptr) != (other.header == nullptr))
        return false;
    return pixelCount == 0 || std::memcmp(pixels, other.pixels, static_cast<size_t>(pixelCount)) == 0;
}

void PrintTo(const CBmpImage& image, std::ostream* os) {
    *os << "CBmpImage " << image.width << " x " << image.height;
    if (image.header == nullptr) {
        *os << " (empty)";
        return;
    }
    const int n = image.pixelCount < 8 ? image.pixelCount : 8;
    *os << " first pixels {";
    // GetPixelAt returns an int, so the values print as numbers and not as characters.
    for (int i = 0; i < n; ++i)
        *os << (i ? ", " : "") << image.GetPixelAt(i);
    *os << "}";
}
