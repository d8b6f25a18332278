/*
 * Checks that number formatting keeps the decimal point under a decimal-comma locale and never
 * cuts off long results.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "foundation/text/CLocaleText.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

TEST(CLocaleText, DecimalPointWhateverTheProcessLocale) {
    corvel::test::DecimalCommaLocale german;
    struct SCase {
        double value;
        int decimals;
        const char* text;
    };
    // -0.125 is exactly halfway in binary and rounds to the even digit, giving -0.12; 1.25 becomes
    // 1.2 likewise.
    const SCase cases[] = {{9.5, 3, "9.500"}, {-0.125, 2, "-0.12"}, {0.6, 0, "1"}, {12.34567, 4, "12.3457"}};
    for (const SCase& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(FormatC("%+.1f%% %g %d", 1.25, 0.5, 7), "+1.2% 0.5 7");
}

TEST(CLocaleText, LongTextsAreWhole) {
    const std::string max = FormatFixed(DBL_MAX, 3);
    // DBL_MAX has 309 integer digits; the point and three decimals add 4.
    EXPECT_EQ(max.size(), 309u + 4u);
    EXPECT_EQ(max.substr(max.size() - 4), ".000");
    EXPECT_EQ(FormatC("%s|%.3f", std::string(300, 'x').c_str(), 2.0), std::string(300, 'x') + "|2.000");
    EXPECT_EQ(FormatFixed(std::nan(""), 2), "nan");
}

}  // namespace
