/*
 * Checks arrays addressed through caller-chosen inclusive bounds: plain vectors, row-pointer
 * matrices, row tables laid over storage that already exists, and a three-level tensor. Tests fill
 * elements through the indexed form, then compare addresses or a flat pointer to prove that the
 * elements lie in one block in index order. An array goes back to its matching free function with
 * the bounds it was created with. The death tests run allocations that cannot succeed and expect
 * exit code 1 with an exact message.
 */
#include "foundation/solver/NumericArrays.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NumericArraysTest, VectorsCoverTheirIndexRange) {
    float* v = vector(1, 2);
    v[1] = 1.5f;
    v[2] = 2.5f;
    EXPECT_EQ(v[1] + v[2], 4.0f);
    vector_free(v, 1, 2);

    // Other lower bounds: every index of the range is inside the block (ASan watches).
    int* iv = ivector(-3, 4);
    for (int i = -3; i <= 4; ++i)
        iv[i] = i;
    EXPECT_EQ(iv[-3] + iv[4], 1);
    ivector_free(iv, -3, 4);

    uint8_t* cv = cvector(5, 9);
    uint32_t* lv = lvector(0, 0);
    double* dv = dvector(1, 3);
    cv[5] = cv[9] = 7;
    lv[0] = 0xFFFFFFFFu;
    dv[3] = 0.25;
    EXPECT_EQ(cv[5] + cv[9], 14);
    EXPECT_EQ(lv[0], 0xFFFFFFFFu);
    EXPECT_EQ(dv[3], 0.25);
    cvector_free(cv, 5, 9);
    lvector_free(lv, 0, 0);
    dvector_free(dv, 1, 3);
}

TEST(NumericArraysTest, MatrixRowsAreContiguousAndInOrder) {
    float** m = matrix(1, 2, 1, 2);
    EXPECT_EQ(&m[2][1], &m[1][2] + 1);
    m[1][1] = 1;
    m[1][2] = 2;
    m[2][1] = 3;
    m[2][2] = 4;
    const float* flat = &m[1][1];
    // Each element is weighted by its own decimal digit, so 1 + 20 + 300 + 4000 = 4321 only when
    // the order is row by row.
    EXPECT_EQ(flat[0] + 10 * flat[1] + 100 * flat[2] + 1000 * flat[3], 4321.0f);
    matrix_free(m, 1, 2, 1, 2);

    double** dm = double_matrix(0, 2, 5, 7);
    int** im = int_matrix(-1, 1, 1, 4);
    for (int r = 0; r <= 2; ++r)
        for (int c = 5; c <= 7; ++c)
            dm[r][c] = r * 10 + c;
    EXPECT_EQ(&dm[2][5], &dm[0][5] + 6);
    EXPECT_EQ(dm[2][7], 27.0);
    EXPECT_EQ(&im[1][1], &im[-1][1] + 8);
    double_matrix_free(dm, 0, 2, 5, 7);
    int_matrix_free(im, -1, 1, 1, 4);
}

TEST(NumericArraysTest, RowTablesOverExistingStorage) {
    float** m = matrix(1, 4, 1, 5);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c)
            m[r][c] = static_cast<float>(r * 10 + c);
    // Rows 2..3, columns 3..5 of m, renumbered from (1, 1).
    float** s = submatrix(m, 2, 3, 3, 5, 1, 1);
    // s[1][1] lands on m[2][3] = 23 and s[2][3] on m[3][5] = 35. The table is released before the
    // matrix whose rows it describes.
    EXPECT_EQ(s[1][1], 23.0f);
    EXPECT_EQ(s[2][3], 35.0f);
    submatrix_free(s, 1, 2, 1, 3);
    matrix_free(m, 1, 4, 1, 5);

    float block[6] = {1, 2, 3, 4, 5, 6};
    // The block is a local array, so convert_matrix_free must leave the elements alone and release
    // only the row table.
    float** c = convert_matrix(block, 1, 2, 0, 2);
    EXPECT_EQ(c[1][0], 1.0f);
    EXPECT_EQ(c[2][0], 4.0f);
    EXPECT_EQ(c[2][2], 6.0f);
    convert_matrix_free(c, 1, 2, 0, 2);
}

TEST(NumericArraysTest, TensorIsOneBlockInIndexOrder) {
    float*** t = f3tensor(1, 2, 1, 3, 0, 3);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 0; k <= 3; ++k)
                t[i][j][k] = static_cast<float>(i * 100 + j * 10 + k);
    // The ranges hold 2 * 3 * 4 = 24 floats, so the last is at offset 23. One step of j moves 4
    // floats and one step of i moves 12.
    const float* flat = &t[1][1][0];
    EXPECT_EQ(&t[2][3][3], flat + 23);
    EXPECT_EQ(flat[4], 120.0f);   // t[1][2][0]
    EXPECT_EQ(flat[12], 210.0f);  // t[2][1][0]
    f3tensor_free(t, 1, 2, 1, 3, 0, 3);
}

using NumericArraysDeathTest = ::testing::Test;

// A count of zero fails too, as in matrix(1, 0, 1, 2). The byte limit counts elements times size:
// dvector(1, 0x20000000) needs 0x20000000 * 8 bytes, just past 32 bits. The number in a message
// tells which allocation stage failed, and the double and int matrices report themselves as
// matrix().
TEST(NumericArraysDeathTest, AllocationFailureEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*allocate)();
        const char* message;
    };
    // Sizes that are negative or whose byte count exceeds the 32-bit range.
    const Case cases[] = {
        {"vector", [] { (void)vector(1, -5); }, "allocation failure in vector\\(\\)"},
        {"ivector", [] { (void)ivector(0, 0x40000000); }, "allocation failure in ivector\\(\\)"},
        {"cvector", [] { (void)cvector(3, 0); }, "allocation failure in cvector\\(\\)"},
        {"lvector", [] { (void)lvector(1, 0x7FFFFFFF); }, "allocation failure in lvector\\(\\)"},
        {"dvector", [] { (void)dvector(1, 0x20000000); }, "allocation failure in dvector\\(\\)"},
        {"matrix rows", [] { (void)matrix(1, 0, 1, 2); }, "allocation failure 1 in matrix\\(\\)"},
        {"matrix block", [] { (void)matrix(1, 0x10000, 1, 0x10000); },
         "allocation failure 2 in matrix\\(\\)"},
        {"double matrix", [] { (void)double_matrix(1, 2, 1, -3); }, "allocation failure 2 in matrix\\(\\)"},
        {"int matrix", [] { (void)int_matrix(5, 1, 1, 2); }, "allocation failure 1 in matrix\\(\\)"},
        {"submatrix", [] { (void)submatrix(nullptr, 3, 1, 1, 1, 1, 1); },
         "allocation failure in submatrix\\(\\)"},
        {"convert", [] { (void)convert_matrix(nullptr, 2, 1, 1, 1); },
         "allocation failure in convert_matrix\\(\\)"},
        {"tensor 1", [] { (void)f3tensor(1, 0, 1, 1, 1, 1); }, "allocation failure 1 in f3tensor\\(\\)"},
        {"tensor 2", [] { (void)f3tensor(1, 1, 1, 0, 1, 1); }, "allocation failure 2 in f3tensor\\(\\)"},
        {"tensor 3", [] { (void)f3tensor(1, 1, 1, 1, 1, 0x40000000); },
         "allocation failure 3 in f3tensor\\(\\)"},
    };
    // The pattern is anchored at both ends, so nothing else may be written to stderr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.allocate(), ::testing::ExitedWithCode(1),
                    std::string("^Run-time error\\.\\.\\.\n") + c.message + "\n$");
    }
}

TEST(NumericArraysDeathTest, NumericErrorWritesBothLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(numeric_error("singular matrix"), ::testing::ExitedWithCode(1),
                "^Run-time error\\.\\.\\.\nsingular matrix\n$");
}

}  // namespace
