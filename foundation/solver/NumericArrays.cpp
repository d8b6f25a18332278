/*
 * Allocates vectors, matrices and three-index arrays whose indices start at any lower bound, by
 * shifting the returned pointer relative to the start of a malloc block. The contents are not
 * initialised. Blocks begin with one spare element, and the release functions undo the same shift,
 * so they need the original lower bounds. Sizes are computed in 64 bits and a bad one ends in
 * numeric_error, so no failed allocation returns to the caller.
 */
#include "foundation/solver/NumericArrays.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// The layouts are those of a 32-bit build: a request whose byte count does not fit 32 bits
// fails like any other allocation instead of wrapping around.
constexpr int64_t kMaxBlockBytes = 0xFFFFFFFFLL;

// Heap block of count elements; numeric_error(message) when count is not positive or the
// block cannot be had.
template <typename T>
T* AllocBlock(int64_t count, const char* message) {
    // Dividing the limit keeps the check itself from overflowing; for float it allows 1073741823
    // elements. numeric_error does not return, so the code below needs no other exit.
    if (count < 1 || count > kMaxBlockBytes / static_cast<int64_t>(sizeof(T)))
        numeric_error(message);
    void* block = std::malloc(static_cast<size_t>(count) * sizeof(T));
    if (block == nullptr)
        numeric_error(message);
    return static_cast<T*>(block);
}

// a x b, or -1 when either is negative or the product exceeds the 32-bit byte range.
int64_t CountProduct(int64_t a, int64_t b) {
    // 70000 x 70000 fails because 70000 exceeds 4294967295 / 70000 = 61356. This bounds the
    // element count; AllocBlock then applies the element size.
    if (a < 0 || b < 0 || (a != 0 && b > kMaxBlockBytes / a))
        return -1;
    return a * b;
}

// count + 1 (the spare element), or -1 for a failed count.
int64_t WithSpare(int64_t count) {
    return count < 0 ? -1 : count + 1;
}

// Handle whose element nl is the block's second element.
template <typename T>
T* AllocVector(int nl, int nh, const char* message) {
    // vector(1, 3) asks for 4 elements and returns the block itself, so v[1] is block[1]. An empty
    // range with nh = nl - 1 still gets the spare element.
    T* block = AllocBlock<T>(static_cast<int64_t>(nh) - nl + 2, message);
    return block + 1 - static_cast<ptrdiff_t>(nl);
}

template <typename T>
void FreeVector(T* v, int nl) {
    // Reverses the shift of AllocVector; another nl would hand free a pointer malloc never
    // returned.
    if (v != nullptr)
        std::free(v + static_cast<ptrdiff_t>(nl) - 1);
}

template <typename T>
T** AllocMatrix(int nrl, int nrh, int ncl, int nch) {
    const int64_t rows = static_cast<int64_t>(nrh) - nrl + 1;
    const int64_t cols = static_cast<int64_t>(nch) - ncl + 1;
    // At least one row: the table's entry nrl is written.
    T** m = AllocBlock<T*>(rows < 1 ? 0 : rows + 1, "allocation failure 1 in matrix()");
    m += 1 - static_cast<ptrdiff_t>(nrl);
    m[nrl] = AllocBlock<T>(WithSpare(CountProduct(rows, cols)), "allocation failure 2 in matrix()");
    m[nrl] += 1 - static_cast<ptrdiff_t>(ncl);
    // Rows lie cols apart in the one block: matrix(1, 2, 1, 3) takes 7 floats, with m[1][1] at
    // block[1] and m[2][1] at block[4].
    for (int i = nrl + 1; i <= nrh; ++i)
        m[i] = m[i - 1] + cols;
    return m;
}

template <typename T>
void FreeMatrix(T** m, int nrl, int ncl) {
    if (m == nullptr)
        return;
    // The element block goes first, because its address is read from the row table.
    std::free(m[nrl] + static_cast<ptrdiff_t>(ncl) - 1);
    std::free(m + static_cast<ptrdiff_t>(nrl) - 1);
}

}  // namespace

void numeric_error(const char* message) {
    std::fputs("Run-time error...\n", stderr);
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}

float* vector(int nl, int nh) {
    return AllocVector<float>(nl, nh, "allocation failure in vector()");
}
int* ivector(int nl, int nh) {
    return AllocVector<int>(nl, nh, "allocation failure in ivector()");
}
uint8_t* cvector(int nl, int nh) {
    return AllocVector<uint8_t>(nl, nh, "allocation failure in cvector()");
}
uint32_t* lvector(int nl, int nh) {
    return AllocVector<uint32_t>(nl, nh, "allocation failure in lvector()");
}
double* dvector(int nl, int nh) {
    return AllocVector<double>(nl, nh, "allocation failure in dvector()");
}

float** matrix(int nrl, int nrh, int ncl, int nch) {
    return AllocMatrix<float>(nrl, nrh, ncl, nch);
}
double** double_matrix(int nrl, int nrh, int ncl, int nch) {
    return AllocMatrix<double>(nrl, nrh, ncl, nch);
}
int** int_matrix(int nrl, int nrh, int ncl, int nch) {
    return AllocMatrix<int>(nrl, nrh, ncl, nch);
}

float** submatrix(float** a, int oldrl, int oldrh, int oldcl, int /*oldch*/, int newrl, int newcl) {
    const int64_t rows = static_cast<int64_t>(oldrh) - oldrl + 1;
    float** m = AllocBlock<float*>(rows < 1 ? 0 : rows + 1, "allocation failure in submatrix()");
    m += 1 - static_cast<ptrdiff_t>(newrl);
    // Moves each row so that column newcl lands on oldcl: oldcl = 3 and newcl = 1 give a shift of
    // 2. The elements are shared, so a must outlive the result.
    const ptrdiff_t shift = static_cast<ptrdiff_t>(oldcl) - newcl;
    for (int k = 0; k < rows; ++k)
        m[newrl + k] = a[oldrl + k] + shift;
    return m;
}

float** convert_matrix(float* a, int nrl, int nrh, int ncl, int nch) {
    const int64_t rows = static_cast<int64_t>(nrh) - nrl + 1;
    const ptrdiff_t cols = static_cast<ptrdiff_t>(nch) - ncl + 1;
    float** m = AllocBlock<float*>(rows < 1 ? 0 : rows + 1, "allocation failure in convert_matrix()");
    m += 1 - static_cast<ptrdiff_t>(nrl);
    // a has no spare element: entry [nrl][ncl] is a[0], and with 3 columns the next row starts at
    // a[3].
    for (int k = 0; k < rows; ++k)
        m[nrl + k] = a + k * cols - ncl;
    return m;
}

float*** f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh) {
    const int64_t rows = static_cast<int64_t>(nrh) - nrl + 1;
    const int64_t cols = static_cast<int64_t>(nch) - ncl + 1;
    const int64_t deps = static_cast<int64_t>(ndh) - ndl + 1;
    float*** t = AllocBlock<float**>(rows < 1 ? 0 : rows + 1, "allocation failure 1 in f3tensor()");
    t += 1 - static_cast<ptrdiff_t>(nrl);
    // At least one column: the plane table's entry ncl is written.
    t[nrl] = AllocBlock<float*>(cols < 1 ? 0 : WithSpare(CountProduct(rows, cols)),
                                "allocation failure 2 in f3tensor()");
    t[nrl] += 1 - static_cast<ptrdiff_t>(ncl);
    // rows * cols cannot overflow here, since the allocation above has already rejected a product
    // out of range.
    t[nrl][ncl] =
        AllocBlock<float>(WithSpare(CountProduct(rows * cols, deps)), "allocation failure 3 in f3tensor()");
    t[nrl][ncl] += 1 - static_cast<ptrdiff_t>(ndl);
    for (int j = ncl + 1; j <= nch; ++j)
        t[nrl][j] = t[nrl][j - 1] + deps;
    // Each further row starts cols * deps floats on: f3tensor(1, 2, 1, 3, 1, 4) puts t[2][1][1] 12
    // floats after t[1][1][1].
    for (int i = nrl + 1; i <= nrh; ++i) {
        t[i] = t[i - 1] + cols;
        t[i][ncl] = t[i - 1][ncl] + cols * deps;
        for (int j = ncl + 1; j <= nch; ++j)
            t[i][j] = t[i][j - 1] + deps;
    }
    return t;
}

void vector_free(float* v, int nl, int) {
    FreeVector(v, nl);
}
void ivector_free(int* v, int nl, int) {
    FreeVector(v, nl);
}
void cvector_free(uint8_t* v, int nl, int) {
    FreeVector(v, nl);
}
void lvector_free(uint32_t* v, int nl, int) {
    FreeVector(v, nl);
}
void dvector_free(double* v, int nl, int) {
    FreeVector(v, nl);
}
void matrix_free(float** m, int nrl, int, int ncl, int) {
    FreeMatrix(m, nrl, ncl);
}
void double_matrix_free(double** m, int nrl, int, int ncl, int) {
    FreeMatrix(m, nrl, ncl);
}
void int_matrix_free(int** m, int nrl, int, int ncl, int) {
    FreeMatrix(m, nrl, ncl);
}

// Frees just the row table; the elements belong to the array it was made from.
void submatrix_free(float** b, int nrl, int, int, int) {
    if (b != nullptr)
        std::free(b + static_cast<ptrdiff_t>(nrl) - 1);
}

void convert_matrix_free(float** b, int nrl, int, int, int) {
    if (b != nullptr)
        std::free(b + static_cast<ptrdiff_t>(nrl) - 1);
}

void f3tensor_free(float*** t, int nrl, int, int ncl, int, int ndl, int) {
    if (t == nullptr)
        return;
    // Innermost first: each address is read through a table that the next lines free.
    std::free(t[nrl][ncl] + static_cast<ptrdiff_t>(ndl) - 1);
    std::free(t[nrl] + static_cast<ptrdiff_t>(ncl) - 1);
    std::free(t + static_cast<ptrdiff_t>(nrl) - 1);
}
