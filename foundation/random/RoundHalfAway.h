#pragma once

#include <cmath>

// The rounding used throughout: half away from zero (never lround, whose result type and
// error handling differ).
inline int RoundHalfAway(double x) {
    return static_cast<int>(x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}
