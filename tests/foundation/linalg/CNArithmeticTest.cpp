/*
 * Compares matrix and vector operations computed in float with plain double-precision loops. Each
 * table entry draws its operands from a seeded generator, runs one operation and returns a pair of
 * grids, the actual result first and the reference second, which are then compared within a
 * tolerance. The class operator multiplies in the opposite order to the reference loops, so the
 * references are built with swapped operands. Separate tests cover which triangle the symmetric
 * products write, float scaling that must match bit for bit, small cases worked by hand, and
 * operands without rows or columns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"

namespace {

// Deterministic test data in [-1, 1).
class CTestData {
  public:
    explicit CTestData(uint32_t seed) : state(seed) {}
    float Next() {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so a given seed yields the same
        // sequence on every platform.
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. The largest value, 16777215,
        // divided by 8388608 and reduced by 1 gives just under 1, so the upper bound is never
        // reached.
        return static_cast<float>(state >> 8) / static_cast<float>(1 << 23) - 1.0f;
    }
    CNFloatVector Vector(int n) {
        CNFloatVector v(n);
        for (int i = 0; i < n; ++i)
            v[i] = Next();
        return v;
    }
    CNFloatMatrix Matrix(int rows, int cols) {
        // This helper takes rows first, but the matrix constructor takes columns first, hence the
        // swap.
        CNFloatMatrix m(cols, rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                m[r][c] = Next();
        return m;
    }

  private:
    uint32_t state;
};

using Grid = std::vector<std::vector<double>>;

Grid ToGrid(const CNFloatMatrix& m) {
    Grid g(static_cast<size_t>(m.GetRows()), std::vector<double>(static_cast<size_t>(m.GetCols())));
    for (int r = 0; r < m.GetRows(); ++r)
        for (int c = 0; c < m.GetCols(); ++c)
            g[r][c] = m[r][c];
    return g;
}

// A vector becomes a grid of one row, so a vector times a matrix can go through the same Product
// as two matrices.
Grid ToGrid(const CNFloatVector& v) {
    Grid g(1, std::vector<double>(static_cast<size_t>(v.GetSize())));
    for (int i = 0; i < v.GetSize(); ++i)
        g[0][i] = v[i];
    return g;
}

// Plain row-major references.
Grid Product(const Grid& a, const Grid& b) {
    // The width comes from b[0], so b needs at least one row, and each row of a must be as long as
    // b has rows. Neither is checked here. Sums in double keep the reference's own rounding far
    // below the tolerance.
    Grid p(a.size(), std::vector<double>(b[0].size(), 0.0));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b[0].size(); ++j)
            for (size_t k = 0; k < b.size(); ++k)
                p[i][j] += a[i][k] * b[k][j];
    return p;
}

Grid Transposed(const Grid& a) {
    // Reads a[0] for the width, so the grid must not be empty.
    Grid t(a[0].size(), std::vector<double>(a.size()));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[0].size(); ++j)
            t[j][i] = a[i][j];
    return t;
}

// Turns the 1 x n grid of a vector into n x 1, the shape needed on the right of a matrix.
Grid Column(const Grid& rowVector) {
    return Transposed(rowVector);
}

// A failed ASSERT returns from this function only, so the caller goes on with its next seed or
// operation. The size checks come first because the loops index both grids by the sizes of the
// actual one.
void ExpectNear(const Grid& actual, const Grid& expected, const std::string& name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << name;
        // The allowance is absolute near zero and relative for large values: 1e-5 for an expected
        // 0, 4e-5 for an expected 3.
        for (size_t j = 0; j < actual[i].size(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], 1e-5 * (1.0 + std::fabs(expected[i][j])))
                << name << " at " << i << ", " << j;
    }
}

// The two sizes differ so that an operation which mixes up rows and columns gives a wrong shape or
// wrong values instead of passing by symmetry.
constexpr int kRows = 5;  // nr
constexpr int kCols = 3;  // nc

struct OperationCase {
    const char* name;
    // Returns the operation's result and the reference, both as grids.
    std::function<std::pair<Grid, Grid>(CTestData&)> run;
};

// Operands are drawn one statement at a time, so the seed fixes which values each one receives.
// Reordering the draws changes the data.
const OperationCase kOperations[] = {
    {"A times B is B A",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatMatrix b = d.Matrix(4, kRows);
         const CNFloatMatrix p = a * b;
         // With a of 5 x 3 and b of 4 x 5, only b times a is defined in the usual notation, and it
         // gives 4 x 3.
         return std::pair{ToGrid(p), Product(ToGrid(b), ToGrid(a))};
     }},
    {"A times v",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatVector v = d.Vector(kRows);
         return std::pair{ToGrid(a * v), Product(ToGrid(v), ToGrid(a))};
     }},
    {"MultVector mode 0, beta 0",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatVector x = d.Vector(kRows);
         // Starts with 11 elements although the result has 3. The size check in ExpectNear passes
         // only if the call resizes y.
         CNFloatVector y(11);
         a.MultVector(x, y, 0, 0.0f);
         return std::pair{ToGrid(y), Product(ToGrid(x), ToGrid(a))};
     }},
    {"MultVector mode 1, beta 0",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatVector x = d.Vector(kCols);
         CNFloatVector y;
         a.MultVector(x, y, 1, 0.0f);
         // Mode 1 multiplies the matrix by x as a column: 5 x 3 times 3 x 1 gives 5 x 1,
         // transposed back to match the single row that ToGrid makes of y.
         return std::pair{ToGrid(y), Transposed(Product(ToGrid(a), Column(ToGrid(x))))};
     }},
    {"MultVector mode 0, beta 1.5 accumulates",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatVector x = d.Vector(kRows);
         CNFloatVector y = d.Vector(kCols);
         Grid expected = Product(ToGrid(x), ToGrid(a));
         // The old y must enter the reference before the call overwrites it. Beta scales the old
         // contents, so the result is x times A plus 1.5 times y.
         for (int c = 0; c < kCols; ++c)
             expected[0][c] += 1.5 * y[c];
         a.MultVector(x, y, 0, 1.5f);
         return std::pair{ToGrid(y), expected};
     }},
    {"MultVector mode 2, beta 1 accumulates",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatVector x = d.Vector(kCols);
         CNFloatVector y = d.Vector(kRows);
         // Mode 2 is held to the same product as mode 1, the matrix times x as a column.
         Grid expected = Transposed(Product(ToGrid(a), Column(ToGrid(x))));
         for (int r = 0; r < kRows; ++r)
             expected[0][r] += y[r];
         a.MultVector(x, y, 2, 1.0f);
         return std::pair{ToGrid(y), expected};
     }},
    {"MultRowRange mode 0",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatMatrix b = d.Matrix(6, kRows);
         CNFloatMatrix p;
         // The last two arguments are the row count and the first row: 3 rows from row 2, that is
         // rows 2, 3 and 4 of b.
         a.MultRowRange(b, p, 0, 3, 2);
         const Grid all = ToGrid(b);
         Grid rows(all.begin() + 2, all.begin() + 5);
         return std::pair{ToGrid(p), Product(rows, ToGrid(a))};
     }},
    {"MultRowRange mode 1",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatMatrix b = d.Matrix(6, kCols);
         CNFloatMatrix p;
         // Two rows from row 3. Mode 1 multiplies by the transpose of a, so 2 x 3 times 3 x 5
         // gives 2 x 5.
         a.MultRowRange(b, p, 1, 2, 3);
         const Grid all = ToGrid(b);
         Grid rows(all.begin() + 3, all.begin() + 5);
         return std::pair{ToGrid(p), Product(rows, Transposed(ToGrid(a)))};
     }},
    {"MultRowRange count 0 takes every row",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         const CNFloatMatrix b = d.Matrix(4, kCols);
         CNFloatMatrix p;
         a.MultRowRange(b, p, 1, 0, 0);
         return std::pair{ToGrid(p), Product(ToGrid(b), Transposed(ToGrid(a)))};
     }},
    {"Transpose",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         return std::pair{ToGrid(a.Transpose()), Transposed(ToGrid(a))};
     }},
    {"Outer",
     [](CTestData& d) {
         const CNFloatVector x = d.Vector(kCols);
         const CNFloatVector v = d.Vector(kRows);
         // Rows follow the argument and columns follow the object: entry [r][c] is v[r] * x[c], in
         // a 5 x 3 result.
         return std::pair{ToGrid(x.Outer(v)), Product(Column(ToGrid(v)), ToGrid(x))};
     }},
    {"ColumnSum",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         CNFloatVector v;
         a.ColumnSum(v);
         // A row of ones times the matrix adds up each column.
         Grid ones(1, std::vector<double>(kRows, 1.0));
         return std::pair{ToGrid(v), Product(ones, ToGrid(a))};
     }},
    {"RowGramPacked",
     [](CTestData& d) {
         const CNFloatMatrix a = d.Matrix(kRows, kCols);
         CNFloatVector v;
         a.RowGramPacked(v);
         const Grid g = Product(ToGrid(a), Transposed(ToGrid(a)));
         Grid packed(1);
         // The packed order walks the lower triangle column by column: (0,0), (1,0) to (4,0), then
         // (1,1) and so on, 15 values for 5 rows.
         for (int j = 0; j < kRows; ++j)
             for (int k = j; k < kRows; ++k)
                 packed[0].push_back(g[k][j]);
         return std::pair{ToGrid(v), packed};
     }},
    {"Dot and NormSq",
     [](CTestData& d) {
         const CNFloatVector x = d.Vector(7);
         const CNFloatVector v = d.Vector(7);
         double dot = 0;
         double norm = 0;
         for (int i = 0; i < 7; ++i) {
             dot += static_cast<double>(x[i]) * v[i];
             norm += static_cast<double>(x[i]) * x[i];
         }
         // NormSq exists both as a member and as a free function, and both are held to the same
         // reference.
         return std::pair{Grid{{x.Dot(v), x.NormSq(), NormSq(x)}}, Grid{{dot, norm, norm}}};
     }},
};

TEST(CNArithmetic, MatchesPlainReferencesOnNonSquareInputs) {
    for (const OperationCase& op : kOperations) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            // A new generator for each run keeps a case's data independent of its place in the
            // table.
            CTestData data(seed);
            const auto [actual, expected] = op.run(data);
            ExpectNear(actual, expected, op.name);
        }
    }
}

TEST(CNArithmetic, SymmetricProductsWriteTheLowerTriangleOnly) {
    // Each entry sums at most five products of values in [-1, 1], so no result can reach the
    // sentinel by chance.
    constexpr float kSentinel = 12345.0f;
    CTestData data(7);
    const CNFloatMatrix a = data.Matrix(kRows, kCols);
    struct Case {
        const char* name;
        bool aat;
        Grid expected;
    };
    const Case cases[] = {
        {"MultAAt", true, Product(ToGrid(a), Transposed(ToGrid(a)))},
        {"MultAtA", false, Product(Transposed(ToGrid(a)), ToGrid(a))},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.expected.size());
        // The target has its final size before the call. The sentinels survive only if the product
        // leaves storage of matching size in place.
        CNFloatMatrix s(n, n);
        s.Fill(kSentinel);
        if (c.aat)
            a.MultAAt(s);
        else
            a.MultAtA(s);
        ASSERT_EQ(s.GetRows(), n) << c.name;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i >= j)
                    EXPECT_NEAR(s[i][j], c.expected[i][j], 1e-5) << c.name << " " << i << ", " << j;
                else
                    EXPECT_EQ(s[i][j], kSentinel) << c.name << " " << i << ", " << j;
            }
        }
    }
}

TEST(CNArithmetic, ScalingAndSumsAreExactInFloat) {
    CTestData data(11);
    const CNFloatVector x = data.Vector(6);
    const CNFloatVector v = data.Vector(6);
    const float a = 0.3f;
    // Division is expected to multiply by the rounded reciprocal, which can differ from a true
    // division in the last bit, so the expected values must be formed the same way.
    const float inverse = 1.0f / a;
    CNFloatVector times = x * a;
    CNFloatVector divided = x / a;
    CNFloatVector minus = x - v;
    CNFloatVector plus(x);
    plus += v;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(times[i], x[i] * a);
        EXPECT_EQ(divided[i], x[i] * inverse);
        EXPECT_EQ(minus[i], x[i] - v[i]);
        EXPECT_EQ(plus[i], x[i] + v[i]);
    }

    const CNFloatMatrix m = data.Matrix(kRows, kCols);
    const CNFloatMatrix b = data.Matrix(kRows, kCols);
    CNFloatMatrix mTimes = m * a;
    CNFloatMatrix mDivided = m / a;
    CNFloatMatrix mPlus(m);
    mPlus += b;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            EXPECT_EQ(mTimes[r][c], m[r][c] * a);
            EXPECT_EQ(mDivided[r][c], m[r][c] * inverse);
            EXPECT_EQ(mPlus[r][c], m[r][c] + b[r][c]);
        }
    }
}

TEST(CNArithmetic, KnownSmallCases) {
    CNFloatMatrix a(2, 2);
    a[0][0] = 1;
    a[0][1] = 2;
    a[1][0] = 3;
    a[1][1] = 4;
    CNFloatVector ones(2);
    ones.Fill(1.0f);
    // The operator treats the vector as a row, giving the column sums 1 + 3 = 4 and 2 + 4 = 6. A
    // column vector on the right would give 3 and 7.
    const CNFloatVector y = a * ones;
    ASSERT_EQ(y.GetSize(), 2);
    EXPECT_EQ(y[0], 4.0f);
    EXPECT_EQ(y[1], 6.0f);

    // Constructor arguments are columns, then rows: a 2 x 3 and a 4 x 2 matrix, whose product is 4
    // x 3. No elements are set because only shape and flag are checked.
    const CNFloatMatrix a23(3, 2);
    const CNFloatMatrix b42(2, 4);
    CNFloatMatrix p = a23 * b42;
    EXPECT_EQ(p.GetRows(), 4);
    EXPECT_EQ(p.GetCols(), 3);
    // A flagged result would lose its block to the next object assigned from it.
    EXPECT_FALSE(p.IsTemporary());

    CNFloatMatrix row(3, 1);
    row[0][0] = 1;
    row[0][1] = -2;
    row[0][2] = 5;
    CNFloatVector sum;
    row.ColumnSum(sum);
    EXPECT_EQ(sum.GetSize(), 3);
    EXPECT_EQ(sum[2], 5.0f);
}

TEST(CNArithmetic, EmptyOperandsCallTheLibrariesSafely) {
    // The reference routines stop the process on a leading dimension of 0.
    const CNFloatMatrix noRows(3, 0);
    const CNFloatMatrix noCols(0, 3);
    CNFloatVector y;
    // A sum over no rows is zero, so y must become three explicit zeros and not keep unset memory.
    noRows.MultVector(CNFloatVector(0), y, 0, 0.0f);
    EXPECT_EQ(y.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(y[i], 0.0f);
    noCols.MultVector(CNFloatVector(0), y, 1, 0.0f);
    EXPECT_EQ(y.GetSize(), 3);
    // The right operand has 2 rows and 3 columns, so the product is 2 x 3 times 3 x 0. The row
    // count must survive although there are no elements.
    CNFloatMatrix p = noCols * CNFloatMatrix(3, 2);
    EXPECT_EQ(p.GetRows(), 2);
    EXPECT_EQ(p.GetCols(), 0);
    CNFloatMatrix s;
    noCols.MultAtA(s);
    EXPECT_EQ(s.GetRows(), 0);
    noRows.MultAAt(s);
    EXPECT_EQ(s.GetRows(), 0);
}

}  // namespace
