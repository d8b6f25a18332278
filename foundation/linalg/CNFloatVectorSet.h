#pragma once

#include <memory>

#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CNIntVector.h"
#include "platform/archive/CObject.h"

// A growable, serialisable set of float vectors with optional integer labels and a label
// filter (-1 lets every vector pass). Indexes are the caller's to keep valid.
class CNFloatVectorSet : public CObject {
    DECLARE_SERIAL(CNFloatVectorSet)

  public:
    CNFloatVectorSet() = default;
    // n empty vectors.
    explicit CNFloatVectorSet(int n);
    ~CNFloatVectorSet() override = default;
    CNFloatVectorSet(const CNFloatVectorSet&) = delete;
    CNFloatVectorSet& operator=(const CNFloatVectorSet&) = delete;

    // c must not be below the count.
    void SetCapacity(int c);
    void SetCount(int n);
    // The new slot is assigned from v (a temporary v hands over its block).
    void Add(const CNFloatVector& v, int label);
    // The new slot, which keeps whatever an earlier use of it left.
    CNFloatVector& AddEmpty(int label);
    void SetGrowBy(int n) { m_nGrowBy = n; }

    void EnableLabels(int classCount);
    void SetFilter(int label);
    void SetLabel(int i, int label);
    int GetLabel(int i) const { return m_bLabelsEnabled != 0 ? m_Labels[i] : 0; }
    void GetLabels(CNIntVector& out) const;
    void SetLabels(const CNIntVector& labels, int classCount);

    // The number of vectors that pass the filter (cached).
    int GetCount();
    // The length of the vector in slot 0.
    int GetDim() const { return m_pVectors[0].GetSize(); }
    // The first index after i whose vector passes the filter, or -1.
    int GetNextIndex(int i) const;
    // Advances position like GetNextIndex and returns that slot (slot 0 when it becomes -1).
    CNFloatVector& GetNextVector(int& position);

    CNFloatVector& operator[](int i) { return m_pVectors[i]; }
    const CNFloatVector& operator[](int i) const { return m_pVectors[i]; }
    int GetCapacity() const { return m_nCapacity; }
    int GetGrowBy() const { return m_nGrowBy; }
    int GetClassCount() const { return m_nClassCount; }
    int GetFilter() const { return m_nFilter; }
    bool LabelsEnabled() const { return m_bLabelsEnabled != 0; }

    // Header of seven int32 (count, class count, filter, filtered count, capacity, grow-by,
    // labels enabled), the count vectors, then the labels when enabled and capacity > 0.
    void Serialize(CArchive& ar) override;

  private:
    void ClearLabels();
    void Load(CArchive& ar);
    void Reset();

    int m_nCount = 0;
    int m_nCapacity = 0;
    int m_nGrowBy = 5;
    int m_nClassCount = 1;
    std::unique_ptr<CNFloatVector[]> m_pVectors;
    CNIntVector m_Labels;
    int m_nFilter = -1;
    int m_nFilteredCount = -1;
    int m_bLabelsEnabled = 0;
};
