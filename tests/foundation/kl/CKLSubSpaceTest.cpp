/*
 * Tests CKLSubSpace, a mean plus K basis rows and eigenvalues, through each way of building it:
 * batch, two-pass accumulation, single-sample updates, merges, truncation, copying and loading.
 * Most numeric tests draw seeded samples from a known low-rank source, build the model by one
 * route and compare it with a batch over the same samples. Eigenvalues descend while basis rows
 * ascend, so row i belongs to entry K-1-i, and many checks depend on that pairing. The scaled
 * basis is working data that is not stored or copied, so several tests update or merge models that
 * lack it.
 */
#include "foundation/kl/CKLSubSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/linalg/CNFloatVectorSet.h"
#include "foundation/linalg/CProgressSink.h"
#include "foundation/random/Random.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the size from the list, so a test can write its expected vector in place and compare it
// with EXPECT_EQ.
CNFloatVector Vec(std::initializer_list<float> values) {
    CNFloatVector v(static_cast<int>(values.size()));
    int i = 0;
    for (float x : values)
        v[i++] = x;
    return v;
}

// Columns come first, as in the CNFloatMatrix constructor, while elements are addressed row first.
// Each inner list has to hold cols values, since nothing here compares the two lengths.
CNFloatMatrix Mat(int cols, std::initializer_list<std::initializer_list<float>> rows) {
    CNFloatMatrix m(cols, static_cast<int>(rows.size()));
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (float x : row)
            m[r][c++] = x;
        ++r;
    }
    return m;
}

// D = 2, K = 1, n = 3, basis (0.6, 0.8), eigenvalues (2, 0.5), mean (10, 20).
CKLSubSpace SmallModel() {
    // Fills the fields through their mutable accessors without computing anything, so the contents
    // are known exactly. It keeps two eigenvalues for one basis row: the list may be longer than
    // K.
    CKLSubSpace m;
    m.SetDim(2);
    m.SetK(1);
    m.SetN(3);
    m.GetBasis() = Mat(2, {{0.6f, 0.8f}});
    m.GetEigenvalues() = Vec({2.0f, 0.5f});
    m.GetMean() = Vec({10.0f, 20.0f});
    return m;
}

// Writes the lowest byte first whatever the byte order of the host, so 3 becomes 03 00 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The model stream of SmallModel, written by hand from the layout.
Bytes SmallModelStream() {
    // Order of the 13 words: dimension, K and n; the basis as columns, rows and values; then the
    // eigenvalues and the mean, each led by its length. Floats are given as their bit patterns, so
    // that 0x40000000 is 2.0. The hand-written form keeps the test from agreeing with a layout
    // change made in both Serialize directions.
    Bytes b;
    for (uint32_t v : {2u, 1u, 3u, 2u, 1u, 0x3F19999Au, 0x3F4CCCCDu, 2u, 0x40000000u, 0x3F000000u, 2u,
                       0x41200000u, 0x41A00000u})
        Put32(b, v);
    return b;
}

// The archive is closed before the bytes are taken, so the caller gets the finished stream.
Bytes Store(CObject& object) {
    CMemorySink sink;
    CArchive ar(sink);
    object.Serialize(ar);
    ar.Close();
    return sink.Bytes();
}

// Samples as rows: each a mean plus a combination of orthonormal directions with the given
// deviations (and optional isotropic noise).
struct SLowRankSource {
    // Each direction is a unit vector of dim values and pairs with the deviation at the same
    // index. Since directions are orthonormal, the variance along direction d is the square of
    // deviations[d].
    int dim;
    std::vector<std::vector<float>> directions;
    std::vector<float> deviations;
    std::vector<float> mean;
};

// Reseeds the shared generator, so the result depends on the arguments alone. The mean is drawn
// before the directions, and changing that order would change the data of every test that uses it.
// There must be no more deviations than dimensions, or nothing but rounding would be left of a
// vector to normalise.
SLowRankSource MakeSource(int dim, std::vector<float> deviations, uint32_t seed) {
    RandSeed(seed);
    SLowRankSource s{dim, {}, deviations, std::vector<float>(static_cast<size_t>(dim))};
    for (float& m : s.mean)
        m = static_cast<float>(50.0 * RandNormal());
    // Gram-Schmidt on random vectors, in double.
    std::vector<std::vector<double>> q;
    for (size_t d = 0; d < deviations.size(); ++d) {
        std::vector<double> v(static_cast<size_t>(dim));
        for (double& x : v)
            x = RandNormal();
        // Each dot product uses v as already reduced by the earlier directions, which loses less
        // orthogonality to rounding than projecting the original vector would.
        for (const auto& u : q) {
            double dot = 0;
            for (int j = 0; j < dim; ++j)
                dot += v[j] * u[j];
            for (int j = 0; j < dim; ++j)
                v[j] -= dot * u[j];
        }
        double norm = 0;
        for (double x : v)
            norm += x * x;
        for (double& x : v)
            x /= std::sqrt(norm);
        q.push_back(v);
        s.directions.emplace_back(v.begin(), v.end());
    }
    return s;
}

// Reseeds too, so the same source, count and seed give the same rows, and another seed gives fresh
// samples of the same source. With no term outside the directions, the samples lie in the affine
// subspace through the mean, up to float rounding.
CNFloatMatrix DrawSamples(const SLowRankSource& s, int count, uint32_t seed) {
    RandSeed(seed);
    CNFloatMatrix x(s.dim, count);
    for (int r = 0; r < count; ++r) {
        for (int j = 0; j < s.dim; ++j)
            x[r][j] = s.mean[j];
        for (size_t d = 0; d < s.directions.size(); ++d) {
            // One factor per direction and sample, shared by all coordinates; drawing it inside
            // the loop over j would destroy the low rank.
            const float c = static_cast<float>(RandNormal()) * s.deviations[d];
            for (int j = 0; j < s.dim; ++j)
                x[r][j] += c * s.directions[d][j];
        }
    }
    return x;
}

CNFloatVector Row(const CNFloatMatrix& m, int r) {
    CNFloatVector v(m.GetCols());
    std::memcpy(v.GetData(), m[r], static_cast<size_t>(m.GetCols()) * sizeof(float));
    return v;
}

// Makes an independent copy of count rows starting at first, used to split one sample matrix into
// groups whose union is known. The range has to lie inside m.
CNFloatMatrix Rows(const CNFloatMatrix& m, int first, int count) {
    CNFloatMatrix out(m.GetCols(), count);
    for (int r = 0; r < count; ++r)
        std::memcpy(out[r], m[first + r], static_cast<size_t>(m.GetCols()) * sizeof(float));
    return out;
}

CKLSubSpace Batch(const CNFloatMatrix& samples, int k) {
    CKLSubSpace m;
    m.SetDim(samples.GetCols());
    m.SetK(k);
    // Compute centres its argument in place, so it works on a copy and the caller can go on using
    // the raw samples.
    CNFloatMatrix x(samples);
    m.Compute(x);
    return m;
}

// Sums in double so that rounding in the check stays well below the float error being measured.
double RowDot(const CNFloatMatrix& a, int ra, const CNFloatMatrix& b, int rb) {
    double dot = 0;
    for (int j = 0; j < a.GetCols(); ++j)
        dot += static_cast<double>(a[ra][j]) * b[rb][j];
    return dot;
}

// Same model up to the sign of each basis row.
void ExpectSameModel(const CKLSubSpace& a, const CKLSubSpace& b, double tolerance) {
    // The loops below index both models by the sizes of a, so a mismatch has to stop here. ASSERT
    // leaves only this helper; the calling test carries on.
    ASSERT_EQ(a.GetDim(), b.GetDim());
    ASSERT_EQ(a.GetK(), b.GetK());
    EXPECT_EQ(a.GetN(), b.GetN());
    for (int j = 0; j < a.GetDim(); ++j)
        EXPECT_NEAR(a.GetMean()[j], b.GetMean()[j], tolerance * (1 + std::fabs(b.GetMean()[j]))) << j;
    for (int i = 0; i < a.GetK(); ++i) {
        // Only the first K eigenvalues are compared, because routes may keep different numbers of
        // further ones. The error is measured against the largest eigenvalue, since a small one
        // carries the absolute rounding error of the whole decomposition.
        EXPECT_NEAR(a.GetEigenvalues()[i], b.GetEigenvalues()[i], tolerance * b.GetEigenvalues()[0]) << i;
        // An eigenvector is defined only up to its sign, hence the absolute value. For unit rows a
        // tolerance of 1e-4 on the cosine allows an angle of about 0.014 radians.
        EXPECT_NEAR(std::fabs(RowDot(a.GetBasis(), i, b.GetBasis(), i)), 1.0, tolerance) << "row " << i;
    }
}

// Deviations all different, so that every direction is unique.
const std::vector<float> kFiveDeviations = {5.0f, 4.0f, 3.0f, 2.0f, 1.0f};

// Flattens every call into one text line in call order, so a test can compare nesting and order as
// a plain list. End carries no name, so an end is matched to its begin by position.
struct CRecordingSink : CProgressSink {
    std::vector<std::string> events;
    void Begin(const std::string& name, int total) override {
        events.push_back("begin " + name + " " + std::to_string(total));
    }
    void Step(int i) override { events.push_back("step " + std::to_string(i)); }
    void End() override { events.push_back("end"); }
    void Message(const std::string& text) override { events.push_back("message " + text); }
};

}  // namespace

// ---- Back-projection and projection ----

TEST(CKLSubSpaceBackProject, MatchesAPlainLoopBitForBit) {
    RandSeed(7);
    const int dim = 37;
    const int k = 5;
    CKLSubSpace m;
    m.SetDim(dim);
    m.SetK(k);
    m.GetBasis().SetSize(dim, k);
    m.GetMean().SetSize(dim);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < dim; ++j)
            m.GetBasis()[i][j] = static_cast<float>(RandNormal());
    for (int j = 0; j < dim; ++j)
        m.GetMean()[j] = static_cast<float>(100 * RandUniform());
    CNFloatVector c(k);
    for (int i = 0; i < k; ++i)
        c[i] = static_cast<float>(10 * RandNormal());

    // Starts empty, so BackProject has to set the size itself.
    CNFloatVector out;
    m.BackProject(c, out);
    ASSERT_EQ(out.GetSize(), dim);
    for (int j = 0; j < dim; ++j) {
        // Float addition is not associative, so exact equality fixes the order too: terms are
        // added from row 0 upwards, starting at zero, and the mean comes last. A vectorised
        // version may work on many j at once but must keep this order for each j.
        float sum = 0.0f;
        for (int i = 0; i < k; ++i)
            sum += c[i] * m.GetBasis()[i][j];
        EXPECT_EQ(out[j], sum + m.GetMean()[j]) << j;
    }
}

TEST(CKLSubSpaceBackProject, KnownAnswers) {
    CKLSubSpace m;
    m.SetDim(2);
    m.SetK(2);
    m.GetBasis() = Mat(2, {{1, 0}, {0, 1}});
    m.GetEigenvalues() = Vec({4, 1});
    m.GetMean() = Vec({10, 20});
    CNFloatVector out;
    m.BackProject(Vec({2, 3}), out);
    EXPECT_EQ(out, Vec({12, 23}));
    m.BackProject(Vec({0, 0}), out);
    EXPECT_EQ(out, Vec({10, 20}));
}

TEST(CKLSubSpaceProject, CoefficientsAndResidual) {
    CKLSubSpace m;
    m.SetDim(3);
    m.SetK(2);
    m.GetBasis() = Mat(3, {{1, 0, 0}, {0, 1, 0}});
    m.GetEigenvalues() = Vec({4, 1});
    m.GetMean() = Vec({1, 2, 3});
    CNFloatVector c;
    // Starts at a value no squared distance can have, so a result of 0 shows that the call really
    // wrote it.
    float residual = -1;
    // Less the mean the vector is (2, 5, 0), which lies in the basis plane, so nothing remains.
    // The next vector leaves (0, 0, 4), and its residual is the squared length 16, not 4.
    m.Project(Vec({3, 7, 3}), c, &residual);
    EXPECT_EQ(c, Vec({2, 5}));
    EXPECT_EQ(residual, 0.0f);
    m.Project(Vec({1, 2, 7}), c, &residual);
    EXPECT_EQ(c, Vec({0, 0}));
    EXPECT_EQ(residual, 16.0f);
    m.Project(Vec({1, 2, 7}), c, nullptr);  // no residual asked
}

TEST(CKLSubSpaceProject, ResidualRatio) {
    CKLSubSpace m;
    m.SetK(2);
    // Negative entries count as zero. The total is 4 + 1 = 5, so keeping one component leaves 1 /
    // 5 = 0.2; counting the -0.5 would give about 0.11.
    m.GetEigenvalues() = Vec({4, 1, -0.5f});
    EXPECT_FLOAT_EQ(m.ResidualRatio(0), 1.0f);
    EXPECT_FLOAT_EQ(m.ResidualRatio(1), 0.2f);
    // Without an argument the model's own K = 2 is used. A count beyond the list, as in the next
    // line, also leaves nothing unexplained.
    EXPECT_FLOAT_EQ(m.ResidualRatio(), 0.0f);
    EXPECT_FLOAT_EQ(m.ResidualRatio(5), 0.0f);
    m.GetEigenvalues() = Vec({0, -1});
    EXPECT_EQ(m.ResidualRatio(0), 0.0f);  // no variance: nothing unexplained, not NaN
}

// ---- Stored forms ----

TEST(CKLSubSpaceStream, GoldenBytesAndRoundTrip) {
    CKLSubSpace m = SmallModel();
    const Bytes bytes = Store(m);
    EXPECT_EQ(bytes.size(), 52u);
    EXPECT_EQ(bytes, SmallModelStream());

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    CKLSubSpace loaded;
    loaded.Serialize(ar);
    EXPECT_EQ(loaded.GetDim(), 2);
    EXPECT_EQ(loaded.GetK(), 1);
    EXPECT_EQ(loaded.GetN(), 3);
    EXPECT_EQ(loaded.GetBasis(), m.GetBasis());
    EXPECT_EQ(loaded.GetEigenvalues(), m.GetEigenvalues());
    EXPECT_EQ(loaded.GetMean(), m.GetMean());
    // The scaled basis is not part of the stream, so a loaded model starts without one.
    EXPECT_EQ(loaded.GetScaledBasis().GetData(), nullptr);
}

TEST(CKLSubSpaceStream, CutStreamsRaiseTheArchiveException) {
    const Bytes full = SmallModelStream();
    // The cuts fall at an empty stream, inside the second number, one byte before and exactly at
    // the end of the three leading numbers (12 bytes), inside the length of the eigenvalue list
    // (bytes 28 to 31), and one byte before the end.
    for (size_t cut : {0u, 5u, 11u, 12u, 30u, 51u}) {
        SCOPED_TRACE(cut);
        CMemorySource source(full.data(), cut);
        CArchive ar(source);
        CKLSubSpace loaded;
        EXPECT_THROW(loaded.Serialize(ar), CArchiveException);
    }
}

TEST(CKLSubSpaceFile, SaveWritesTheStreamBytesAndLoadReadsThem) {
    const std::string path = corvel::test::OutputPath("kl/small-model.bin");
    CKLSubSpace m = SmallModel();
    ASSERT_EQ(m.Save(path.c_str()), 1);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 52 bytes expected, so surplus output would show up as a longer result
    // instead of being cut off unseen.
    Bytes bytes(100);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    EXPECT_EQ(bytes, SmallModelStream());

    CKLSubSpace loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), 1);
    EXPECT_EQ(loaded.GetN(), 3);
    EXPECT_EQ(loaded.GetMean(), m.GetMean());
    EXPECT_EQ(loaded.GetBasis(), m.GetBasis());

    // Load and Save report failure by returning 0. Serialize on the same kind of cut data throws
    // instead, so callers of the two interfaces check differently.
    EXPECT_EQ(loaded.Load(corvel::test::OutputPath("kl/no-such-file.bin").c_str()), 0);
    EXPECT_EQ(m.Save("/nonexistent-folder/model.bin"), 0);
    // Truncated file: a failed read, not a crash.
    f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, 30, f);
    std::fclose(f);
    EXPECT_EQ(loaded.Load(path.c_str()), 0);
}

TEST(CKLSubSpaceArrayStream, CountClassTagsAndRoundTrip) {
    CKLSubSpaceArray array;
    array.Add(std::make_unique<CKLSubSpace>(SmallModel()));
    array.Add(std::make_unique<CKLSubSpace>(SmallModel()));
    const Bytes bytes = Store(array);

    // Read as 16-bit little-endian words: the count 2, the tag 0xFFFF for a class not seen before,
    // its schema 1 and the name length 11. The name follows, then the first model.
    Bytes expected = {0x02, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00};
    for (char c : std::string("CKLSubSpace"))
        expected.push_back(static_cast<uint8_t>(c));
    const Bytes stream = SmallModelStream();
    expected.insert(expected.end(), stream.begin(), stream.end());
    // Classes already written are referred to by number with the top bit set, so class 1 becomes
    // 0x8001 and its name is not repeated.
    expected.push_back(0x01);  // the second model refers to class 1
    expected.push_back(0x80);
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_EQ(bytes, expected);

    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    CKLSubSpaceArray loaded;
    loaded.Serialize(ar);
    ASSERT_EQ(loaded.GetSize(), 2);
    EXPECT_EQ(loaded.GetAt(1)->GetMean(), SmallModel().GetMean());
    EXPECT_EQ(loaded.GetAt(1)->GetRuntimeClass(), RUNTIME_CLASS(CKLSubSpace));
}

TEST(CKLSubSpaceArrayStream, HostileCountAndRepeatedReferenceAreRefused) {
    CKLSubSpace m = SmallModel();
    CMemorySink sink;
    {
        CArchive ar(sink);
        // The count promises billions of models while only one follows. Loading has to end in the
        // archive's own exception when the data runs out, not in a huge allocation made on the
        // strength of the count.
        ar.WriteCount(0xFFFFFFF0u);
        ar << static_cast<const CObject*>(&m);
        ar.Close();
    }
    {
        CMemorySource source(sink.Bytes().data(), sink.Bytes().size());
        CArchive ar(source);
        CKLSubSpaceArray loaded;
        EXPECT_THROW(loaded.Serialize(ar), CArchiveException);
    }
    CMemorySink repeated;
    {
        CArchive ar(repeated);
        ar.WriteCount(2);
        // The second write of the same address is stored as a reference to the first object. The
        // array owns its models through unique_ptr, so accepting the reference would give one
        // object two owners.
        ar << static_cast<const CObject*>(&m) << static_cast<const CObject*>(&m);
        ar.Close();
    }
    CMemorySource source(repeated.Bytes().data(), repeated.Bytes().size());
    CArchive ar(source);
    CKLSubSpaceArray loaded;
    EXPECT_THROW(loaded.Serialize(ar), CArchiveException);
}

// ---- Copying ----

TEST(CKLSubSpaceCopy, CopiesTheModelButNotTheWorkingData) {
    // Declared before the models that hold a pointer to it, so it outlives them. A copied model
    // shares the same sink, as checked below.
    CRecordingSink sink;
    const SLowRankSource src = MakeSource(6, kFiveDeviations, 3);
    CKLSubSpace a = Batch(DrawSamples(src, 20, 4), 3);
    a.SetSink(&sink);
    // Makes sure the batch really left a scaled basis; otherwise finding none in the copy would
    // prove nothing.
    ASSERT_NE(a.GetScaledBasis().GetData(), nullptr);
    a.BeginCovariance();

    CKLSubSpace copy(a);
    EXPECT_EQ(copy.GetN(), 20);
    EXPECT_EQ(copy.GetBasis(), a.GetBasis());
    EXPECT_EQ(copy.GetSink(), &sink);
    EXPECT_EQ(copy.GetScaledBasis().GetData(), nullptr);
    EXPECT_FALSE(copy.HasAccumulator());

    CKLSubSpace target = Batch(DrawSamples(src, 12, 5), 2);
    // Gives the target both kinds of working data before the assignment. If either survived, a
    // later update would mix the old samples with the new model.
    target.BeginCovariance();
    target = SmallModel();
    EXPECT_FALSE(target.HasAccumulator());
    EXPECT_EQ(target.GetCounter(), 0);
    EXPECT_EQ(target.GetScaledBasis().GetData(), nullptr);
    EXPECT_EQ(target.GetK(), 1);
}

// ---- Batch computation and the pairing rule ----

// Samples +-c_i e_i: the covariance is exactly diagonal with c_i^2 / 4 (1, 16, 4, 9).
CNFloatMatrix AxisSamples(int dim) {
    // Needs dim of at least 4. The plus and minus pairs make the mean exactly zero, and each axis
    // gets 2 * c^2 / 8: for c = 8 that is 16. The divisor is the sample count, not the count less
    // one.
    const float c[4] = {2, 8, 4, 6};
    CNFloatMatrix x(dim, 8);
    x.Fill(0.0f);
    for (int i = 0; i < 4; ++i) {
        x[2 * i][i] = c[i];
        x[2 * i + 1][i] = -c[i];
    }
    return x;
}

TEST(CKLSubSpaceCompute, PairingRuleOnDistinctEigenvalues) {
    struct Case {
        const char* name;
        int dim;
        int eigenCount;
    };
    // 8 samples of 4 values: covariance form; of 10 values: Gram form (one value less).
    for (const Case& c : {Case{"covariance", 4, 4}, Case{"gram", 10, 7}}) {
        // With 10 values per sample there are more values than samples, which selects the Gram
        // form. Centring takes one degree of freedom from the 8 samples and leaves 7 eigenvalues,
        // the last three of them zero here.
        SCOPED_TRACE(c.name);
        CKLSubSpace m = Batch(AxisSamples(c.dim), 4);
        ASSERT_EQ(m.GetEigenvalues().GetSize(), c.eigenCount);
        const float expected[4] = {16, 9, 4, 1};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(m.GetEigenvalues()[i], expected[i], 1e-4) << i;
        for (int i = 4; i < c.eigenCount; ++i)
            EXPECT_NEAR(m.GetEigenvalues()[i], 0.0f, 1e-4) << i;
        // Row i belongs to eigenvalue entry k-1-i: rows ascend 1, 4, 9, 16 = axes 0, 2, 3, 1.
        const int axisOfRow[4] = {0, 2, 3, 1};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(std::fabs(m.GetBasis()[i][axisOfRow[i]]), 1.0f, 1e-5) << "row " << i;
        // The scaled basis is row i times sqrt(n lambda(i)).
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(std::fabs(m.GetScaledBasis()[i][axisOfRow[i]]), std::sqrt(8.0f * expected[3 - i]),
                        1e-3)
                << "row " << i;
    }
}

TEST(CKLSubSpaceCompute, FormAndEigenvalueCountAndCentring) {
    const SLowRankSource src = MakeSource(5, {3, 2, 1}, 11);
    CNFloatMatrix three = DrawSamples(src, 3, 12);
    CKLSubSpace gram;
    gram.SetDim(5);
    gram.SetK(2);
    // Called directly rather than through Batch, because the check below looks at the caller's
    // matrix: each column has to sum to zero after Compute.
    gram.Compute(three);
    EXPECT_EQ(gram.GetEigenvalues().GetSize(), 2);
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(three[0][j] + three[1][j] + three[2][j], 0.0f, 1e-4);

    // Six samples of five values take the covariance form, which yields one eigenvalue per
    // dimension rather than one per sample less one.
    CNFloatMatrix six = DrawSamples(src, 6, 13);
    CKLSubSpace cov;
    cov.SetDim(5);
    cov.SetK(5);
    cov.Compute(six);
    EXPECT_EQ(cov.GetEigenvalues().GetSize(), 5);
    EXPECT_EQ(cov.GetN(), 6);
}

TEST(CKLSubSpaceCompute, RefusesAKThatHasNoDirection) {
    const SLowRankSource src = MakeSource(5, {3, 2, 1}, 11);
    CNFloatMatrix three = DrawSamples(src, 3, 12);
    CKLSubSpace m;
    m.SetDim(5);
    m.SetK(3);  // three centred samples span two directions
    EXPECT_THROW(m.Compute(three), std::invalid_argument);
    m.SetK(0);
    EXPECT_THROW(m.Compute(three), std::invalid_argument);
    CNFloatMatrix none(5, 0);
    // K is set back to a valid value so that the missing samples are the only reason left to
    // refuse.
    m.SetK(1);
    EXPECT_THROW(m.Compute(none), std::invalid_argument);
}

TEST(CKLSubSpaceCompute, RecoversTheSubspaceOfALowRankGaussian) {
    const SLowRankSource src = MakeSource(30, {5.0f, 3.0f, 2.0f}, 21);
    struct Case {
        const char* name;
        int samples;
    };
    for (const Case& c : {Case{"covariance", 4000}, Case{"gram", 20}}) {
        SCOPED_TRACE(c.name);
        const CNFloatMatrix x = DrawSamples(src, c.samples, 22);
        const CKLSubSpace m = Batch(x, 3);
        // Every basis row lies in the span of the directions.
        for (int i = 0; i < 3; ++i) {
            // The directions are orthonormal, so the squared dot products add up to the squared
            // length of the row's projection onto their span. That is 1 for a unit row inside it,
            // even when the row matches no single direction.
            double inSpan = 0;
            for (const auto& u : src.directions) {
                double dot = 0;
                for (int j = 0; j < 30; ++j)
                    dot += m.GetBasis()[i][j] * u[j];
                inSpan += dot * dot;
            }
            EXPECT_NEAR(inSpan, 1.0, 1e-4) << "row " << i;
        }
        // Every sample is reproduced from its coefficients.
        for (int r = 0; r < 5; ++r) {
            float residual = -1;
            CNFloatVector coefficients;
            m.Project(Row(x, r), coefficients, &residual);
            EXPECT_LT(residual, 1e-2f);
        }
        // Twenty samples estimate the variances too roughly for these checks. With 4000 the
        // relative error of a variance is about sqrt(2 / 4000), or 2 percent, against the 10
        // percent allowed.
        if (c.samples > 1000) {
            // Variances within sampling error, and the last row is the largest direction.
            const float variances[3] = {25, 9, 4};
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(m.GetEigenvalues()[i], variances[i], 0.1 * variances[i]) << i;
            for (int i = 0; i < 3; ++i) {
                double dot = 0;
                // Directions are listed from largest to smallest deviation while basis rows
                // ascend, so direction i belongs to row 2 - i.
                for (int j = 0; j < 30; ++j)
                    dot += m.GetBasis()[2 - i][j] * src.directions[i][j];
                EXPECT_GT(std::fabs(dot), 0.99) << "row " << 2 - i;
            }
            for (int j = 0; j < 30; ++j)
                EXPECT_NEAR(m.GetMean()[j], src.mean[j], 0.3);
        }
    }
}

TEST(CKLSubSpaceCompute, FromSetUsesTheFilteredVectors) {
    const SLowRankSource src = MakeSource(6, kFiveDeviations, 31);
    const CNFloatMatrix x = DrawSamples(src, 16, 32);
    CNFloatVectorSet set;
    set.EnableLabels(2);
    for (int r = 0; r < 16; ++r)
        set.Add(Row(x, r), r % 2);
    // Leaves the vectors labelled 1, which are rows 1, 3, up to 15. The matrix below collects the
    // same eight rows, so equality with its batch shows that the others did not take part.
    set.SetFilter(1);
    CNFloatMatrix odd(6, 8);
    for (int r = 0; r < 8; ++r)
        odd.SetRow(r, Row(x, 2 * r + 1));
    CKLSubSpace fromSet;
    fromSet.ComputeFromSet(set, 4);
    ExpectSameModel(fromSet, Batch(odd, 4), 1e-5);
}

// ---- Two-pass accumulation ----

TEST(CKLSubSpaceTwoPass, AgreesWithBatchAndRecordsTheSampleCount) {
    const SLowRankSource src = MakeSource(6, kFiveDeviations, 41);
    const CNFloatMatrix x = DrawSamples(src, 40, 42);
    CKLSubSpace m;
    // The passes have a fixed order: reset, gather the mean over all samples, finish it, then
    // gather the covariance over the same samples. The second pass needs the finished mean. No
    // dimension is set beforehand; it has to come from the data.
    m.ResetCounter();
    for (int r = 0; r < 40; ++r)
        m.AccumulateMean(Row(x, r));
    m.FinishMean();
    m.BeginCovariance();
    EXPECT_TRUE(m.HasAccumulator());
    for (int r = 0; r < 40; ++r) {
        CNFloatVector v = Row(x, r);
        m.AccumulateCovariance(v);
    }
    m.EndCovariance(3);
    EXPECT_FALSE(m.HasAccumulator());
    // EndCovariance(3) limits the basis rows, but the eigenvalues of all six dimensions are kept,
    // which gives ResidualRatio the full variance to work with.
    EXPECT_EQ(m.GetEigenvalues().GetSize(), 6);
    const CKLSubSpace batch = Batch(x, 3);
    ExpectSameModel(m, batch, 1e-4);

    // n and a fresh scaled basis make an update after it the same as one after a batch.
    CKLSubSpace updated(batch);
    // A wrong sample count would show here: the 41st sample must shift the mean by 1/41 of its
    // distance, and another n would give it another weight.
    const CNFloatVector extra = Row(DrawSamples(src, 1, 43), 0);
    updated.AddSample(extra);
    m.AddSample(extra);
    ExpectSameModel(m, updated, 1e-4);
}

TEST(CKLSubSpaceTwoPass, WrongCallOrderIsAProgrammingError) {
    CKLSubSpace m;
    CNFloatVector v = Vec({1, 2});
    EXPECT_THROW(m.AccumulateCovariance(v), std::logic_error);
    EXPECT_THROW(m.EndCovariance(1), std::logic_error);
    EXPECT_THROW(m.FinishMean(), std::logic_error);
}

// ---- Updates and merges against a batch on the union ----

TEST(CKLSubSpaceUpdate, AddSampleAgreesWithBatchOnTheUnion) {
    const SLowRankSource src = MakeSource(5, kFiveDeviations, 51);
    const CNFloatMatrix x = DrawSamples(src, 12, 52);
    // K equals the dimension, so no variance is dropped and the updates can match the batch on the
    // union up to rounding. With a smaller K they would only approximate it.
    CKLSubSpace m = Batch(Rows(x, 0, 7), 5);
    const CNFloatVector meanBefore = m.GetMean();
    m.AddSample(Row(x, 7));
    EXPECT_EQ(m.GetN(), 8);
    EXPECT_EQ(m.GetK(), 5);
    EXPECT_EQ(m.GetEigenvalues().GetSize(), 5);
    // The running-mean rule for the eighth sample: the mean moves by one eighth of the distance to
    // the new vector.
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(m.GetMean()[j], meanBefore[j] + (x[7][j] - meanBefore[j]) / 8, 1e-4);
    for (int r = 8; r < 12; ++r)
        m.AddSample(Row(x, r));
    ExpectSameModel(m, Batch(x, 5), 1e-4);
}

TEST(CKLSubSpaceUpdate, ComputeIncrementalAgreesWithBatchAndReportsSteps) {
    const SLowRankSource src = MakeSource(5, kFiveDeviations, 61);
    const CNFloatMatrix x = DrawSamples(src, 12, 62);
    CNFloatVectorSet set;
    for (int r = 0; r < 12; ++r)
        set.Add(Row(x, r), 0);
    CRecordingSink sink;
    CKLSubSpace m(&sink);
    m.ComputeIncremental(set, 5, 6);
    ExpectSameModel(m, Batch(x, 5), 1e-4);
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "begin KL increm. updating 12"), 1);
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "step 12"), 1);

    CRecordingSink whole;
    CKLSubSpace once(&whole);
    // Here the last argument equals the size of the set. A single step 12 stands between begin and
    // end, and the tolerance against the batch can be tighter than for the gradual run.
    once.ComputeIncremental(set, 5, 12);
    // Only the last three events matter, since earlier phases report to the same sink. Stepping
    // back from the end needs at least three events to be there.
    const std::vector<std::string> tail(whole.events.end() - 3, whole.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"begin KL increm. updating 12", "step 12", "end"}));
    ExpectSameModel(once, Batch(x, 5), 1e-5);
}

TEST(CKLSubSpaceMerge, BothMergesAgreeWithBatchOnTheUnion) {
    const SLowRankSource src = MakeSource(5, kFiveDeviations, 71);
    CNFloatMatrix x = DrawSamples(src, 15, 72);
    // Shift the second group so the mean difference matters.
    for (int r = 7; r < 15; ++r)
        for (int j = 0; j < 5; ++j)
            x[r][j] += 3.0f * static_cast<float>(j);
    const CKLSubSpace a = Batch(Rows(x, 0, 7), 5);
    const CKLSubSpace b = Batch(Rows(x, 7, 8), 5);
    const CKLSubSpace all = Batch(x, 5);

    CKLSubSpace gram;
    a.Merge(b, gram, 5);
    ExpectSameModel(gram, all, 1e-4);
    CKLSubSpace full;
    a.MergeFull(b, full, 5);
    ExpectSameModel(full, all, 1e-4);
    // MergeFull leaves no scaled basis behind, so a later step that needs one has to build it
    // first.
    EXPECT_EQ(full.GetScaledBasis().GetData(), nullptr);

    ExpectSameModel(a + b, all, 1e-4);
    CKLSubSpace sum(a);
    sum += b;
    ExpectSameModel(sum, all, 1e-4);
    EXPECT_EQ(sum.GetSink(), nullptr);
}

TEST(CKLSubSpaceMerge, GramMergeOfLowRankModelsAndOfLoadedModels) {
    // Samples in a 3-dimensional affine subspace of 30 values: two Gram-form models of 3
    // components hold all of their variance.
    const SLowRankSource src = MakeSource(30, {4.0f, 2.0f, 1.0f}, 81);
    const CNFloatMatrix x = DrawSamples(src, 13, 82);
    // Six and seven samples of 30 values both take the Gram form. The difference of the group
    // means lies in the same three directions, so three components also suffice for the union.
    CKLSubSpace a = Batch(Rows(x, 0, 6), 3);
    CKLSubSpace b = Batch(Rows(x, 6, 7), 3);
    CKLSubSpace merged;
    a.Merge(b, merged, 3);
    ExpectSameModel(merged, Batch(x, 3), 1e-3);

    // Loaded models have no scaled basis; the merge builds it.
    const auto reload = [](CKLSubSpace& m) {
        // Sends the model through a stream and back, which keeps the stored fields and loses the
        // scaled basis.
        CMemorySink sink;
        {
            CArchive ar(sink);
            m.Serialize(ar);
            ar.Close();
        }
        CMemorySource source(sink.Bytes().data(), sink.Bytes().size());
        CArchive ar(source);
        CKLSubSpace loaded;
        loaded.Serialize(ar);
        return loaded;
    };
    const CKLSubSpace la = reload(a);
    const CKLSubSpace lb = reload(b);
    CKLSubSpace fromLoaded;
    la.Merge(lb, fromLoaded, 3);
    ExpectSameModel(fromLoaded, merged, 1e-4);
}

// ---- Truncation and stale working data ----

TEST(CKLSubSpaceTruncate, KeepsTheChosenRowsAndTheirPairing) {
    const SLowRankSource src = MakeSource(6, kFiveDeviations, 91);
    const CNFloatMatrix x = DrawSamples(src, 30, 92);
    const CKLSubSpace five = Batch(x, 5);

    CKLSubSpace same(five);
    // Keeping all five rows changes nothing, and asking for seven leaves K at 5 rather than
    // growing the model.
    same.Truncate(5, 1);
    EXPECT_EQ(same.GetBasis(), five.GetBasis());
    same.Truncate(7, 0);
    EXPECT_EQ(same.GetK(), 5);

    CKLSubSpace last(five);
    // With 1 as second argument the last rows stay. These hold the largest variances, so the
    // result equals a batch computed with K = 2.
    last.Truncate(2, 1);
    ExpectSameModel(last, Batch(x, 2), 1e-5);

    CKLSubSpace first(five);
    // With 0 the first rows stay, which hold the smallest variances of the five. Their eigenvalues
    // are entries 4 and 3 and have to move to entries 1 and 0 to keep the pairing.
    first.Truncate(2, 0);
    ASSERT_EQ(first.GetK(), 2);
    // Rows 0 and 1 of the five, still paired: row i with entry k-1-i.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(first.GetBasis()[i], five.GetBasis()[i], 6 * sizeof(float)), 0);
        EXPECT_EQ(first.GetEigenvalues()[1 - i], five.GetEigenvalues()[4 - i]);
    }
}

TEST(CKLSubSpaceTruncate, UpdateAfterTruncationUsesTheKeptRows) {
    const SLowRankSource src = MakeSource(6, kFiveDeviations, 101);
    const CNFloatMatrix x = DrawSamples(src, 30, 102);
    const CNFloatVector extra = Row(DrawSamples(src, 1, 103), 0);
    CKLSubSpace truncated = Batch(x, 5);
    // The batch left a scaled basis of five rows. The update has to work with the three kept ones,
    // or it would bring back directions that were cut away.
    truncated.Truncate(3, 1);
    truncated.AddSample(extra);
    CKLSubSpace direct = Batch(x, 3);
    direct.AddSample(extra);
    ExpectSameModel(truncated, direct, 1e-5);
}

TEST(CKLSubSpaceAssign, UpdateAfterAssignmentUsesTheNewBasis) {
    const SLowRankSource src = MakeSource(6, kFiveDeviations, 111);
    const CNFloatMatrix x = DrawSamples(src, 30, 112);
    const CNFloatMatrix y = DrawSamples(MakeSource(6, kFiveDeviations, 113), 30, 114);
    const CNFloatVector extra = Row(DrawSamples(src, 1, 115), 0);
    const CKLSubSpace source = Batch(x, 3);

    CKLSubSpace target = Batch(y, 3);  // holds a scaled basis of other data
    target = source;
    target.AddSample(extra);
    CKLSubSpace copy(source);
    copy.AddSample(extra);
    // Target and copy both start their update without a scaled basis, so they have to agree
    // closely. The reference still has the one from its batch, so a slightly wider tolerance
    // applies.
    ExpectSameModel(target, copy, 1e-6);
    CKLSubSpace reference = Batch(x, 3);
    reference.AddSample(extra);
    ExpectSameModel(target, reference, 1e-5);
}

TEST(CKLSubSpaceMerge, FullMergePutsTheLargestDirectionLast) {
    // Two groups along one axis: the union's largest direction is that axis.
    CNFloatMatrix x(3, 8);
    x.Fill(0.0f);
    for (int r = 0; r < 8; ++r) {
        // Within a group this axis varies by only 1 either way, variance 1, against variance 4 on
        // axis 1. Across the union the centres at -10 and 10 raise it to 101, so only a merge that
        // accounts for the means puts axis 0 in the last row.
        x[r][0] = (r < 4 ? -10.0f : 10.0f) + (r % 2 ? 1.0f : -1.0f);
        x[r][1] = (r % 4 < 2 ? 2.0f : -2.0f);
        x[r][2] = (r % 3 == 0 ? 0.5f : -0.25f);
    }
    const CKLSubSpace a = Batch(Rows(x, 0, 4), 2);
    const CKLSubSpace b = Batch(Rows(x, 4, 4), 2);
    CKLSubSpace full;
    a.MergeFull(b, full, 2);
    EXPECT_NEAR(std::fabs(full.GetBasis()[1][0]), 1.0f, 1e-3);
    EXPECT_GT(full.GetEigenvalues()[0], full.GetEigenvalues()[1]);
    // The tolerance is wide because each group model keeps two of three directions and so drops a
    // little variance before the merge.
    EXPECT_NEAR(full.GetEigenvalues()[0], Batch(x, 2).GetEigenvalues()[0], 0.5);
}

TEST(CKLSubSpaceProgress, ComputeReportsItsPhasesInOrder) {
    CRecordingSink sink;
    CKLSubSpace m(&sink);
    m.SetDim(4);
    m.SetK(2);
    CNFloatMatrix x = AxisSamples(4);
    m.Compute(x);
    // Eight samples of four values take the covariance form. The EigSym events lie between the
    // begin and end of the eigenvalue phase, hence two ends in a row. The whole list is compared,
    // so an extra event fails as well.
    const std::vector<std::string> expected = {"begin KL Covariance calculation 1",
                                               "end",
                                               "begin KL Eig calculation 1",
                                               "begin CNFloatMatrix EigSym 3",
                                               "step 1",
                                               "step 2",
                                               "step 3",
                                               "end",
                                               "end",
                                               "begin KL final operations 1",
                                               "end"};
    EXPECT_EQ(sink.events, expected);
}

TEST(CKLSubSpaceProgress, LargeNegativeResidualIsReportedAndClamped) {
    // A basis row of length 2 is not a unit row: the coefficients outgrow the vector.
    CRecordingSink sink;
    CKLSubSpace m(&sink);
    m.SetDim(2);
    m.SetK(1);
    m.GetBasis() = Mat(2, {{2, 0}});
    m.GetEigenvalues() = Vec({1});
    m.GetMean() = Vec({0, 0});
    CNFloatVector c;
    float residual = -1;
    // The residual is the squared length of the centred vector less the squared coefficients: the
    // coefficient is 2 * 1 = 2, so 1 - 4 = -3. The message reports that value, while the caller
    // gets 0.
    m.Project(Vec({1, 0}), c, &residual);
    EXPECT_EQ(residual, 0.0f);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0], "message WARNING: dFSq<0: -3.000000\n");
}

TEST(CKLSubSpaceErrors, MismatchedSizesAreRefused) {
    CNFloatVectorSet set;
    set.Add(Vec({1, 2, 3}), 0);
    // The odd vector stands between two of equal size, so comparing only the first and last would
    // not find it.
    set.Add(Vec({1, 2}), 0);
    set.Add(Vec({4, 5, 6}), 0);
    CKLSubSpace fromSet;
    EXPECT_THROW(fromSet.ComputeFromSet(set, 1), std::invalid_argument);
    CNFloatVectorSet empty;
    EXPECT_THROW(fromSet.ComputeFromSet(empty, 1), std::invalid_argument);

    const SLowRankSource src = MakeSource(4, {3, 2, 1}, 121);
    const CKLSubSpace a = Batch(DrawSamples(src, 8, 122), 2);
    const CKLSubSpace b = Batch(DrawSamples(MakeSource(5, {3, 2, 1}, 123), 8, 124), 2);
    CKLSubSpace r;
    EXPECT_THROW(a.Merge(b, r, 2), std::invalid_argument);
    EXPECT_THROW(a.MergeFull(b, r, 2), std::invalid_argument);
    // Each model has two rows and the mean difference adds one, so a merge has at most 2 + 2 + 1 =
    // 5 directions to offer, and 6 is refused.
    EXPECT_THROW(a.Merge(a, r, 6), std::invalid_argument);  // more than kA + kB + 1 rows
    CKLSubSpace c(a);
    EXPECT_THROW(c.AddSample(Vec({1, 2})), std::invalid_argument);
    // A model that was never computed or loaded has nothing to update, so this counts as a
    // call-order error rather than a size mismatch.
    EXPECT_THROW(CKLSubSpace().AddSample(Vec({1, 2})), std::logic_error);
}
