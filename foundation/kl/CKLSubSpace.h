#pragma once

#include <memory>
#include <vector>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"
#include "platform/archive/CObject.h"

class CNFloatVectorSet;
class CProgressSink;

// A Karhunen-Loeve (principal component) model of data vectors: the mean, k unit basis rows
// of largest variance, their variances and the number of samples behind them.
//
// Pairing rule: basis rows are in ascending order of variance (the last row belongs to the
// largest eigenvalue) while the eigenvalues are stored in descending order, so basis row i
// (and coefficient i of a coefficient vector) pairs with eigenvalue entry k - 1 - i.
//
// The training operations keep function-level work storage and are not reentrant.
class CKLSubSpace : public CObject {
    DECLARE_SERIAL(CKLSubSpace)

  public:
    explicit CKLSubSpace(CProgressSink* sink = nullptr);
    // Copies dim, k, n, basis, eigenvalues, mean and the sink; the copy has no scaled basis,
    // no accumulation in progress and a counter of 0.
    CKLSubSpace(const CKLSubSpace& src);
    CKLSubSpace& operator=(const CKLSubSpace& src);
    ~CKLSubSpace() override;

    // The model stream: int32 dim, k, n, then basis, eigenvalues and mean in their archive
    // forms.
    void Serialize(CArchive& ar) override;
    // The same bytes through a C stream; 1 on success, 0 on any failure.
    int Save(const char* path) const;
    int Load(const char* path);

    // out (dim entries) = mean + sum over i of coefficients[i] * basis row i.
    void BackProject(const CNFloatVector& coefficients, CNFloatVector& out) const;
    // coefficients[i] = basis row i . (x - mean); residual (when given) = the squared
    // distance of x from the model's affine subspace, never negative.
    void Project(const CNFloatVector& x, CNFloatVector& coefficients, float* residual) const;
    // The share of the positive variance beyond the first a eigenvalues (0 when there is
    // none at all).
    float ResidualRatio(int a) const;
    float ResidualRatio() const { return ResidualRatio(k); }

    // Merge (Gram form) with the left model's k; the result has no sink.
    CKLSubSpace operator+(const CKLSubSpace& other) const;
    CKLSubSpace& operator+=(const CKLSubSpace& other);

    // ---- Training ----

    // Batch model from the rows of X (one sample per row), which are centred in place. dim
    // and k must be set; k is at most s - 1 when there are fewer samples s than dimensions
    // (the Gram form), else at most dim.
    void Compute(CNFloatMatrix& X);
    // Batch model from the vectors of the set that pass its filter.
    void ComputeFromSet(CNFloatVectorSet& set, int k);

    // Two-pass accumulation: the mean over one pass, then the covariance over a second.
    void ResetCounter() { counter = 0; }
    void AccumulateMean(const CNFloatVector& x);
    void FinishMean();
    void BeginCovariance();
    // x is centred in place.
    void AccumulateCovariance(CNFloatVector& x);
    // Keeps the k largest directions and all dim eigenvalues; n becomes the number of
    // samples accumulated.
    void EndCovariance(int k);

    // Updates mean, basis and eigenvalues by one sample, keeping k.
    void AddSample(const CNFloatVector& x);
    // Batch model from the first firstCount passing vectors, then one update per further one.
    void ComputeIncremental(CNFloatVectorSet& set, int k, int firstCount);
    // R = this model merged with B, through a (kA + kB + 1)-sized eigenproblem.
    void Merge(const CKLSubSpace& B, CKLSubSpace& R, int K) const;
    // R = this model merged with B, through the full dim x dim covariance.
    void MergeFull(const CKLSubSpace& B, CKLSubSpace& R, int K) const;
    // Keeps K basis rows: the K of largest variance (keepLast nonzero) or of smallest.
    void Truncate(int K, int keepLast);

    // ---- Access ----
    int GetDim() const { return dim; }
    int GetK() const { return k; }
    int GetN() const { return n; }
    int GetCounter() const { return counter; }
    void SetDim(int d) { dim = d; }
    void SetK(int kept) { k = kept; }
    void SetN(int count) { n = count; }
    CProgressSink* GetSink() const { return sink; }
    void SetSink(CProgressSink* s) { sink = s; }
    bool HasAccumulator() const { return accumulator != nullptr; }

    const CNFloatMatrix& GetBasis() const { return basis; }
    CNFloatMatrix& GetBasis() { return basis; }
    const CNFloatVector& GetEigenvalues() const { return eigenvalues; }
    CNFloatVector& GetEigenvalues() { return eigenvalues; }
    const CNFloatVector& GetMean() const { return mean; }
    CNFloatVector& GetMean() { return mean; }
    // Working data of the updates and merges; empty until one of them (or Compute) makes it.
    const CNFloatMatrix& GetScaledBasis() const { return scaledBasis; }
    // Drops the scaled basis, so that the next update or merge rebuilds it from the basis.
    void ClearScaledBasis() const { scaledBasis.Free(); }

  private:
    // The scaled basis from basis, eigenvalues and n when it has no storage.
    void EnsureScaledBasis() const;
    void Begin(const char* name, int total) const;
    void Step(int i) const;
    void End() const;
    void Message(const char* text) const;

    int dim = 0;
    int k = 0;
    int n = 0;
    // Row i = basis row i * sqrt(n * lambda(i)); a cache of the basis, never stored.
    mutable CNFloatMatrix scaledBasis;
    CNFloatMatrix basis;
    CNFloatVector eigenvalues;
    CNFloatVector mean;
    CProgressSink* sink = nullptr;  // not owned
    int counter = 0;
    std::unique_ptr<CNFloatMatrix> accumulator;
};

// An owning array of models, stored as a count and then each model as a class-tagged object.
class CKLSubSpaceArray : public CObject {
    DECLARE_SERIAL(CKLSubSpaceArray)

  public:
    CKLSubSpaceArray() = default;
    ~CKLSubSpaceArray() override { DeleteAll(); }
    CKLSubSpaceArray(const CKLSubSpaceArray&) = delete;
    CKLSubSpaceArray& operator=(const CKLSubSpaceArray&) = delete;

    void DeleteAll() { elements.clear(); }
    int GetSize() const { return static_cast<int>(elements.size()); }
    CKLSubSpace* GetAt(int i) const { return elements[static_cast<size_t>(i)].get(); }
    // Takes ownership; null is allowed.
    int Add(std::unique_ptr<CKLSubSpace> model);

    void Serialize(CArchive& ar) override;

  private:
    std::vector<std::unique_ptr<CKLSubSpace>> elements;
};
