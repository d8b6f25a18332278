#pragma once

#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CNMatrix.h"

class CProgressSink;

// A row-major float matrix with its arithmetic on the reference BLAS and LAPACK. The
// libraries see the block as the column-major transpose (cols rows, rows columns, leading
// dimension cols); every effect below is stated for the row-major matrix A with nr rows and
// nc columns. Dimensions are not checked: the requirements stated are the caller's.
class CNFloatMatrix : public CNMatrix<float> {
  public:
    CNFloatMatrix() = default;
    CNFloatMatrix(int cols, int rows, int temporary = 0) : CNMatrix<float>(cols, rows, temporary) {}
    CNFloatMatrix(const CNMatrix<float>& src, int temporary = 0) : CNMatrix<float>(src, temporary) {}
    CNFloatMatrix(const CNFloatMatrix& src, int temporary = 0) : CNMatrix<float>(src, temporary) {}
    ~CNFloatMatrix() override = default;

    CNFloatMatrix& operator=(const CNFloatMatrix& src) {
        Copy(src);
        return *this;
    }

    CNFloatMatrix& operator*=(float a);
    CNFloatMatrix& operator/=(float a);
    // Elementwise over this matrix's elements.
    CNFloatMatrix& operator+=(const CNFloatMatrix& b);

    CNFloatMatrix operator*(float a) const;
    CNFloatMatrix operator/(float a) const;
    // The right operand multiplies from the left: the result is B * A, with B.rows rows and
    // nc columns (B.cols must equal nr).
    CNFloatMatrix operator*(const CNFloatMatrix& b) const;
    // y[c] = sum over r of A[r][c] * v[r]: nc entries (v has nr).
    CNFloatVector operator*(const CNFloatVector& v) const;

    // T[c][r] = A[r][c].
    CNFloatMatrix Transpose() const;

    // mode 0: y[c] = sum_r A[r][c] x[r] + beta y[c] (nc entries); otherwise
    // y[r] = sum_c A[r][c] x[c] + beta y[r] (nr entries). y is sized only when beta is 0.
    void MultVector(const CNFloatVector& x, CNFloatVector& y, int mode, float beta) const;
    // P gets count rows (count 0: all of B's) of the product of B's rows start .. start+count-1
    // with A (mode 0, B.cols = nr, nc columns) or with A's transpose (mode nonzero,
    // B.cols = nc, nr columns).
    void MultRowRange(const CNFloatMatrix& b, CNFloatMatrix& p, int mode, int count, int start) const;
    // S (nr x nr): S[i][j] = row i . row j for i >= j; the entries above the diagonal keep
    // what the storage held.
    void MultAAt(CNFloatMatrix& s) const;
    // S (nc x nc): S[i][j] = sum_k A[k][i] A[k][j] for i >= j; the rest is not written.
    void MultAtA(CNFloatMatrix& s) const;
    // v (nc entries) = the sum of the rows; needs nr >= 1.
    void ColumnSum(CNFloatVector& v) const;
    // v = the lower triangle of the rows' Gram matrix packed column by column:
    // for j = 0 .. nr-1, for k = j .. nr-1, (row k) . (row j).
    void RowGramPacked(CNFloatVector& v) const;

    // Eigen-decomposition of this symmetric n x n matrix (n = cols; the entries with
    // row >= column are read): vals ascending, row i of vecs the unit eigenvector of vals[i].
    // Reports three steps to sink when one is given. Returns 1, or 0 when the iteration did
    // not converge.
    int EigSym(CNFloatVector& vals, CNFloatMatrix& vecs, CProgressSink* sink) const;
};
