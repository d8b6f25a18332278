/*
 * Turns the orientation field into bytes and back, and writes the frequency image sampled at the
 * field's cells. Both formats share one header layout, followed by the cells. Writing builds the
 * complete output in memory and hands it to the sink in one call; the path-based saves wrap this
 * with opening and closing a file. Loading checks the header and the real file length before
 * reading the cells, then gives the bytes to the parser, which repeats the checks for callers that
 * bring their own buffer. Cell step and offset derive from g_Resolution, so a direction file made
 * with another step is refused.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/RoundHalfAway.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"

namespace {

constexpr char kDirImgMagic[8] = {'D', 'I', 'R', 'I', 'M', 'G', '0', '0'};
constexpr char kFrqImgMagic[8] = {'F', 'R', 'Q', 'I', 'M', 'G', '0', '0'};

// Header fields, little-endian int32 each.
constexpr size_t kOffsetXAt = 8;
constexpr size_t kOffsetYAt = 12;
constexpr size_t kStepXAt = 16;
constexpr size_t kStepYAt = 20;
constexpr size_t kWidthAt = 24;
constexpr size_t kHeightAt = 28;
// The last header field must end exactly where the cells begin.
static_assert(kHeightAt + 4 == kMapHeaderSize);

// Slightly below pi; both byte factors use this same value, so encoding and decoding agree.
constexpr double kPiApprox = 3.14159265;
constexpr double kByteToAngle = 0.0122718462890625;  // 3.14159265 / 256
constexpr double kAngleToByte = 81.48733095616326;   // 256 / 3.14159265

constexpr uint8_t kValidCell = 255;

// Largest cell count whose doubles fit 32 bits of bytes.
constexpr uint64_t kMaxCells = UINT32_MAX / sizeof(double);

// Offset is the sample point of the first cell (half a cell), step the cell size.
void WriteMapHeader(const char (&magic)[8], int width, int height, uint8_t* out) {
    // At a resolution of 500 the integer divisions give an offset of 2 and a step of 4 pixels.
    const int res = g_Resolution;
    std::memcpy(out, magic, sizeof magic);
    WriteLE32(static_cast<uint32_t>(res / 250), out, kOffsetXAt);
    WriteLE32(static_cast<uint32_t>(res / 250), out, kOffsetYAt);
    WriteLE32(static_cast<uint32_t>(res / 125), out, kStepXAt);
    WriteLE32(static_cast<uint32_t>(res / 125), out, kStepYAt);
    WriteLE32(static_cast<uint32_t>(width), out, kWidthAt);
    WriteLE32(static_cast<uint32_t>(height), out, kHeightAt);
}

// Checks a DIRIMG00 header; gives the sizes and the file length they announce.
bool CheckDirImgHeader(const uint8_t* header, int* width, int* height, uint64_t* fileSize) {
    if (std::memcmp(header, kDirImgMagic, sizeof kDirImgMagic) != 0)
        return false;
    const int step = g_Resolution / 125;
    if (static_cast<int32_t>(ReadLE32(header, kStepXAt)) != step ||
        static_cast<int32_t>(ReadLE32(header, kStepYAt)) != step)
        return false;
    const int32_t w = static_cast<int32_t>(ReadLE32(header, kWidthAt));
    const int32_t h = static_cast<int32_t>(ReadLE32(header, kHeightAt));
    // Must come before the casts below, which would turn a negative size into a huge one.
    if (w < 0 || h < 0)
        return false;
    // Both factors are below 2^31, so the 64-bit product cannot overflow.
    const uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (cells > kMaxCells)
        return false;
    *width = w;
    *height = h;
    *fileSize = kMapHeaderSize + cells * kDirImgCellSize;
    return true;
}

// The sample points of the field's cells must lie inside the frequency image.
void CheckFrqImage(const CBmpImage& freqImage, int width, int height) {
    const int step = g_Resolution / 125;
    const int offset = g_Resolution / 250;
    // The last sample point decides: 10 columns with step 4 and offset 2 reach pixel 38, so the
    // image must be at least 39 wide. An empty field samples nothing and passes with any image.
    if (width > 0 && height > 0 &&
        ((width - 1) * step + offset >= freqImage.width || (height - 1) * step + offset >= freqImage.height))
        throw std::invalid_argument("CDirMat::SaveFrqImg: frequency image smaller than the field");
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int AngleToByte(double t) {
    // fmod keeps the sign of t, so a negative angle is moved up by one half turn to land in [0,
    // kPiApprox).
    double m = std::fmod(t, kPiApprox);
    if (m < 0) {
        m += kPiApprox;
        // A tiny negative remainder can round up to kPiApprox itself in the addition.
        if (m >= kPiApprox)
            m = 0.0;
    }
    // A NaN passes the comparisons above, and an infinite t becomes one in fmod; neither may reach
    // the rounding to an integer.
    if (std::isnan(m))
        return 0;
    // Angles just below the half turn round to 256 and the mask wraps them to 0, the same
    // orientation: 3.14 gives 255.87, then 256, then 0.
    return RoundHalfAway(m * kAngleToByte) & 0xFF;
}

double ByteToAngle(uint8_t b) {
    // Results run from 0 to about 3.129; byte 128 gives about 1.5708, a quarter turn.
    return b * kByteToAngle;
}

bool CDirMat::WriteDirImg(CByteSink& sink) const {
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> bytes(kMapHeaderSize + cells * kDirImgCellSize);
    WriteMapHeader(kDirImgMagic, width, height, bytes.data());
    uint8_t* out = bytes.data() + kMapHeaderSize;
    for (size_t i = 0; i < cells; ++i) {
        const double t = data[i];
        const bool defined = t != kUndefinedAngle;
        // A defined angle may also encode to 0, so the second byte is what tells it from an
        // undefined cell.
        out[2 * i] = defined ? static_cast<uint8_t>(AngleToByte(t)) : 0;
        out[2 * i + 1] = defined ? kValidCell : 0;
    }
    return sink.Write(bytes.data(), bytes.size());
}

bool CDirMat::SaveDirImg(const char* path) const {
    CFileSink file;
    if (!file.Open(path))
        return false;
    // A failed write skips the explicit Close, and a failed Close makes the whole save fail.
    return WriteDirImg(file) && file.Close();
}

bool CDirMat::ParseDirImg(const uint8_t* bytes, size_t size, CDirMat* out) {
    if (bytes == nullptr || size < kMapHeaderSize)
        return false;
    int w = 0;
    int h = 0;
    uint64_t expected = 0;
    // The exact size match keeps the cell loop inside the buffer; out is untouched until this test
    // has passed.
    if (!CheckDirImgHeader(bytes, &w, &h, &expected) || expected != size)
        return false;
    out->Alloc(w, h);
    const uint8_t* cell = bytes + kMapHeaderSize;
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < cells; ++i) {
        const uint8_t direction = cell[2 * i];
        const uint8_t valid = cell[2 * i + 1];
        // A nonzero direction counts as defined whatever the valid byte says.
        out->data[i] = direction != 0 ? ByteToAngle(direction) : (valid != 0 ? 0.0 : kUndefinedAngle);
    }
    return true;
}

bool CDirMat::LoadDirImg(const char* path, CDirMat* out) {
    if (path == nullptr || out == nullptr)
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return false;
    // The header is read alone first, so that the announced size can be checked before memory is
    // reserved for the cells.
    std::vector<uint8_t> bytes(kMapHeaderSize);
    if (std::fread(bytes.data(), 1, kMapHeaderSize, file.get()) != kMapHeaderSize)
        return false;
    int w = 0;
    int h = 0;
    uint64_t expected = 0;
    if (!CheckDirImgHeader(bytes.data(), &w, &h, &expected))
        return false;
    // The length must be the one the header announces: nothing missing, nothing after.
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(file.get());
    // Comparing with the real length before the resize keeps a false header from causing a large
    // allocation. The seek returns to the first cell, since the header is already in the buffer.
    if (length < 0 || static_cast<uint64_t>(length) != expected ||
        std::fseek(file.get(), static_cast<long>(kMapHeaderSize), SEEK_SET) != 0)
        return false;
    bytes.resize(static_cast<size_t>(expected));
    const size_t rest = bytes.size() - kMapHeaderSize;
    if (std::fread(bytes.data() + kMapHeaderSize, 1, rest, file.get()) != rest)
        return false;
    return ParseDirImg(bytes.data(), bytes.size(), out);
}

bool CDirMat::WriteFrqImg(const CBmpImage& freqImage, CByteSink& sink) const {
    const int step = g_Resolution / 125;
    const int offset = g_Resolution / 250;
    // Throws before any pixel is read, because the loops below do no bounds tests.
    CheckFrqImage(freqImage, width, height);
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> bytes(kMapHeaderSize + cells * kFrqImgCellSize);
    WriteMapHeader(kFrqImgMagic, width, height, bytes.data());
    uint8_t* out = bytes.data() + kMapHeaderSize;
    for (int row = 0; row < height; ++row) {
        // Starts at the row's first sample point: with step 4 and offset 2, row 1 reads pixel row
        // 6 at columns 2, 6, 10 and so on.
        const uint8_t* src =
            freqImage.pixels + static_cast<ptrdiff_t>(row * step + offset) * freqImage.width + offset;
        for (int col = 0; col < width; ++col)
            *out++ = src[static_cast<ptrdiff_t>(col) * step];
    }
    return sink.Write(bytes.data(), bytes.size());
}

bool CDirMat::SaveFrqImg(const CBmpImage& freqImage, const char* path) const {
    // Checked here as well as in WriteFrqImg, so that an image too small throws before the file is
    // opened.
    CheckFrqImage(freqImage, width, height);
    CFileSink file;
    if (!file.Open(path))
        return false;
    return WriteFrqImg(freqImage, file) && file.Close();
}
