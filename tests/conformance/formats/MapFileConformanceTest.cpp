/*
 * Checks the direction and frequency map files of a direction field against hand-made bytes at
 * three working resolutions. The resolution is global state that fixes the offset and step in the
 * headers, so a ResolutionScope comes before the saving or parsing in each map test and puts the
 * old setting back. MakeField supplies the same small field to both writers, the direction bytes
 * are also parsed back into angles, and the angle conversion has a table of its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ConformanceSupport.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "tests/support/TestPaths.h"

using conformance::ByteBuilder;
using conformance::Bytes;
using conformance::FirstDifference;

namespace {

// The conversion divides by 3.14159265, which is 3.6e-9 less than this value; kPi therefore lies
// just past a full cycle and wraps to byte 0.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Sets the working resolution for one test and restores the previous geometry afterwards.
class ResolutionScope {
  public:
    // The member initialiser stores the old resolution before the body changes the geometry; the
    // other order would save the new one.
    explicit ResolutionScope(int resolutionIndex) : saved(g_Resolution) {
        SetImageGeometry(0, resolutionIndex);
    }
    ~ResolutionScope() {
        // saved holds a resolution, while SetImageGeometry wants an index, so the table is
        // searched for it. If no entry matches, the geometry stays as the test left it.
        for (int i = 0; i < kResolutionCount; ++i)
            if (ResolutionTable[i] == saved)
                SetImageGeometry(0, i);
    }

  private:
    int saved;
};

// One angle in radians and the byte it must give. A byte step is 3.14159265 / 256, about 0.01227,
// so 1.0 is 81.487 steps and gives 81.
struct AngleCase {
    double angle;
    int expectedByte;
};

// Direction bytes worked out by hand: m = fmod(t, 3.14159265) (plus 3.14159265 when
// negative), v = m x 256 / 3.14159265 rounded half away from zero, low 8 bits.
const AngleCase kAngleCases[] = {
    {0.0, 0},
    {0.0062, 1},                 // 0.505 steps
    {0.0061, 0},                 // 0.497 steps
    {1.0, 81},                   // 81.487
    {2.0, 163},                  // 162.975
    {3.0, 244},                  // 244.462
    {kHalfPi - 0.01, 127},       // 127.185
    {kHalfPi, 128},              // 128.0000001
    {kHalfPi + 0.01, 129},       // 128.815
    {3.14159265 - 0.01, 255},    // 255.185
    {3.14159265 - 0.001, 0},     // 255.919 rounds to 256
    {kPi, 0},                    // fmod leaves 3.6e-9
    {kPi + 0.01, 1},             // 0.815
    {-0.001, 0},                 // 3.14059265 -> 255.919 -> 256
    {-0.01, 255},                // 255.185
    {-1e-17, 0},                 // the sum reaches 3.14159265: 0
    {-1.0, 175},                 // 174.513
    {-kHalfPi, 128},             // 127.9999999
    {-3.14159265, 0},            // fmod gives -0.0
    {2 * 3.14159265 + 1.0, 81},  // two turns of 3.14159265 and 1.0
    {-2 * 3.14159265 - 1.0, 175},
};

TEST(MapFileConformance, AngleToByteTable) {
    for (const AngleCase& c : kAngleCases)
        EXPECT_EQ(AngleToByte(c.angle), c.expectedByte) << "angle " << c.angle;
}

// 3 x 2 field: a wrong width/height order, row order or cell size fails.
void MakeField(CDirMat& field) {
    // Alloc takes width then height, but At takes row then column. The trailing numbers are the
    // direction bytes expected in the file.
    field.Alloc(3, 2);
    *field.At(0, 0) = 1.0;                 // 81
    *field.At(0, 1) = kHalfPi;             // 128
    *field.At(0, 2) = kUndefinedAngle;     // 0, 0
    *field.At(1, 0) = -0.01;               // 255
    *field.At(1, 1) = 3.14159265 - 0.001;  // 0 but defined
    *field.At(1, 2) = 3.0;                 // 244
}

// Geometry index with the header values it must produce; the offset is half the step, which puts
// the sample point in the middle of a cell.
struct ResolutionCase {
    int resolutionIndex;
    uint32_t offset;
    uint32_t step;
};
const ResolutionCase kResolutions[] = {{0, 1, 2}, {1, 2, 4}, {2, 4, 8}};

TEST(MapFileConformance, DirImgHeaderAndCells) {
    for (const ResolutionCase& rc : kResolutions) {
        ResolutionScope scope(rc.resolutionIndex);
        CDirMat field;
        MakeField(field);
        ByteBuilder b;
        // The header is 32 bytes: an 8-byte tag, then offset, step and size, two words apiece.
        b.Text("DIRIMG00").LE32(rc.offset).LE32(rc.offset).LE32(rc.step).LE32(rc.step).LE32(3).LE32(2);
        // A cell is a direction byte and a validity byte. The flag separates the undefined cell
        // (0, 0) from a defined direction that rounds to byte 0, written as (0, 255).
        b.Raw({81, 255, 128, 255, 0, 0});
        b.Raw({255, 255, 0, 255, 244, 255});
        const std::string path = corvel::test::OutputPath("conformance_map.dirimg");
        ASSERT_TRUE(field.SaveDirImg(path.c_str()));
        EXPECT_EQ(FirstDifference(conformance::ReadFileBytes(path), b.bytes), -1)
            << "res index " << rc.resolutionIndex;

        // Reading back the hand-made bytes.
        CDirMat loaded;
        ASSERT_TRUE(CDirMat::ParseDirImg(b.bytes.data(), b.bytes.size(), &loaded));
        ASSERT_EQ(loaded.GetWidth(), 3);
        ASSERT_EQ(loaded.GetHeight(), 2);
        // 0.0122718462890625 is 3.14159265 / 256. Reading is therefore lossy: the 1.0 stored as 81
        // comes back as about 0.994.
        EXPECT_DOUBLE_EQ(*loaded.At(0, 0), 81 * 0.0122718462890625);
        EXPECT_DOUBLE_EQ(*loaded.At(0, 1), 128 * 0.0122718462890625);
        EXPECT_EQ(*loaded.At(0, 2), kUndefinedAngle);
        EXPECT_DOUBLE_EQ(*loaded.At(1, 0), 255 * 0.0122718462890625);
        EXPECT_EQ(*loaded.At(1, 1), 0.0);
        EXPECT_DOUBLE_EQ(*loaded.At(1, 2), 244 * 0.0122718462890625);
    }
}

TEST(MapFileConformance, DirImgReaderTakesANonzeroDirectionWithoutValidFlag) {
    ResolutionScope scope(1);
    ByteBuilder b;
    b.Text("DIRIMG00").LE32(2).LE32(2).LE32(4).LE32(4).LE32(2).LE32(1);
    // Cell 0 has direction 7 with flag 0 and still counts as defined; cell 1 has both bytes zero
    // and is undefined.
    b.Raw({7, 0, 0, 0});
    CDirMat loaded;
    ASSERT_TRUE(CDirMat::ParseDirImg(b.bytes.data(), b.bytes.size(), &loaded));
    EXPECT_DOUBLE_EQ(*loaded.At(0, 0), 7 * 0.0122718462890625);
    EXPECT_EQ(*loaded.At(0, 1), kUndefinedAngle);
    // A step of another resolution is refused.
    ByteBuilder wrong;
    // This header belongs to index 2, offset 4 and step 8, while the scope has set index 1, which
    // expects 2 and 4.
    wrong.Text("DIRIMG00").LE32(4).LE32(4).LE32(8).LE32(8).LE32(2).LE32(1).Raw({7, 0, 0, 0});
    EXPECT_FALSE(CDirMat::ParseDirImg(wrong.bytes.data(), wrong.bytes.size(), &loaded));
}

TEST(MapFileConformance, FrqImgSamplesTheCellPoints) {
    struct Case {
        int resolutionIndex;
        uint32_t offset;
        uint32_t step;
        std::vector<uint8_t> cells;  // pixel values at (col x step + offset, row x step + offset)
    };
    // Frequency image 24 x 16 with pixel (x, y) = x + 10 y (so every sample names its point).
    const Case cases[] = {
        {0, 1, 2, {11, 13, 15, 31, 33, 35}},     // x 1, 3, 5; y 1, 3
        {1, 2, 4, {22, 26, 30, 62, 66, 70}},     // x 2, 6, 10; y 2, 6
        {2, 4, 8, {44, 52, 60, 124, 132, 140}},  // x 4, 12, 20; y 4, 12
    };
    CBmpImage freq;
    // 24 x 16 is just 3 x 2 cells of the largest step, 8. The highest pixel, 23 + 150 = 173, still
    // fits a byte.
    freq.Create(24, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            freq.SetPixel(y, x, static_cast<uint8_t>(x + 10 * y));
    for (const Case& c : cases) {
        ResolutionScope scope(c.resolutionIndex);
        CDirMat field;
        MakeField(field);
        ByteBuilder b;
        b.Text("FRQIMG00").LE32(c.offset).LE32(c.offset).LE32(c.step).LE32(c.step).LE32(3).LE32(2);
        // One byte per cell and no flag: the cell at row 0, column 2 is undefined in the field but
        // still gets its sample, such as 15 at index 0.
        b.bytes.insert(b.bytes.end(), c.cells.begin(), c.cells.end());
        const std::string path = corvel::test::OutputPath("conformance_map.frqimg");
        ASSERT_TRUE(field.SaveFrqImg(freq, path.c_str()));
        EXPECT_EQ(FirstDifference(conformance::ReadFileBytes(path), b.bytes), -1)
            << "res index " << c.resolutionIndex;
    }
}

}  // namespace
