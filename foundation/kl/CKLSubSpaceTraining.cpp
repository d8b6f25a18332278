// Building and updating Karhunen-Loeve models: batch computation, two-pass accumulation,
// one-sample updates, merges and truncation.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/kl/CKLSubSpace.h"
#include "foundation/linalg/BlasLapack.h"
#include "foundation/linalg/CNFloatVectorSet.h"

namespace {

[[noreturn]] void BadArgument(const std::string& what) {
    throw std::invalid_argument("CKLSubSpace::" + what);
}

// Row r of dst = row r of src times factor, for dim values.
void ScaleRowInto(const float* src, float factor, float* dst, int dim) {
    for (int j = 0; j < dim; ++j)
        dst[j] = src[j] * factor;
}

}  // namespace

// Fills mean, n, basis, scaledBasis and eigenvalues from the rows of X, which it centres in place.
// dim and k are inputs and must be set beforehand, as ComputeFromSet does. Basis rows run by
// ascending eigenvalue but eigenvalues descend, so row i pairs with eigenvalues[k - 1 - i]; the
// updates, merges and Truncate rely on that pairing.
void CKLSubSpace::Compute(CNFloatMatrix& X) {
    const int s = X.GetRows();
    if (s < 1 || X.GetCols() != dim)
        BadArgument("Compute: needs at least one sample of dim values");
    // Fewer samples than dimensions: the s x s Gram matrix, whose smallest eigenvalue is
    // zero after centring and so gives no direction.
    const bool gram = s < dim;
    // With dim = 100, 5 samples allow k up to 4 and 200 samples allow k up to 100. One sample with
    // dim above 1 gives a limit of 0, so no k passes.
    const int maxK = gram ? s - 1 : dim;
    if (k < 1 || k > maxK)
        BadArgument("Compute: k = " + std::to_string(k) + " outside 1.." + std::to_string(maxK));

    static CNFloatMatrix G;
    static CNFloatMatrix V;
    static CNFloatVector mu;

    Begin("KL Covariance calculation", 1);
    X.ColumnSum(mean);
    mean *= 1.0f / static_cast<float>(s);
    n = s;
    // Centring must precede the products: they give a covariance only for rows without their mean,
    // and the gram branch multiplies these same rows again.
    for (int r = 0; r < s; ++r)
        blas::saxpy(dim, -1.0f, mean.GetData(), 1, X[r], 1);
    const int order = gram ? s : dim;
    // Only the triangle with row >= column is computed and read; the rest is cleared so
    // that no undefined values pass through the scaling.
    G.SetSize(order, order);
    G.Fill(0.0f);
    if (gram)
        X.MultAAt(G);
    else
        X.MultAtA(G);
    G /= static_cast<float>(s);
    End();

    Begin("KL Eig calculation", 1);
    if (G.EigSym(mu, V, sink) == 0)
        Message("EigSym Failed");
    End();

    Begin("KL final operations", 1);
    basis.SetSize(dim, k);
    int eigenCount = 0;
    if (gram) {
        // A unit row v of V with eigenvalue mu gives the row v X, whose squared length is mu times
        // s. The last k rows of V belong to the largest eigenvalues: rows 3 and 4 for s = 5 and k
        // = 2. The product is thus the scaled basis, and dividing by the length gives the unit
        // rows.
        X.MultRowRange(V, scaledBasis, 0, k, s - k);
        for (int i = 0; i < k; ++i) {
            const float factor = 1.0f / std::sqrt(mu[s - k + i] * static_cast<float>(s));
            ScaleRowInto(scaledBasis[i], factor, basis[i], dim);
        }
        eigenCount = s - 1;
    } else {
        scaledBasis.SetSize(dim, k);
        for (int i = 0; i < k; ++i) {
            std::memcpy(basis[i], V[dim - k + i], static_cast<size_t>(dim) * sizeof(float));
            // Here V already holds unit directions, so the scaling runs the other way: a row gets
            // length sqrt(mu s), the same convention as in the gram branch.
            const float factor = std::sqrt(mu[dim - k + i] * static_cast<float>(s));
            ScaleRowInto(basis[i], factor, scaledBasis[i], dim);
        }
        eigenCount = dim;
    }
    eigenvalues.SetSize(eigenCount);
    const int last = order - 1;
    for (int i = 0; i < eigenCount; ++i)
        eigenvalues[i] = mu[last - i];
    End();
}

// Builds its own matrix because Compute centres its argument in place. dim and k are assigned
// after the loop, so a vector of another length throws with both unchanged.
void CKLSubSpace::ComputeFromSet(CNFloatVectorSet& set, int kept) {
    const int s = set.GetCount();
    if (s < 1)
        BadArgument("ComputeFromSet: no vector passes the filter");
    const int d = set.GetDim();
    CNFloatMatrix X(d, s);
    int position = -1;
    for (int r = 0; r < s; ++r) {
        const CNFloatVector& v = set.GetNextVector(position);
        if (v.GetSize() != d)
            BadArgument("ComputeFromSet: vectors of different lengths");
        X.SetRow(r, v);
    }
    dim = d;
    k = kept;
    Compute(X);
}

// The two-pass training runs AccumulateMean per sample, FinishMean, BeginCovariance,
// AccumulateCovariance per sample, then EndCovariance. Until FinishMean, mean holds the plain sum;
// with counter at 0 the sample starts that sum and sets dim.
void CKLSubSpace::AccumulateMean(const CNFloatVector& x) {
    if (counter == 0) {
        mean = x;
        dim = x.GetSize();
    } else {
        if (x.GetSize() != dim)
            BadArgument("AccumulateMean: sample of another length");
        mean += x;
    }
    ++counter;
}

void CKLSubSpace::FinishMean() {
    if (counter < 1)
        throw std::logic_error("CKLSubSpace::FinishMean without samples");
    mean *= 1.0f / static_cast<float>(counter);
}

// Call it after FinishMean, which still divides by the first pass's counter. The count restarts
// here because EndCovariance divides by the samples of the second pass.
void CKLSubSpace::BeginCovariance() {
    accumulator = std::make_unique<CNFloatMatrix>(dim, dim);
    accumulator->Fill(0.0f);
    counter = 0;
}

void CKLSubSpace::AccumulateCovariance(CNFloatVector& x) {
    if (!accumulator)
        throw std::logic_error("CKLSubSpace::AccumulateCovariance without BeginCovariance");
    if (x.GetSize() != dim)
        BadArgument("AccumulateCovariance: sample of another length");
    // The caller's vector is centred in place. With 'U' the rank-one update fills the column-major
    // upper triangle, which is the row-major one with row >= column that EigSym reads.
    x -= mean;
    blas::ssyr('U', dim, 1.0f, x.GetData(), 1, accumulator->GetData(), dim);
    ++counter;
}

void CKLSubSpace::EndCovariance(int kept) {
    if (!accumulator || counter < 1)
        throw std::logic_error("CKLSubSpace::EndCovariance without accumulated samples");
    if (kept < 1 || kept > dim)
        BadArgument("EndCovariance: k outside 1..dim");
    static CNFloatMatrix V;
    static CNFloatVector mu;
    k = kept;
    *accumulator /= static_cast<float>(counter);
    Begin("KL Eig calculation", 1);
    if (accumulator->EigSym(mu, V, sink) == 0)
        Message("EigSym Failed");
    End();
    Begin("KL final operations", 1);
    basis.SetSize(dim, k);
    for (int i = 0; i < k; ++i)
        std::memcpy(basis[i], V[dim - k + i], static_cast<size_t>(dim) * sizeof(float));
    eigenvalues.SetSize(dim);
    for (int i = 0; i < dim; ++i)
        eigenvalues[i] = mu[dim - 1 - i];
    accumulator.reset();
    // The updates and merges weight a model by its sample count, and its scaled basis must
    // follow the new basis.
    n = counter;
    ClearScaledBasis();
    End();
}

// Updates the model without the earlier samples. The new scatter is the old one plus n / (n + 1)
// times d d^T, d being the offset from the old mean. It is spanned by the k scaled rows and a
// scaled d, so an eigenproblem of order k + 1 replaces one of order dim. Directions dropped
// earlier are not recovered.
void CKLSubSpace::AddSample(const CNFloatVector& x) {
    if (n < 1 || k < 1)
        throw std::logic_error("CKLSubSpace::AddSample on a model without samples");
    if (x.GetSize() != dim || mean.GetSize() != dim)
        BadArgument("AddSample: sample of another length");
    static CNFloatVector d;
    static CNFloatVector p;
    static CNFloatVector mu;
    static CNFloatMatrix G;
    static CNFloatMatrix V;
    static CNFloatMatrix Y;

    const double r = static_cast<double>(n) / static_cast<double>(n + 1);
    const float q = static_cast<float>(std::sqrt(r));
    EnsureScaledBasis();
    // d must be taken before the mean moves. With n = 3 samples at 0 and x = 4 in one dimension, d
    // is 4, the mean becomes 1 and the scatter grows by 0.75 * 16 = 12, which is 3 * 1 + 9 about
    // the new mean.
    d = x - mean;
    mean += d * (1.0f / static_cast<float>(n + 1));
    scaledBasis.MultVector(d, p, 1, 0.0f);
    p *= q;

    G.SetSize(k + 1, k + 1);
    G.Fill(0.0f);
    for (int i = 0; i < k; ++i) {
        // The scaled rows are orthogonal with squared length n times their eigenvalue, so this
        // block is diagonal and needs no products; p supplies the border.
        G[i][i] = static_cast<float>(n) * eigenvalues[k - 1 - i];
        G[k][i] = p[i];
        G[i][k] = p[i];
    }
    G[k][k] = static_cast<float>(static_cast<double>(d.Dot(d)) * r);
    G /= static_cast<float>(n + 1);
    (void)G.EigSym(mu, V, sink);

    Y.SetSize(dim, k + 1);
    for (int i = 0; i < k; ++i)
        std::memcpy(Y[i], scaledBasis[i], static_cast<size_t>(dim) * sizeof(float));
    ScaleRowInto(d.GetData(), q, Y[k], dim);

    eigenvalues.SetSize(k);
    for (int i = 0; i < k; ++i)
        eigenvalues[i] = mu[k - i];
    // Starting at row 1 drops the smallest of the k + 1 directions, so k stays constant. Y holds a
    // copy of the old rows because scaledBasis is overwritten here.
    Y.MultRowRange(V, scaledBasis, 0, k, 1);
    basis.SetSize(dim, k);
    for (int i = 0; i < k; ++i) {
        const float factor = 1.0f / std::sqrt(mu[i + 1] * static_cast<float>(n + 1));
        ScaleRowInto(scaledBasis[i], factor, basis[i], dim);
    }
    ++n;
}

void CKLSubSpace::ComputeIncremental(CNFloatVectorSet& set, int kept, int firstCount) {
    const int s = set.GetCount();
    if (firstCount < 1 || firstCount > s)
        BadArgument("ComputeIncremental: first count outside 1..count");
    const int d = set.GetDim();
    CNFloatMatrix X(d, firstCount);
    int position = -1;
    for (int r = 0; r < firstCount; ++r) {
        const CNFloatVector& v = set.GetNextVector(position);
        if (v.GetSize() != d)
            BadArgument("ComputeIncremental: vectors of different lengths");
        X.SetRow(r, v);
    }
    dim = d;
    k = kept;
    Compute(X);
    Begin("KL increm. updating", s);
    Step(firstCount);
    for (int used = firstCount + 1; used <= s; ++used) {
        // position carries on from the batch loop, so the updates start with the first vector that
        // Compute has not used.
        AddSample(set.GetNextVector(position));
        Step(used);
    }
    End();
}

void CKLSubSpace::Merge(const CKLSubSpace& B, CKLSubSpace& R, int K) const {
    const int kA = k;
    const int kB = B.k;
    const int m = kA + kB + 1;
    // R.n is written before n and B.n are read for the weights, so a result that shared an input's
    // storage would spoil them.
    if (&R == this || &R == &B)
        BadArgument("Merge: the result must be another model");
    if (B.dim != dim || n < 1 || B.n < 1 || kA < 1 || kB < 1)
        BadArgument("Merge: models of different dimension or without samples");
    if (K < 1 || K > m)
        BadArgument("Merge: k outside 1.." + std::to_string(m));
    // A loaded model has no scaled basis yet.
    EnsureScaledBasis();
    B.EnsureScaledBasis();

    static CNFloatVector d;
    static CNFloatVector yA;
    static CNFloatVector yB;
    static CNFloatVector mu;
    static CNFloatMatrix Q;
    static CNFloatMatrix M;
    static CNFloatMatrix V;
    static CNFloatMatrix Y;

    R.n = n + B.n;
    R.k = K;
    R.dim = dim;
    const float total = static_cast<float>(R.n);
    // The scatter of the union is both scatters plus this product over the total, times d d^T. For
    // 30 and 10 samples the weight is 300 / 40 = 7.5, and g is its square root. Float avoids
    // overflowing an int product.
    const float f = static_cast<float>(n) * static_cast<float>(B.n);
    const float g = std::sqrt(f / total);
    d = mean - B.mean;
    R.mean = mean * static_cast<float>(n);
    R.mean += B.mean * static_cast<float>(B.n);
    R.mean *= 1.0f / total;
    const float corner = (f / total) * d.Dot(d);

    scaledBasis.MultRowRange(B.scaledBasis, Q, 1, 0, 0);
    scaledBasis.MultVector(d, yA, 1, 0.0f);
    yA *= g;
    B.scaledBasis.MultVector(d, yB, 1, 0.0f);
    yB *= g;

    M.SetSize(m, m);
    M.Fill(0.0f);
    for (int i = 0; i < kA; ++i) {
        M[i][i] = static_cast<float>(n) * eigenvalues[kA - 1 - i];
        M[m - 1][i] = yA[i];
        M[i][m - 1] = yA[i];
    }
    for (int j = 0; j < kB; ++j) {
        // Scaled rows of one model are mutually orthogonal, so the diagonal blocks need
        // eigenvalues alone. Rows of different models are not, hence the products in Q for the
        // blocks between them.
        M[kA + j][kA + j] = static_cast<float>(B.n) * B.eigenvalues[kB - 1 - j];
        M[m - 1][kA + j] = yB[j];
        M[kA + j][m - 1] = yB[j];
        for (int i = 0; i < kA; ++i) {
            M[i][kA + j] = Q[j][i];
            M[kA + j][i] = Q[j][i];
        }
    }
    M[m - 1][m - 1] = corner;
    M /= total;
    (void)M.EigSym(mu, V, sink);

    Y.SetSize(dim, m);
    for (int i = 0; i < kA; ++i)
        std::memcpy(Y[i], scaledBasis[i], static_cast<size_t>(dim) * sizeof(float));
    for (int j = 0; j < kB; ++j)
        std::memcpy(Y[kA + j], B.scaledBasis[j], static_cast<size_t>(dim) * sizeof(float));
    ScaleRowInto(d.GetData(), g, Y[m - 1], dim);

    R.eigenvalues.SetSize(K);
    for (int i = 0; i < K; ++i)
        R.eigenvalues[i] = mu[m - 1 - i];
    Y.MultRowRange(V, R.scaledBasis, 0, K, m - K);
    R.basis.SetSize(dim, K);
    for (int i = 0; i < K; ++i) {
        const float factor = 1.0f / std::sqrt(total * mu[m - K + i]);
        ScaleRowInto(R.scaledBasis[i], factor, R.basis[i], dim);
    }
    R.counter = 0;
    R.accumulator.reset();
}

// Describes the same union as Merge, but through the dim x dim scatter matrix: the eigenproblem
// has order dim instead of kA + kB + 1, and K may reach dim.
void CKLSubSpace::MergeFull(const CKLSubSpace& B, CKLSubSpace& R, int K) const {
    if (&R == this || &R == &B)
        BadArgument("MergeFull: the result must be another model");
    if (B.dim != dim || n < 1 || B.n < 1 || k < 1 || B.k < 1)
        BadArgument("MergeFull: models of different dimension or without samples");
    if (K < 1 || K > dim)
        BadArgument("MergeFull: k outside 1..dim");
    EnsureScaledBasis();
    B.EnsureScaledBasis();

    static CNFloatMatrix S;
    static CNFloatMatrix V;
    static CNFloatMatrix T;
    static CNFloatVector d;
    static CNFloatVector mu;

    R.n = n + B.n;
    R.k = K;
    R.dim = dim;
    const float total = static_cast<float>(R.n);
    const float f = static_cast<float>(B.n) * static_cast<float>(n);
    d = mean - B.mean;
    R.mean = mean * static_cast<float>(n);
    R.mean += B.mean * static_cast<float>(B.n);
    R.mean *= 1.0f / total;

    // The scatter of the union: both models' scatters and the mean difference weighted by
    // nA nB / n, as in the Gram merge.
    S = d.Outer(d);
    S *= f / total;
    // The matrix operator* puts its right operand on the left, so the product below is T times
    // scaledBasis, a dim x dim scatter and not a k x k Gram matrix.
    T = scaledBasis.Transpose();
    S += scaledBasis * T;
    T = B.scaledBasis.Transpose();
    S += B.scaledBasis * T;
    S /= total;
    (void)S.EigSym(mu, V, sink);

    // Largest direction in the last row, as every other producer stores it.
    R.basis.SetSize(dim, K);
    R.eigenvalues.SetSize(K);
    for (int i = 0; i < K; ++i) {
        std::memcpy(R.basis[i], V[dim - K + i], static_cast<size_t>(dim) * sizeof(float));
        R.eigenvalues[i] = mu[dim - 1 - i];
    }
    R.ClearScaledBasis();
    R.counter = 0;
    R.accumulator.reset();
}

// A nonzero keepLast keeps the K rows with the largest eigenvalues; the stored spectrum then stays
// whole, since its leading entries still match. A K of k or more changes nothing.
void CKLSubSpace::Truncate(int K, int keepLast) {
    if (K >= k)
        return;
    if (K < 1)
        BadArgument("Truncate: k below 1");
    const int dropped = k - K;
    CNFloatMatrix kept(dim, K);
    for (int i = 0; i < K; ++i)
        std::memcpy(kept[i], basis[keepLast != 0 ? dropped + i : i],
                    static_cast<size_t>(dim) * sizeof(float));
    basis = kept;
    if (keepLast == 0) {
        // The rows kept pair with the smallest eigenvalues: the leading entries go, so that
        // row i still pairs with entry K - 1 - i.
        CNFloatVector rest(eigenvalues.GetSize() - dropped);
        // With k = 5 and K = 2, row 0 was paired with entry 4. Three leading entries go, and that
        // value lands at index 1, which is K - 1 - 0.
        for (int i = 0; i < rest.GetSize(); ++i)
            rest[i] = eigenvalues[dropped + i];
        eigenvalues = rest;
    }
    k = K;
    ClearScaledBasis();
}
