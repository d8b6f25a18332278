#pragma once

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"

// Multivariate Gaussian model: a sample with standard normal values z_0 .. z_(n-1) is
// s_j = mean_j + sum over i of transform[i][j] z_i (row i of the transform scales z_i).
// The transforms of the tables are standard deviations times orthonormal directions, so the
// covariance is transform^T transform.
struct SGaussianModel {
    CNFloatVector mean;       // n values
    CNFloatMatrix transform;  // n x n

    SGaussianModel() = default;
    ~SGaussianModel() = default;

    // Fills the model from n means and an n x n row-major transform.
    void Set(int n, const float* meanValues, const float* transformRows);

    // out = one sample. Draws n RandNormal values in index order (two outputs per polar attempt);
    // the transform is applied through sgemv in single precision.
    void Sample(CNFloatVector* out) const;
};
