/*
 * Tests the symmetric eigenvalue solvers for full and packed storage, and the functions that sort
 * indices by key. Decompositions of random matrices are judged by their properties, namely small
 * residuals, orthonormal rows and ascending values, because an eigenvector is fixed only up to its
 * sign. The inputs come from seeds, so a failure can be repeated. The sorts are compared with
 * orders written by hand and, on heavily tied keys, the float version is compared with the integer
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CProgressSink.h"
#include "foundation/linalg/SortIndices.h"

namespace {

// Advances the caller's state, so successive calls continue one sequence. The upper 24 bits map to
// [-1, 1) and fit a float exactly.
float NextValue(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1 << 23) - 1.0f;
}

// A random symmetric n x n matrix.
CNFloatMatrix RandomSymmetric(int n, uint32_t seed) {
    CNFloatMatrix a(n, n);
    // Each value is drawn once and written to both triangles, so the matrix is exactly symmetric.
    // The seed is a copy, and the same seed gives the same matrix again.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= r; ++c)
            a[r][c] = a[c][r] = NextValue(seed);
    return a;
}

// Row i of vecs is a unit eigenvector of vals[i]; the rows are orthonormal; vals ascend.
void ExpectEigenDecomposition(const CNFloatMatrix& a, const CNFloatVector& vals, const CNFloatMatrix& vecs,
                              const std::string& name) {
    const int n = a.GetCols();
    ASSERT_EQ(vals.GetSize(), n) << name;
    ASSERT_EQ(vecs.GetRows(), n) << name;
    ASSERT_EQ(vecs.GetCols(), n) << name;
    // Rounding error builds up with the size, so the limit grows with it: 2e-5 for n = 1 and
    // 6.6e-4 for n = 33.
    const double tolerance = 2e-5 * n;
    for (int i = 0; i < n; ++i) {
        // Equal neighbours are allowed, since an eigenvalue can be repeated.
        if (i > 0) {
            EXPECT_LE(vals[i - 1], vals[i]) << name;
        }
        // Computes element r of the matrix times eigenvector i and compares it with the eigenvalue
        // times that vector's element r. Summing in double keeps the check's own error small.
        for (int r = 0; r < n; ++r) {
            double av = 0;
            for (int c = 0; c < n; ++c)
                av += static_cast<double>(a[r][c]) * vecs[i][c];
            EXPECT_NEAR(av, static_cast<double>(vals[i]) * vecs[i][r], tolerance) << name << " pair " << i;
        }
        // The dot product is symmetric, so j stops at i. The pair i == j checks unit length, the
        // others check right angles.
        for (int j = 0; j <= i; ++j) {
            double dot = 0;
            for (int c = 0; c < n; ++c)
                dot += static_cast<double>(vecs[i][c]) * vecs[j][c];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, tolerance) << name << " rows " << i << ", " << j;
        }
    }
}

// Flattens the callbacks into one string, so a single comparison covers their order, number and
// arguments.
class CRecordingSink : public CProgressSink {
  public:
    void Begin(const std::string& name, int total) override {
        log += "begin " + name + " " + std::to_string(total) + ";";
    }
    void Step(int i) override { log += "step " + std::to_string(i) + ";"; }
    void End() override { log += "end;"; }
    void Message(const std::string& text) override { log += "message " + text + ";"; }
    std::string log;
};

TEST(CNEigSym, DecomposesRandomSymmetricMatrices) {
    for (int n : {1, 2, 3, 8, 33}) {
        const CNFloatMatrix a = RandomSymmetric(n, static_cast<uint32_t>(n));
        // Only the entries with row >= column may be read: spoil the others.
        CNFloatMatrix lower(a);
        // The other entries lie in [-1, 1), so reading even one spoiled value would ruin the
        // result. The check below uses the unspoiled matrix a.
        for (int r = 0; r < n; ++r)
            for (int c = r + 1; c < n; ++c)
                lower[r][c] = 1e6f;
        CNFloatVector vals;
        CNFloatMatrix vecs;
        ASSERT_EQ(lower.EigSym(vals, vecs, nullptr), 1);
        ExpectEigenDecomposition(a, vals, vecs, "full n=" + std::to_string(n));
    }
}

TEST(CNEigSym, DiagonalMatrixGivesSortedUnitVectors) {
    CNFloatMatrix a(3, 3);
    a.Fill(0.0f);
    a[0][0] = 3;
    a[1][1] = 1;
    a[2][2] = 2;
    CNFloatVector vals;
    CNFloatMatrix vecs;
    ASSERT_EQ(a.EigSym(vals, vecs, nullptr), 1);
    EXPECT_EQ(vals[0], 1.0f);
    EXPECT_EQ(vals[1], 2.0f);
    EXPECT_EQ(vals[2], 3.0f);
    // Sorting the diagonal 3, 1, 2 gives 1, 2, 3, which belong to axes 1, 2 and 0. The vectors
    // must follow their values, and their signs are ignored.
    const int axis[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(std::fabs(vecs[i][c]), c == axis[i] ? 1.0f : 0.0f) << i << ", " << c;

    CNFloatMatrix one(1, 1);
    one[0][0] = -4.5f;
    // The outputs still have size 3 from the previous call, so the solver must shrink them.
    ASSERT_EQ(one.EigSym(vals, vecs, nullptr), 1);
    EXPECT_EQ(vals.GetSize(), 1);
    EXPECT_EQ(vals[0], -4.5f);
    EXPECT_EQ(vecs[0][0], 1.0f);
}

TEST(CNEigSym, ReportsThreeStepsAndTakesATemporaryMatrix) {
    // The second argument flags the copy as temporary, which permits the solver to take its
    // storage.
    CNFloatMatrix a(RandomSymmetric(4, 9), 1);
    const float* block = a.GetData();
    CRecordingSink sink;
    CNFloatVector vals;
    CNFloatMatrix vecs;
    ASSERT_EQ(a.EigSym(vals, vecs, &sink), 1);
    EXPECT_EQ(sink.log, "begin CNFloatMatrix EigSym 3;step 1;step 2;step 3;end;");
    // The eigenvectors end up in the input's own block, so the matrix is consumed by the call and
    // left without data.
    EXPECT_EQ(vecs.GetData(), block);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(CNEigSymPacked, DecomposesRowGramMatrices) {
    for (int n : {1, 2, 5, 20}) {
        uint32_t seed = 100u + static_cast<uint32_t>(n);
        CNFloatMatrix x(n + 3, n);  // n rows of n + 3 values
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n + 3; ++c)
                x[r][c] = NextValue(seed);
        CNFloatVector packed;
        x.RowGramPacked(packed);
        // The reference Gram matrix is summed in double straight from x, independent of
        // RowGramPacked, so an error there cannot cancel out.
        CNFloatMatrix gram(n, n);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                double dot = 0;
                for (int k = 0; k < n + 3; ++k)
                    dot += static_cast<double>(x[r][k]) * x[c][k];
                gram[r][c] = static_cast<float>(dot);
            }
        }
        CNFloatVector vals;
        CNFloatMatrix vecs;
        // The packed vector goes straight from RowGramPacked into the solver, so both must agree
        // on the element order.
        ASSERT_EQ(packed.EigSymPacked(n, vals, vecs), 1);
        ExpectEigenDecomposition(gram, vals, vecs, "packed n=" + std::to_string(n));
        EXPECT_GE(vals[0], -1e-5f);  // a Gram matrix has no negative eigenvalue
    }
}

TEST(CNEigSym, BothStoragesAgree) {
    const CNFloatMatrix a = RandomSymmetric(6, 77);
    // A symmetric 6 x 6 matrix has 6 * 7 / 2 = 21 distinct entries. They are stored column by
    // column, each column starting at its diagonal element.
    CNFloatVector packed(21);
    int next = 0;
    for (int j = 0; j < 6; ++j)
        for (int k = j; k < 6; ++k)
            packed[next++] = a[k][j];
    CNFloatVector fullVals;
    CNFloatVector packedVals;
    CNFloatMatrix fullVecs;
    CNFloatMatrix packedVecs;
    ASSERT_EQ(a.EigSym(fullVals, fullVecs, nullptr), 1);
    ASSERT_EQ(packed.EigSymPacked(6, packedVals, packedVecs), 1);
    // Only the values are compared, because the two solvers may choose opposite signs for a
    // vector.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(fullVals[i], packedVals[i], 1e-5);
}

// ---- index sorting ----

CNFloatVector Keys(std::initializer_list<float> values) {
    CNFloatVector v(static_cast<int>(values.size()));
    int i = 0;
    for (float x : values)
        v[i++] = x;
    return v;
}

std::vector<int> ToStd(const CNIntVector& v) {
    return std::vector<int>(v.GetData(), v.GetData() + v.GetSize());
}

TEST(SortIndices, OrdersByKeyThenByIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CNFloatVector keys;
        std::vector<int> ascending;
        std::vector<int> descending;
    };
    // Ties go by rising index in both directions, so with equal keys the descending order is not
    // the ascending one reversed: 1, 3, 0, 2 against 0, 2, 1, 3. NaN keys come last either way,
    // also by index.
    const Case cases[] = {
        {"distinct", Keys({0.5f, 2.0f, -1.0f}), {2, 0, 1}, {1, 0, 2}},
        {"ties", Keys({1.0f, 0.0f, 1.0f, 0.0f}), {1, 3, 0, 2}, {0, 2, 1, 3}},
        {"signed zeros tie", Keys({0.0f, -0.0f}), {0, 1}, {0, 1}},
        {"NaN last", Keys({nan, 1.0f, nan, -1.0f}), {3, 1, 0, 2}, {1, 3, 0, 2}},
        {"empty", Keys({}), {}, {}},
    };
    for (const Case& c : cases) {
        CNIntVector order;
        SortIndices(c.keys, order, 1);
        EXPECT_EQ(ToStd(order), c.ascending) << c.name;
        // Reuses the filled order vector, so the call must not depend on what the output holds
        // beforehand.
        SortIndices(c.keys, order, 0);
        EXPECT_EQ(ToStd(order), c.descending) << c.name;
    }
}

TEST(SortIndices, ManyEqualKeysSortCompletely) {
    // A comparison that is not a strict weak ordering can make a quicksort run off its
    // array on inputs like this one.
    constexpr int n = 2000;
    CNFloatVector keys(n);
    CNIntVector intKeys(n);
    for (int i = 0; i < n; ++i) {
        // Since 7 leaves remainder 1 when divided by 3, the keys repeat as 0, 1, 2, with about 667
        // copies of each.
        keys[i] = static_cast<float>((i * 7) % 3);
        intKeys[i] = (i * 7) % 3;
    }
    for (int ascending : {0, 1}) {
        CNIntVector order;
        CNIntVector intOrder;
        SortIndices(keys, order, ascending);
        SortIndicesInt(intKeys, intOrder, ascending);
        // Key plus index leaves no ties, so exactly one permutation is right. The keys 0, 1 and 2
        // are exact in float, and both versions must find it.
        EXPECT_EQ(ToStd(order), ToStd(intOrder));
        for (int i = 1; i < n; ++i) {
            const float a = keys[order[i - 1]];
            const float b = keys[order[i]];
            EXPECT_TRUE(ascending ? a <= b : a >= b);
            // Equal neighbours must have strictly rising indices, in descending order too.
            if (a == b) {
                EXPECT_LT(order[i - 1], order[i]);
            }
        }
    }
}

}  // namespace
