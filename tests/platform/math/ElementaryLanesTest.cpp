/*
 * Requires the vector versions of SinCos and Exp to return the very bits of the scalar versions,
 * at each lane width the machine supports. Two builders collect arguments around the points where
 * the algorithms change branch, plus general and random ones. The scalar results are computed once
 * and compared with each width's output. A last test shifts start and length over a small array to
 * check partial vectors and that nothing outside the range is written. Scalar and vector code must
 * therefore be changed together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/math/Elementary.h"
#include "platform/math/ElementaryLanes.h"

namespace {

namespace cm = corvel::math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, neither of which == does. memcpy
// is the well-defined way to read the representation.
uint64_t Bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double FromBits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Lists the widths to test. Wider ones than the machine's are left out, since their instructions
// would fault. The comparison relies on the enumerators being ordered from narrow to wide.
std::vector<cm::ELaneWidth> Widths() {
    std::vector<cm::ELaneWidth> widths;
    for (const cm::ELaneWidth w :
         {cm::ELaneWidth::kOne, cm::ELaneWidth::kSse2, cm::ELaneWidth::kAvx2, cm::ELaneWidth::kAvx512}) {
        if (w <= cm::MachineLaneWidth())
            widths.push_back(w);
    }
    return widths;
}

// Arguments common to both functions: signed zeros, subnormals, infinities, NaNs of both signs,
// the extremes, random doubles over every magnitude and random bit patterns.
void AddGeneralArguments(std::vector<double>* x, std::mt19937_64* random) {
    for (const double v :
         {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308, -1e-310, kInf, -kInf, kNaN, -kNaN,
          FromBits(0x7ff0000000000001ULL), FromBits(0xfff8000000000123ULL), 1e22, -1e22, 1e300,
          std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()})
        x->push_back(v);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        // The exponent runs from -320 to 308, so the magnitudes reach from subnormals to close to
        // the largest double; odd indices get the negative sign.
        const double magnitude = std::pow(10.0, -320.0 + 628.0 * unit(*random));
        x->push_back((i & 1) != 0 ? -magnitude : magnitude);
    }
    // Uniform bit patterns also give infinities or NaNs with arbitrary payloads: about one in 2048
    // has all exponent bits set, or some ten of the 20000.
    for (int i = 0; i < 20000; ++i)
        x->push_back(FromBits((*random)()));
}

// Where SinCos's branches meet: 2^-27, pi/4, the fast-reduction limit 65536, next to multiples of
// pi/2 (where the scalar function reduces in four terms), and the range of the Gabor kernels'
// arguments, (double)(float)(x f) for taps x up to 32 and frequencies up to 2 pi / 4.
std::vector<double> SinCosArguments() {
    std::mt19937_64 random(20261219);
    std::vector<double> x;
    AddGeneralArguments(&x, &random);
    for (const double edge :
         {0x1p-27, 0.7853981633974483, 65536.0, 0x1p-10, 1.5707963267948966, 1e6, 0x1p20}) {
        double up = edge;
        double down = edge;
        // Positive arguments climb from the edge and negative ones shrink towards zero from it, so
        // both sides of each limit are met in magnitude, as is the edge itself.
        for (int i = 0; i < 8; ++i) {
            x.push_back(up);
            x.push_back(-down);
            up = std::nextafter(up, kInf);
            down = std::nextafter(down, 0.0);
        }
    }
    // The offsets 9.7e-4 and -9.8e-4 lie just inside and just outside 2^-10 = 9.765625e-4, so both
    // sides of that distance from a multiple are tried.
    for (int k = -3000; k <= 3000; ++k) {
        const double m = k * 1.5707963267948966;
        for (const double d : {0.0, 1e-4, -1e-4, 1e-9, 9.7e-4, -9.8e-4})
            x.push_back(m + d);
    }
    std::uniform_real_distribution<float> frequency(-1.5708f, 1.5708f);
    for (int i = 0; i < 4000; ++i) {
        // The product with the tap is rounded to float before it is widened; multiplying in double
        // would give other arguments than the kernels use.
        const float f = frequency(random);
        for (int tap = 1; tap <= 32; ++tap)
            x.push_back(static_cast<double>(static_cast<float>(static_cast<float>(tap) * f)));
    }
    // Slightly wider than the 65536 limit, so about 6 in 100 draws take the path beyond it and
    // share vectors with ordinary arguments.
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    for (int i = 0; i < 200000; ++i)
        x.push_back(wide(random));
    return x;
}

// Where Exp's branches meet: |x| = 700 (the lanes' limit), overflow, underflow, the subnormal
// results; and the Gabor envelope's arguments -(float)(x^2) / (2 sigma^2) for periods 4 .. 32.5.
std::vector<double> ExpArguments() {
    std::mt19937_64 random(19122026);
    std::vector<double> x;
    AddGeneralArguments(&x, &random);
    // Besides the limit of 700, the edges are where the result overflows (709.78), turns subnormal
    // (-708.40) and rounds to zero (-745.13). The tiny ones must give 1 or its neighbourhood.
    for (const double edge : {700.0, -700.0, 709.782712893384, -708.39641853226408, -745.13321910194111,
                              -745.2, 1e-300, -1e-17}) {
        double a = edge;
        double b = edge;
        for (int i = 0; i < 8; ++i) {
            x.push_back(a);
            x.push_back(b);
            a = std::nextafter(a, kInf);
            b = std::nextafter(b, -kInf);
        }
    }
    // The step 0.0625 is exact in binary, so the loop does not drift and includes 32.5: 457
    // periods with 33 taps each.
    for (float period = 4.0f; period <= 32.5f; period += 0.0625f) {
        // For period 4 sigma is 6 / 3.717 = 1.614 and inverse 0.1919, so tap 32 gives about
        // -196.5. Tap 0 gives -0.0, whose exponential must still match.
        const float sigma = static_cast<float>(1.5 * period / std::sqrt(6.0 * std::log(10.0)));
        const float inverse = 1 / (2.0f * sigma * sigma);
        for (int tap = 0; tap <= 32; ++tap)
            x.push_back(static_cast<double>(-static_cast<float>(tap * tap) * inverse));
    }
    // Reaches past 700 on both sides and on into overflow and underflow, so vectors mix ordinary
    // lanes with exceptional ones.
    std::uniform_real_distribution<double> wide(-800.0, 800.0);
    for (int i = 0; i < 400000; ++i)
        x.push_back(wide(random));
    return x;
}

TEST(ElementaryLanes, SinCosLanesGiveTheScalarBits) {
    const std::vector<double> x = SinCosArguments();
    std::vector<double> expectSin(x.size());
    std::vector<double> expectCos(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        cm::SinCos(x[i], &expectSin[i], &expectCos[i]);
    for (const cm::ELaneWidth width : Widths()) {
        std::vector<double> s(x.size());
        std::vector<double> c(x.size());
        cm::SinCosLanes(width, x.data(), s.data(), c.data(), x.size());
        int wrong = 0;
        // Stops after ten mismatches per width, since a broken kernel would otherwise report
        // hundreds of thousands.
        for (size_t i = 0; i < x.size() && wrong < 10; ++i) {
            if (Bits(s[i]) != Bits(expectSin[i]) || Bits(c[i]) != Bits(expectCos[i])) {
                ++wrong;
                // Hexadecimal floats show each value exactly, so a difference in the last bit is
                // visible.
                ADD_FAILURE() << "width " << static_cast<int>(width) << ", x = " << std::hexfloat << x[i]
                              << ": sin " << s[i] << " (scalar " << expectSin[i] << "), cos " << c[i]
                              << " (scalar " << expectCos[i] << ")";
            }
        }
    }
}

TEST(ElementaryLanes, ExpLanesGiveTheScalarBits) {
    const std::vector<double> x = ExpArguments();
    std::vector<double> expect(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        expect[i] = cm::Exp(x[i]);
    for (const cm::ELaneWidth width : Widths()) {
        std::vector<double> e(x.size());
        cm::ExpLanes(width, x.data(), e.data(), x.size());
        // Input and output are the same array here: ExpLanes has to read a vector's arguments
        // before it stores over them, also in a partial last vector.
        std::vector<double> inPlace = x;
        cm::ExpLanes(width, inPlace.data(), inPlace.data(), inPlace.size());
        int wrong = 0;
        for (size_t i = 0; i < x.size() && wrong < 10; ++i) {
            if (Bits(e[i]) != Bits(expect[i]) || Bits(inPlace[i]) != Bits(expect[i])) {
                ++wrong;
                ADD_FAILURE() << "width " << static_cast<int>(width) << ", x = " << std::hexfloat << x[i]
                              << ": " << e[i] << ", in place " << inPlace[i] << " (scalar " << expect[i]
                              << ")";
            }
        }
    }
}

// Every start and length up to two of the widest vectors, and lengths around whole blocks of
// vectors: the partial last vector, and a rare argument (NaN, a huge one) in each lane position,
// write exactly their own elements.
TEST(ElementaryLanes, PartialVectorsAndRareLanesTouchOnlyTheirElements) {
    // The largest start and count reach 7 + 292 = 299, so at least one element always remains
    // behind the range to reveal a write past its end.
    std::vector<double> x(300);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.37 * static_cast<double>(i) - 50.0;
    // The eight starts move each rare argument through all eight positions of the widest vector:
    // index 9 is element 9 of the range for start 0 and element 2 for start 7.
    x[9] = kNaN;
    x[14] = 1e300;
    x[20] = -kInf;
    x[27] = 3 * 1.5707963267948966;  // four-term reduction
    x[150] = kNaN;
    x[201] = -1e300;
    x[260] = 100 * 1.5707963267948966;
    std::vector<size_t> counts;
    // 0 to 17 covers the empty call, each partial length and two full vectors of eight doubles
    // plus one.
    for (size_t count = 0; count <= 17; ++count)
        counts.push_back(count);
    for (const size_t count : {63, 64, 65, 127, 128, 129, 200, 256, 257, 292})
        counts.push_back(count);
    constexpr double kUntouched = 12345.0;
    for (const cm::ELaneWidth width : Widths()) {
        for (size_t start = 0; start < 8; ++start) {
            for (const size_t count : counts) {
                // Refilled for each combination, so a stray write of an earlier call cannot hide
                // or cause a mismatch.
                std::vector<double> s(x.size(), kUntouched);
                std::vector<double> c(x.size(), kUntouched);
                std::vector<double> e(x.size(), kUntouched);
                cm::SinCosLanes(width, x.data() + start, s.data() + start, c.data() + start, count);
                cm::ExpLanes(width, x.data() + start, e.data() + start, count);
                for (size_t i = 0; i < x.size(); ++i) {
                    // Outside the range the expected value stays the marker, so one comparison
                    // checks both the results and the untouched elements.
                    double es = kUntouched;
                    double ec = kUntouched;
                    double ee = kUntouched;
                    if (i >= start && i < start + count) {
                        cm::SinCos(x[i], &es, &ec);
                        ee = cm::Exp(x[i]);
                    }
                    // ASSERT ends the test at the first mismatch; the message gives width, start,
                    // count and index, enough to repeat that one call.
                    ASSERT_EQ(Bits(s[i]), Bits(es)) << "width " << static_cast<int>(width) << " start "
                                                    << start << " count " << count << " i " << i;
                    ASSERT_EQ(Bits(c[i]), Bits(ec)) << "width " << static_cast<int>(width) << " start "
                                                    << start << " count " << count << " i " << i;
                    ASSERT_EQ(Bits(e[i]), Bits(ee)) << "width " << static_cast<int>(width) << " start "
                                                    << start << " count " << count << " i " << i;
                }
            }
        }
    }
}

}  // namespace
