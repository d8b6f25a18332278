/*
 * Checks that images are written to BMP, TIFF and PNG byte for byte as expected, and that BMP and
 * PNG are read back or refused correctly. Known pixel patterns go through a writer into memory or
 * a file, and the result is compared with bytes laid out by hand or decoded by separate code. A
 * table of writers carries the rules the formats share: the image stays unchanged, and a failed
 * write returns false and leaves no file. The loader then gets foreign, truncated and randomly
 * damaged input, and a refused load must leave its target alone.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFileFormats.h"
#include "foundation/random/Random.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using corvel::test::DataPath;
using corvel::test::OutputPath;

// Returns an empty vector if the file cannot be opened, so callers notice a missing file by its
// size.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A distinct value per pixel, so a flipped, shifted or transposed result fails.
CBmpImage Numbered(int w, int h) {
    // As 7 is odd, the values pass through all 256 grey levels before they repeat. In an image 256
    // pixels wide all rows are therefore alike.
    CBmpImage img(w, h);
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    return img;
}

// The committed 416 x 560 ridge pattern: a realistic picture to write and look at.
CBmpImage RidgeImage() {
    // A function that returns a value cannot use a fatal assertion. The size is therefore checked
    // twice: once to report the failure and once to keep the copy within both buffers.
    const Bytes raw = ReadFile(DataPath("wsq-samples/ridge416x560.raw"));
    CBmpImage img(416, 560);
    EXPECT_EQ(raw.size(), static_cast<size_t>(img.pixelCount));
    if (raw.size() == static_cast<size_t>(img.pixelCount))
        std::memcpy(img.pixels, raw.data(), raw.size());
    return img;
}

// A copy, so it can serve as a snapshot taken before a save and compared afterwards.
Bytes Pixels(const CBmpImage& img) {
    return Bytes(img.pixels, img.pixels + img.pixelCount);
}

// Offset 8 of the BMP info header holds the height as a signed number. A negative height means
// that the top row comes first, which is how images are kept in memory. Needs an image with
// pixels, since an empty one has no header.
int32_t HeaderHeight(const CBmpImage& img) {
    return static_cast<int32_t>(ReadLE32(img.GetHeader(), 8));
}

// ---- an independent PNG decoder (libpng's low-level reader) for checking the writer ----

struct SPngInfo {
    // Stays false unless the whole image was decoded, so a damaged file cannot pass with a valid
    // header alone.
    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    Bytes pixels;
};

SPngInfo DecodePngForTest(const Bytes& file) {
    SPngInfo result;
    png_image image;
    // libpng expects the structure to be zeroed and to carry its version before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return result;
    result.width = image.width;
    result.height = image.height;
    result.colourType = (image.format & PNG_FORMAT_FLAG_COLOR) ? 2 : 0;
    // Asks for 8-bit grey output whatever the file holds. This has to come before the buffer is
    // sized, because the size depends on the format.
    image.format = PNG_FORMAT_GRAY;
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    result.ok = png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) != 0;
    // IHDR: bit depth at byte 24, colour type at byte 25.
    if (file.size() > 25) {
        // The signature takes 8 bytes, the chunk's length and type 8 more, width and height
        // another 8, which puts the depth at 24. These bytes show what the file really stores,
        // while the decoded pixels have already been converted.
        result.bitDepth = file[24];
        result.colourType = file[25];
    }
    return result;
}

// A PNG of any colour type and depth, built with libpng's simplified writer or by hand.
Bytes EncodePngForTest(int width, int height, png_uint_32 format, const Bytes& data,
                       const Bytes& colourMap = {}) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    if (!colourMap.empty())
        image.colormap_entries = static_cast<png_uint_32>(colourMap.size() / 3);
    // Called twice: without a buffer libpng only reports the size needed, then the second call
    // writes into a buffer of that size.
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, data.data(), 0,
                              colourMap.empty() ? nullptr : colourMap.data());
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, data.data(), 0,
                                          colourMap.empty() ? nullptr : colourMap.data()));
    // The second call sets the size to what was really written, so any spare bytes are cut off.
    out.resize(size);
    return out;
}

// ---- BMP ----

TEST(CBmpImageFiles, BmpBytesFollowTheLayout) {
    CBmpImage img = Numbered(8, 3);
    CMemorySink sink;
    ASSERT_TRUE(img.SaveBmp(sink));
    const Bytes& f = sink.Bytes();
    // The 1078 bytes in front of the pixels are 14 for the file header, 40 for the info header and
    // 256 palette entries of 4.
    ASSERT_EQ(f.size(), 8u * 3 + 1078);

    const Bytes fileHeader = {'B', 'M', 0x4E, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0};  // 1102, 1078
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 14), fileHeader);
    // The height in the file is a positive 3, which means that the bottom row comes first; the
    // image in memory holds -3.
    const Bytes infoHeader = {40, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                              0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(Bytes(f.begin() + 14, f.begin() + 54), infoHeader);
    for (int i = 0; i < 256; ++i) {
        const Bytes entry(f.begin() + 54 + 4 * i, f.begin() + 58 + 4 * i);
        ASSERT_EQ(entry, (Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 0})) << "palette entry " << i;
    }
    // Rows bottom-up, unpadded.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(f[1078 + row * 8 + x], img.GetPixel(2 - row, x)) << row << "," << x;
    // Saving must not leave the file's positive height behind in the image's own header.
    EXPECT_EQ(HeaderHeight(img), -3);
}

TEST(CBmpImageFiles, BmpOfASensorSizedImage) {
    CBmpImage img = Numbered(256, 336);
    // All rows of this pattern are alike at a width of 256, so one marked pixel in the bottom-left
    // corner is what reveals the order of the rows.
    img.SetPixel(335, 0, 0xAB);
    const Bytes before = Pixels(img);
    const std::string path = OutputPath("image-files/numbered256x336.bmp");
    ASSERT_TRUE(img.SaveBmp(path.c_str()));
    const Bytes f = ReadFile(path);
    ASSERT_EQ(f.size(), 87094u);
    EXPECT_EQ(ReadLE32(f.data(), 2), 87094u);
    EXPECT_EQ(f[1078], 0xAB);            // the bottom-left pixel comes first
    EXPECT_EQ(HeaderHeight(img), -336);  // still drawn upright
    // The file's rows run the other way round, yet the image must come out of the save with its
    // pixels in their old order.
    EXPECT_EQ(Pixels(img), before);
}

TEST(CBmpImageFiles, BmpLoadsBackExactly) {
    const CBmpImage ridge = RidgeImage();
    CBmpImage img(ridge);
    const std::string path = OutputPath("image-files/ridge416x560.bmp");
    ASSERT_TRUE(img.SaveBmp(path.c_str()));
    CBmpImage back;
    ASSERT_TRUE(back.LoadFromFile(path.c_str()));
    EXPECT_EQ(back, ridge);
    // The file is stored bottom row first; the loader turns it back into the top-down form used in
    // memory.
    EXPECT_EQ(HeaderHeight(back), -560);
}

// ---- TIFF ----

TEST(CBmpImageFiles, WriteTiffEntryIsLittleEndian) {
    uint8_t header[kTiffHeaderSize] = {};
    // Offset 22 is the second directory entry: 8 header bytes, 2 for the entry count and 12 for
    // the first entry. Each byte of the arguments is different, so any swap shows.
    WriteTiffEntry(header, 22, 0x0102, 4, 0x03040506, 0x0708090A);
    const Bytes expected = {0x02, 0x01, 0x04, 0x00, 0x06, 0x05, 0x04, 0x03, 0x0A, 0x09, 0x08, 0x07};
    EXPECT_EQ(Bytes(header + 22, header + 34), expected);
    // The bytes just before and after the 12 of the entry must stay untouched, since entries lie
    // side by side.
    EXPECT_EQ(header[21], 0);
    EXPECT_EQ(header[34], 0);
}

TEST(CBmpImageFiles, TiffHeaderBytesFollowTheLayout) {
    CBmpImage img = Numbered(12, 5);
    CMemorySink sink;
    ASSERT_TRUE(img.SaveTiff(sink));
    const Bytes& f = sink.Bytes();
    ASSERT_EQ(f.size(), 512u + 60);

    // Written out by hand: header, 11 entries of (tag, type, count, value), next IFD 0.
    Bytes expected(512, 0);
    const Bytes start = {'I', 'I', 42, 0, 8, 0, 0, 0, 11, 0};
    std::copy(start.begin(), start.end(), expected.begin());
    const Bytes entries = {
        0xFE, 0, 4, 0, 1, 0, 0, 0, 0,  0, 0, 0,  // 254 NewSubfileType
        0x00, 1, 4, 0, 1, 0, 0, 0, 12, 0, 0, 0,  // 256 ImageWidth
        0x01, 1, 4, 0, 1, 0, 0, 0, 5,  0, 0, 0,  // 257 ImageLength
        0x02, 1, 3, 0, 1, 0, 0, 0, 8,  0, 0, 0,  // 258 BitsPerSample
        0x03, 1, 3, 0, 1, 0, 0, 0, 1,  0, 0, 0,  // 259 Compression
        0x06, 1, 3, 0, 1, 0, 0, 0, 1,  0, 0, 0,  // 262 Photometric
        0x11, 1, 4, 0, 1, 0, 0, 0, 0,  2, 0, 0,  // 273 StripOffsets 512
        0x15, 1, 3, 0, 1, 0, 0, 0, 1,  0, 0, 0,  // 277 SamplesPerPixel
        0x16, 1, 4, 0, 1, 0, 0, 0, 5,  0, 0, 0,  // 278 RowsPerStrip
        0x17, 1, 4, 0, 1, 0, 0, 0, 60, 0, 0, 0,  // 279 StripByteCounts
        0x1C, 1, 3, 0, 1, 0, 0, 0, 1,  0, 0, 0,  // 284 PlanarConfiguration
    };
    std::copy(entries.begin(), entries.end(), expected.begin() + 10);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 512), expected);
    EXPECT_EQ(Bytes(f.begin() + 512, f.end()), Pixels(img));  // row 0 first
}

// Reads the file the way a TIFF reader does: follow the directory, find the strip.
TEST(CBmpImageFiles, TiffReadsBackThroughItsDirectory) {
    CBmpImage img(256, 336);
    // Counting modulo 251 starts each row of 256 pixels 5 levels further on than the last, so a
    // strip read from the wrong row would not match.
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = static_cast<uint8_t>(i % 251);
    const std::string path = OutputPath("image-files/numbered256x336.tif");
    ASSERT_TRUE(img.SaveTiff(path.c_str()));
    const Bytes f = ReadFile(path);
    ASSERT_EQ(f.size(), 86528u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0x49, 0x49, 0x2A, 0x00}));
    EXPECT_EQ(ReadLE16(f.data(), 22), 256);
    EXPECT_EQ(ReadLE16(f.data(), 24), 4);
    EXPECT_EQ(ReadLE32(f.data(), 26), 1u);
    EXPECT_EQ(ReadLE32(f.data(), 30), 256u);

    const uint32_t ifd = ReadLE32(f.data(), 4);
    const int count = ReadLE16(f.data(), ifd);
    uint32_t width = 0, height = 0, offset = 0, bytes = 0, bits = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = f.data() + ifd + 2 + 12 * i;
        const uint16_t tag = ReadLE16(e, 0);
        // A short value fills only the first two bytes of the four-byte field, so the field is
        // read according to its type.
        const uint32_t value = ReadLE16(e, 2) == kTiffTypeShort ? ReadLE16(e, 8) : ReadLE32(e, 8);
        if (tag == 256)
            width = value;
        if (tag == 257)
            height = value;
        if (tag == 258)
            bits = value;
        if (tag == 273)
            offset = value;
        if (tag == 279)
            bytes = value;
    }
    EXPECT_EQ(ReadLE32(f.data(), ifd + 2 + 12 * count), 0u);  // no further directory
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 336u);
    EXPECT_EQ(bits, 8u);
    // The strip must run exactly to the end of the file. The comparison below depends on it, as it
    // takes everything from the offset onwards.
    ASSERT_EQ(offset + bytes, f.size());
    EXPECT_EQ(Bytes(f.begin() + offset, f.end()), Pixels(img));
}

// ---- PNG ----

TEST(CBmpImageFiles, PngDecodesToTheSameGreyLevels) {
    CBmpImage img = RidgeImage();
    const std::string path = OutputPath("image-files/ridge416x560.png");
    ASSERT_TRUE(img.SavePng(path.c_str()));
    const SPngInfo png = DecodePngForTest(ReadFile(path));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 416u);
    EXPECT_EQ(png.height, 560u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.pixels, Pixels(img));

    CBmpImage back;
    ASSERT_TRUE(back.LoadFromFile(path.c_str()));
    EXPECT_EQ(back, img);
}

TEST(CBmpImageFiles, PngOfEveryGreyLevelAndOddWidth) {
    // 37 x 11 gives 407 pixels, more than the 256 needed for each grey level to occur.
    CBmpImage img = Numbered(37, 11);  // rows of PNG need no width rule
    CMemorySink sink;
    ASSERT_TRUE(img.SavePng(sink));
    const SPngInfo png = DecodePngForTest(sink.Bytes());
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 37u);
    EXPECT_EQ(png.pixels, Pixels(img));
}

// ---- what every writer shares ----

struct SWriter {
    // One file format as data, so that each shared rule is written once and run for all formats. A
    // new writer joins these tests by adding a row to the table.
    const char* name;
    std::function<bool(CBmpImage&, const char*)> saveFile;
    std::function<bool(CBmpImage&, CByteSink&)> saveSink;
    // Offset of the pixel (x, y) in the file, for the formats that store raw pixels.
    std::function<size_t(const CBmpImage&, int, int)> pixelOffset;
};

// Lambdas pick between the overloads for a path and for a sink. For pixel (2, 1) of an 8 x 4 image
// the offsets are 1078 + 2 * 8 + 2 = 1096 in the BMP and 512 + 8 + 2 = 522 in the TIFF. PNG data
// is compressed, so it has no offset.
const SWriter kWriters[] = {
    {"bmp", [](CBmpImage& i, const char* p) { return i.SaveBmp(p); },
     [](CBmpImage& i, CByteSink& s) { return i.SaveBmp(s); },
     [](const CBmpImage& i, int x, int y) { return size_t(1078 + (i.height - 1 - y) * i.width + x); }},
    {"tiff", [](CBmpImage& i, const char* p) { return i.SaveTiff(p); },
     [](CBmpImage& i, CByteSink& s) { return i.SaveTiff(s); },
     [](const CBmpImage& i, int x, int y) { return size_t(512 + y * i.width + x); }},
    {"png", [](CBmpImage& i, const char* p) { return i.SavePng(p); },
     [](CBmpImage& i, CByteSink& s) { return i.SavePng(s); }, nullptr},
};

// The files hold the output copy: overlay marks lightened, the pixels themselves untouched.
TEST(CBmpImageFiles, WritersOutputThePreparedCopy) {
    CBmpImage img(8, 4);
    img.SetPixel(1, 2, 40);
    img.SetPixel(2, 5, 55);
    // This pixel is not marked in the mask and must come out as 17, while the marked 40 and 55
    // come out as 240 and 255.
    img.SetPixel(3, 7, 17);
    CBmpImage mask(8, 4);
    // Fills the mask with 0, so that only the two pixels set below count as marked.
    mask.Create(8, 4, 0);
    mask.SetPixel(1, 2, 1);
    mask.SetPixel(2, 5, 1);
    img.overlay = &mask;
    const Bytes before = Pixels(img);
    for (const SWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        CMemorySink sink;
        ASSERT_TRUE(w.saveSink(img, sink));
        EXPECT_EQ(Pixels(img), before);
        if (w.pixelOffset) {
            EXPECT_EQ(sink.Bytes()[w.pixelOffset(img, 2, 1)], 240);
            EXPECT_EQ(sink.Bytes()[w.pixelOffset(img, 5, 2)], 255);
            EXPECT_EQ(sink.Bytes()[w.pixelOffset(img, 7, 3)], 17);
        } else {
            const SPngInfo png = DecodePngForTest(sink.Bytes());
            ASSERT_TRUE(png.ok);
            EXPECT_EQ(png.pixels[1 * 8 + 2], 240);
            EXPECT_EQ(png.pixels[2 * 8 + 5], 255);
            EXPECT_EQ(png.pixels[3 * 8 + 7], 17);
        }
    }
}

// A sink that breaks after every possible number of bytes: false each time, never a crash,
// and the image's own header keeps its negative height.
TEST(CBmpImageFiles, EveryShortWriteFails) {
    CBmpImage img = Numbered(16, 6);
    for (const SWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        CMemorySink full;
        // A complete write first, to learn the length; each shorter limit must then fail.
        ASSERT_TRUE(w.saveSink(img, full));
        for (size_t limit = 0; limit < full.Bytes().size(); ++limit) {
            CFailingSink sink(limit);
            ASSERT_FALSE(w.saveSink(img, sink)) << "limit " << limit;
            ASSERT_EQ(HeaderHeight(img), -6);
        }
        // The boundary case: room for exactly the full length must succeed, which shows that the
        // failures above came from the missing bytes and not from the sink.
        CFailingSink exact(full.Bytes().size());
        EXPECT_TRUE(w.saveSink(img, exact));
        EXPECT_EQ(exact.Bytes(), full.Bytes());
    }
}

TEST(CBmpImageFiles, FileFailuresReturnFalse) {
    const std::string missing = OutputPath("image-files/no-such-folder/x");
    // A folder left by an earlier run would let the save succeed, so it is removed first.
    std::filesystem::remove_all(std::filesystem::path(missing).parent_path());
    const std::string emptyPath = OutputPath("image-files/empty-image");
    for (const SWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        // Large enough that a raw format cannot sit in a stream buffer until the file is closed,
        // so the error comes up during writing.
        CBmpImage img = Numbered(416, 560);
        EXPECT_FALSE(w.saveFile(img, missing.c_str()));
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_FALSE(w.saveFile(img, nullptr));
        // A Linux device on which each write fails for lack of space; other systems may not have
        // it.
        if (std::filesystem::exists("/dev/full")) {
            EXPECT_FALSE(w.saveFile(img, "/dev/full"));  // full disk
        }

        // An image that does not exist has nothing to write: no file either.
        std::filesystem::remove(emptyPath);
        // An image that was never created has no pixels.
        CBmpImage empty;
        EXPECT_FALSE(w.saveFile(empty, emptyPath.c_str()));
        EXPECT_FALSE(std::filesystem::exists(emptyPath));
    }
}

// A disk that fills part way through leaves no file, whatever the format.
TEST(CBmpImageFiles, FailedWriteLeavesNoFile) {
    const std::string folder = OutputPath("image-files/full-disk");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CBmpImage img = Numbered(416, 560);
    for (const SWriter& w : kWriters) {
        const std::string path = folder + "/image";
        // Tied to the scope of the loop body, so the limit covers one writer and the look into the
        // folder, and is set afresh for the next format.
        corvel::test::FileSizeLimit limit(1000);
        EXPECT_FALSE(w.saveFile(img, path.c_str())) << w.name;
        // The whole folder is listed, not just the target, so a leftover temporary file would fail
        // the test too.
        EXPECT_EQ(corvel::test::FolderListing(folder), "") << w.name;
    }
}

// A small image fits the C library's buffer: only the close can tell the disk was full.
TEST(CBmpImageFiles, FullDiskIsReportedForSmallFiles) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CBmpImage img = Numbered(4, 2);
    for (const SWriter& w : kWriters)
        EXPECT_FALSE(w.saveFile(img, "/dev/full")) << w.name;
}

TEST(CBmpImageFiles, SavingAgainTruncatesTheOldFile) {
    const std::string path = OutputPath("image-files/rewritten.bmp");
    CBmpImage big = Numbered(64, 64);
    ASSERT_TRUE(big.SaveBmp(path.c_str()));
    CBmpImage small = Numbered(4, 4);
    ASSERT_TRUE(small.SaveBmp(path.c_str()));
    // The first file has 4096 + 1078 bytes, the second only 16 + 1078. Without truncation the old
    // tail would remain and the size would still be 5174.
    EXPECT_EQ(ReadFile(path).size(), 16u + 1078);
}

// ---- loader ----

// A BMP of another writer: rows padded to 4 bytes, a palette that is not the grey ramp.
Bytes HandMadeBmp(int width, int height, bool topDown, uint16_t bits = 8, uint32_t compression = 0) {
    // Rounds the row length up to a multiple of 4, as BMP requires: a width of 5 takes 8 bytes,
    // three of them padding.
    const int stride = (width + 3) & ~3;
    const int colours = 16;
    // With 16 palette entries the pixels start at 14 + 40 + 64 = 118, not at the 1078 of our own
    // writer, so a loader must follow the offset in the file.
    const uint32_t offset = 14 + 40 + 4 * colours;
    Bytes f(offset + static_cast<size_t>(stride) * height, 0);
    f[0] = 'B';
    f[1] = 'M';
    WriteLE32(static_cast<uint32_t>(f.size()), f.data(), 2);
    WriteLE32(offset, f.data(), 10);
    WriteLE32(40, f.data(), 14);
    WriteLE32(static_cast<uint32_t>(width), f.data(), 18);
    WriteLE32(static_cast<uint32_t>(topDown ? -height : height), f.data(), 22);
    WriteLE16(1, f.data(), 26);
    WriteLE16(bits, f.data(), 28);
    WriteLE32(compression, f.data(), 30);
    WriteLE32(colours, f.data(), 46);
    for (int i = 0; i < colours; ++i)
        f[54 + 4 * i + 2] = static_cast<uint8_t>(255 - i * 16);  // reds
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel value always follows the upright picture; only the row it is stored in
            // depends on the direction. Both kinds of file must therefore load to the same image.
            const int fileRow = topDown ? y : height - 1 - y;
            f[offset + fileRow * stride + x] = static_cast<uint8_t>((y * width + x) % colours);
        }
    return f;
}

TEST(CBmpImageFiles, LoadsPaddedBmpsAsPaletteIndices) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        // A width of 5 is chosen because it needs padding; a loader that ignored it would shift
        // the second and third rows.
        const Bytes f = HandMadeBmp(5, 3, topDown);
        CBmpImage img;
        ASSERT_TRUE(img.LoadFromMemory(f.data(), f.size()));
        ASSERT_EQ(img.width, 5);
        ASSERT_EQ(img.height, 3);
        // The palette holds shades of red, so these numbers can only be the stored indices, not
        // colours looked up in it.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(img.GetPixel(y, x), (y * 5 + x) % 16) << x << "," << y;
    }
}

TEST(CBmpImageFiles, LoadsPalettePngsAsIndices) {
    const int w = 6, h = 5;
    // 7 colours are stored at 4 bits per pixel, 30 at 8.
    for (int colours : {7, 30}) {
        SCOPED_TRACE(colours);
        Bytes indices(w * h);
        for (int i = 0; i < w * h; ++i)
            indices[i] = static_cast<uint8_t>((i * 5) % colours);
        Bytes colourMap;
        for (int i = 0; i < colours; ++i)
            colourMap.insert(colourMap.end(), {uint8_t(200 - i), uint8_t(i * 7), 9});
        const Bytes f = EncodePngForTest(w, h, PNG_FORMAT_RGB_COLORMAP, indices, colourMap);
        // Makes sure that the encoder produced the case meant here. At 4 bits two pixels share a
        // byte and the loader has to unpack them.
        ASSERT_EQ(f[24], colours > 16 ? 8 : 4);
        ASSERT_EQ(f[25], PNG_COLOR_TYPE_PALETTE);
        CBmpImage img;
        ASSERT_TRUE(img.LoadFromMemory(f.data(), f.size()));
        ASSERT_EQ(img.width, w);
        EXPECT_EQ(Pixels(img), indices);
    }
}

TEST(CBmpImageFiles, LoadKeepsTheImageSettings) {
    const std::string path = OutputPath("image-files/settings.png");
    CBmpImage src = Numbered(8, 8);
    ASSERT_TRUE(src.SavePng(path.c_str()));
    // A different size from the file, so the load has to replace the pixel buffer while the
    // settings below survive.
    CBmpImage img(3, 3);
    img.displayCropX = 2;
    img.backgroundValue = 17;
    ASSERT_TRUE(img.LoadFromFile(path.c_str()));
    EXPECT_EQ(img, src);
    EXPECT_EQ(img.displayCropX, 2);
    EXPECT_EQ(img.backgroundValue, 17);
}

TEST(CBmpImageFiles, RefusesWhatItDoesNotRead) {
    const Bytes rgb(4 * 3 * 3, 100);
    const Bytes grey16(4 * 3 * 2, 100);
    // Each bad BMP below starts from a good one and changes a single thing, so that is the reason
    // it is refused.
    Bytes bmpTooShort = HandMadeBmp(8, 4, false);
    bmpTooShort.pop_back();
    Bytes bmpBadOffset = HandMadeBmp(8, 4, false);
    WriteLE32(20, bmpBadOffset.data(), 10);
    Bytes bmpHugeWidth = HandMadeBmp(8, 4, false);
    // The largest positive 32-bit number: rounding it up to a padded row length would overflow an
    // int.
    WriteLE32(0x7FFFFFFF, bmpHugeWidth.data(), 18);
    Bytes bmpNegativeWidth = HandMadeBmp(8, 4, false);
    WriteLE32(static_cast<uint32_t>(-8), bmpNegativeWidth.data(), 18);
    Bytes bmpSmallHeader = HandMadeBmp(8, 4, false);
    WriteLE32(12, bmpSmallHeader.data(), 14);
    Bytes pngCrc = EncodePngForTest(4, 3, PNG_FORMAT_GRAY, Bytes(12, 50));
    // The last 12 bytes are the closing chunk and the 4 before them the data checksum, so 20 from
    // the end falls on the compressed data.
    pngCrc[pngCrc.size() - 20] ^= 0x40;  // inside the image data
    // 30000 x 30000 pixels announced by a file of 70 bytes, with a valid header checksum:
    // refused before 900 MB are allocated for them.
    Bytes pngHuge = EncodePngForTest(1, 1, PNG_FORMAT_GRAY, Bytes(1, 50));
    WriteBE32(30000, pngHuge.data(), 16);
    WriteBE32(30000, pngHuge.data(), 20);
    // The checksum covers the chunk type and its 13 bytes of data, 17 in all from byte 12, and is
    // stored at 29. It is computed after the new size is written, or the file would be refused for
    // its checksum and never reach the size check.
    WriteBE32(static_cast<uint32_t>(crc32(0, pngHuge.data() + 12, 17)), pngHuge.data(), 29);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png rgb", EncodePngForTest(4, 3, PNG_FORMAT_RGB, rgb)},
        {"png grey+alpha", EncodePngForTest(4, 3, PNG_FORMAT_GA, grey16)},
        {"png damaged data", pngCrc},
        {"png frame larger than its data can hold", pngHuge},
        {"bmp 24-bit", HandMadeBmp(8, 4, false, 24)},
        {"bmp rle", HandMadeBmp(8, 4, false, 8, 1)},
        {"bmp short", bmpTooShort},
        {"bmp pixel offset inside the header", bmpBadOffset},
        {"bmp width beyond the file", bmpHugeWidth},
        {"bmp negative width", bmpNegativeWidth},
        {"bmp core header", bmpSmallHeader},
        {"bmp magic only", {'B', 'M'}},
    };
    for (const auto& c : cases) {
        // Starts from an image with content, so that a refused load can be seen to leave it
        // unchanged.
        CBmpImage img = Numbered(4, 4);
        EXPECT_FALSE(img.LoadFromMemory(c.file.data(), c.file.size())) << c.name;
        EXPECT_EQ(img, Numbered(4, 4)) << c.name;  // left as it was
    }
    CBmpImage img;
    EXPECT_FALSE(img.LoadFromFile(OutputPath("image-files/does-not-exist.png").c_str()));
    EXPECT_FALSE(img.LoadFromFile(OutputPath("image-files").c_str()));  // a folder
    EXPECT_FALSE(img.LoadFromFile(nullptr));
    // After failed loads an empty image is still empty and has no header.
    EXPECT_EQ(img.GetHeader(), nullptr);
}

// Every prefix of a valid file is a damaged file: refused, never a crash or a hang.
TEST(CBmpImageFiles, EveryTruncatedFileIsRefused) {
    CBmpImage src = Numbered(12, 7);
    CMemorySink bmp, png;
    ASSERT_TRUE(src.SaveBmp(bmp));
    ASSERT_TRUE(src.SavePng(png));
    for (const Bytes* f : {&bmp.Bytes(), &png.Bytes()}) {
        // A PNG may lose its trailing IEND and stay readable to some readers; ours wants it whole.
        for (size_t n = 0; n < f->size(); ++n) {
            // A fresh image for each length, so nothing from an earlier attempt can influence the
            // result.
            CBmpImage img;
            ASSERT_FALSE(img.LoadFromMemory(f->data(), n)) << n << " of " << f->size();
        }
        CBmpImage whole;
        // The full length must load, which shows that the shorter ones were refused for their
        // missing bytes.
        ASSERT_TRUE(whole.LoadFromMemory(f->data(), f->size()));
        EXPECT_EQ(whole, src);
    }
}

// Damaged files from a fixed seed: a few bytes changed anywhere, or in the headers. The
// loader may accept a file whose pixels changed, but it must never read outside the bytes.
TEST(CBmpImageFiles, DamagedFilesNeverCrash) {
    CBmpImage src = Numbered(12, 7);
    CMemorySink bmp, png;
    ASSERT_TRUE(src.SaveBmp(bmp));
    ASSERT_TRUE(src.SavePng(png));
    // The fixed seed makes a failing round appear again in the next run.
    RandSeed(20261218);
    for (const Bytes* original : {&bmp.Bytes(), &png.Bytes()}) {
        for (int round = 0; round < 3000; ++round) {
            // Each round damages a fresh copy, so changes do not pile up over the rounds.
            Bytes f = *original;
            // Even rounds aim at the first 64 bytes, which hold the BMP headers or the PNG
            // signature and header chunk. Random hits over the whole file would seldom land there.
            const int span = round % 2 ? static_cast<int>(f.size()) : 64;  // anywhere, or the headers
            const int changes = 1 + RandomIndex(4);
            for (int k = 0; k < changes; ++k)
                f[RandomIndex(span)] = static_cast<uint8_t>(RandomIndex(256));
            CBmpImage img;
            // Either answer is accepted, but a load that reports success must have produced an
            // image with a real size.
            if (img.LoadFromMemory(f.data(), f.size())) {
                ASSERT_GT(img.width, 0);
                ASSERT_GT(img.height, 0);
            }
        }
    }
}

}  // namespace
