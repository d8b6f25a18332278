/*
 * Stores a mean and a square transform, and samples by adding transformed independent normal
 * values to the mean.
 */
#include "engine/models/SGaussianModel.h"

#include "foundation/random/Random.h"

// Entry (i, j) is read from i * n + j: with n = 4, row 1, column 2 is transformRows[6].
void SGaussianModel::Set(int n, const float* meanValues, const float* transformRows) {
    mean.SetSize(n);
    transform.SetSize(n, n);
    for (int i = 0; i < n; ++i) {
        mean[i] = meanValues[i];
        for (int j = 0; j < n; ++j)
            transform[i][j] = transformRows[i * n + j];
    }
}

void SGaussianModel::Sample(CNFloatVector* out) const {
    const int n = mean.GetSize();
    CNFloatVector z(n);
    for (int i = 0; i < n; ++i)
        z[i] = static_cast<float>(RandNormal());
    *out = mean;
    // out_j += sum_i transform[i][j] z_i.
    transform.MultVector(z, *out, 0, 1.0f);
}
