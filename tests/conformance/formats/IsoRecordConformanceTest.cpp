/*
 * Compares saved ISO minutiae records with big-endian bytes laid out by hand, then checks the
 * reader on a hand-made record. The writer tests fill a template, save it through SaveAndRead and
 * compare either the whole record or chosen offsets; they cover type bits, coordinate limits, the
 * count limit, resolutions, angles and singularities. The reader test goes the other way: it
 * parses a buffer, queries it through calls that share the parsed state, and frees that state at
 * the end.
 */
#include <gtest/gtest.h>

#include "ConformanceSupport.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/minutiae/IsoFmr.h"
#include "tests/support/TestPaths.h"

using conformance::ByteBuilder;
using conformance::Bytes;
using conformance::FirstDifference;

namespace {

Bytes SaveAndRead(const CMinutiaeTemplate& t, const char* name) {
    const std::string path = corvel::test::OutputPath(name);
    // An EXPECT is needed here because gtest's ASSERT macros work only in functions returning
    // void. After a failed save the comparison in the caller still runs.
    EXPECT_TRUE(t.SaveISO(path.c_str()));
    return conformance::ReadFileBytes(path);
}

TEST(IsoRecordConformance, MinutiaeCoresAndDeltaAt1000Dpi) {
    CMinutiaeTemplate t;
    // The image size must suit the points, since coordinates are checked against it. The
    // resolution is stored per centimetre: 1000 / 2.54 = 393.7, written as 394.
    t.SetImageInfo(300, 400, 1000);
    t.AddMinutia(291, 342, 90.0f, kMinutiaBifurcation, 1001);  // type bits 10
    t.AddMinutia(17, 399, 359.9f, kMinutiaRidgeEnding, 1002);  // type bits 01
    t.AddMinutia(-1, -1, 0.0f, kMinutiaRemoved, 1003);         // rejected: zero record
    t.AddMinutia(300, 7, 180.0f, kMinutiaRidgeEnding, 1004);   // x equal to the width is kept
    t.AddMinutia(301, 10, 45.0f, kMinutiaBifurcation, 1005);   // x beyond the width: zero record
    t.AddMinutia(5, 6, 45.0f, kMinutiaBifurcation, 1006);
    t.AddSingularity(258, 307, kSingularityDelta);  // a delta first: cores are still written first
    t.AddSingularity(100, 200, kSingularityCore);
    t.AddSingularity(0x0123, 0x0045, kSingularityCore);

    // n = 6, nc = 2, nd = 1: D = 2 + 4 x 3 = 14, extended length 18, record 34 + 36 + 14 = 84.
    ByteBuilder b;
    // The fixed part takes 28 bytes: 24 of record header, whose length word sits at offset 8, and
    // 4 of view header, which end with the minutia count at offset 27.
    b.Text("FMR").U8(0).Text(" 20").U8(0).BE32(84);
    b.BE16(0).BE16(300).BE16(400).BE16(394).BE16(394).U8(1).U8(0);
    b.U8(0).U8(0).U8(0).U8(6);
    // The type occupies the top two bits of the x word, 0x8000 for a bifurcation and 0x4000 for a
    // ridge ending, leaving 14 bits for x. 90 degrees gives 63.75 + 0.5, cut to 64.
    b.BE16(0x8000 | 291).BE16(342).U8(64).U8(0);
    b.BE16(0x4000 | 17).BE16(399).U8(255).U8(0);
    // A rejected minutia keeps its six-byte slot, so later records stay at the index of their
    // minutia and the count remains 6.
    b.Zeros(6);
    b.BE16(0x4000 | 300).BE16(7).U8(128).U8(0);
    b.Zeros(6);
    b.BE16(0x8000 | 5).BE16(6).U8(32).U8(0);
    // 18 is the length of the whole extended area: a block type of 2, a data length of 14 and the
    // 14 data bytes. Cores come first with their count, then deltas with theirs, in the order they
    // were added within each kind.
    b.BE16(18).BE16(2).BE16(14);
    b.U8(2).BE16(100).BE16(200).BE16(0x0123).BE16(0x0045);
    b.U8(1).BE16(258).BE16(307);
    ASSERT_EQ(b.bytes.size(), 84u);

    EXPECT_EQ(FirstDifference(SaveAndRead(t, "conformance.ist"), b.bytes), -1);
}

TEST(IsoRecordConformance, RemovedTypeSlotsAndOutOfRangeSingularities) {
    CMinutiaeTemplate t;
    t.SetImageInfo(200, 100, 500);
    // Removal alone does not blank a record: this point lies inside the image and keeps its
    // coordinates and angle. The removed minutia at (-1, -1) in the previous test is blanked for
    // its position.
    t.AddMinutia(10, 20, 90.0f, kMinutiaRemoved, 1001);     // inside: type bits 00, coordinates kept
    t.AddMinutia(1, 100, 0.0f, kMinutiaBifurcation, 1002);  // y equal to the height is kept
    t.AddMinutia(1, 101, 0.0f, kMinutiaBifurcation, 1003);  // y beyond it: zero record
    t.AddSingularity(199, 99, kSingularityDelta);
    t.AddSingularity(201, 5, kSingularityCore);  // beyond the width: zero record, still counted
    // n = 3, nc = nd = 1: D = 10, extended length 14, record 34 + 18 + 10 = 62.
    ByteBuilder b;
    b.Text("FMR").U8(0).Text(" 20").U8(0).BE32(62);
    b.BE16(0).BE16(200).BE16(100).BE16(197).BE16(197).U8(1).U8(0);
    b.U8(0).U8(0).U8(0).U8(3);
    b.BE16(10).BE16(20).U8(64).U8(0);
    b.BE16(0x8000 | 1).BE16(100).U8(0).U8(0);
    b.Zeros(6);
    b.BE16(14).BE16(2).BE16(10);
    // The count byte stays 1 although the core's four bytes are zero, so a reader can still step
    // over it to the delta.
    b.U8(1).Zeros(4);
    b.U8(1).BE16(199).BE16(99);
    ASSERT_EQ(b.bytes.size(), 62u);
    EXPECT_EQ(FirstDifference(SaveAndRead(t, "conformance_slots.ist"), b.bytes), -1);
}

TEST(IsoRecordConformance, FourteenBitCoordinatesAndTheCountLimit) {
    CMinutiaeTemplate t;
    // The image is made larger than 16383 so that the 14-bit limit, not the image size, decides
    // which points are dropped.
    t.SetImageInfo(20000, 20000, 500);
    t.AddMinutia(16383, 16383, 0.0f, kMinutiaRidgeEnding, 1001);  // largest 14-bit values
    t.AddMinutia(16384, 5, 0.0f, kMinutiaRidgeEnding, 1002);      // bit 14 set: zero record
    t.AddMinutia(5, 16384, 0.0f, kMinutiaRidgeEnding, 1003);
    // Together with the three above this makes 300 minutiae, more than the one-byte count can
    // express. Starting at 3 makes x equal to the index, so a record names its minutia.
    for (int i = 3; i < 300; ++i)
        t.AddMinutia(i, 2 * i, 0.0f, kMinutiaBifurcation, 1001 + i);
    const Bytes r = SaveAndRead(t, "conformance_many.ist");
    // The first 255 minutiae are written: 30 + 6 x 255 = 1560, or 0x618.
    ASSERT_EQ(r.size(), 30u + 6u * 255u);
    EXPECT_EQ((Bytes{r[8], r[9], r[10], r[11]}), (Bytes{0x00, 0x00, 0x06, 0x18}));  // 1560
    EXPECT_EQ(r[27], 255);
    // 0x4000 | 16383 is 0x7FFF: the type bits and the coordinate fill the word without
    // overlapping. The next twelve bytes are the two zero records.
    EXPECT_EQ((Bytes(r.begin() + 28, r.begin() + 34)), (Bytes{0x7F, 0xFF, 0x3F, 0xFF, 0, 0}));
    EXPECT_EQ((Bytes(r.begin() + 34, r.begin() + 46)), Bytes(12, 0));
    // Record 254 holds minutia 254: x 254, y 508.
    const size_t last = 28 + 6 * 254;
    EXPECT_EQ((Bytes(r.begin() + static_cast<long>(last), r.begin() + static_cast<long>(last + 6))),
              (Bytes{0x80, 0xFE, 0x01, 0xFC, 0, 0}));
    EXPECT_EQ((Bytes{r[r.size() - 2], r[r.size() - 1]}), (Bytes{0, 0}));
}

TEST(IsoRecordConformance, NoSingularitiesEndsWithZeroLength) {
    struct Case {
        int dpi;
        uint16_t perCm;
    };
    // 250, 500 and 1000 dpi divided by 2.54 give 98.4, 196.9 and 393.7, so the last two show
    // rounding rather than truncation.
    const Case cases[] = {{250, 98}, {500, 197}, {1000, 394}};
    for (const Case& c : cases) {
        CMinutiaeTemplate t;
        t.SetImageInfo(416, 560, c.dpi);
        t.AddMinutia(0x0102, 0x0203, 0.0f, kMinutiaRidgeEnding, 1001);
        ByteBuilder b;
        b.Text("FMR").U8(0).Text(" 20").U8(0).BE32(36);
        b.BE16(0).BE16(416).BE16(560).BE16(c.perCm).BE16(c.perCm).U8(1).U8(0);
        b.U8(0).U8(0).U8(0).U8(1);
        b.BE16(0x4000 | 0x0102).BE16(0x0203).U8(0).U8(0);
        // With no singularities the extended length is 0 and no block header follows, which gives
        // 28 + 6 + 2 = 36 bytes.
        b.BE16(0);
        EXPECT_EQ(FirstDifference(SaveAndRead(t, "conformance_plain.ist"), b.bytes), -1) << c.dpi;
    }
}

TEST(IsoRecordConformance, AngleBytes) {
    struct Case {
        float angle;
        uint8_t byte;
    };
    // truncate(angle x 0.7083333 + 0.5) in single precision.
    const Case cases[] = {{0.0f, 0},     {1.0f, 1},     {45.0f, 32},   {90.0f, 64}, {180.0f, 128},
                          {270.0f, 191}, {300.0f, 213}, {359.9f, 255}, {0.7f, 0},   {0.8f, 1}};
    CMinutiaeTemplate t;
    t.SetImageInfo(100, 100, 500);
    // The minutiae all share one point; the size check below shows that duplicates keep their own
    // records.
    for (const Case& c : cases)
        t.AddMinutia(10, 10, c.angle, kMinutiaRidgeEnding, 1001);
    const Bytes record = SaveAndRead(t, "conformance_angles.ist");
    ASSERT_EQ(record.size(), 30u + 6u * std::size(cases));
    // The angle is byte 4 of a six-byte record. 0.7 degrees gives 0.996 and is cut to 0, while 0.8
    // gives 1.067 and becomes 1.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(record[28 + 6 * i + 4], cases[i].byte) << "angle " << cases[i].angle;
}

TEST(IsoRecordConformance, ReaderTakesTheFieldsFromTheirOffsets) {
    ByteBuilder b;
    b.Text("FMR").U8(0).Text(" 20").U8(0).BE32(65);
    b.BE16(0).BE16(336).BE16(416).BE16(197).BE16(98).U8(1).U8(0);
    b.U8(7).U8(0x32).U8(55).U8(2);  // position 7, view 3, impression 2, quality 55
    b.BE16(0x4000 | 0x1234).BE16(0x0567).U8(200).U8(80);
    b.BE16(0x8000 | 3).BE16(4).U8(7).U8(0);
    // 23 = (4 + 3) + (4 + 6) + (4 + 2). A block's length field counts its data without the four
    // header bytes.
    b.BE16(23);
    b.BE16(1).BE16(3).Raw({9, 8, 7});
    b.BE16(2).BE16(6).Raw({1, 0, 0x10, 0, 0x20, 0});
    b.BE16(3).BE16(16).Raw({0xAB, 0xCD});  // its data would run past the area: the walk ends
    ASSERT_EQ(b.bytes.size(), 65u);

    // The getters take no handle: they read the record parsed here, so a successful parse has to
    // come first and IsoFmrFree last.
    ASSERT_EQ(IsoFmrParse(b.bytes.data(), static_cast<uint32_t>(b.bytes.size())), 0);
    uint16_t width = 0, height = 0, xRes = 0, yRes = 0;
    uint8_t views = 0;
    IsoFmrGetHeader(&width, &height, &xRes, &yRes, &views);
    EXPECT_EQ(width, 336);
    EXPECT_EQ(height, 416);
    EXPECT_EQ(xRes, 197);
    EXPECT_EQ(yRes, 98);
    EXPECT_EQ(views, 1);
    uint8_t position = 0, viewNumber = 0, impression = 0, quality = 0, count = 0;
    ASSERT_EQ(IsoFmrGetView(0, &position, &viewNumber, &impression, &quality, &count), 0);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(viewNumber, 3);
    EXPECT_EQ(impression, 2);
    EXPECT_EQ(quality, 55);
    EXPECT_EQ(count, 2);
    uint8_t type = 0, angle = 0;
    uint16_t x = 0, y = 0;
    ASSERT_EQ(IsoFmrGetMinutia(0, 0, &type, &x, &y, &angle), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(x, 0x1234);
    EXPECT_EQ(y, 0x0567);
    EXPECT_EQ(angle, 200);
    ASSERT_EQ(IsoFmrGetMinutia(0, 1, &type, &x, &y, &angle), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(angle, 7);
    uint8_t blocks = 0;
    ASSERT_EQ(IsoFmrGetExtDataCount(0, &blocks), 0);
    // The third block announces 16 bytes with 2 left, so it is not counted, yet the parse as a
    // whole succeeds.
    EXPECT_EQ(blocks, 2);
    // length goes in as 16, the size of data, and comes back as 6, the bytes of the block at index
    // 1.
    uint16_t blockType = 0, length = 16;
    uint8_t data[16] = {};
    ASSERT_EQ(IsoFmrGetExtData(0, 1, &blockType, &length, data), 0);
    EXPECT_EQ(blockType, 2);
    EXPECT_EQ(length, 6);
    EXPECT_EQ((Bytes(data, data + 6)), (Bytes{1, 0, 0x10, 0, 0x20, 0}));
    IsoFmrFree();
}

}  // namespace
