/*
 * Checks the double-precision functions in corvel::math bit for bit, with no tolerance. Tables
 * pair a call with the one double it must return, and a shared comparison that separates +0 from
 * -0 judges them. Other tests compare against values that are exact by construction, or hold
 * SinCos to the bits of Sin and Cos. The last test runs each function over a fixed grid of
 * arguments and folds the result bits into a hash, which must equal a recorded one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/math/Elementary.h"

namespace {

namespace cm = corvel::math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest to pi. Halving or quartering it is exact, so kPi / 2 and kPi / 4 can stand as
// expected values below without a rounding of their own.
constexpr double kPi = 3.141592653589793;

uint64_t Bits(double x) {
    uint64_t u;
    // Copying the bytes is the defined way to read a double's representation; reading it through a
    // cast pointer would break the aliasing rules.
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Same double, signed zeros told apart, every NaN alike.
bool Same(double a, double b) {
    // The NaN test comes first because NaNs may differ in sign and payload. Comparing bits rather
    // than using == is what makes 0.0 and -0.0 differ.
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

struct SCase {
    const char* name;
    // A std::function rather than a plain function pointer, because some rows capture a local
    // variable and such lambdas do not convert to a pointer.
    std::function<double()> call;
    double expected;
};

void ExpectAll(const SCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Called once, so the value judged and the value printed are the same.
        const double got = cases[i].call();
        // EXPECT lets the loop go on, so one run lists every failing row. The hexfloat form shows
        // the exact double, which makes a difference in the last bit visible; defaultfloat
        // switches back before the next decimal number.
        EXPECT_TRUE(Same(got, cases[i].expected))
            << cases[i].name << ": got " << got << " (" << std::hexfloat << got << "), expected "
            << std::defaultfloat << cases[i].expected << " (" << std::hexfloat << cases[i].expected << ")";
    }
}

// The correctly rounded results, from 200-bit arithmetic and published tables.
TEST(ElementaryValues, KnownResults) {
    // The rows near multiples of pi test the argument reduction: sin(kPi) is not 0 but 1.22e-16,
    // the distance from kPi to the real pi, and a reduction with too few digits of pi would lose
    // it. For exp -745 the true value is about 0.57 of the least subnormal, 5e-324, and so rounds
    // up to it.
    const SCase cases[] = {
        {"sin 1", [] { return cm::Sin(1.0); }, 0.8414709848078965},
        {"cos 1", [] { return cm::Cos(1.0); }, 0.5403023058681398},
        {"sin of pi's double", [] { return cm::Sin(kPi); }, 1.2246467991473532e-16},
        {"cos of pi/2's double", [] { return cm::Cos(kPi / 2); }, 6.123233995736766e-17},
        {"sin pi/6", [] { return cm::Sin(kPi / 6); }, 0.49999999999999994},
        {"cos pi/3", [] { return cm::Cos(kPi / 3); }, 0.5000000000000001},
        {"sin 100", [] { return cm::Sin(100.0); }, -0.5063656411097588},
        {"cos 1e6", [] { return cm::Cos(1e6); }, 0.9367521275331447},
        {"atan 1", [] { return cm::Atan(1.0); }, 0.7853981633974483},
        {"atan 0.5", [] { return cm::Atan(0.5); }, 0.4636476090008061},
        {"atan -1e10", [] { return cm::Atan(-1e10); }, -1.5707963266948965},
        {"atan2 first quadrant", [] { return cm::Atan2(1.0, 1.0); }, 0.7853981633974483},
        {"atan2 second quadrant", [] { return cm::Atan2(1.0, -1.0); }, 2.356194490192345},
        {"atan2 third quadrant", [] { return cm::Atan2(-1.0, -1.0); }, -2.356194490192345},
        {"atan2 3-4-5", [] { return cm::Atan2(3.0, 4.0); }, 0.6435011087932844},
        {"e", [] { return cm::Exp(1.0); }, 2.718281828459045},
        {"1/e", [] { return cm::Exp(-1.0); }, 0.36787944117144233},
        {"exp 709", [] { return cm::Exp(709.0); }, 8.218407461554972e+307},
        {"exp -745, the least subnormal", [] { return cm::Exp(-745.0); }, 5e-324},
        {"ln 10", [] { return cm::Log(10.0); }, 2.302585092994046},
        {"ln 2", [] { return cm::Log(2.0); }, 0.6931471805599453},
        {"ln 1e-6", [] { return cm::Log(1e-6); }, -13.815510557964274},
        {"log2 10", [] { return cm::Log2(10.0); }, 3.321928094887362},
        {"log2 3", [] { return cm::Log2(3.0); }, 1.584962500721156},
        {"sqrt 2 as a power", [] { return cm::Pow(2.0, 0.5); }, 1.4142135623730951},
        {"10^-2", [] { return cm::Pow(10.0, -2.0); }, 0.01},
        {"10^22", [] { return cm::Pow(10.0, 22.0); }, 1e22},
        {"10^-22", [] { return cm::Pow(10.0, -22.0); }, 1e-22},
        {"0.5^(1/2.2)", [] { return cm::Pow(0.5, 1.0 / 2.2); }, 0.7297400528407231},
    };
    ExpectAll(cases, std::size(cases));
}

// Where the true result is a double, that double: powers of ten and two, squares, exact logs.
TEST(ElementaryValues, ExactResultsAreExact) {
    // Repeated multiplication is exact here: 10^22 is 5^22 times a power of two, and 5^22, about
    // 2.4e15, still fits the 53-bit significand. The next power, 10^23, would not, hence the bound
    // of 22.
    double ten = 1.0;
    for (int k = 0; k <= 22; ++k, ten *= 10.0)
        EXPECT_EQ(cm::Pow(10.0, k), ten) << "10^" << k;
    // The whole range of powers of two that a double can hold: 2^-1074 is the least subnormal and
    // 2^1023 the largest finite power. ldexp builds each one without rounding.
    for (int k = -1074; k <= 1023; ++k) {
        const double p = std::ldexp(1.0, k);
        EXPECT_EQ(cm::Pow(2.0, k), p) << "2^" << k;
        EXPECT_EQ(cm::Log2(p), k) << "log2 2^" << k;
    }
    // Each square is itself a double, such as 1234.5 * 1234.5 = 1523990.25, so the power 0.5 has
    // an exact answer to give back.
    for (double r : {2.0, 3.0, 0.25, 1234.5})
        EXPECT_EQ(cm::Pow(r * r, 0.5), r) << r;
    EXPECT_EQ(cm::Pow(3.0, 3.0), 27.0);
    // A negative base is allowed with a whole exponent: an odd one keeps the sign, as in -27, and
    // an even one drops it, as in 1 / 4 on the next line.
    EXPECT_EQ(cm::Pow(-3.0, 3.0), -27.0);
    EXPECT_EQ(cm::Pow(-2.0, -2.0), 0.25);
}

// Covers signed zeros, infinities, NaN, subnormals, overflow and underflow. The expected values go
// through Same, so a lost minus sign on a zero fails the row.
TEST(ElementaryValues, SpecialArgumentsFollowC) {
    const double tiny = 5e-324;
    // Several rows guard against a shortcut through an intermediate value. In Atan2(1e308, -tiny)
    // the quotient overflows, and in Atan2(-tiny, -1e308) it underflows to zero, yet the sign of
    // the first argument must still choose -kPi. Log(tiny) is -1074 times ln 2, about -744.44.
    // Exp(-746.0) would be about 0.21 of the least subnormal and rounds to 0, unlike -745 above.
    // Pow(-8, 1.0 / 3.0) is NaN because that exponent is not a whole number.
    const SCase cases[] = {
        {"sin +0", [] { return cm::Sin(0.0); }, 0.0},
        {"sin -0", [] { return cm::Sin(-0.0); }, -0.0},
        {"sin subnormal", [=] { return cm::Sin(-tiny); }, -tiny},
        {"sin inf", [] { return cm::Sin(kInf); }, kNaN},
        {"sin NaN", [] { return cm::Sin(kNaN); }, kNaN},
        {"cos -0", [] { return cm::Cos(-0.0); }, 1.0},
        {"cos -inf", [] { return cm::Cos(-kInf); }, kNaN},
        {"sincos -0 sine",
         [] {
             double s, c;
             // SinCos writes through two pointers, while a table row needs a single double, so the
             // lambda returns the half that the row is about.
             cm::SinCos(-0.0, &s, &c);
             return s;
         },
         -0.0},
        {"sincos inf cosine",
         [] {
             double s, c;
             cm::SinCos(kInf, &s, &c);
             return c;
         },
         kNaN},
        {"atan -0", [] { return cm::Atan(-0.0); }, -0.0},
        {"atan inf", [] { return cm::Atan(kInf); }, kPi / 2},
        {"atan -inf", [] { return cm::Atan(-kInf); }, -kPi / 2},
        {"atan NaN", [] { return cm::Atan(kNaN); }, kNaN},
        {"atan2 (+0, +0)", [] { return cm::Atan2(0.0, 0.0); }, 0.0},
        {"atan2 (-0, +0)", [] { return cm::Atan2(-0.0, 0.0); }, -0.0},
        {"atan2 (+0, -0)", [] { return cm::Atan2(0.0, -0.0); }, kPi},
        {"atan2 (-0, -0)", [] { return cm::Atan2(-0.0, -0.0); }, -kPi},
        {"atan2 (+0, -1)", [] { return cm::Atan2(0.0, -1.0); }, kPi},
        {"atan2 (-0, -1)", [] { return cm::Atan2(-0.0, -1.0); }, -kPi},
        {"atan2 (-0, 1)", [] { return cm::Atan2(-0.0, 1.0); }, -0.0},
        {"atan2 (1, 0)", [] { return cm::Atan2(1.0, 0.0); }, kPi / 2},
        {"atan2 (-1, -0)", [] { return cm::Atan2(-1.0, -0.0); }, -kPi / 2},
        {"atan2 (inf, inf)", [] { return cm::Atan2(kInf, kInf); }, kPi / 4},
        {"atan2 (inf, -inf)", [] { return cm::Atan2(kInf, -kInf); }, 3 * kPi / 4},
        {"atan2 (-inf, 5)", [] { return cm::Atan2(-kInf, 5.0); }, -kPi / 2},
        {"atan2 (5, -inf)", [] { return cm::Atan2(5.0, -kInf); }, kPi},
        {"atan2 (-5, inf)", [] { return cm::Atan2(-5.0, kInf); }, -0.0},
        {"atan2 (NaN, 1)", [] { return cm::Atan2(kNaN, 1.0); }, kNaN},
        {"atan2 huge over tiny", [=] { return cm::Atan2(1e308, -tiny); }, kPi / 2},
        {"atan2 tiny over huge", [=] { return cm::Atan2(-tiny, -1e308); }, -kPi},
        {"exp -0", [] { return cm::Exp(-0.0); }, 1.0},
        {"exp inf", [] { return cm::Exp(kInf); }, kInf},
        {"exp -inf", [] { return cm::Exp(-kInf); }, 0.0},
        {"exp overflow", [] { return cm::Exp(710.0); }, kInf},
        {"exp underflow", [] { return cm::Exp(-746.0); }, 0.0},
        {"exp NaN", [] { return cm::Exp(kNaN); }, kNaN},
        {"log 1", [] { return cm::Log(1.0); }, 0.0},
        {"log +0", [] { return cm::Log(0.0); }, -kInf},
        {"log -0", [] { return cm::Log(-0.0); }, -kInf},
        {"log negative", [] { return cm::Log(-1.0); }, kNaN},
        {"log inf", [] { return cm::Log(kInf); }, kInf},
        {"log subnormal", [=] { return cm::Log(tiny); }, -744.4400719213812},
        {"log2 0", [] { return cm::Log2(0.0); }, -kInf},
        {"log2 negative", [] { return cm::Log2(-2.0); }, kNaN},
        {"log2 inf", [] { return cm::Log2(kInf); }, kInf},
        {"pow (x, 0)", [] { return cm::Pow(kNaN, 0.0); }, 1.0},
        {"pow (1, y)", [] { return cm::Pow(1.0, kNaN); }, 1.0},
        {"pow (NaN, 2)", [] { return cm::Pow(kNaN, 2.0); }, kNaN},
        {"pow (+0, 1/gamma)", [] { return cm::Pow(0.0, 0.45); }, 0.0},
        {"pow (-0, 3)", [] { return cm::Pow(-0.0, 3.0); }, -0.0},
        {"pow (-0, 2)", [] { return cm::Pow(-0.0, 2.0); }, 0.0},
        {"pow (+0, -1)", [] { return cm::Pow(0.0, -1.0); }, kInf},
        {"pow (-0, -1)", [] { return cm::Pow(-0.0, -1.0); }, -kInf},
        {"pow (-8, 1/3)", [] { return cm::Pow(-8.0, 1.0 / 3.0); }, kNaN},
        {"pow (-1, inf)", [] { return cm::Pow(-1.0, kInf); }, 1.0},
        {"pow (0.5, inf)", [] { return cm::Pow(0.5, kInf); }, 0.0},
        {"pow (2, -inf)", [] { return cm::Pow(2.0, -kInf); }, 0.0},
        {"pow (inf, -2)", [] { return cm::Pow(kInf, -2.0); }, 0.0},
        {"pow (-inf, 3)", [] { return cm::Pow(-kInf, 3.0); }, -kInf},
        {"pow overflow", [] { return cm::Pow(10.0, 400.0); }, kInf},
        {"pow underflow", [] { return cm::Pow(10.0, -400.0); }, 0.0},
        {"pow huge exponent", [] { return cm::Pow(1.0000001, 1e300); }, kInf},
    };
    ExpectAll(cases, std::size(cases));
}

// SinCos shares the reduction only: each of its results has the bits of Sin or Cos.
TEST(ElementaryValues, SinCosGivesTheBitsOfSinAndCos) {
    for (int i = -200000; i <= 200000; ++i) {
        // The steps cover about -1462 to 1462, and every seventh argument is moved up by 1e6 so
        // that large arguments are reduced too. Zero is not among them: i = 0 is a multiple of 7
        // and gives x = 1e6.
        const double x = i * 0.00731 + (i % 7 == 0 ? 1e6 : 0.0);
        double s = 0.0;
        double c = 0.0;
        cm::SinCos(x, &s, &c);
        // ASSERT stops at the first mismatch instead of printing up to 400001 of them. Comparing
        // bits also catches a zero with the wrong sign.
        ASSERT_EQ(Bits(s), Bits(cm::Sin(x))) << x;
        ASSERT_EQ(Bits(c), Bits(cm::Cos(x))) << x;
    }
}

// An FNV-1a hash of the bits of many results, pinned: a change of compiler, of flags (a fused
// multiply-add, a reassociation) or of code that moves any bit fails here first.
uint64_t HashOf(const std::function<double(double)>& f, double lo, double hi) {
    constexpr int kCount = 100000;
    // The starting value of 64-bit FNV-1a. The arithmetic below wraps modulo 2^64, which is
    // defined for unsigned integers.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < kCount; ++i) {
        // Takes the middle of each of the kCount equal cells, so neither end is sampled: for -10
        // to 10 the first argument is about -9.9999 and the step 0.0002. Changing this expression
        // or kCount changes every recorded hash.
        const double x = lo + (hi - lo) * (static_cast<double>(i) + 0.5) / kCount;
        const uint64_t b = Bits(f(x));
        // Shifting takes the bytes from the lowest up whatever the machine's byte order, so the
        // hash depends on the values alone.
        for (int k = 0; k < 8; ++k) {
            // Mixing the byte in before multiplying is the order that FNV-1a requires; the reverse
            // order is plain FNV-1 and gives other hashes.
            h ^= (b >> (8 * k)) & 0xff;
            h *= 0x100000001b3ULL;
        }
    }
    return h;
}

TEST(ElementaryValues, FixedArgumentsGiveTheirRecordedBits) {
    struct SPin {
        const char* name;
        std::function<double(double)> f;
        double lo;
        double hi;
        uint64_t hash;
    };
    // Functions of two arguments are made functions of one by deriving the second from x. For
    // Atan2 it is 1 - 0.3x, which turns negative past x = 3.33, so both signs occur. For Pow the
    // exponent 2.2 - 0.1x falls from about 2.2 through 0 at x = 22 to about -1.8. Each hash
    // belongs to its row's exact interval and formula.
    const SPin pins[] = {
        {"Sin", cm::Sin, -10.0, 10.0, 0x708adf5c064b2a69ULL},
        {"Cos", cm::Cos, -10.0, 10.0, 0x1acd1950e3d0bd01ULL},
        {"SinCos",
         [](double x) {
             double s, c;
             cm::SinCos(x, &s, &c);
             // The difference brings both outputs into one hash.
             return s - c;
         },
         -10.0, 10.0, 0xcea9d85e6c5d2824ULL},
        {"Atan", cm::Atan, -20.0, 20.0, 0x17d32f62cf6e79b2ULL},
        {"Atan2", [](double x) { return cm::Atan2(x, 1.0 - 0.3 * x); }, -10.0, 10.0, 0x54dbc823d0e3b4d4ULL},
        {"Exp", cm::Exp, -60.0, 10.0, 0xf1f56159b3b0aaabULL},
        {"Log", cm::Log, 1e-6, 100.0, 0xcf3f74bfdfcfde28ULL},
        {"Log2", cm::Log2, 1e-6, 100.0, 0xb73f21101abb08bbULL},
        {"Pow", [](double x) { return cm::Pow(x, 2.2 - 0.1 * x); }, 1e-3, 40.0, 0xf1cba3fd085764eaULL},
    };
    for (const SPin& p : pins) {
        const uint64_t h = HashOf(p.f, p.lo, p.hi);
        // A failure prints the computed hash in the hexadecimal form of the table, and the loop
        // continues to the remaining functions.
        EXPECT_EQ(h, p.hash) << p.name << ": 0x" << std::hex << h;
    }
}

}  // namespace
