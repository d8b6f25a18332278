#pragma once

// Elementary functions of our own, written with IEEE +, -, *, /, comparisons and bit operations
// only: the same argument gives the same bits on every x86-64 machine, whatever vector unit it has
// and whichever C library it runs (the C library picks its own variant of sin, exp, ... at load
// time, and the variants round differently). They need -ffp-contract=off, which the build sets:
// a fused multiply-add would change the error-free sums and products (GCC and clang, at -O2 and
// at -O3 -march=haswell, give the same bits; the pinned-bits test catches a build that fuses).
//
// Accuracy, measured against 80-bit long double references over millions of arguments (see the
// tests), in units in the last place of the double result:
//   Sin, Cos, SinCos   |x| <= 2^20 pi/2 (about 1.6e6): max 0.78 ulp (0.50 next to multiples of
//                      pi/2). Beyond, the same reduction: still deterministic, accuracy falling
//                      with |x|.
//   Atan, Atan2        every argument: max 0.64 ulp.
//   Exp                normal results: max 0.53 ulp; subnormal results within 1 ulp.
//   Log, Log2          every positive argument: max 0.50 ulp.
//   Pow                x > 0 with |y log x| < 708: max 0.53 ulp; exact where the true result
//                      is a double (10^k, 2^k, 4^0.5).
// Special values follow C's sin, cos, atan, atan2, exp, log, log2 and pow: NaN in, NaN out (pow(1,
// NaN) and pow(NaN, 0) give 1); signed zeros kept where C keeps them; Log(0) = -inf, Log(x < 0) =
// NaN; Atan2 by quadrant with signed zeros and infinities; Pow of a negative base only for integer
// exponents.

namespace corvel::math {

double Sin(double x);
double Cos(double x);
// Sin and Cos of one argument, with one reduction.
void SinCos(double x, double* sinOut, double* cosOut);
double Atan(double x);
// The angle of (x, y) in [-pi, pi].
double Atan2(double y, double x);
double Exp(double x);
double Log(double x);
double Log2(double x);
double Pow(double x, double y);

}  // namespace corvel::math
