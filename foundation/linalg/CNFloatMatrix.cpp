/*
 * Runs row-major matrix arithmetic on column-major BLAS and LAPACK without copying into another
 * layout: the block is passed as its transpose, so 'N' and 'T' swap meaning and a product's
 * operands swap sides. The symmetric products write the triangle that EigSym later reads, the
 * row-major entries with row >= column. EigSym works on a copy and returns eigenvectors as rows,
 * because LAPACK's columns are this layout's rows.
 */
#include "foundation/linalg/CNFloatMatrix.h"

#include <algorithm>
#include <vector>

#include "foundation/linalg/BlasLapack.h"
#include "foundation/linalg/CProgressSink.h"

namespace {

// Rows of the eigen-decomposition's blocked reduction.
constexpr int kEigWorkPerRow = 64;

// y = A x (or its transpose) + beta y. The reference sgemv returns at once when the summed
// dimension is 0 and would leave y as it was; the empty sum is 0, so y becomes beta y.
void Sgemv(char trans, int cols, int rows, const float* a, const float* x, float beta, CNFloatVector& y) {
    // The library sees a cols x rows matrix, so 'N' sums over the rows and 'T' over the columns.
    const int summed = trans == 'N' ? rows : cols;
    if (summed == 0) {
        // Filling is needed here: y may be freshly sized, and scaling a NaN by 0 would leave a
        // NaN.
        if (beta == 0.0f)
            y.Fill(0.0f);
        else
            blas::sscal(y.GetSize(), beta, y.GetData(), 1);
        return;
    }
    blas::sgemv(trans, cols, rows, 1.0f, a, cols, x, 1, beta, y.GetData(), 1);
}

}  // namespace

CNFloatMatrix& CNFloatMatrix::operator*=(float a) {
    blas::sscal(m_nRows * m_nCols, a, m_pData, 1);
    return *this;
}

// Multiplies by the reciprocal, so results can differ in the last bit from true division; a zero
// divisor gives infinities or NaNs.
CNFloatMatrix& CNFloatMatrix::operator/=(float a) {
    const float inverse = 1.0f / a;
    blas::sscal(m_nRows * m_nCols, inverse, m_pData, 1);
    return *this;
}

CNFloatMatrix& CNFloatMatrix::operator+=(const CNFloatMatrix& b) {
    blas::saxpy(m_nRows * m_nCols, 1.0f, b.GetData(), 1, m_pData, 1);
    return *this;
}

CNFloatMatrix CNFloatMatrix::operator*(float a) const {
    CNFloatMatrix result(*this);
    result *= a;
    return result;
}

CNFloatMatrix CNFloatMatrix::operator/(float a) const {
    CNFloatMatrix result(*this);
    result /= a;
    return result;
}

CNFloatMatrix CNFloatMatrix::operator*(const CNFloatMatrix& b) const {
    // Column-major: P^T (nc x B.rows) = A^T (nc x nr) * B^T (nr x B.rows).
    CNFloatMatrix p(m_nCols, b.GetRows());
    blas::sgemm('N', 'N', m_nCols, b.GetRows(), m_nRows, 1.0f, m_pData, m_nCols, b.GetData(), b.GetCols(),
                0.0f, p.GetData(), m_nCols);
    return p;
}

CNFloatVector CNFloatMatrix::operator*(const CNFloatVector& v) const {
    CNFloatVector y(m_nCols);
    Sgemv('N', m_nCols, m_nRows, m_pData, v.GetData(), 0.0f, y);
    return y;
}

CNFloatMatrix CNFloatMatrix::Transpose() const {
    CNFloatMatrix t(m_nRows, m_nCols);
    for (int r = 0; r < m_nRows; ++r) {
        const float* row = m_pRows[r];
        for (int c = 0; c < m_nCols; ++c)
            t[c][r] = row[c];
    }
    return t;
}

void CNFloatMatrix::MultVector(const CNFloatVector& x, CNFloatVector& y, int mode, float beta) const {
    // With a nonzero beta the old contents of y are an input, so the caller must have sized it.
    if (beta == 0.0f)
        y.SetSize(mode != 0 ? m_nRows : m_nCols);
    Sgemv(mode != 0 ? 'T' : 'N', m_nCols, m_nRows, m_pData, x.GetData(), beta, y);
}

// p must be neither this matrix nor b, because it is resized before they are read. With s = 10 and
// k = 3, a count of 3 from start 7 uses rows 7 to 9 of b, the largest directions of an ascending
// eigenvector matrix. A count of 0 pairs with start 0, as Merge calls it.
void CNFloatMatrix::MultRowRange(const CNFloatMatrix& b, CNFloatMatrix& p, int mode, int count,
                                 int start) const {
    if (count == 0)
        count = b.GetRows();
    const int outCols = mode != 0 ? m_nRows : m_nCols;
    p.SetSize(outCols, count);
    const float* firstRow = b.GetData() + static_cast<size_t>(start) * static_cast<size_t>(b.GetCols());
    // Column-major: P^T = op(A^T) * Bsub^T, with op the identity (mode 0) or the transpose.
    blas::sgemm(mode != 0 ? 'T' : 'N', 'N', outCols, count, mode != 0 ? m_nCols : m_nRows, 1.0f, m_pData,
                m_nCols, firstRow, b.GetCols(), 0.0f, p.GetData(), p.GetCols());
}

void CNFloatMatrix::MultAAt(CNFloatMatrix& s) const {
    s.SetSize(m_nRows, m_nRows);
    // Column-major: (A^T)^T A^T into the upper triangle, the row-major entries with i >= j.
    blas::ssyrk('U', 'T', m_nRows, m_nCols, 1.0f, m_pData, m_nCols, 0.0f, s.GetData(), m_nRows);
}

void CNFloatMatrix::MultAtA(CNFloatMatrix& s) const {
    s.SetSize(m_nCols, m_nCols);
    // 'N' sums over the rows of A, giving column products; MultAAt uses 'T' for row products.
    blas::ssyrk('U', 'N', m_nCols, m_nRows, 1.0f, m_pData, m_nCols, 0.0f, s.GetData(), m_nCols);
}

void CNFloatMatrix::ColumnSum(CNFloatVector& v) const {
    v.SetSize(m_nCols);
    if (m_nCols > 0)
        std::copy_n(m_pRows[0], m_nCols, v.GetData());
    for (int r = 1; r < m_nRows; ++r)
        blas::saxpy(m_nCols, 1.0f, m_pRows[r], 1, v.GetData(), 1);
}

void CNFloatMatrix::RowGramPacked(CNFloatVector& v) const {
    // Counted in 64 bits: 65536 rows would need 2147516416 entries, more than an int holds, and
    // SetSize then receives -1 instead of a wrapped count.
    const int64_t entries = static_cast<int64_t>(m_nRows) * (m_nRows + 1) / 2;
    v.SetSize(entries > INT32_MAX ? -1 : static_cast<int>(entries));
    float* out = v.GetData();
    for (int j = 0; j < m_nRows; ++j) {
        // For three rows the order is (0,0), (1,0), (2,0), (1,1), (2,1), (2,2), the packed lower
        // layout that EigSymPacked passes to ssptrd.
        for (int k = j; k < m_nRows; ++k)
            *out++ = blas::sdot(m_nCols, m_pRows[k], 1, m_pRows[j], 1);
    }
}

int CNFloatMatrix::EigSym(CNFloatVector& vals, CNFloatMatrix& vecs, CProgressSink* sink) const {
    const int n = m_nCols;
    if (sink != nullptr)
        sink->Begin("CNFloatMatrix EigSym", 3);
    // e and tau hold n-1 floats; at least one each, as the routines want valid addresses.
    std::vector<float> e(static_cast<size_t>(std::max(n - 1, 1)));
    std::vector<float> tau(e.size());
    // One work array serves the three routines. ssteqr needs 2n - 2 floats and sorgtr at least n -
    // 1, so 64 per row covers both: 6400 against 198 and 99 for n = 100. The rest allows blocked
    // steps.
    const int lwork = std::max(kEigWorkPerRow * n, 1);
    std::vector<float> work(static_cast<size_t>(lwork));
    vecs = *this;
    vals.SetSize(n);
    const char upper = 'U';
    const char vectors = 'V';
    const int ld = blas::Ld(n);
    int info = 0;
    // The three calls share vecs, so their order is fixed: it holds the matrix copy, then the
    // reflectors, then the orthogonal matrix, and finally the eigenvectors. vals likewise starts
    // as the tridiagonal's diagonal and ends as the sorted eigenvalues.
    ssytrd_(&upper, &n, vecs.GetData(), &ld, vals.GetData(), e.data(), tau.data(), work.data(), &lwork, &info,
            1);
    if (sink != nullptr)
        sink->Step(1);
    sorgtr_(&upper, &n, vecs.GetData(), &ld, tau.data(), work.data(), &lwork, &info, 1);
    if (sink != nullptr)
        sink->Step(2);
    ssteqr_(&vectors, &n, vals.GetData(), e.data(), vecs.GetData(), &ld, work.data(), &info, 1);
    if (sink != nullptr) {
        sink->Step(3);
        sink->End();
    }
    // info comes from ssteqr, the last call. A positive value means some off-diagonal entries did
    // not converge to zero, so vals and vecs are not a finished decomposition.
    return info > 0 ? 0 : 1;
}
