/*
 * Reads uncompressed 8-bit BMP files, and turns such an image into a map of ridge directions.
 * ReadBmp8 checks the headers and the file length before it allocates, and hands over the pixels
 * with the top row first. LoadDirectionalMapBmp spreads each pixel over a block of grid cells; it
 * takes the grid size from globals, so the geometry must be set before it is called.
 */
#include "batch/params/BmpReaders.h"

#include <cstdio>
#include <memory>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// Larger images are refused rather than allocated.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
constexpr int kMapFirstCell = 32;
// Level 64 gives about 1.5708, a quarter turn, and 127 about 3.117, just under half a turn.
constexpr double kRadiansPerLevel = 0.024543692578125;  // 3.14159265 / 128
constexpr int kUndefinedFrom = 128;

// Putting the value together byte by byte works for any host byte order and any alignment of p.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct SFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool ReadBmp8(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height) {
    std::unique_ptr<std::FILE, SFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    uint8_t header[kFileHeaderSize + kInfoHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header || header[0] != 'B' ||
        header[1] != 'M')
        return false;
    const uint8_t* info = header + kFileHeaderSize;
    const int32_t w = static_cast<int32_t>(Le32(info + 4));
    const int32_t h = static_cast<int32_t>(Le32(info + 8));
    // Accepts one plane, 8 bits per pixel and no compression. A negative height, which marks a BMP
    // stored from the top down, is refused as well. The product is taken in 64 bits because two
    // large int32_t sides would overflow.
    if (Le16(info + 12) != 1 || Le16(info + 14) != 8 || Le32(info + 16) != 0 || w <= 0 || h <= 0 ||
        static_cast<int64_t>(w) * h > kMaxPixels)
        return false;
    const long offset = static_cast<long>(Le32(header + 10));
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 3 more, width 8 none. The outer
    // % 4 turns the 4 of that second case into 0.
    const size_t padding = (4 - static_cast<size_t>(w) % 4) % 4;
    // Every row must be in the file before the pixels are allocated: the last one needs no padding.
    const uint64_t pixelBytes =
        (static_cast<uint64_t>(w) + padding) * static_cast<uint64_t>(h - 1) + static_cast<uint64_t>(w);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(file.get());
    // For width 5 and height 3, two padded rows and a bare one make 8 * 2 + 5 = 21 bytes that must
    // follow offset.
    if (length < 0 || static_cast<uint64_t>(length) < static_cast<uint64_t>(offset) + pixelBytes)
        return false;
    if (std::fseek(file.get(), offset, SEEK_SET) != 0)
        return false;
    std::vector<uint8_t> read(static_cast<size_t>(w) * static_cast<size_t>(h));
    // The file holds the bottom row first, so filling from the last row upward leaves the buffer
    // with the top row first.
    for (int32_t row = h - 1; row >= 0; --row) {
        if (std::fread(read.data() + static_cast<size_t>(row) * static_cast<size_t>(w), 1,
                       static_cast<size_t>(w), file.get()) != static_cast<size_t>(w))
            return false;
        if (padding > 0 && std::fseek(file.get(), static_cast<long>(padding), SEEK_CUR) != 0)
            return false;
    }
    // The outputs are set only here, so a failed read leaves the caller's values as they were.
    pixels = std::move(read);
    width = w;
    height = h;
    return true;
}

bool LoadDirectionalMapBmp(CDirMat& map, const std::string& path) {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!ReadBmp8(path, pixels, w, h))
        return false;
    map.Alloc(g_GridWidth, g_GridHeight);
    // Cells that the image does not cover keep this undefined value.
    for (int r = 0; r < g_GridHeight; ++r)
        for (int c = 0; c < g_GridWidth; ++c)
            *map.At(r, c) = kUndefinedAngle;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            const double angle = v >= kUndefinedFrom ? kUndefinedAngle : v * kRadiansPerLevel;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Pixel x covers two columns starting at 32 + 2x, so x = 3 fills columns 38
                    // and 39; rows work the same way.
                    const int col = kMapFirstCell + 2 * x + dx, row = kMapFirstCell + 2 * y + dy;
                    // Cells past the right or lower edge are dropped, so an image too large for
                    // the grid is cut off. No lower test is needed, as both start at 32.
                    if (col < g_GridWidth && row < g_GridHeight)
                        *map.At(row, col) = angle;
                }
        }
    return true;
}
