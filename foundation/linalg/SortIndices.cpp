/*
 * Sorts a permutation of indexes by looking up the keys, which stay where they are; one template
 * serves float and int keys.
 */
#include "foundation/linalg/SortIndices.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename Key>
void SortByKeys(const Key* keys, int n, CNIntVector& order, int ascending) {
    order.SetSize(n);
    int* index = order.GetData();
    for (int i = 0; i < n; ++i)
        index[i] = i;
    // A strict ordering: the key decides, then the index.
    const auto before = [keys, ascending](int a, int b) {
        const Key ka = keys[a];
        const Key kb = keys[b];
        if constexpr (std::is_floating_point_v<Key>) {
            const bool nanA = std::isnan(ka);
            const bool nanB = std::isnan(kb);
            // NaN is neither below nor above a number, so without this branch the comparison would
            // break the strict weak ordering std::sort requires.
            if (nanA || nanB)
                return nanA == nanB ? a < b : nanB;
        }
        if (ka != kb)
            return ascending != 0 ? ka < kb : ka > kb;
        // std::sort is not stable, so ties need this: keys {2, 1, 2} ascending give 1, 0, 2.
        return a < b;
    };
    std::sort(index, index + n, before);
}

}  // namespace

void SortIndices(const CNFloatVector& keys, CNIntVector& order, int ascending) {
    SortByKeys(keys.GetData(), keys.GetSize(), order, ascending);
}

void SortIndicesInt(const CNIntVector& keys, CNIntVector& order, int ascending) {
    SortByKeys(keys.GetData(), keys.GetSize(), order, ascending);
}
