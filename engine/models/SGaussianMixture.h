#pragma once

#include "engine/models/SGaussianModel.h"

// Mixture of up to 21 Gaussian models; cumWeight[k] is the weight of components 0 .. k,
// increasing, cumWeight[count - 1] = 1.
struct SGaussianMixture {
    static constexpr int kMaxComponents = 21;

    int count = 0;
    SGaussianModel components[kMaxComponents];
    double cumWeight[kMaxComponents] = {};

    SGaussianMixture() = default;
    ~SGaussianMixture() = default;

    // One sample: one RandUniform picks the first component whose cumulative weight exceeds
    // it (the last when none does), then that component's n RandNormal values. Throws
    // std::logic_error for an empty mixture.
    void Sample(CNFloatVector* out) const;
};
