/*
 * Runs matrix and eigenvalue routines on fixed synthetic input and compares a 64-bit hash of each
 * result's raw bytes with a pinned value. Comparing bytes and not rounded numbers makes a change
 * in the last bit of one element fail the test. Later steps use earlier results: the product of a
 * with its transpose is mirrored into a full matrix before it is decomposed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"

namespace {

// The bits of every result are pinned: another BLAS or LAPACK (a different summation order,
// fused multiply-adds) would change them, and with them every generated fingerprint.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 1469598103934665603ull) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        // The byte is mixed in before the multiplication, so the hash depends on byte order;
        // unsigned overflow wraps by definition.
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

uint64_t Hash(const CNFloatVector& v) {
    return Fnv1a(v.GetData(), static_cast<size_t>(v.GetByteCount()));
}
uint64_t Hash(const CNFloatMatrix& m) {
    return Fnv1a(m.GetData(), static_cast<size_t>(m.GetByteCount()));
}

CNFloatMatrix Pattern(int rows, int cols, int salt) {
    // The constructor takes columns first, whereas indexing is row first.
    CNFloatMatrix m(cols, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m[r][c] = static_cast<float>((r * 131 + c * 71 + salt * 29) % 97) / 97.0f - 0.5f;
    return m;
}

TEST(CNReproducibility, ResultsKeepTheirBits) {
    const CNFloatMatrix a = Pattern(40, 70, 1);
    // The 30 by 40 shape gives b as many columns as a has rows, the dimension a * b joins.
    const CNFloatMatrix b = Pattern(30, 40, 2);
    CNFloatVector x(40);
    for (int i = 0; i < 40; ++i)
        x[i] = static_cast<float>(i % 7) / 7.0f - 0.3f;

    CNFloatVector y;
    a.MultVector(x, y, 0, 0.0f);
    const CNFloatMatrix p = a * b;
    CNFloatMatrix s(40, 40);
    s.Fill(0.0f);  // the entries above the diagonal are not written
    a.MultAAt(s);
    CNFloatMatrix sym(40, 40);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            sym[r][c] = r >= c ? s[r][c] : s[c][r];
    CNFloatVector vals;
    CNFloatMatrix vecs;
    ASSERT_EQ(sym.EigSym(vals, vecs, nullptr), 1);
    CNFloatVector packed;
    // The packed route has its own hashes, because its bits need not match those of the
    // full-matrix route.
    a.RowGramPacked(packed);
    CNFloatVector packedVals;
    CNFloatMatrix packedVecs;
    ASSERT_EQ(packed.EigSymPacked(40, packedVals, packedVecs), 1);

    struct Row {
        const char* name;
        uint64_t actual;
        uint64_t expected;
    };
    const Row rows[] = {
        {"sgemv", Hash(y), 0xd682f57cf9d1e1b4ull},
        {"sgemm", Hash(p), 0x9d8ce579e7bfcd53ull},
        {"ssyrk", Hash(s), 0x20d07be4ea157998ull},
        {"eigenvalues", Hash(vals), 0x9369bdae43c45260ull},
        {"eigenvectors", Hash(vecs), 0xa4422dc0ffad1d54ull},
        {"packed eigenvalues", Hash(packedVals), 0xa0a3fce97302a926ull},
        {"packed eigenvectors", Hash(packedVecs), 0xbebaf2494b124097ull},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.name << ": 0x" << std::hex << row.actual;
}

}  // namespace
