#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/random/Random.h"
#include "platform/math/Elementary.h"

// Plain reference forms of the draws, fed from a recorded list of 32-bit outputs, so a test
// can check a draw's value and the number of outputs it took. Their logarithms and powers are
// the deterministic ones the draws use.
struct SOutputTape {
    std::vector<uint32_t> outputs;
    size_t next = 0;

    // Records count outputs after seeding, then seeds again so the live stream replays them.
    static SOutputTape Record(uint32_t seed, size_t count) {
        SOutputTape tape;
        SfmtSeed(seed);
        tape.outputs.resize(count);
        for (uint32_t& n : tape.outputs) {
            n = SfmtNextU32();
        }
        SfmtSeed(seed);
        return tape;
    }

    uint32_t Take() { return outputs.at(next++); }
    double U() { return Take() / 4294967296.0; }

    double Normal() {
        for (;;) {
            const double x1 = Take() / 2147483648.0 - 1.0;
            const double x2 = Take() / 2147483648.0 - 1.0;
            const double s = x1 * x1 + x2 * x2;
            if (s < 1.0 && s >= 1e-6) {
                return x2 * std::sqrt(-2.0 * corvel::math::Log(s) / s);
            }
        }
    }

    float TruncatedGaussian(float a, float b, float k) {
        const float mid = (a + b) / 2.0f;
        const float sd = (b - mid) / k;
        for (;;) {
            const float r = static_cast<float>(Normal() * sd + mid);
            if (a <= r && r <= b) {
                return r;
            }
        }
    }

    double BoundedPareto(double low, double high, double alpha) {
        double u = U();
        while (u < 1e-6 || u > 0.999999) {
            u = U();
        }
        const double la = corvel::math::Pow(low, alpha);
        const double ha = corvel::math::Pow(high, alpha);
        return corvel::math::Pow((u * la - u * ha + ha) / (la * ha), -1.0 / alpha);
    }
};
