#pragma once

#include "foundation/linalg/CNVector.h"

class CNFloatMatrix;

// A vector of floats with its arithmetic on the reference BLAS. Operand vectors must hold at
// least GetSize() elements. The operators that return a new vector work on a copy
// constructed from this one, so a temporary vector passes its block on and the result is
// temporary again.
class CNFloatVector : public CNVector<float> {
  public:
    CNFloatVector() = default;
    explicit CNFloatVector(int n, int temporary = 0) : CNVector<float>(n, temporary) {}
    CNFloatVector(const CNVector<float>& src, int temporary = 0) : CNVector<float>(src, temporary) {}
    CNFloatVector(const CNFloatVector& src, int temporary = 0) : CNVector<float>(src, temporary) {}
    ~CNFloatVector() override = default;

    CNFloatVector& operator=(const CNFloatVector& src) {
        Copy(src);
        return *this;
    }

    CNFloatVector& operator*=(float a);
    // Multiplies by 1/a computed in float.
    CNFloatVector& operator/=(float a);
    CNFloatVector& operator+=(const CNFloatVector& v);
    CNFloatVector& operator-=(const CNFloatVector& v);

    CNFloatVector operator*(float a) const;
    CNFloatVector operator/(float a) const;
    CNFloatVector operator-(const CNFloatVector& v) const;

    float Dot(const CNFloatVector& v) const;
    float NormSq() const;

    // M with v.GetSize() rows and GetSize() columns, M[r][c] = v[r] * x[c].
    CNFloatMatrix Outer(const CNFloatVector& v) const;

    // Eigen-decomposition of the symmetric n x n matrix this vector holds in packed lower
    // layout (column by column), which it overwrites: vals ascending, row i of vecs the unit
    // eigenvector of vals[i]. Returns 1, or 0 when the iteration did not converge.
    int EigSymPacked(int n, CNFloatVector& vals, CNFloatMatrix& vecs);
};

float NormSq(const CNFloatVector& v);

#include "foundation/linalg/CNFloatMatrix.h"
