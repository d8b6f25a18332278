#pragma once

#include <cstdint>

// Class and singularity record of the orientation model: twenty 32-bit integers in this order.
// Positions are orientation-grid cells; strengths are in units of 0.2 radian.
struct SDirMapParams {
    int32_t fClass = 0;  // 0 arch, 1 left loop, 2 right loop, 3 whorl, 4 tented arch
    int32_t nc = 0;      // cores 0..2
    int32_t nd = 0;      // deltas 0..2; 0 selects the arch model
    int32_t cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    int32_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    int32_t curv = 0;  // arch curvature 18..38
    int32_t lc1_0 = 0, lc1_1 = 0, lc1_2 = 0,
            lc1_3 = 0;  // positive corrections: core 1, core 2, delta 1, delta 2
    int32_t lc2_0 = 0, lc2_1 = 0, lc2_2 = 0, lc2_3 = 0;  // negative corrections, same order
};
static_assert(sizeof(SDirMapParams) == 20 * 4);
