#pragma once

#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CNIntVector.h"

// order becomes the permutation 0 .. n-1 that puts keys in ascending order (ascending
// nonzero) or descending order (ascending zero). Equal keys keep their index order, and NaN
// keys come last in either direction, so the result is fully determined.
void SortIndices(const CNFloatVector& keys, CNIntVector& order, int ascending);
void SortIndicesInt(const CNIntVector& keys, CNIntVector& order, int ascending);
