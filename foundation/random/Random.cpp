/*
 * Keeps the process-wide generator state and turns its 32-bit outputs into integer, float, class,
 * normal and Pareto draws. Seeding fills the 624 words and marks the block as used up, so the
 * first draw afterwards goes through SfmtRegenerate; later draws read words by index until the
 * block runs out again. Array filling runs the same recursion straight into the caller's memory
 * and carries its tail back into the state. The draws share this one position, so their order, and
 * the number of rejected attempts in the normal and Pareto draws, decide what later calls return.
 */
#include "foundation/random/Random.h"

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/simd/VectorPath.h"
#include "platform/math/Elementary.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// The published SFMT-19937 parameter set.
constexpr int kPos1 = 122;
constexpr int kSl1 = 18;  // 32-bit left shift
constexpr int kSl2 = 1;   // 128-bit left shift, bytes
constexpr int kSr1 = 11;  // 32-bit right shift
constexpr int kSr2 = 1;   // 128-bit right shift, bytes
constexpr uint32_t kMsk1 = 0xdfffffefU;
constexpr uint32_t kMsk2 = 0xddfecb7fU;
constexpr uint32_t kMsk3 = 0xbffaffffU;
constexpr uint32_t kMsk4 = 0xbffffff6U;
// Words 1 and 2 are zero here, so only state words 0 and 3 can affect the period check.
constexpr uint32_t kParity[4] = {0x00000001U, 0x00000000U, 0x00000000U, 0x13c9e684U};

constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

#if defined(__x86_64__)
namespace sse2 {

// a is the word being replaced, b the word kPos1 places ahead (cyclically), c and d the two newest
// results, older first. The epi32 shifts work within each 32-bit lane, while the si128 shifts
// carry bytes across lanes.
inline __m128i Recursion(__m128i a, __m128i b, __m128i c, __m128i d, __m128i mask) {
    const __m128i y = _mm_and_si128(_mm_srli_epi32(b, kSr1), mask);
    __m128i z = _mm_srli_si128(c, kSr2);
    z = _mm_xor_si128(z, a);
    z = _mm_xor_si128(z, _mm_slli_epi32(d, kSl1));
    z = _mm_xor_si128(z, _mm_slli_si128(a, kSl2));
    return _mm_xor_si128(z, y);
}

// Needs a 16-byte aligned address, which the state has by its alignas. Caller arrays go through
// LoadU and StoreU because a uint32_t pointer promises only 4-byte alignment.
inline __m128i Load(const uint32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i LoadU(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreU(uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Regenerates the state (array == nullptr) or fills size128 128-bit words of array and leaves
// the state as the last 156 of them (the published gen_rand_array).
void Generate(uint32_t* state, uint32_t* array, int size128) {
    // _mm_set_epi32 takes the highest lane first, so kMsk1 ends up on the lowest word, as in the
    // portable form.
    const __m128i mask = _mm_set_epi32(static_cast<int>(kMsk4), static_cast<int>(kMsk3),
                                       static_cast<int>(kMsk2), static_cast<int>(kMsk1));
    __m128i r1 = Load(state + 4 * (kSfmtN - 2));
    __m128i r2 = Load(state + 4 * (kSfmtN - 1));
    if (array == nullptr) {
        int i = 0;
        // The first 34 words (156 - 122) find their partner i + 122 still inside the old block.
        // From i = 34 on, the partner is i - 34, a word already renewed in this pass, so the loops
        // must run in ascending order.
        for (; i < kSfmtN - kPos1; ++i) {
            const __m128i r = Recursion(Load(state + 4 * i), Load(state + 4 * (i + kPos1)), r1, r2, mask);
            Store(state + 4 * i, r);
            r1 = r2;
            r2 = r;
        }
        for (; i < kSfmtN; ++i) {
            const __m128i r =
                Recursion(Load(state + 4 * i), Load(state + 4 * (i + kPos1 - kSfmtN)), r1, r2, mask);
            Store(state + 4 * i, r);
            r1 = r2;
            r2 = r;
        }
        return;
    }
    int i = 0;
    for (; i < kSfmtN - kPos1; ++i) {
        const __m128i r = Recursion(Load(state + 4 * i), Load(state + 4 * (i + kPos1)), r1, r2, mask);
        StoreU(array + 4 * i, r);
        r1 = r2;
        r2 = r;
    }
    // The old a words still come from the state, which is left untouched until the final copy,
    // while the partner words are now new ones in the array.
    for (; i < kSfmtN; ++i) {
        const __m128i r =
            Recursion(Load(state + 4 * i), LoadU(array + 4 * (i + kPos1 - kSfmtN)), r1, r2, mask);
        StoreU(array + 4 * i, r);
        r1 = r2;
        r2 = r;
    }
    // Past the first 156 words the array feeds itself. With size128 equal to 156 this loop does
    // not run and the copy below takes the whole array.
    for (; i < size128; ++i) {
        const __m128i r =
            Recursion(LoadU(array + 4 * (i - kSfmtN)), LoadU(array + 4 * (i + kPos1 - kSfmtN)), r1, r2, mask);
        StoreU(array + 4 * i, r);
        r1 = r2;
        r2 = r;
    }
    for (int j = 0; j < kSfmtN; ++j) {
        Store(state + 4 * j, LoadU(array + 4 * (size128 - kSfmtN + j)));
    }
}

}  // namespace sse2
#endif

namespace plain {

// Portable form of the recursion: 128-bit words as four 32-bit words, lowest first.
inline void Recursion(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                      const uint32_t* d) {
    // Two 64-bit halves imitate the 128-bit byte shifts: the top 8 bits of al move into the bottom
    // of xh, and the bottom 8 bits of ch into the top of yl.
    const uint64_t ah = (static_cast<uint64_t>(a[3]) << 32) | a[2];
    const uint64_t al = (static_cast<uint64_t>(a[1]) << 32) | a[0];
    const uint64_t xh = (ah << (kSl2 * 8)) | (al >> (64 - kSl2 * 8));
    const uint64_t xl = al << (kSl2 * 8);
    const uint64_t ch = (static_cast<uint64_t>(c[3]) << 32) | c[2];
    const uint64_t cl = (static_cast<uint64_t>(c[1]) << 32) | c[0];
    const uint64_t yh = ch >> (kSr2 * 8);
    const uint64_t yl = (cl >> (kSr2 * 8)) | (ch << (64 - kSr2 * 8));
    const uint32_t x[4] = {static_cast<uint32_t>(xl), static_cast<uint32_t>(xl >> 32),
                           static_cast<uint32_t>(xh), static_cast<uint32_t>(xh >> 32)};
    const uint32_t y[4] = {static_cast<uint32_t>(yl), static_cast<uint32_t>(yl >> 32),
                           static_cast<uint32_t>(yh), static_cast<uint32_t>(yh >> 32)};
    const uint32_t msk[4] = {kMsk1, kMsk2, kMsk3, kMsk4};
    uint32_t out[4];
    for (int k = 0; k < 4; ++k) {
        out[k] = a[k] ^ x[k] ^ ((b[k] >> kSr1) & msk[k]) ^ y[k] ^ (d[k] << kSl1);
    }
    // In-place regeneration passes r equal to a, so r is written only after all four results are
    // ready.
    for (int k = 0; k < 4; ++k) {
        r[k] = out[k];
    }
}

// The same three phases as the SSE2 form, with out standing for the state or the array. r1 and r2
// are pointers here, which works in place because words 154 and 155 are overwritten only after
// both pointers have moved on to newer words.
void Generate(uint32_t* state, uint32_t* array, int size128) {
    uint32_t* out = array == nullptr ? state : array;
    const uint32_t* r1 = state + 4 * (kSfmtN - 2);
    const uint32_t* r2 = state + 4 * (kSfmtN - 1);
    int i = 0;
    for (; i < kSfmtN - kPos1; ++i) {
        Recursion(out + 4 * i, state + 4 * i, state + 4 * (i + kPos1), r1, r2);
        r1 = r2;
        r2 = out + 4 * i;
    }
    for (; i < kSfmtN; ++i) {
        Recursion(out + 4 * i, state + 4 * i, out + 4 * (i + kPos1 - kSfmtN), r1, r2);
        r1 = r2;
        r2 = out + 4 * i;
    }
    if (array == nullptr) {
        return;
    }
    for (; i < size128; ++i) {
        Recursion(array + 4 * i, array + 4 * (i - kSfmtN), array + 4 * (i + kPos1 - kSfmtN), r1, r2);
        r1 = r2;
        r2 = array + 4 * i;
    }
    for (int j = 0; j < kSfmtN32; ++j) {
        state[j] = array[4 * (size128 - kSfmtN) + j];
    }
}

}  // namespace plain

// The SFMT recursion on the active vector path; both give the same words.
void Generate(uint32_t* state, uint32_t* array, int size128) {
#if defined(__x86_64__)
    // The SSE2 code exists only in x86-64 builds; elsewhere, or when a lower path is active, the
    // portable form runs.
    if (ActiveVectorPath() >= EVectorPath::kSse2) {
        sse2::Generate(state, array, size128);
        return;
    }
#endif
    plain::Generate(state, array, size128);
}

// Used in the passes that add their results into the state; MixKey2 serves the last pass, which
// combines with xor.
inline uint32_t MixKey1(uint32_t x) {
    return (x ^ (x >> 27)) * 1664525U;
}
inline uint32_t MixKey2(uint32_t x) {
    return (x ^ (x >> 27)) * 1566083941U;
}

// Seeding discards the rest of the block but keeps the output count.
void RestartBlock() {
    // Moves the position into countBase before index jumps to 624. With countBase 0 and index 10,
    // countBase becomes 10 - 624 modulo 2^64, and the sum with the new index is still 10.
    g_SfmtState.countBase += static_cast<uint64_t>(g_SfmtState.index) - kSfmtN32;
    g_SfmtState.index = kSfmtN32;
}

// Runs before any state changes, so a refused fill leaves the stream as it was. A partly read
// block is refused because filling continues from the state words and would skip the outputs not
// yet read. The minimum size guarantees 156 new words to copy back as the next state.
void CheckFillPreconditions(int size, int minSize, int multiple) {
    if (!g_SfmtState.initialised) {
        throw std::logic_error("random generator used before seeding");
    }
    if (g_SfmtState.index != kSfmtN32) {
        throw std::logic_error("SFMT array filling needs a fresh block");
    }
    if (size < minSize || size % multiple != 0) {
        throw std::invalid_argument("SFMT array size must be at least " + std::to_string(minSize) +
                                    " and a multiple of " + std::to_string(multiple));
    }
}

}  // namespace

// countBase starts at -624 modulo 2^64, so the output count begins at 0 while index already
// demands a regeneration. That sends a draw before seeding into the check in SfmtRegenerate.
SSfmtState g_SfmtState = {{}, kSfmtN32, false, 0 - static_cast<uint64_t>(kSfmtN32)};

void SfmtSeed(uint32_t seed) {
    uint32_t* w = g_SfmtState.word;
    w[0] = seed;
    for (int i = 1; i < kSfmtN32; ++i) {
        // Adding i keeps seed 0 from giving an all-zero state: w[1] becomes 1 and w[2] becomes
        // 1812433253 + 2.
        w[i] = 1812433253U * (w[i - 1] ^ (w[i - 1] >> 30)) + static_cast<uint32_t>(i);
    }
    RestartBlock();
    SfmtCertifyPeriod();
    g_SfmtState.initialised = true;
}

// Spreads the keys over the whole state in three passes. With keyCount 0 the keys are never read;
// with more than 623 keys, count grows to keyCount + 1 so that each key is still used and i wraps
// around the state.
void SfmtSeedByArray(const uint32_t* keys, int keyCount) {
    constexpr int size = kSfmtN32;
    constexpr int lag = 11;  // for size >= 623
    constexpr int mid = (size - lag) / 2;
    uint32_t* w = g_SfmtState.word;
    for (int i = 0; i < size; ++i) {
        w[i] = 0x8b8b8b8bU;
    }
    const int count = keyCount + 1 > size ? keyCount + 1 : size;
    uint32_t r = MixKey1(w[0] ^ w[mid] ^ w[size - 1]);
    w[mid] += r;
    // Mixing in the length makes key lists that differ only by trailing zeros start differently.
    r += static_cast<uint32_t>(keyCount);
    w[mid + lag] += r;
    w[0] = r;
    int i = 1;
    int j = 0;
    for (; j < count - 1 && j < keyCount; ++j) {
        // Adding size - 1 reaches the previous word without a negative remainder when i is 0.
        r = MixKey1(w[i] ^ w[(i + mid) % size] ^ w[(i + size - 1) % size]);
        w[(i + mid) % size] += r;
        r += keys[j] + static_cast<uint32_t>(i);
        w[(i + mid + lag) % size] += r;
        w[i] = r;
        i = (i + 1) % size;
    }
    // Runs only for short key lists: with 2 keys, j goes from 2 to 622 and mixes the index alone.
    for (; j < count - 1; ++j) {
        r = MixKey1(w[i] ^ w[(i + mid) % size] ^ w[(i + size - 1) % size]);
        w[(i + mid) % size] += r;
        r += static_cast<uint32_t>(i);
        w[(i + mid + lag) % size] += r;
        w[i] = r;
        i = (i + 1) % size;
    }
    // Exactly 624 steps from wherever i stopped, so each word is assigned once as w[i] in this
    // pass.
    for (j = 0; j < size; ++j) {
        r = MixKey2(w[i] + w[(i + mid) % size] + w[(i + size - 1) % size]);
        w[(i + mid) % size] ^= r;
        r -= static_cast<uint32_t>(i);
        w[(i + mid + lag) % size] ^= r;
        w[i] = r;
        i = (i + 1) % size;
    }
    RestartBlock();
    SfmtCertifyPeriod();
    g_SfmtState.initialised = true;
}

// Must run after the words are filled, since it inspects and may alter them.
void SfmtCertifyPeriod() {
    uint32_t* w = g_SfmtState.word;
    uint32_t inner = 0;
    for (int i = 0; i < 4; ++i) {
        inner ^= w[i] & kParity[i];
    }
    // Folds the parity of all 32 bits into bit 0.
    for (int shift = 16; shift > 0; shift >>= 1) {
        inner ^= inner >> shift;
    }
    if ((inner & 1U) == 1U) {
        return;
    }
    // Flips the lowest bit set in kParity. As kParity[0] is 1, that is bit 0 of w[0], and the
    // function returns at the first step.
    for (int i = 0; i < 4; ++i) {
        uint32_t bit = 1;
        for (int j = 0; j < 32; ++j) {
            if ((bit & kParity[i]) != 0) {
                w[i] ^= bit;
                return;
            }
            bit <<= 1;
        }
    }
}

// Adds the old index to countBase before clearing it, which keeps the output count unchanged.
void SfmtRegenerate() {
    if (!g_SfmtState.initialised) {
        throw std::logic_error("random generator used before seeding");
    }
    Generate(g_SfmtState.word, nullptr, kSfmtN);
    g_SfmtState.countBase += static_cast<uint64_t>(g_SfmtState.index);
    g_SfmtState.index = 0;
}

uint64_t SfmtNextU64() {
    if (g_SfmtState.index % 2 != 0) {
        throw std::logic_error("SFMT 64-bit output at an odd index");
    }
    // Separate statements fix the order, low word first. An even index never splits a pair across
    // blocks, because the block length 624 is even too.
    const uint64_t low = SfmtNextU32();
    const uint64_t high = SfmtNextU32();
    return low | (high << 32);
}

// array must not be null, since Generate takes null as a request to regenerate in place. index
// stays at 624, so only countBase records the words produced.
void SfmtFillArray32(uint32_t* array, int size) {
    CheckFillPreconditions(size, kSfmtN32, 4);
    Generate(g_SfmtState.word, array, size / 4);
    g_SfmtState.countBase += static_cast<uint64_t>(size);
}

void SfmtFillArray64(uint64_t* array, int size) {
    CheckFillPreconditions(size, kSfmtN64, 2);
    // Filled as 32-bit words in state order, then paired low word first (the published
    // little-endian view of the same memory).
    std::vector<uint32_t> words(static_cast<size_t>(size) * 2);
    Generate(g_SfmtState.word, words.data(), size / 2);
    for (int k = 0; k < size; ++k) {
        array[k] = words[2 * k] | (static_cast<uint64_t>(words[2 * k + 1]) << 32);
    }
    g_SfmtState.countBase += static_cast<uint64_t>(size) * 2;
}

int SfmtMinArraySize32() {
    return kSfmtN32;
}
int SfmtMinArraySize64() {
    return kSfmtN64;
}

// A literal, not built from the constants above; changing a parameter means changing this text as
// well.
const char* SfmtIdString() {
    return "SFMT-19937:122-18-1-11-1:dfffffef-ddfecb7f-bffaffff-bffffff6";
}

// ---- Draws -------------------------------------------------------------------------------

void RandSeed(uint32_t seed) {
    SfmtSeed(seed);
}

// Two calls within the same second start the same stream.
void RandSeedFromTime() {
    SfmtSeed(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

// n must be positive; n = 0 returns -1. For example, u = 0.5 with n = 5 gives 2.
int RandomIndex(int n) {
    const int k = static_cast<int>(RandUniform() * n);
    return k < n ? k : n - 1;
}

int RandomInt(int a, int b) {
    // 64-bit count, so that the full int range is drawn uniformly too.
    const int64_t m = static_cast<int64_t>(b) - a + 1;
    const int64_t d = static_cast<int64_t>(RandUniform() * static_cast<double>(m));
    // When a > b, m is zero or negative and d is never below it, so b is returned, though one
    // output has still been consumed. With a = -2, b = 2 and u = 0.99, m is 5, d is 4 and the
    // result is 2.
    return d < m ? static_cast<int>(a + d) : b;
}

// Rounding to float can return b itself although u stays below 1.
float RandomFloat(float a, float b) {
    return static_cast<float>(a + RandUniform() * (b - a));
}

int RandomNaturalClass() {
    static constexpr int kClassThreshold[5] = {37, 375, 692, 971, 1000};  // per mille, cumulative
    int k = static_cast<int>(RandUniform() * 1000);
    // Keeps k below the last threshold, which is what stops the search loop inside the table. k =
    // 374 gives class 1, k = 375 gives class 2.
    if (k >= 1000) {
        k = 999;
    }
    int i = 0;
    while (k >= kClassThreshold[i]) {
        ++i;
    }
    return i;
}

double RandNormal() {
    double x1;
    double x2;
    double s;
    // Picks a point in the square from -1 to 1 and keeps it only inside the unit circle, away from
    // the centre where Log(s) / s blows up. x1 = 0 and x2 = 0.5 give s = 0.25 and a result of
    // about 1.665. The second normal value that x1 could supply is dropped, so nothing is carried
    // between calls.
    do {
        x1 = SfmtNextU32() * kTwoPowMinus31 - 1.0;
        x2 = SfmtNextU32() * kTwoPowMinus31 - 1.0;
        s = x2 * x2 + x1 * x1;
    } while (s >= 1.0 || s < 1e-6);
    return x2 * std::sqrt(-2.0 * corvel::math::Log(s) / s);
}

double RandGaussian(float mean, float sd) {
    return mean + sd * RandNormal();
}

float RandTruncatedGaussian(float a, float b, float k) {
    const float mid = (a + b) * 0.5f;
    const float sd = (b - mid) / k;
    // Written as !(a <= b) so that NaN bounds fail too. k = 0 is caught through the non-finite
    // deviation, while a == b with a nonzero k passes and returns that value at once.
    if (!(a <= b) || !std::isfinite(mid) || !std::isfinite(sd)) {
        throw std::invalid_argument("truncated Gaussian draw with bounds [" + std::to_string(a) + ", " +
                                    std::to_string(b) + "] and shape " + std::to_string(k) +
                                    " can never give a value inside its bounds");
    }
    for (int attempt = 0; attempt < kTruncatedGaussianMaxAttempts; ++attempt) {
        const float r = static_cast<float>(RandNormal() * sd + mid);
        // Tested after rounding to float, so the value returned is itself within the bounds. A
        // small k widens the deviation and raises the number of rejections.
        if (r >= a && r <= b) {
            return r;
        }
    }
    throw std::runtime_error("truncated Gaussian draw found no value inside [" + std::to_string(a) + ", " +
                             std::to_string(b) + "] with shape " + std::to_string(k) + " in " +
                             std::to_string(kTruncatedGaussianMaxAttempts) + " attempts");
}

// low must be above zero and alpha nonzero, since both end up in divisors. Small u gives values
// near low, large u values near high: low 1, high 2, alpha 1 and u = 0.5 give 0.75 to the power
// -1, about 1.333.
double RandBoundedPareto(double low, double high, double alpha) {
    double u;
    do {
        u = RandUniform();
    } while (u < 1e-6 || u > 0.999999);
    const double la = corvel::math::Pow(low, alpha);
    const double ha = corvel::math::Pow(high, alpha);
    return corvel::math::Pow((u * la - u * ha + ha) / (la * ha), -1.0 / alpha);
}

// Needs a seeded generator and moves the shared stream far ahead, so a call in the middle of a
// generation changes what follows. Each loop overwrites the one before; at the end doubles holds
// Pareto values and ints holds -5..10.
void RandSelfTest() {
    constexpr int kCount = 1000000;
    static std::vector<double> doubles(kCount);
    static std::vector<int> ints(kCount);
    for (double& v : doubles) {
        v = RandUniform();
    }
    for (double& v : doubles) {
        v = RandUniform() * 2 - 1;
    }
    for (int& v : ints) {
        const int k = static_cast<int>(SfmtNextU32() * 10.0 * (1.0 / 4294967296.0));
        v = k < 10 ? k : 9;
    }
    for (int& v : ints) {
        const int k = static_cast<int>(SfmtNextU32() * 16.0 * (1.0 / 4294967296.0));
        v = k < 16 ? k - 5 : 10;
    }
    for (double& v : doubles) {
        v = static_cast<float>(RandNormal());
    }
    for (double& v : doubles) {
        v = static_cast<float>(RandNormal() * 3);
    }
    for (double& v : doubles) {
        v = static_cast<float>(RandNormal() * 7 - 3);
    }
    for (const double sd : {1.5, 2.25}) {
        // i advances only on accepted values, so the array is filled completely whatever the
        // rejection rate.
        for (int i = 0; i < kCount;) {
            const float v = static_cast<float>(RandNormal() * sd + 5.5);
            if (v >= 1.0f && v <= 10.0f) {
                doubles[static_cast<size_t>(i++)] = v;
            }
        }
    }
    for (double& v : doubles) {
        v = RandBoundedPareto(0.1, 1, 1);
    }
}
