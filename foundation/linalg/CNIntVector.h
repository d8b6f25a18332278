/*
 * Adds to the int vector only constructors and an assignment that end in CNVector's Copy, so a
 * source with its temporary flag set gives up its block even when const.
 */
#pragma once

#include "foundation/linalg/CNVector.h"

// A vector of 32-bit integers (labels, index permutations).
class CNIntVector : public CNVector<int> {
  public:
    CNIntVector() = default;
    explicit CNIntVector(int n, int temporary = 0) : CNVector<int>(n, temporary) {}
    CNIntVector(const CNVector<int>& src, int temporary = 0) : CNVector<int>(src, temporary) {}
    CNIntVector(const CNIntVector& src, int temporary = 0) : CNVector<int>(src, temporary) {}
    ~CNIntVector() override = default;

    CNIntVector& operator=(const CNIntVector& src) {
        Copy(src);
        return *this;
    }
};
