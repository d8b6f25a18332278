/*
 * Pins down the bytes of the direction map file and the frequency file, and checks how damaged
 * input and failed writes are reported. Small fields are built from lists of angles, written to a
 * sink in memory or to a file, and compared with bytes worked out by hand. The reader gets such
 * bytes whole or altered, and must return the rounded field or refuse and leave its target alone.
 * The cell size in the header follows the global image geometry, so reading depends on the
 * resolution in force.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "platform/io/CByteSink.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// SetUp runs before each test, so a test that changes the global geometry to 1000 dpi does not
// affect the next one.
class MapFilesTest : public testing::Test {
  protected:
    void SetUp() override { SetImageGeometry(0, 1); }  // 500 dpi
};

CDirMat FieldOf(int width, int height, const std::vector<double>& values) {
    CDirMat m;
    m.Alloc(width, height);
    for (int i = 0; i < width * height; ++i)
        *m.At(i / width, i % width) = values[i];
    return m;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating matters because the damaged cases write to one path in turn: a shorter case must not
// keep the tail of a longer one.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 3 x 2 field at 500 dpi: header by hand from the layout, then (direction, valid) per cell.
const std::vector<double> kGoldenField = {0.0, kUndefinedAngle, std::numbers::pi / 2, -0.001, 3.14159, 4.0};
// Eight magic bytes and six 4-byte little-endian numbers make a header of 32 bytes; two bytes for
// each of the six cells bring the file to 44. An undefined cell is written as 0, 0.
const Bytes kGoldenDirImg = {
    'D',  'I',  'R',  'I',  'M',  'G',  '0', '0',  //
    2,    0,    0,    0,    2,    0,    0,   0,    // offsets: half a cell
    4,    0,    0,    0,    4,    0,    0,   0,    // steps: the cell size
    3,    0,    0,    0,    2,    0,    0,   0,    // width, height in cells
    0x00, 0xFF, 0x00, 0x00, 0x80, 0xFF,            // 0, undefined, pi/2 (128)
    0x00, 0xFF, 0x00, 0xFF, 0x46, 0xFF,            // -0.001 and 3.14159 round to 256 = 0; 4.0 - pi -> 70
};

TEST(MapFiles, AngleToByte) {
    struct Row {
        double angle;
        int byte;
    };
    // The angle is taken modulo pi and rounded to steps of about 0.01227 (pi / 256), and 256 wraps
    // to 0. So 1.0 is 81.49 steps and gives 81, while -1.0 becomes 2.1416, or 174.51 steps, and
    // gives 175. Half a step lies between 0.0061359 and 0.0061360.
    const Row rows[] = {
        {0.0, 0},
        {1.0, 81},
        {std::numbers::pi / 2, 128},
        {3.14159265 - 0.005, 0},
        {-0.005, 0},
        {-0.01, 255},
        {3.14159265, 0},
        {-3.14159265, 0},
        {4.0, 70},
        {-1.0, 175},
        {0.0061359, 0},
        {0.0061360, 1},
        {100 * 3.14159265 + 1.0, 81},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AngleToByte(row.angle), row.byte) << row.angle;
    EXPECT_EQ(ByteToAngle(128), 128 * 0.0122718462890625);
    EXPECT_EQ(ByteToAngle(0), 0.0);
}

TEST_F(MapFilesTest, DirImgGoldenBytes) {
    CMemorySink sink;
    ASSERT_TRUE(FieldOf(3, 2, kGoldenField).WriteDirImg(sink));
    EXPECT_EQ(sink.Bytes(), kGoldenDirImg);
}

TEST_F(MapFilesTest, DirImgHeaderFollowsTheResolution) {
    SetImageGeometry(0, 2);
    CMemorySink sink;
    ASSERT_TRUE(FieldOf(1, 1, {0.5}).WriteDirImg(sink));
    const Bytes expected = {'D', 'I', 'R', 'I', 'M', 'G', '0', '0', 4, 0, 0, 0, 4, 0, 0, 0,  8,
                            0,   0,   0,   8,   0,   0,   0,   1,   0, 0, 0, 1, 0, 0, 0, 41, 0xFF};
    EXPECT_EQ(sink.Bytes(), expected);
}

TEST_F(MapFilesTest, DirImgRoundTripThroughAFile) {
    const std::string path = corvel::test::OutputPath("dirmat/golden.dirimg");
    ASSERT_TRUE(FieldOf(3, 2, kGoldenField).SaveDirImg(path.c_str()));
    EXPECT_EQ(ReadFile(path), kGoldenDirImg);

    CDirMat loaded;
    ASSERT_TRUE(CDirMat::LoadDirImg(path.c_str(), &loaded));
    const double step = 0.0122718462890625;
    // What comes back is rounded, not the field written: -0.001 and 3.14159 both return as 0.0,
    // and 4.0 returns as 70 steps, about 0.859, because it was reduced modulo pi.
    EXPECT_EQ(loaded, FieldOf(3, 2, {0.0, kUndefinedAngle, 128 * step, 0.0, 0.0, 70 * step}));
}

TEST_F(MapFilesTest, DirImgCellRecordsAsRead) {
    Bytes bytes(kGoldenDirImg.begin(), kGoldenDirImg.begin() + 32);
    bytes[24] = 4;
    bytes[28] = 1;
    // (d != 0, v = 0) is defined; (0, v != 0) is 0.0; (0, 0) undefined.
    for (uint8_t b : {7, 0, 0, 9, 0, 0, 200, 255})
        bytes.push_back(b);
    CDirMat m;
    ASSERT_TRUE(CDirMat::ParseDirImg(bytes.data(), bytes.size(), &m));
    EXPECT_EQ(m, FieldOf(4, 1, {ByteToAngle(7), 0.0, kUndefinedAngle, ByteToAngle(200)}));
}

TEST_F(MapFilesTest, DamagedDirImgIsRefused) {
    struct Row {
        const char* name;
        size_t at;  // byte to change, or the length to cut to
        int value;  // -1: cut the file at `at`, -2: append one byte
    };
    // Byte 27 is the top byte of the width and 31 that of the height. 0x80 makes the width
    // negative, and 0x7F lifts the height above two thousand million, so a size computed from it
    // in 32 bits would overflow.
    const Row rows[] = {
        {"empty", 0, -1},
        {"short header", 31, -1},
        {"header only", 32, -1},
        {"one cell missing", kGoldenDirImg.size() - 2, -1},
        {"half a cell missing", kGoldenDirImg.size() - 1, -1},
        {"trailing byte", 0, -2},
        {"wrong magic", 7, '1'},
        {"frequency magic", 0, 'F'},
        {"wrong step x", 16, 8},
        {"wrong step y", 20, 2},
        {"width too large", 24, 4},
        {"height too small", 28, 1},
        {"negative width", 27, 0x80},
        {"huge height", 31, 0x7F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = kGoldenDirImg;
        if (row.value == -1)
            bytes.resize(row.at);
        else if (row.value == -2)
            bytes.push_back(0);
        else
            bytes[row.at] = static_cast<uint8_t>(row.value);

        // The target holds a field beforehand, so a reader that wrote to it before finishing its
        // checks would be caught.
        CDirMat target = FieldOf(2, 1, {0.25, kUndefinedAngle});
        EXPECT_FALSE(CDirMat::ParseDirImg(bytes.data(), bytes.size(), &target));
        const std::string path = corvel::test::OutputPath("dirmat/damaged.dirimg");
        WriteFile(path, bytes);
        EXPECT_FALSE(CDirMat::LoadDirImg(path.c_str(), &target));
        EXPECT_EQ(target, FieldOf(2, 1, {0.25, kUndefinedAngle}));  // unchanged
    }
    CDirMat target;
    EXPECT_FALSE(CDirMat::LoadDirImg(corvel::test::OutputPath("dirmat/missing.dirimg").c_str(), &target));
    EXPECT_FALSE(CDirMat::LoadDirImg(nullptr, &target));
}

// Every single-byte change and every truncation either reads a consistent field or is refused
// (run under the sanitizers, this also shows that nothing is read past the end).
TEST_F(MapFilesTest, MutatedDirImgNeverReadsPastItsEnd) {
    for (size_t at = 0; at < kGoldenDirImg.size(); ++at) {
        for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes bytes = kGoldenDirImg;
            bytes[at] = static_cast<uint8_t>(value);
            // Cutting at the changed position removes the changed byte too, so the shorter length
            // tests a pure truncation.
            for (size_t length : {bytes.size(), at}) {
                // A heap copy of exactly this length, so an overread is caught.
                const std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
                std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), exact.get());
                CDirMat m;
                if (CDirMat::ParseDirImg(exact.get(), length, &m)) {
                    // An accepted file must account for each of its bytes, two per cell after the
                    // 32: a width changed to 1 would need 32 + 2 * 1 * 2 = 36 bytes, not 44.
                    EXPECT_EQ(32u + 2u * m.GetWidth() * m.GetHeight(), length) << at << " " << value;
                }
            }
        }
    }
}

TEST_F(MapFilesTest, DirImgOfAnotherResolutionIsRefused) {
    SetImageGeometry(0, 2);
    CDirMat target;
    EXPECT_FALSE(CDirMat::ParseDirImg(kGoldenDirImg.data(), kGoldenDirImg.size(), &target));
}

TEST_F(MapFilesTest, EveryFailedWriteIsReported) {
    const CDirMat m = FieldOf(3, 2, kGoldenField);
    CBmpImage freq(12, 8);
    for (size_t limit : {size_t{0}, size_t{8}, size_t{31}, size_t{32}, kGoldenDirImg.size() - 1}) {
        CFailingSink sink(limit);
        EXPECT_FALSE(m.WriteDirImg(sink)) << limit;
        // The frequency file has one byte per cell, 32 + 6 = 38, so limits of 38 or more are
        // lowered to 37 to make its last byte fail.
        CFailingSink frq(limit < 38 ? limit : 37);
        EXPECT_FALSE(m.WriteFrqImg(freq, frq)) << limit;
    }
    CFailingSink exact(kGoldenDirImg.size());
    EXPECT_TRUE(m.WriteDirImg(exact));
    // Unwritable folder; a full disk shows only when the file is closed.
    EXPECT_FALSE(m.SaveDirImg("/nonexistent-folder/map.dirimg"));
    EXPECT_FALSE(m.SaveFrqImg(freq, "/nonexistent-folder/map.frqimg"));
    // This device opens normally and refuses the data, so the error must be picked up after
    // opening.
    EXPECT_FALSE(m.SaveDirImg("/dev/full"));
    EXPECT_FALSE(m.SaveFrqImg(freq, "/dev/full"));
}

TEST_F(MapFilesTest, FrqImgSamplesTheImageAtTheCells) {
    CBmpImage freq(12, 8);
    // Each pixel value tells its position: 34 = 2 + 16 * 2 is pixel (2, 2).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            freq.SetPixel(y, x, static_cast<uint8_t>(x + 16 * y));
    const CDirMat grid = FieldOf(3, 2, kGoldenField);
    const Bytes expected = {
        'F', 'R', 'Q', 'I', 'M', 'G', '0', '0', 2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2,
        0, 0, 0, 34, 38, 42,  // pixels (2, 2), (6, 2), (10,
                              // 2)
        98, 102, 106,         // pixels (2, 6), (6, 6), (10, 6)
    };
    CMemorySink sink;
    ASSERT_TRUE(grid.WriteFrqImg(freq, sink));
    EXPECT_EQ(sink.Bytes(), expected);

    const std::string path = corvel::test::OutputPath("dirmat/golden.frqimg");
    ASSERT_TRUE(grid.SaveFrqImg(freq, path.c_str()));
    EXPECT_EQ(ReadFile(path), expected);

    // The field's sample points must lie inside the image.
    const CBmpImage small(10, 8);
    // The last column is sampled at x = 2 + 2 * 4 = 10, one past the last pixel of a 10-wide
    // image. The check must come before the file is opened, or the good file would be lost.
    EXPECT_THROW(grid.SaveFrqImg(small, path.c_str()), std::invalid_argument);
    EXPECT_EQ(ReadFile(path), expected);  // not touched
}

TEST_F(MapFilesTest, FrqImgAt1000Dpi) {
    SetImageGeometry(0, 2);
    CBmpImage freq(16, 8);
    // The pixel value is its index, so the first sample is 4 * 16 + 4 = 68 and the second, 8
    // pixels on, is 76.
    for (int i = 0; i < 128; ++i)
        freq.pixels[i] = static_cast<uint8_t>(i);
    CMemorySink sink;
    ASSERT_TRUE(FieldOf(2, 1, {0.0, 0.0}).WriteFrqImg(freq, sink));
    const Bytes expected = {
        'F', 'R', 'Q', 'I', 'M', 'G', '0', '0', 4, 0, 0, 0, 4, 0, 0, 0,  8,
        0,   0,   0,   8,   0,   0,   0,   2,   0, 0, 0, 1, 0, 0, 0, 68, 76};  // pixels (4, 4), (12, 4)
    EXPECT_EQ(sink.Bytes(), expected);
}

}  // namespace
