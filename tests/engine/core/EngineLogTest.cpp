#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/GenerationEngine.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

std::vector<std::string> Columns(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
        out.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    EXPECT_EQ(start, text.size()) << "every column ends with a tab";
    return out;
}

TEST(EngineLog, HeaderHasTheFiftyFourKeys) {
    const std::vector<std::string> keys = Columns(GenerationEngine::GetParameterLogHeader());
    ASSERT_EQ(keys.size(), 54u);
    EXPECT_EQ(keys[0], "a1");
    EXPECT_EQ(keys[4], "rollWidth");
    EXPECT_EQ(keys[5], "fClass");
    EXPECT_EQ(keys[19], "lc_1_2");
    EXPECT_EQ(keys[20], "lc_1_3");
    EXPECT_EQ(keys[25], "pert");
    EXPECT_EQ(keys[27], "seedProb");
    EXPECT_EQ(keys[32], "fxA");
    EXPECT_EQ(keys[36], "trX");
    EXPECT_EQ(keys[41], "elast");
    EXPECT_EQ(keys[46], "trX");
    EXPECT_EQ(keys[50], "angle");
    EXPECT_EQ(keys[53], "bkN");
}

TEST(EngineLog, FreshEngineLogsZerosAndGamma) {
    GenerationEngine e;
    const std::vector<std::string> values = Columns(e.GetParameterLogLine());
    ASSERT_EQ(values.size(), 54u);
    EXPECT_EQ(values[4], "0.000");
    EXPECT_EQ(values[26], "0.000");
    EXPECT_EQ(values[32], "0.00");
    EXPECT_EQ(values[42], "0.000");
    EXPECT_EQ(values[44], "0.0000");
    EXPECT_EQ(values[52], "50");
}

TEST(EngineLog, ValuesFollowTheirFormats) {
    GenerationEngine e;
    e.a1 = 120;
    e.rollWidth = 321.98765;
    e.classParams.fClass = 3;
    e.classParams.lc2_3 = -2;
    e.pert = 7;
    e.avgPeriod = 9.25f;
    e.seedProb = 0.00013f;
    e.fxA = 55.555f;
    e.distAngle = -4.5f;
    e.numScr = 6;
    e.ridgeProm = 0.12345;
    e.rotAngle = 12.5f;
    e.bkN = 3;
    const std::vector<std::string> v = Columns(e.GetParameterLogLine());
    ASSERT_EQ(v.size(), 54u);
    EXPECT_EQ(v[0], "120");
    EXPECT_EQ(v[4], "321.988");
    EXPECT_EQ(v[5], "3");
    EXPECT_EQ(v[24], "-2");
    EXPECT_EQ(v[25], "7");
    EXPECT_EQ(v[26], "9.250");
    EXPECT_EQ(v[27], "0.000");  // 0.00013 with three decimals
    EXPECT_EQ(v[32], "55.56");
    EXPECT_EQ(v[40], "-4.50");
    EXPECT_EQ(v[43], "6");
    EXPECT_EQ(v[44], "0.1235");
    EXPECT_EQ(v[50], "12.500");
    EXPECT_EQ(v[53], "3");
}

TEST(EngineLog, IgnoresTheProcessLocale) {
    GenerationEngine e;
    e.avgPeriod = 9.5f;
    std::string line;
    {
        corvel::test::DecimalCommaLocale german;
        line = e.GetParameterLogLine();
    }
    EXPECT_EQ(line.find(','), std::string::npos);
    EXPECT_NE(line.find("9.500\t"), std::string::npos);
}

}  // namespace
