/*
 * Checks the ISO minutiae record byte by byte, both as CMinutiaeTemplate writes it and as the
 * IsoFmr functions parse and build it. The writer tests fill a template, pass it through Record
 * and compare fixed offsets: 24 bytes of header, 4 of view header, 6 per minutia, then a 2-byte
 * extended data length and its blocks. The IsoFmr calls take no handle, so they share one current
 * record: a test loads or initialises it before querying it and releases it with IsoFmrFree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/minutiae/IsoFmr.h"
#include "platform/io/CByteSink.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Record(const CMinutiaeTemplate& t) {
    CMemorySink sink;
    // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns bytes. After a failed write the caller still gets what the sink holds.
    EXPECT_TRUE(t.WriteISO(sink));
    return sink.Bytes();
}

// The values x 415, y 260 and y 400 do not fit in 8 bits, so a lost or swapped high byte shows up
// in the record.
CMinutiaeTemplate TwoMinutiaeCoreDelta(int dpi) {
    CMinutiaeTemplate t;
    t.SetImageInfo(416, 560, dpi);
    t.AddMinutia(100, 200, 90.0f, 1, 1001);  // bifurcation: ISO type 2
    t.AddMinutia(415, 7, 180.0f, 2, 1002);   // ridge ending: ISO type 1
    t.AddSingularity(200, 260, 0);           // core
    t.AddSingularity(180, 400, 1);           // delta
    return t;
}

TEST(IsoRecord, GoldenBytesAt500And250Dpi) {
    struct Case {
        int dpi;
        uint8_t resolutionLow;
    };
    // The record stores pixels per cm, rounded to nearest: 500 / 2.54 = 196.85 gives 197 and 250 /
    // 2.54 = 98.4 gives 98, so neither plain truncation nor rounding up passes both cases.
    for (const Case c : {Case{500, 197}, Case{250, 98}}) {
        SCOPED_TRACE(c.dpi);
        // Numbers are big-endian. A minutia's first two bytes hold the type in the top 2 bits and
        // x in the other 14, so type 1 at x 415 is 0x4000 + 0x019F = 0x419F. D counts two count
        // bytes and 4 bytes per point: 2 + 2 x 4 = 10.
        const Bytes expected = {
            'F',  'M',
            'R',  0,
            ' ',  '2',
            '0',  0,  // identifier, version
            0,    0,
            0,    56,  // record length 44 + 6 x 2
            0,    0,   // certification, device type
            0x01, 0xA0,
            0x02, 0x30,  // 416 x 560
            0,    c.resolutionLow,
            0,    c.resolutionLow,  // pixels per cm
            1,    0,                // one view, reserved
            0,    0,
            0,    2,  // finger position, view/impression, quality, n
            0x80, 100,
            0,    200,
            64,   0,  // type 2, x 100; y 200; angle 90 -> 64
            0x41, 0x9F,
            0,    7,
            128,  0,   // type 1, x 415; y 7; angle 180 -> 128
            0,    14,  // extended data length 4 + D
            0,    2,
            0,    10,  // core and delta block, D = 10
            1,    0,
            200,  1,
            4,  // one core at (200, 260)
            1,    0,
            180,  1,
            144,  // one delta at (180, 400)
        };
        EXPECT_EQ(Record(TwoMinutiaeCoreDelta(c.dpi)), expected);
    }
}

TEST(IsoRecord, NoSingularitiesEndsWithZeroLength) {
    CMinutiaeTemplate t;
    t.SetImageInfo(256, 336, 1000);
    t.AddMinutia(1, 2, 0.0f, 2, 1001);
    const Bytes r = Record(t);
    // The 2-byte extended data length is written even when no block follows: 24 + 4 + 6 + 2 = 36.
    ASSERT_EQ(r.size(), 30u + 6u);
    EXPECT_EQ(r[11], 36);
    // 1000 / 2.54 rounds to 394, which needs both resolution bytes: 1 and 138.
    EXPECT_EQ(r[19], 394 & 0xFF);
    EXPECT_EQ(r[18], 394 >> 8);
    EXPECT_EQ(r[34], 0);
    EXPECT_EQ(r[35], 0);
}

TEST(IsoRecord, AngleBytes) {
    // The expected bytes fit angle x 255 / 360, rounded: 359 gives 254.29 and so 254, 359.9 gives
    // 254.93 and so 255. A scale of 256 would already turn 359 into 255.
    const std::pair<float, uint8_t> cases[] = {
        {0.0f, 0}, {90.0f, 64}, {180.0f, 128}, {359.0f, 254}, {359.9f, 255}};
    for (auto [angle, expected] : cases) {
        CMinutiaeTemplate t;
        t.SetImageInfo(100, 100, 500);
        t.AddMinutia(10, 10, angle, 1, 1001);
        EXPECT_EQ(Record(t)[28 + 4], expected) << angle;
    }
}

TEST(IsoRecord, RemovedSlotsAndOutOfRangeMinutiaeAreZeroRecords) {
    CMinutiaeTemplate t;
    t.SetImageInfo(100, 80, 500);
    t.AddMinutia(-1, -1, 33.0f, 0, 1001);  // removed slot
    t.AddMinutia(100, 80, 0.0f, 2, 1002);  // on the width and height: accepted
    t.AddMinutia(101, 10, 0.0f, 2, 1003);  // one beyond the width
    t.AddMinutia(5, 6, 0.0f, 0, 1004);     // a slot moved into the image: type 0 with its place
    const Bytes r = Record(t);
    // All four entries keep their 6 bytes, so a minutia's index in the record equals its index in
    // the template.
    ASSERT_EQ(r.size(), 30u + 24u);
    EXPECT_EQ(r[27], 4);
    const Bytes zero(6, 0);
    // The whole entry is cleared, including the angle of 33 degrees.
    EXPECT_EQ(Bytes(r.begin() + 28, r.begin() + 34), zero);
    EXPECT_EQ(Bytes(r.begin() + 34, r.begin() + 40), (Bytes{0x40, 100, 0, 80, 0, 0}));
    EXPECT_EQ(Bytes(r.begin() + 40, r.begin() + 46), zero);
    EXPECT_EQ(Bytes(r.begin() + 46, r.begin() + 52), (Bytes{0, 5, 0, 6, 0, 0}));
}

TEST(IsoRecord, KeepsTheFirst255Minutiae) {
    CMinutiaeTemplate t;
    t.SetImageInfo(416, 560, 500);
    for (int i = 0; i < 300; ++i)
        t.AddMinutia(i, i, 0.0f, 1, 1001 + i);
    const Bytes r = Record(t);
    // The count is a single byte, so 255 is the most it can hold; the last 45 of the 300 are
    // dropped.
    EXPECT_EQ(r[27], 255);
    ASSERT_EQ(r.size(), 30u + 6u * 255u);
    EXPECT_EQ(r[28 + 6 * 254 + 1], 254);  // x of the 255th
}

TEST(IsoRecord, FileRoundTripAndFailures) {
    const CMinutiaeTemplate t = TwoMinutiaeCoreDelta(500);
    const std::string path = corvel::test::OutputPath("iso/two.ist");
    ASSERT_TRUE(t.SaveISO(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, Record(t));

    // From here the queries read the record parsed from the file, not the template.
    ASSERT_EQ(IsoFmrRead(path.c_str()), 0);
    uint16_t w = 0, h = 0, xr = 0;
    uint8_t views = 0;
    IsoFmrGetHeader(&w, &h, &xr, nullptr, &views);
    EXPECT_EQ(w, 416);
    EXPECT_EQ(h, 560);
    EXPECT_EQ(xr, 197);
    EXPECT_EQ(views, 1);
    uint8_t type = 0, angle = 0;
    uint16_t x = 0, y = 0;
    // Index 1 is the second minutia, whose template type 2 reads back as ISO type 1.
    ASSERT_EQ(IsoFmrGetMinutia(0, 1, &type, &x, &y, &angle), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(x, 415);
    EXPECT_EQ(y, 7);
    uint8_t blocks = 0;
    ASSERT_EQ(IsoFmrGetExtDataCount(0, &blocks), 0);
    EXPECT_EQ(blocks, 1);
    uint16_t blockType = 0, length = 0;
    ASSERT_EQ(IsoFmrGetExtData(0, 0, &blockType, &length, nullptr), 0);
    EXPECT_EQ(blockType, 2);
    EXPECT_EQ(length, 10);
    IsoFmrFree();

    EXPECT_FALSE(t.SaveISO("/nonexistent-folder/x.ist"));
    EXPECT_FALSE(t.SaveISO(nullptr));
    // On Linux this device opens normally but fails writes for lack of space, so SaveISO has to
    // report errors that come after opening, even those that surface only when buffered data is
    // flushed.
    EXPECT_FALSE(t.SaveISO("/dev/full"));
    // The limits run 0, 7, ..., 49, all below the 56 bytes of this record, so they fall in
    // different sections of it.
    for (size_t limit = 0; limit < Record(t).size(); limit += 7) {
        CFailingSink sink(limit);
        EXPECT_FALSE(t.WriteISO(sink)) << limit;
    }
}

TEST(IsoRecord, ParserRefusesTruncatedRecords) {
    const Bytes r = Record(TwoMinutiaeCoreDelta(500));
    // The sum is the full length of 56, so n stops at 55. The buffer stays whole, which leaves the
    // length argument as the only sign of truncation.
    for (size_t n = 0; n < 24 + 4 + 12 + 2 + 14; ++n)
        EXPECT_EQ(IsoFmrParse(r.data(), static_cast<uint32_t>(n)), 1) << n;
    EXPECT_EQ(IsoFmrParse(r.data(), static_cast<uint32_t>(r.size())), 0);
    IsoFmrFree();
}

TEST(IsoRecord, ModuleArgumentChecks) {
    IsoFmrInit(100, 100, 197, 197, 1);
    EXPECT_EQ(IsoFmrSetView(1, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(IsoFmrSetView(0, 11, 0, 0, 0, 1), 1);
    EXPECT_EQ(IsoFmrSetView(0, 0, 0, 9, 0, 1), 1);
    EXPECT_EQ(IsoFmrSetView(0, 0, 0, 0, 101, 1), 1);
    // The refused calls above leave the view unset; this one gives it room for one minutia, which
    // the IsoFmrSetMinutia checks below rely on.
    EXPECT_EQ(IsoFmrSetView(0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(IsoFmrSetMinutia(0, 1, 1, 1, 1, 0, 0), 1);
    EXPECT_EQ(IsoFmrSetMinutia(0, 0, 3, 1, 1, 0, 0), 1);
    // Bad indexes and types return 1, bad coordinates 2. 0x4000 is the first x that no longer fits
    // in 14 bits, and y 101 is one beyond the height.
    EXPECT_EQ(IsoFmrSetMinutia(0, 0, 1, 0x4000, 1, 0, 0), 2);
    EXPECT_EQ(IsoFmrSetMinutia(0, 0, 1, 1, 101, 0, 0), 2);
    EXPECT_EQ(IsoFmrSetExtData(0, 0, 2, 1, nullptr), 1);
    uint16_t size = 0;
    IsoFmrInitCoreDelta(2, 1);
    // A null buffer returns 1 but still sets the size, so a caller can ask for the length first.
    EXPECT_EQ(IsoFmrEncodeCoreDelta(nullptr, &size), 1);
    EXPECT_EQ(size, 2 + 4 * 3);
    EXPECT_EQ(IsoFmrSetCore(2, 0, 1, 1, 0), 1);
    EXPECT_EQ(IsoFmrSetCore(0, 2, 1, 1, 0), 1);
    EXPECT_EQ(IsoFmrInitRidgeCounts(3, 1), 1);
    EXPECT_EQ(IsoFmrInitRidgeCounts(0, 2), 0);
    EXPECT_EQ(IsoFmrSetRidgeCount(2, 0, 1, 3), 1);
    EXPECT_EQ(IsoFmrEncodeRidgeCounts(nullptr, &size), 1);
    // One byte plus 3 for each of the two ridge counts.
    EXPECT_EQ(size, 7);
    IsoFmrFree();
    EXPECT_EQ(IsoFmrSwap16(0x1234), 0x3412);
    EXPECT_EQ(IsoFmrSwap32(0x12345678u), 0x78563412u);
}

}  // namespace
