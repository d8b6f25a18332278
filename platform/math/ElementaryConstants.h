#pragma once

#include "platform/math/DoubleDouble.h"

// Constants of Sin, Cos, SinCos and Exp, shared by the scalar functions and their lane versions
// (which must perform the same operations on the same numbers).

namespace corvel::math::detail {

// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 + kHalfPi4 to 2^-159; the first three have at most 33
// significant bits, so k times each is exact for |k| < 2^20.
inline constexpr double kHalfPi1 = 0x1.921fb544p+0;
inline constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
inline constexpr double kHalfPi3 = 0x1.3198a2ep-69;
inline constexpr double kHalfPi4 = 0x1.b839a252049c1p-104;
inline constexpr double kHalfPi1Tail = 0x1.0b4611a626331p-34;  // pi/2 - kHalfPi1, rounded
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
inline constexpr double kSinCosTiny = 0x1p-27;  // below it sin x rounds to x and cos x to 1

// Near-minimax on |r| <= pi/4: sin r = r + r^3 S(r^2), cos r = 1 - r^2/2 + r^4 C(r^2).
inline constexpr double kS[7] = {-0x1.5555555555555p-3, 0x1.1111111111110p-7,   -0x1.a01a01a019938p-13,
                                 0x1.71de3a5460950p-19, -0x1.ae645412c42aap-26, 0x1.61217f0a8a4adp-33,
                                 -0x1.ab17d373ff85ap-41};
inline constexpr double kC[6] = {0x1.5555555555555p-5,   -0x1.6c16c16c16967p-10, 0x1.a01a019f4eaf8p-16,
                                 -0x1.27e4fa17d95a2p-22, 0x1.1eeb68e8843f9p-29,  -0x1.907da2e3b0622p-37};

// exp: x = k ln2/32 + r; ln2/32 = kLn2Over32Hi + kLn2Over32Lo, the first with 37 significant bits
// so k times it is exact for |k| < 2^16.
inline constexpr double kThirtyTwoOverLn2 = 0x1.71547652b82fep+5;
inline constexpr double kLn2Over32Hi = 0x1.62e42fefap-6;
inline constexpr double kLn2Over32Lo = 0x1.cf79abc9e3b3ap-45;
inline constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;    // log(DBL_MAX), rounded down
inline constexpr double kExpUnderflow = -0x1.74910d52d3052p+9;  // log(2^-1075), rounded down
// Near-minimax on |r| <= ln2/64: exp r = 1 + r + r^2 E(r).
inline constexpr double kE[5] = {0x1.0000000000000p-1, 0x1.555555554dd45p-3, 0x1.555555555194dp-5,
                                 0x1.11114f8a81721p-7, 0x1.6c16ffe585ccep-10};
// 2^(j/32) as hi + lo, j = 0 .. 31, computed with 300-bit arithmetic.
inline constexpr SDouble2 kExp2Table[32] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

}  // namespace corvel::math::detail
