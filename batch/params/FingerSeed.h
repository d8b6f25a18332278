#pragma once

#include <cstdint>

inline constexpr int32_t kMaxFingerSeed = 2147480000;

// The seed of finger fid of a run seeded with runSeed, in 1 .. kMaxFingerSeed: a fixed mix of the
// two numbers, so that a finger's files do not depend on which fingers were made before it or
// where (local run, any client of a server, a resumed run).
int32_t FingerSeed(int32_t runSeed, int32_t fid);
