/*
 * Mixes the run seed and finger number in unsigned 64-bit arithmetic, where overflow wraps; the
 * final modulo and added 1 exclude zero.
 */
#include "batch/params/FingerSeed.h"

int32_t FingerSeed(int32_t runSeed, int32_t fid) {
    // The 64-bit finaliser of splitmix64 on seed * 2^32 + finger.
    uint64_t z = static_cast<uint64_t>(static_cast<uint32_t>(runSeed)) << 32 | static_cast<uint32_t>(fid);
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<int32_t>(1 + z % static_cast<uint64_t>(kMaxFingerSeed));
}
