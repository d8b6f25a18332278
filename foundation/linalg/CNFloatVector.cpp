/*
 * Provides float vector arithmetic on BLAS, plus an eigen-solver for a symmetric matrix packed
 * into a vector. The operators that return a new vector copy the left operand and apply the
 * in-place form, so both give the same rounding. Lengths come from the left operand and are not
 * compared, so the right one must hold at least as many values.
 */
#include "foundation/linalg/CNFloatVector.h"

#include <algorithm>
#include <vector>

#include "foundation/linalg/BlasLapack.h"

CNFloatVector& CNFloatVector::operator*=(float a) {
    blas::sscal(m_n, a, m_pData, 1);
    return *this;
}

CNFloatVector& CNFloatVector::operator/=(float a) {
    const float inverse = 1.0f / a;
    blas::sscal(m_n, inverse, m_pData, 1);
    return *this;
}

CNFloatVector& CNFloatVector::operator+=(const CNFloatVector& v) {
    blas::saxpy(m_n, 1.0f, v.GetData(), 1, m_pData, 1);
    return *this;
}

CNFloatVector& CNFloatVector::operator-=(const CNFloatVector& v) {
    blas::saxpy(m_n, -1.0f, v.GetData(), 1, m_pData, 1);
    return *this;
}

CNFloatVector CNFloatVector::operator*(float a) const {
    CNFloatVector result(*this);
    result *= a;
    return result;
}

CNFloatVector CNFloatVector::operator/(float a) const {
    CNFloatVector result(*this);
    result /= a;
    return result;
}

CNFloatVector CNFloatVector::operator-(const CNFloatVector& v) const {
    CNFloatVector result(*this);
    result -= v;
    return result;
}

float CNFloatVector::Dot(const CNFloatVector& v) const {
    return blas::sdot(m_n, m_pData, 1, v.GetData(), 1);
}

float CNFloatVector::NormSq() const {
    return blas::sdot(m_n, m_pData, 1, m_pData, 1);
}

float NormSq(const CNFloatVector& v) {
    return v.NormSq();
}

CNFloatMatrix CNFloatVector::Outer(const CNFloatVector& v) const {
    const int rows = v.GetSize();
    // The result has one row per entry of v and one column per entry of this vector. Passing the
    // vector itself gives the symmetric matrix MergeFull starts from.
    CNFloatMatrix m(m_n, rows);
    const float* x = m_pData;
    for (int r = 0; r < rows; ++r) {
        const float vr = v[r];
        float* row = m[r];
        for (int c = 0; c < m_n; ++c)
            row[c] = vr * x[c];
    }
    return m;
}

// This vector must hold the n (n + 1) / 2 entries of the lower triangle, column by column. The
// contents are consumed: ssptrd overwrites them with its reflectors, which sopgtr reads next.
// Eigenvalues come out ascending, with row i of vecs belonging to vals[i]; 0 means no convergence.
int CNFloatVector::EigSymPacked(int n, CNFloatVector& vals, CNFloatMatrix& vecs) {
    // e and tau hold n-1 floats and the work array 2n-2; at least one each, since the
    // routines ask for a valid address even when they use none.
    std::vector<float> e(static_cast<size_t>(std::max(n - 1, 1)));
    std::vector<float> tau(e.size());
    std::vector<float> work(static_cast<size_t>(std::max(2 * n - 2, 1)));
    vals.SetSize(n);
    vecs.SetSize(n, n);
    const char lower = 'L';
    const char vectors = 'V';
    const int ld = blas::Ld(n);
    int info = 0;
    ssptrd_(&lower, &n, m_pData, vals.GetData(), e.data(), tau.data(), &info, 1);
    sopgtr_(&lower, &n, m_pData, tau.data(), vecs.GetData(), &ld, work.data(), &info, 1);
    ssteqr_(&vectors, &n, vals.GetData(), e.data(), vecs.GetData(), &ld, work.data(), &info, 1);
    return info > 0 ? 0 : 1;
}
