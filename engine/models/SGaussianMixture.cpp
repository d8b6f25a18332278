/*
 * Draws a vector from a weighted mixture: one uniform number selects a component by cumulative
 * weight, and that component supplies the sample.
 */
#include "engine/models/SGaussianMixture.h"

#include <stdexcept>

#include "foundation/random/Random.h"

void SGaussianMixture::Sample(CNFloatVector* out) const {
    if (count < 1 || count > kMaxComponents)
        throw std::logic_error("SGaussianMixture::Sample: mixture not filled");
    const double u = RandUniform();
    int k = 0;
    while (k < count && !(cumWeight[k] > u))
        ++k;
    if (k == count)
        k = count - 1;
    components[k].Sample(out);
}
