#include <gtest/gtest.h>

#include "ConformanceSupport.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "tests/support/TestPaths.h"

using conformance::ByteBuilder;
using conformance::Bytes;
using conformance::FirstDifference;

namespace {

Bytes SaveAndRead(const CMinutiaeTemplate& t, const char* name) {
    const std::string path = corvel::test::OutputPath(name);
    EXPECT_TRUE(t.SaveISO(path.c_str()));
    return conformance::ReadFileBytes(path);
}

TEST(IsoRecordConformance, MinutiaeCoresAndDeltaAt1000Dpi) {
    CMinutiaeTemplate t;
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
    b.Text("FMR").U8(0).Text(" 20").U8(0).BE32(84);
    b.BE16(0).BE16(300).BE16(400).BE16(394).BE16(394).U8(1).U8(0);
    b.U8(0).U8(0).U8(0).U8(6);
    b.BE16(0x8000 | 291).BE16(342).U8(64).U8(0);
    b.BE16(0x4000 | 17).BE16(399).U8(255).U8(0);
    b.Zeros(6);
    b.BE16(0x4000 | 300).BE16(7).U8(128).U8(0);
    b.Zeros(6);
    b.BE16(0x8000 | 5).BE16(6).U8(32).U8(0);
    b.BE16(18).BE16(2).BE16(14);
    b.U8(2).BE16(100).BE16(200).BE16(0x0123).BE16(0x0045);
    b.U8(1).BE16(258).BE16(307);
    ASSERT_EQ(b.bytes.size(), 84u);

    EXPECT_EQ(FirstDifference(SaveAndRead(t, "conformance.ist"), b.bytes), -1);
}

TEST(IsoRecordConformance, NoSingularitiesEndsWithZeroLength) {
    struct Case {
        int dpi;
        uint16_t perCm;
    };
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
    for (const Case& c : cases)
        t.AddMinutia(10, 10, c.angle, kMinutiaRidgeEnding, 1001);
    const Bytes record = SaveAndRead(t, "conformance_angles.ist");
    ASSERT_EQ(record.size(), 30u + 6u * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(record[28 + 6 * i + 4], cases[i].byte) << "angle " << cases[i].angle;
}

}  // namespace
