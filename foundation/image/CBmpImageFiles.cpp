/*
 * Saves an 8-bit grey image as BMP, TIFF, PNG or WSQ and loads one back from PNG or BMP. The save
 * methods that take a sink produce the bytes of one format, and the ones that take a path run them
 * through SaveToFile; WSQ is encoded in memory first and then written in one piece. All of them
 * call PrepareOutput(true) before they read workBuffer, so saves of the same image share that
 * buffer. Loading goes from LoadFromFile through ReadWholeFile to LoadFromMemory, which picks a
 * decoder by the leading bytes and fills a separate SDecodedImage before it touches the image.
 */
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFileFormats.h"
#include "foundation/image/WsqWrapper.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"

namespace {

constexpr float kWsqBitrate = 0.75f;
constexpr uint16_t kTiffMagic = 42;
constexpr uint32_t kTiffFirstDirectory = 8;
// The directory starts at 8 with a 2-byte entry count, so the first entry is at 8 + 2 = 10.
constexpr int kTiffEntriesOffset = 10;
// Large enough for any image CBmpImage can hold; anything longer is not one of ours.
constexpr long long kMaxImageFileSize = static_cast<long long>(INT_MAX) + (1 << 20);

// Set once the WSQ lock is known to exist; saves may run on several threads.
std::atomic<bool> g_WsqWriterReady{false};

// Bytes that one compressed byte of a deflate stream can give at most.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Largest pixel count an image block can hold (see CBmpImage::Create).
bool FitsImage(uint64_t width, uint64_t height) {
    // Callers pass values of at most 32 bits, so the 64-bit product cannot wrap.
    return width * height <= static_cast<uint64_t>(INT_MAX - CBmpImage::kPixelOffset);
}

// ---- PNG through libpng: errors come back by longjmp to the setjmp of the caller ----

[[noreturn]] void PngError(png_structp png, png_const_charp) {
    // libpng requires that its error handler never returns; the jump lands in WritePng or
    // DecodePng, which then return false.
    png_longjmp(png, 1);
}
// Replaces libpng's default handler, which prints to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Hands libpng's output to the sink. A refused write becomes a png_error, so WritePng stops at
// once instead of compressing the remaining rows.
void PngWrite(png_structp png, png_bytep data, size_t size) {
    auto* sink = static_cast<CByteSink*>(png_get_io_ptr(png));
    if (!sink->Write(data, size))
        png_error(png, "write failed");
}
// Deliberately empty but still passed to libpng: with a null flush function it falls back to its
// own, which treats the io pointer as a FILE*, and here that pointer is a CByteSink.
void PngFlush(png_structp) {}

// Frees the libpng structs on every way out of WritePng. It copes with creation stopping halfway:
// no png means nothing to free, and png without info passes a null info.
struct SPngWriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~SPngWriteGuard() {
        if (png != nullptr)
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

bool WritePng(CByteSink& sink, const uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    SPngWriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (guard.png == nullptr)
        return false;
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr)
        return false;
    png_structp png = guard.png;
    png_infop info = guard.info;
    // Returns 0 when called directly and 1 when PngError jumps back here. The guard is filled
    // before this point and not changed after it, so its members are still valid when the
    // destructor runs after a jump.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    // Paeth prediction with run-length deflate: about the size of the default adaptive filters
    // with full deflate on ridge images, at a third of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Grey at 8 bits without interlacing takes one byte per pixel and one pass, so each row is
    // exactly width bytes and rows follow each other in the buffer without gaps.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<size_t>(y) * width);
    png_write_end(png, nullptr);
    return sink.Ok();
}

// Read cursor over the caller's bytes, which are not copied and must outlive the decode. position
// never exceeds size.
struct SPngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void PngRead(png_structp png, png_bytep out, size_t size) {
    auto* source = static_cast<SPngSource*>(png_get_io_ptr(png));
    // Compared by subtraction, which cannot wrap because position <= size; position + size could.
    // With 10 bytes in all and 8 consumed, a request for 4 fails since 4 > 2, and png_error does
    // not return, so the copy below is not reached.
    if (size > source->size - source->position)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->position, size);
    source->position += size;
}

struct SPngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~SPngReadGuard() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// Result of either decoder: width * height bytes, top row first, no padding between rows. rows is
// used by DecodePng alone and points into pixels, so pixels must not be resized after rows is
// filled.
struct SDecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
};

// 8-bit grey or palette PNG; the palette index is kept as the grey level.
bool DecodePng(const uint8_t* data, size_t size, SDecodedImage& out) {
    SPngSource source{data, size, 0};
    SPngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (guard.png == nullptr)
        return false;
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr)
        return false;
    png_structp png = guard.png;
    png_infop info = guard.info;
    // Errors from here on return through this line. A jump skips the destructors of objects
    // created after it, which is why the vectors live in the caller's out and not in this
    // function. A bad_alloc from resizing them leaves normally, and the guard still frees the
    // libpng structs.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool grey8 = colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 8;
    // Grey of other depths, colour and alpha images are refused, not converted.
    if (!grey8 && colourType != PNG_COLOR_TYPE_PALETTE)
        return false;
    if (width == 0 || height == 0 || !FitsImage(width, height))
        return false;
    // Deflate expands at most 1032-fold: a frame whose pixels the file cannot hold is refused
    // before they are allocated.
    if (uint64_t{width} * height > kMaxDeflateRatio * uint64_t{size})
        return false;
    // Packing only spreads the indices over bytes and does not scale them: index 3 of a 2-bit
    // image stays 3.
    if (bitDepth < 8)
        png_set_packing(png);  // one index per byte
    // Lets png_read_image run all passes of an interlaced file; like the packing it must be set
    // before png_read_update_info, which computes the final row size.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows below are spaced width bytes apart, so a longer row would run into the next one and
    // past the end of the buffer at the last. A 4-bit image 5 pixels wide has 3 bytes per row in
    // the file and 5 after packing, which passes.
    if (png_get_rowbytes(png, info) != width)
        return false;

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(static_cast<size_t>(width) * height);
    out.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        out.rows[y] = out.pixels.data() + static_cast<size_t>(y) * width;
    png_read_image(png, out.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// Uncompressed 8-bit BMP with a palette; rows padded to 4 bytes, bottom-up or top-down.
bool DecodeBmp(const uint8_t* data, size_t size, SDecodedImage& out) {
    constexpr size_t kInfoHeaderMin = 40;
    if (size < kBmpFileHeaderSize + kInfoHeaderMin || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t pixelOffset = ReadLE32(data, 10);
    const uint32_t infoSize = ReadLE32(data, 14);
    // The subtraction cannot wrap, since the size test above has already made sure of the file
    // header.
    if (infoSize < kInfoHeaderMin || infoSize > size - kBmpFileHeaderSize)
        return false;
    const int32_t width = static_cast<int32_t>(ReadLE32(data, 18));
    const int32_t heightField = static_cast<int32_t>(ReadLE32(data, 22));
    const uint16_t planes = ReadLE16(data, 26);
    const uint16_t bitCount = ReadLE16(data, 28);
    const uint32_t compression = ReadLE32(data, 30);
    const uint32_t coloursUsed = ReadLE32(data, 46);
    if (planes != 1 || bitCount != 8 || compression != 0 || coloursUsed > 256)
        return false;
    // INT32_MIN is refused because its negation, needed for a top-down image, does not fit in an
    // int32_t.
    if (width <= 0 || heightField == 0 || heightField == INT32_MIN)
        return false;
    const bool topDown = heightField < 0;
    const uint32_t height = static_cast<uint32_t>(topDown ? -heightField : heightField);
    if (!FitsImage(static_cast<uint32_t>(width), height))
        return false;

    // A colour count of 0 means the full 256 entries of 4 bytes. With a 40-byte info header the
    // palette then ends at 14 + 40 + 1024 = 1078, and pixels may not start before that. The
    // palette colours are not read: as with PNG, the index becomes the grey level.
    const uint64_t paletteEnd =
        kBmpFileHeaderSize + uint64_t{infoSize} + 4 * uint64_t{coloursUsed ? coloursUsed : 256};
    // Rounds the width up to a multiple of 4: 5 gives 8, and 8 stays 8. The sums are done in 64
    // bits, so a large height cannot wrap past the size test, which also demands the padding of
    // the last row.
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    if (pixelOffset < paletteEnd || pixelOffset + stride * height > size)
        return false;

    out.width = width;
    out.height = static_cast<int>(height);
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // The output is always top-down. In a bottom-up file of 3 rows, output row 0 comes from
        // file row 2 and output row 2 from file row 0.
        const uint32_t fileRow = topDown ? y : height - 1 - y;
        std::memcpy(out.pixels.data() + static_cast<size_t>(y) * width, data + pixelOffset + stride * fileRow,
                    static_cast<size_t>(width));
    }
    return true;
}

// Reads until the end without asking for the size first, appending to bytes. On false, bytes may
// hold part of the file and must not be used.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    if (path == nullptr)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[1 << 16];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Checked after each chunk, so an oversized file is given up at most one chunk beyond the
        // limit.
        if (static_cast<long long>(bytes.size()) > kMaxImageFileSize)
            ok = false;
        if (got < sizeof chunk || !ok)
            break;
    }
    // A short read means either end of file or a read error; only ferror tells them apart.
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    return ok;
}

}  // namespace

// Writes one 12-byte directory entry: tag, type, count, value. Little-endian order also suits the
// SHORT entries, whose value belongs in the first two bytes of the value field: 8 becomes 08 00 00
// 00.
void WriteTiffEntry(uint8_t header[kTiffHeaderSize], int offset, uint16_t tag, uint16_t type, uint32_t count,
                    uint32_t value) {
    const size_t at = static_cast<size_t>(offset);
    WriteLE16(tag, header, at);
    WriteLE16(type, header, at + 2);
    WriteLE32(count, header, at + 4);
    WriteLE32(value, header, at + 8);
}

// Builds the whole header for a single strip that follows it directly, so the pixels must be
// written straight after these kTiffHeaderSize bytes. TIFF wants the entries in ascending tag
// order; keep it when adding one, and adjust kTiffEntryCount.
void BuildTiffHeader(uint8_t header[kTiffHeaderSize], int width, int height) {
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    std::memset(header, 0, kTiffHeaderSize);
    header[0] = 'I';
    header[1] = 'I';
    WriteLE16(kTiffMagic, header, 2);
    WriteLE32(kTiffFirstDirectory, header, 4);
    WriteLE16(kTiffEntryCount, header, 8);
    struct {
        uint16_t tag;
        uint16_t type;
        uint32_t value;
    } const entries[kTiffEntryCount] = {
        {254, kTiffTypeLong, 0},                // NewSubfileType
        {256, kTiffTypeLong, w},                // ImageWidth
        {257, kTiffTypeLong, h},                // ImageLength
        {258, kTiffTypeShort, 8},               // BitsPerSample
        {259, kTiffTypeShort, 1},               // Compression: none
        {262, kTiffTypeShort, 1},               // PhotometricInterpretation: black is zero
        {273, kTiffTypeLong, kTiffHeaderSize},  // StripOffsets
        {277, kTiffTypeShort, 1},               // SamplesPerPixel
        {278, kTiffTypeLong, h},                // RowsPerStrip
        {279, kTiffTypeLong, w * h},            // StripByteCounts
        {284, kTiffTypeShort, 1},               // PlanarConfiguration: chunky
    };
    for (int i = 0; i < kTiffEntryCount; ++i)
        WriteTiffEntry(header, kTiffEntriesOffset + i * kTiffEntrySize, entries[i].tag, entries[i].type, 1,
                       entries[i].value);
    // The next-directory offset after the entries stays 0.
}

bool CBmpImage::SaveBmp(CByteSink& sink) {
    if (header == nullptr)
        return false;
    uint8_t fileHeader[kBmpFileHeaderSize] = {'B', 'M'};
    // Total file size at offset 2, start of the pixels at offset 10.
    WriteLE32(static_cast<uint32_t>(pixelCount) + kBmpPixelDataOffset, fileHeader, 2);
    WriteLE32(kBmpPixelDataOffset, fileHeader, 10);
    if (!sink.Write(fileHeader, sizeof fileHeader))
        return false;

    PrepareOutput(true);
    // The file's rows run bottom-up: a positive height in a copy, the image's header untouched.
    uint8_t infoAndPalette[kPixelOffset];
    std::memcpy(infoAndPalette, header, sizeof infoAndPalette);
    // Offset 8 of the info header is the height field.
    WriteLE32(static_cast<uint32_t>(height), infoAndPalette, 8);
    if (!sink.Write(infoAndPalette, sizeof infoAndPalette))
        return false;

    const uint8_t* out = workBuffer.get();
    // Last image row first, to match the positive height written above.
    for (int y = height - 1; y >= 0; --y)
        if (!sink.Write(out + static_cast<size_t>(y) * width, static_cast<size_t>(width)))
            return false;
    return true;
}

bool CBmpImage::SaveTiff(CByteSink& sink) {
    if (header == nullptr)
        return false;
    uint8_t tiffHeader[kTiffHeaderSize];
    BuildTiffHeader(tiffHeader, width, height);
    if (!sink.Write(tiffHeader, sizeof tiffHeader))
        return false;
    PrepareOutput(true);
    return sink.Write(workBuffer.get(), static_cast<size_t>(pixelCount));
}

bool CBmpImage::SavePng(CByteSink& sink) {
    if (header == nullptr)
        return false;
    PrepareOutput(true);
    return WritePng(sink, workBuffer.get(), width, height);
}

namespace {

// Opens path, writes with save and closes; a failed open, write, flush or close is false and
// leaves no file under path.
template <typename Save>
bool SaveToFile(const char* path, Save save) {
    // The local sink lives only for this call. Close runs only after a successful save, and its
    // result counts too, because buffered data may fail to reach the disk only then.
    CFileSink file;
    if (!file.Open(path))
        return false;
    return save(file) && file.Close();
}

}  // namespace

bool CBmpImage::SaveBmp(const char* path) {
    // The header test comes first so that an empty image does not open, and so possibly replace, a
    // file. Inside the lambda the argument is a CByteSink, which selects the other overload and
    // not this one again.
    return header != nullptr && SaveToFile(path, [this](CByteSink& sink) { return SaveBmp(sink); });
}

bool CBmpImage::SaveTiff(const char* path) {
    return header != nullptr && SaveToFile(path, [this](CByteSink& sink) { return SaveTiff(sink); });
}

bool CBmpImage::SavePng(const char* path) {
    return header != nullptr && SaveToFile(path, [this](CByteSink& sink) { return SavePng(sink); });
}

bool CBmpImage::SaveWsq(const char* path) {
    if (!g_WsqWriterReady.load()) {
        WsqCodecInit();  // 0, or -1 when the lock was set up before: ready either way
        // Stored after the call, so a thread that reads true knows that WsqCodecInit has returned.
        g_WsqWriterReady.store(true);
    }
    if (header == nullptr)
        return false;
    PrepareOutput(true);
    uint8_t* stream = nullptr;
    // Encoded before the file is opened, so an encoding failure leaves whatever is at path alone.
    const int length = WsqEncode(workBuffer.get(), width, height, kWsqBitrate, &stream);
    if (length <= 0)
        return false;  // no file is created
    const bool saved =
        SaveToFile(path, [&](CByteSink& sink) { return sink.Write(stream, static_cast<size_t>(length)); });
    // The encoded stream belongs to this method and is released whether or not the save succeeded.
    std::free(stream);
    return saved;
}

bool CBmpImage::LoadFromMemory(const uint8_t* data, size_t size) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data == nullptr)
        return false;
    SDecodedImage decoded;
    try {
        bool ok = false;
        // The size tests guard the reads of the leading bytes. Data that matches neither format,
        // including an empty buffer, leaves ok false.
        if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
            ok = DecodePng(data, size, decoded);
        else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
            ok = DecodeBmp(data, size, decoded);
        if (!ok)
            return false;
        // Reached only after a complete decode, so a file that is refused leaves the current image
        // as it was.
        Create(decoded.width, decoded.height, 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(pixels, decoded.pixels.data(), decoded.pixels.size());
    return true;
}

bool CBmpImage::LoadFromFile(const char* path) {
    std::vector<uint8_t> bytes;
    try {
        if (!ReadWholeFile(path, bytes))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An empty file arrives here with size 0 and is refused there, whether or not data() is null.
    return LoadFromMemory(bytes.data(), bytes.size());
}
