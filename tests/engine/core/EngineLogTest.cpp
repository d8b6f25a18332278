/*
 * Checks the parameter log, whose header and value line are separate texts that match only by
 * column position. Columns() splits either text at its tabs, and ExpectLogged() finds a key in the
 * header and compares the text at the same position in the value line. The tests pin the order of
 * the keys, the values of a fresh engine, the number of decimals and the independence from the
 * locale.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/GenerationEngine.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

// A tab closes a column rather than separating two, so "a1\tb1\t" gives two columns and no empty
// third. Text after the last tab is not returned but fails the expectation at the end; an empty
// text gives no columns.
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
    // An assertion, since the indices below reach 53. The indices are spot checks: a key inserted
    // or removed shifts those after it, and trX is expected both at 36 and at 46.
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

// A logged value looked up through the header: the column of the occurrence-th key of that
// name (the distortion and the rotation share five names).
struct SLogged {
    const char* key;
    // Counted from 1, so the first column of a name is 1 and 0 would match nothing.
    int occurrence;
    const char* text;
};

void ExpectLogged(const GenerationEngine& e, const std::vector<SLogged>& cases) {
    const std::vector<std::string> keys = Columns(GenerationEngine::GetParameterLogHeader());
    const std::vector<std::string> values = Columns(e.GetParameterLogLine());
    // Equal counts make a column found in the header valid in the value line too.
    ASSERT_EQ(values.size(), keys.size());
    for (const SLogged& c : cases) {
        int seen = 0;
        // The number of keys stands for "not found" and also keeps the loop running; the first hit
        // replaces it and ends the search. For angle with occurrence 2, the first match only
        // raises seen to 1, and the second, at column 50, is taken.
        size_t column = keys.size();
        for (size_t i = 0; i < keys.size() && column == keys.size(); ++i)
            if (keys[i] == c.key && ++seen == c.occurrence)
                column = i;
        ASSERT_LT(column, keys.size()) << c.key << " #" << c.occurrence;
        EXPECT_EQ(values[column], c.text) << c.key << " #" << c.occurrence;
    }
}

TEST(EngineLog, FreshEngineLogsZerosAndGamma) {
    GenerationEngine e;
    // The zeros also show the decimals of each key: three for rollWidth, two for fxA, four for
    // ridgeProm, none for gamma.
    ExpectLogged(e, {{"rollWidth", 1, "0.000"},
                     {"avgPeriod", 1, "0.000"},
                     {"fxA", 1, "0.00"},
                     {"probN", 1, "0.000"},
                     {"ridgeProm", 1, "0.0000"},
                     {"gamma", 1, "50"}});
}

TEST(EngineLog, ValuesFollowTheirFormats) {
    // Only the fields checked below are set, each to a value whose text shows its rounding or its
    // padding.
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
    // Shares the key angle with distAngle but not its format: this one has three decimals, the
    // distortion's two. A mix-up of the two columns would therefore show in the text as well.
    e.rotAngle = 12.5f;
    e.bkN = 3;
    ExpectLogged(e, {{"a1", 1, "120"},
                     {"rollWidth", 1, "321.988"},
                     {"fClass", 1, "3"},
                     {"lc2_3", 1, "-2"},
                     {"pert", 1, "7"},
                     {"avgPeriod", 1, "9.250"},
                     {"seedProb", 1, "0.000"},  // 0.00013 with three decimals
                     {"fxA", 1, "55.56"},
                     {"angle", 1, "-4.50"},  // the distortion's
                     {"numScr", 1, "6"},
                     {"ridgeProm", 1, "0.1235"},
                     {"angle", 2, "12.500"},  // the rotation's
                     {"bkN", 1, "3"}});
}

TEST(EngineLog, IgnoresTheProcessLocale) {
    GenerationEngine e;
    e.avgPeriod = 9.5f;
    std::string line;
    {
        // The comma locale holds only inside this block, so the line must be made here, while the
        // checks run after it.
        corvel::test::DecimalCommaLocale german;
        line = e.GetParameterLogLine();
    }
    // The columns are separated by tabs, so a comma could only come from a number such as 9,500.
    EXPECT_EQ(line.find(','), std::string::npos);
    EXPECT_NE(line.find("9.500\t"), std::string::npos);
}

}  // namespace
