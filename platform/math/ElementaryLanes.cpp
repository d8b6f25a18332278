/*
 * Evaluates SinCos and Exp over arrays, two, four or eight doubles at a time. The public functions
 * lower the requested width to what the processor has and switch to a function compiled for that
 * instruction set, which walks the array in whole vectors and passes the remainder through padded
 * buffers. The vector arithmetic has no branches: it computes the alternatives and picks between
 * them with masks. Lanes outside the fast range are only marked as rare, and the scalar function
 * then overwrites their results. Any change to the order of operations here has to be made in the
 * scalar code as well, and the reverse, or the results stop agreeing bit for bit.
 */
#include "platform/math/ElementaryLanes.h"

#include <cstdint>
#include <cstring>

#include "platform/math/Elementary.h"
#include "platform/math/ElementaryConstants.h"

// The lane code is written once on the compiler's generic vectors and instantiated inside
// functions built for each instruction set. No vector wider than 16 bytes crosses a call: the
// templates take pointers and are always inlined, the small helpers are macros.

namespace corvel::math {

namespace {

using detail::kC;
using detail::kE;
using detail::kExp2Table;
using detail::kHalfPi1;
using detail::kHalfPi1Tail;
using detail::kLn2Over32Hi;
using detail::kLn2Over32Lo;
using detail::kQuarterPi;
using detail::kS;
using detail::kSinCosTiny;
using detail::kThirtyTwoOverLn2;
using detail::kTwoOverPi;

typedef double VDouble2 __attribute__((vector_size(16)));
typedef double VDouble4 __attribute__((vector_size(32)));
typedef double VDouble8 __attribute__((vector_size(64)));
typedef uint64_t VBits2 __attribute__((vector_size(16)));
typedef uint64_t VBits4 __attribute__((vector_size(32)));
typedef uint64_t VBits8 __attribute__((vector_size(64)));

// Pairs each double vector with the unsigned vector of the same size, so that a cast between them
// reinterprets the bits and comparison masks combine with values.
template <class D>
struct SBitsOf;
template <>
struct SBitsOf<VDouble2> {
    using Type = VBits2;
};
template <>
struct SBitsOf<VDouble4> {
    using Type = VBits4;
};
template <>
struct SBitsOf<VDouble8> {
    using Type = VBits8;
};
template <class D>
using Bits = typename SBitsOf<D>::Type;

// Between 2^52 and 2^53 doubles are 1 apart, so the sum rounds to an integer. The factor 1.5 keeps
// negative integers in that interval too, and the low mantissa bits then hold the integer in two's
// complement: for -3 the last two bits are 01, which is -3 mod 4.
constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it drops the fraction
constexpr uint64_t kSignBit = 0x8000000000000000ULL;
constexpr uint64_t kMantissa = 0x000fffffffffffffULL;
constexpr uint64_t kShiftMantissa = 0x0008000000000000ULL;  // kShift's own mantissa bits
// Below it the two-term reduction holds (|k| < 2^16); larger arguments go to the scalar code.
constexpr double kSinCosFastLimit = 65536.0;
constexpr double kSinCosNearZero = 0x1p-10;  // from |hi| up to it the scalar code reduces in four terms
// Below it exp needs neither the overflow and underflow tests nor the two-step scaling.
constexpr double kExpFastLimit = 700.0;
// Added to k before the shift by 5 so that the dividend is positive and an unsigned shift gives
// the floor. For |x| < 700, |k| stays at or below 32316, less than 32736.
constexpr uint64_t kExpBiasTimes32 = 1023 * 32;

// Lane-wise mask ? a : b and |x| for D and U, the vector and bits types in scope.
#define CORVEL_SELECT(mask, a, b) (D)(((U)(a) & (mask)) | ((U)(b) & ~(mask)))
#define CORVEL_ABS(x) (D)((U)(x) & ~kSignBit)

// Folds the lanes into one word, so that a whole vector, or a block of them, costs a single
// branch.
template <class U>
[[gnu::always_inline]] inline bool AnyLane(const U& mask) {
    uint64_t any = 0;
    for (size_t i = 0; i < sizeof(U) / sizeof(uint64_t); ++i)
        any |= mask[i];
    return any != 0;
}

// The lanes of Trigonometric.cpp's SinCos in two steps: the two-term reduction (rare marks the
// lanes the scalar function must finish), then SinKernel, CosKernel and the quadrant's signs.
// Run over a block of vectors one step after the other, each step's chains are short enough for
// the processor to overlap many vectors.
template <class D>
[[gnu::always_inline]] inline void SinCosReduce(const D& x, D* hiOut, D* loOut, Bits<D>* quadrantOut,
                                                Bits<D>* rare) {
    using U = Bits<D>;
    const D ax = CORVEL_ABS(x);
    // Comparisons give all ones or all zeros per lane. NaN compares false, so it is neither small
    // nor fast and becomes rare.
    const U small = (U)(ax <= kQuarterPi);
    // For x = 3 the product is 1.91, so k = 2, the reduced argument is 3 - pi = -0.1416 and the
    // quadrant, read from the low two bits of big, is 2.
    const D big = x * kTwoOverPi + kShift;
    const D k = big - kShift;
    const D r1 = x - k * kHalfPi1;
    const D w = k * kHalfPi1Tail;
    const D reducedHi = r1 - w;
    // Recovers what rounding lost in r1 - w. Algebraically it is zero, so the subtractions must
    // stay in this order.
    const D reducedLo = (r1 - reducedHi) - w;
    // An argument below 65536 gives |k| of at most 41722, within the scalar code's limit of 2^16
    // for two terms, and the test on |hi| is the same as there. A fast lane therefore follows the
    // scalar function's two-term path.
    const U fast = (U)(ax < kSinCosFastLimit) & (U)(CORVEL_ABS(reducedHi) > kSinCosNearZero);
    *rare = ~small & ~fast;
    *hiOut = CORVEL_SELECT(small, x, reducedHi);
    *loOut = CORVEL_SELECT(small, D{}, reducedLo);
    *quadrantOut = (U)big & ~small & 3;
}

// Evaluates both kernels in every lane, then swaps and negates them by quadrant. Rare lanes pass
// through as well; their results are meaningless until the caller replaces them.
template <class D>
[[gnu::always_inline]] inline void SinCosKernels(const D& x, const D& hi, const D& lo,
                                                 const Bits<D>& quadrant, D* sinOut, D* cosOut) {
    using U = Bits<D>;
    // Applied last, over the kernels' results. Without it sin(-0) would come out as +0, because
    // the correction added to hi is +0.
    const U tiny = (U)(CORVEL_ABS(x) < kSinCosTiny);
    const D z = hi * hi;
    const D s = kS[0] + z * (kS[1] + z * (kS[2] + z * (kS[3] + z * (kS[4] + z * (kS[5] + z * kS[6])))));
    const D sinHi = hi + ((z * hi) * s + lo * (1.0 - 0.5 * z));

    // Splits hi into two halves short enough that their products are exact. z + zLo then equals hi
    // * hi exactly, without needing a fused multiply-add, which SSE2 lacks.
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const D split = kSplitter * hi;
    const D upper = split - (split - hi);
    const D lower = hi - upper;
    const D zLo = ((upper * upper - z) + upper * lower + lower * upper) + lower * lower;
    const D c = kC[0] + z * (kC[1] + z * (kC[2] + z * (kC[3] + z * (kC[4] + z * kC[5]))));
    const D halfZ = -0.5 * z;
    const D wHi = 1.0 + halfZ;
    // The rounding error of 1 - z/2, exact because 1 is the larger operand.
    const D wLo = halfZ - (wHi - 1.0);
    const D cosHi = wHi + ((wLo - 0.5 * zLo) + ((z * z) * c - hi * lo));

    // Odd quadrants exchange sine and cosine. Sine is negative in quadrants 2 and 3, so bit 1
    // moves to the sign bit; cosine is negative in 1 and 2, where the two bits differ. Quadrant 1
    // thus gives sin = cosHi and cos = -sinHi.
    const U odd = (U)((quadrant & 1) != 0);
    const U sinSign = (quadrant & 2) << 62;
    const U cosSign = ((quadrant ^ (quadrant >> 1)) & 1) << 63;
    const D sinQ = (D)((U)CORVEL_SELECT(odd, cosHi, sinHi) ^ sinSign);
    const D cosQ = (D)((U)CORVEL_SELECT(odd, sinHi, cosHi) ^ cosSign);
    *sinOut = CORVEL_SELECT(tiny, x, sinQ);
    *cosOut = CORVEL_SELECT(tiny, D{} + 1.0, cosQ);
}

// The lanes of ExpLog.cpp's Exp for |x| < 700: one reduction, the polynomial, the table and one
// scaling by 2^m.
template <class D>
[[gnu::always_inline]] inline void ExpVector(const D& h, D* out, Bits<D>* rare) {
    using U = Bits<D>;
    *rare = ~(U)(CORVEL_ABS(h) < kExpFastLimit);
    // For x = 1 the product is 46.17, so k = 46 = 1 * 32 + 14 and r = 0.0036; the result is 2 *
    // 2^(14/32) * exp(0.0036).
    const D big = h * kThirtyTwoOverLn2 + kShift;
    const D kd = big - kShift;
    const D r1 = h - kd * kLn2Over32Hi;
    // The 0.0 takes the place of ExpTwo's l, which is zero for Exp, so that the same operations
    // are performed.
    const D r = r1 + (0.0 - kd * kLn2Over32Lo);
    const D p = r + (r * r) * (kE[0] + r * (kE[1] + r * (kE[2] + r * (kE[3] + r * kE[4]))));
    const U k = ((U)big & kMantissa) - kShiftMantissa;  // two's complement
    const U j = k & 31;
    D tableHi;
    D tableLo;
    // The table is read lane by lane. The mask keeps j within 0 .. 31 even in rare lanes, where k
    // is meaningless, so the index stays in the table.
    for (size_t i = 0; i < sizeof(D) / sizeof(double); ++i) {
        tableHi[i] = kExp2Table[j[i]].hi;
        tableLo[i] = kExp2Table[j[i]].lo;
    }
    const D v = tableHi + (tableLo + tableHi * p);
    const U scale = ((k + kExpBiasTimes32) >> 5) << 52;  // 2^floor(k / 32)
    *out = v * (D)scale;
}

// kVectors vectors of SinCos from in to s and c.
template <class D, int kVectors>
[[gnu::always_inline]] inline void SinCosBlock(const double* in, double* s, double* c) {
    constexpr size_t kLanes = sizeof(D) / sizeof(double);
    using U = Bits<D>;
    D x[kVectors];
    D hi[kVectors];
    D lo[kVectors];
    U quadrant[kVectors];
    U rare[kVectors];
    // Copying with memcpy lets the caller's arrays have any alignment.
    std::memcpy(x, in, sizeof x);
    U anyRare{};
    for (int k = 0; k < kVectors; ++k) {
        SinCosReduce(x[k], &hi[k], &lo[k], &quadrant[k], &rare[k]);
        anyRare |= rare[k];
    }
    for (int k = 0; k < kVectors; ++k) {
        D sv;
        D cv;
        SinCosKernels(x[k], hi[k], lo[k], quadrant[k], &sv, &cv);
        std::memcpy(s + k * kLanes, &sv, sizeof sv);
        std::memcpy(c + k * kLanes, &cv, sizeof cv);
    }
    // The scalar function reads in again after s and c have been stored, which is why the outputs
    // may not overlap the input.
    if (AnyLane(anyRare)) [[unlikely]] {
        for (int k = 0; k < kVectors; ++k) {
            for (size_t i = 0; i < kLanes; ++i) {
                if (rare[k][i] != 0)
                    SinCos(in[k * kLanes + i], s + k * kLanes + i, c + k * kLanes + i);
            }
        }
    }
}

// One vector of Exp from in to out.
template <class D>
[[gnu::always_inline]] inline void ExpChunk(const double* in, double* out) {
    // The whole vector is loaded before anything is stored, and rare lanes are recomputed from v
    // rather than from in. This is what allows out to be the input array.
    D v;
    std::memcpy(&v, in, sizeof v);
    D e;
    Bits<D> rare;
    ExpVector(v, &e, &rare);
    if (AnyLane(rare)) [[unlikely]] {
        for (size_t i = 0; i < sizeof(D) / sizeof(double); ++i) {
            if (rare[i] != 0)
                e[i] = Exp(v[i]);
        }
    }
    std::memcpy(out, &e, sizeof e);
}

// With four lanes a count of 70 runs as one block of 64, one single vector and a remainder of 2.
template <class D>
[[gnu::always_inline]] inline void SinCosRun(const double* x, double* sinOut, double* cosOut, size_t count) {
    constexpr size_t kLanes = sizeof(D) / sizeof(double);
    constexpr int kBlock = 16;
    size_t i = 0;
    for (; i + kBlock * kLanes <= count; i += kBlock * kLanes)
        SinCosBlock<D, kBlock>(x + i, sinOut + i, cosOut + i);
    for (; i + kLanes <= count; i += kLanes)
        SinCosBlock<D, 1>(x + i, sinOut + i, cosOut + i);
    if (i < count) {
        // The zeros that fill the unused lanes are small arguments, so padding never triggers the
        // scalar path. Only the count - i wanted results are copied back, so nothing is written
        // past the arrays.
        double in[kLanes] = {};
        double s[kLanes];
        double c[kLanes];
        std::memcpy(in, x + i, (count - i) * sizeof(double));
        SinCosBlock<D, 1>(in, s, c);
        std::memcpy(sinOut + i, s, (count - i) * sizeof(double));
        std::memcpy(cosOut + i, c, (count - i) * sizeof(double));
    }
}

template <class D>
[[gnu::always_inline]] inline void ExpRun(const double* x, double* out, size_t count) {
    constexpr size_t kLanes = sizeof(D) / sizeof(double);
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        ExpChunk<D>(x + i, out + i);
    if (i < count) {
        double in[kLanes] = {};
        double o[kLanes];
        std::memcpy(in, x + i, (count - i) * sizeof(double));
        ExpChunk<D>(in, o);
        std::memcpy(out + i, o, (count - i) * sizeof(double));
    }
}

#if defined(__x86_64__)
void SinCosSse2(const double* x, double* sinOut, double* cosOut, size_t count) {
    SinCosRun<VDouble2>(x, sinOut, cosOut, count);
}

// The inlined templates are compiled for the target named here. Calling this on a processor
// without AVX2 would execute illegal instructions, so callers go through Runnable first.
__attribute__((target("avx2"))) void SinCosAvx2(const double* x, double* sinOut, double* cosOut,
                                                size_t count) {
    SinCosRun<VDouble4>(x, sinOut, cosOut, count);
}

__attribute__((target("avx512f"))) void SinCosAvx512(const double* x, double* sinOut, double* cosOut,
                                                     size_t count) {
    SinCosRun<VDouble8>(x, sinOut, cosOut, count);
}

void ExpSse2(const double* x, double* out, size_t count) {
    ExpRun<VDouble2>(x, out, count);
}

__attribute__((target("avx2"))) void ExpAvx2(const double* x, double* out, size_t count) {
    ExpRun<VDouble4>(x, out, count);
}

__attribute__((target("avx512f"))) void ExpAvx512(const double* x, double* out, size_t count) {
    ExpRun<VDouble8>(x, out, count);
}

ELaneWidth DetectLaneWidth() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2"))
        return ELaneWidth::kAvx512;
    if (__builtin_cpu_supports("avx2"))
        return ELaneWidth::kAvx2;
    // SSE2 belongs to the x86-64 baseline and needs no test.
    return ELaneWidth::kSse2;
}
#else
ELaneWidth DetectLaneWidth() {
    return ELaneWidth::kOne;
}
#endif

// Relies on ELaneWidth being declared from narrowest to widest: kAvx512 on an AVX2 machine becomes
// kAvx2, while kOne stays kOne.
ELaneWidth Runnable(ELaneWidth width) {
    const ELaneWidth machine = MachineLaneWidth();
    return width < machine ? width : machine;
}

#undef CORVEL_SELECT
#undef CORVEL_ABS

}  // namespace

ELaneWidth MachineLaneWidth() {
    // Detection runs once, on the first call; initialisation of a local static is thread-safe.
    static const ELaneWidth machine = DetectLaneWidth();
    return machine;
}

void SinCosLanes(ELaneWidth width, const double* x, double* sinOut, double* cosOut, size_t count) {
    switch (Runnable(width)) {
#if defined(__x86_64__)
        case ELaneWidth::kSse2:
            SinCosSse2(x, sinOut, cosOut, count);
            return;
        case ELaneWidth::kAvx2:
            SinCosAvx2(x, sinOut, cosOut, count);
            return;
        case ELaneWidth::kAvx512:
            SinCosAvx512(x, sinOut, cosOut, count);
            return;
#endif
        // Reached for kOne, and on other architectures for every width, since DetectLaneWidth
        // returns kOne there.
        default:
            for (size_t i = 0; i < count; ++i)
                SinCos(x[i], sinOut + i, cosOut + i);
            return;
    }
}

void ExpLanes(ELaneWidth width, const double* x, double* out, size_t count) {
    switch (Runnable(width)) {
#if defined(__x86_64__)
        case ELaneWidth::kSse2:
            ExpSse2(x, out, count);
            return;
        case ELaneWidth::kAvx2:
            ExpAvx2(x, out, count);
            return;
        case ELaneWidth::kAvx512:
            ExpAvx512(x, out, count);
            return;
#endif
        default:
            for (size_t i = 0; i < count; ++i)
                out[i] = Exp(x[i]);
            return;
    }
}

}  // namespace corvel::math
