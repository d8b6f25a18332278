#pragma once

#include <cstddef>

// SinCos and Exp over arrays, several arguments per vector instruction. Each lane performs the
// scalar function's IEEE operations in the same order, so every result has the scalar bits; a
// lane whose argument takes one of the scalar function's rare branches (|x| from 65536 on, an
// argument next to a multiple of pi/2, infinities, NaN; for Exp |x| from 700 on) is finished by
// the scalar function.

namespace corvel::math {

// Lanes per vector: 1 (the scalar functions), 2 (SSE2), 4 (AVX2), 8 (AVX-512).
enum class ELaneWidth { kOne, kSse2, kAvx2, kAvx512 };

// The widest width this processor runs.
ELaneWidth MachineLaneWidth();

// sinOut[i], cosOut[i] = SinCos(x[i]) for i < count. A width the processor lacks runs as the
// widest it has. The arrays may not overlap.
void SinCosLanes(ELaneWidth width, const double* x, double* sinOut, double* cosOut, size_t count);
// out[i] = Exp(x[i]) for i < count; out may be x.
void ExpLanes(ELaneWidth width, const double* x, double* out, size_t count);

}  // namespace corvel::math
