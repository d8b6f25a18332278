#pragma once

#include <cstdint>

// The process-wide SFMT-19937 stream and the draws built on it. Every random value of a
// generation comes from here, in a fixed order: one seed reproduces one fingerprint. The
// state is not guarded; one thread uses it.

inline constexpr int kSfmtMexp = 19937;
inline constexpr int kSfmtN = 156;    // 128-bit words of the state
inline constexpr int kSfmtN32 = 624;  // 32-bit words
inline constexpr int kSfmtN64 = 312;  // 64-bit words

struct alignas(16) SSfmtState {
    uint32_t word[kSfmtN32];  // 156 words of 128 bits, word[4i] the lowest 32 bits of word i
    int index;                // next 32-bit output, 0..624
    bool initialised;
    // Outputs consumed so far = countBase + index (modulo 2^64), so that the per-output path
    // needs no counter of its own.
    uint64_t countBase;
};

extern SSfmtState g_SfmtState;

// ---- Generator ---------------------------------------------------------------------------

// Published init_gen_rand: word[0] = seed, word[i] = 1812433253 * (w ^ (w >> 30)) + i, then
// period certification; the next output regenerates the block.
void SfmtSeed(uint32_t seed);
// Published init_by_array (seeding by an array of keys).
void SfmtSeedByArray(const uint32_t* keys, int keyCount);
// Makes the parity of the first four words odd against PARITY1..4 (flips one bit if needed).
void SfmtCertifyPeriod();
// Regenerates all 156 words by the published recursion and sets index = 0. Throws
// std::logic_error when the generator was never seeded (an all-zero state never leaves zero).
void SfmtRegenerate();

inline uint32_t SfmtNextU32() {
    if (g_SfmtState.index >= kSfmtN32) {
        SfmtRegenerate();
    }
    return g_SfmtState.word[g_SfmtState.index++];
}

// Published 64-bit output: words index and index + 1 (low, high); consumes two 32-bit
// outputs. Throws std::logic_error when index is odd (mixing with 32-bit outputs).
uint64_t SfmtNextU64();

// Published array filling: size >= SfmtMinArraySize32() (624) and a multiple of 4, resp.
// >= SfmtMinArraySize64() (312) and even; only right after seeding or a full block (index
// 624). Consumes size (resp. 2 x size) outputs; the next single output regenerates the block.
// Throws std::invalid_argument / std::logic_error when those conditions fail.
void SfmtFillArray32(uint32_t* array, int size);
void SfmtFillArray64(uint64_t* array, int size);
int SfmtMinArraySize32();
int SfmtMinArraySize64();

// "SFMT-19937:122-18-1-11-1:dfffffef-ddfecb7f-bffaffff-bffffff6"
const char* SfmtIdString();

// Number of 32-bit outputs consumed since start-up or the last ResetRandOutputCount(), so
// tests can check how many outputs a step draws. Seeding keeps the count; a 64-bit output
// counts 2, array filling counts the 32-bit words it produces.
inline uint64_t RandOutputCount() {
    return g_SfmtState.countBase + static_cast<uint64_t>(g_SfmtState.index);
}
inline void ResetRandOutputCount() {
    g_SfmtState.countBase = 0 - static_cast<uint64_t>(g_SfmtState.index);
}

// ---- Draws -------------------------------------------------------------------------------
// "u" is one 32-bit output n as n * 2^-32, an exact double in [0, 1).

void RandSeed(uint32_t seed);
void RandSeedFromTime();  // low 32 bits of the calendar time in seconds

inline double RandU32ToUnit(uint32_t n) {
    return n * (1.0 / 4294967296.0);
}
inline double RandUniform() {
    return RandU32ToUnit(SfmtNextU32());
}
// a + (b - a) * u; one output.
inline double RandUniformRange(double a, double b) {
    return a + (b - a) * RandUniform();
}

// trunc(u * n), n - 1 if not below n; one output.
int RandomIndex(int n);
// Uniform integer of a..b inclusive; b when a > b; one output.
int RandomInt(int a, int b);
// a + u * (b - a); one output.
float RandomFloat(float a, float b);
// Finger class with the natural frequencies (0 arch 3.7 %, 1 left loop 33.8 %, 2 right loop
// 31.7 %, 3 whorl 27.9 %, 4 tented arch 2.9 %); one output.
int RandomNaturalClass();
// Standard normal value, polar method, one value per call; two outputs per attempt.
double RandNormal();
// mean + sd * RandNormal().
double RandGaussian(float mean, float sd);
// Normal value restricted to [a, b] (single precision), mean (a + b) / 2, standard deviation
// ((b - a) / 2) / k; redrawn until inside. Throws std::invalid_argument when no value can
// ever be accepted (a > b, a NaN or infinite bound or a non-finite deviation) and
// std::runtime_error after kTruncatedGaussianMaxAttempts rejections.
float RandTruncatedGaussian(float a, float b, float k);
inline constexpr int kTruncatedGaussianMaxAttempts = 10000000;
// Bounded Pareto law on [low, high] with exponent alpha (inverse transform); one output per
// attempt (u outside [1e-6, 0.999999] is redrawn).
double RandBoundedPareto(double low, double high, double alpha);
// Fills static arrays with every kind of draw, to look at in a debugger; consumes many outputs.
void RandSelfTest();
