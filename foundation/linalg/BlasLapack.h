/*
 * Lets C++ code call the Fortran BLAS with plain values: the wrappers in namespace blas take their
 * arguments by value, pass the addresses of those copies on and add a length of 1 for each
 * character argument. The LAPACK routines have no wrapper; the eigen-solvers of CNFloatMatrix and
 * CNFloatVector call them directly and handle the work arrays, leading dimension and info
 * themselves.
 */
#pragma once

#include <algorithm>
#include <cstddef>

// The single-precision Fortran interface of the reference BLAS and LAPACK: every argument
// by address, matrices column-major, and the hidden lengths of character arguments at the
// end.
extern "C" {
void sscal_(const int* n, const float* sa, float* sx, const int* incx);
void saxpy_(const int* n, const float* sa, const float* sx, const int* incx, float* sy, const int* incy);
float sdot_(const int* n, const float* sx, const int* incx, const float* sy, const int* incy);
void sgemv_(const char* trans, const int* m, const int* n, const float* alpha, const float* a, const int* lda,
            const float* x, const int* incx, const float* beta, float* y, const int* incy, size_t transLen);
void ssyr_(const char* uplo, const int* n, const float* alpha, const float* x, const int* incx, float* a,
           const int* lda, size_t uploLen);
void sgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const float* alpha, const float* a, const int* lda, const float* b, const int* ldb,
            const float* beta, float* c, const int* ldc, size_t transaLen, size_t transbLen);
void ssyrk_(const char* uplo, const char* trans, const int* n, const int* k, const float* alpha,
            const float* a, const int* lda, const float* beta, float* c, const int* ldc, size_t uploLen,
            size_t transLen);

// ssytrd reduces a symmetric matrix to a tridiagonal one in d and e and leaves its reflectors in a
// and tau. sorgtr turns those into the orthogonal matrix, and ssteqr with compz 'V' rotates that
// matrix into the eigenvectors. The first two need the same uplo, with a and tau untouched in
// between.
void ssytrd_(const char* uplo, const int* n, float* a, const int* lda, float* d, float* e, float* tau,
             float* work, const int* lwork, int* info, size_t uploLen);
void sorgtr_(const char* uplo, const int* n, float* a, const int* lda, const float* tau, float* work,
             const int* lwork, int* info, size_t uploLen);
void ssteqr_(const char* compz, const int* n, float* d, float* e, float* z, const int* ldz, float* work,
             int* info, size_t compzLen);
// The packed counterparts of the first two steps: ap holds one triangle in n (n + 1) / 2 floats,
// and sopgtr writes the orthogonal matrix to a separate q.
void ssptrd_(const char* uplo, const int* n, float* ap, float* d, float* e, float* tau, int* info,
             size_t uploLen);
void sopgtr_(const char* uplo, const int* n, const float* ap, const float* tau, float* q, const int* ldq,
             float* work, int* info, size_t uploLen);
}

// Calls by value. A leading dimension is raised to 1 when a matrix is empty: the reference
// routines stop the process on a leading dimension of 0, even when they would read nothing.
namespace blas {

inline int Ld(int ld) {
    return std::max(ld, 1);
}

inline void sscal(int n, float a, float* x, int incx) {
    sscal_(&n, &a, x, &incx);
}

inline void saxpy(int n, float a, const float* x, int incx, float* y, int incy) {
    saxpy_(&n, &a, x, &incx, y, &incy);
}

inline float sdot(int n, const float* x, int incx, const float* y, int incy) {
    return sdot_(&n, x, &incx, y, &incy);
}

// m and n are the column-major dimensions, so a row-major matrix passes its column count first.
// With beta 0 the old y is not read.
inline void sgemv(char trans, int m, int n, float alpha, const float* a, int lda, const float* x, int incx,
                  float beta, float* y, int incy) {
    const int ld = Ld(lda);
    sgemv_(&trans, &m, &n, &alpha, a, &ld, x, &incx, &beta, y, &incy, 1);
}

inline void ssyr(char uplo, int n, float alpha, const float* x, int incx, float* a, int lda) {
    const int ld = Ld(lda);
    ssyr_(&uplo, &n, &alpha, x, &incx, a, &ld, 1);
}

// c is m x n and k is the summed dimension. c must not overlap a or b, which are still read while
// it is written.
inline void sgemm(char transa, char transb, int m, int n, int k, float alpha, const float* a, int lda,
                  const float* b, int ldb, float beta, float* c, int ldc) {
    const int lda1 = Ld(lda);
    const int ldb1 = Ld(ldb);
    const int ldc1 = Ld(ldc);
    sgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda1, b, &ldb1, &beta, c, &ldc1, 1, 1);
}

// Writes one triangle of the n x n result: a a^T for trans 'N', a^T a for 'T', in column-major
// terms.
inline void ssyrk(char uplo, char trans, int n, int k, float alpha, const float* a, int lda, float beta,
                  float* c, int ldc) {
    const int lda1 = Ld(lda);
    const int ldc1 = Ld(ldc);
    ssyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda1, &beta, c, &ldc1, 1, 1);
}

}  // namespace blas
