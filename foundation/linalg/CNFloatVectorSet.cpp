#include "foundation/linalg/CNFloatVectorSet.h"

#include <algorithm>

#include "foundation/linalg/BlockSize.h"
#include "platform/archive/CArchive.h"

namespace {

// Bytes of one slot in the 32-bit layout (virtual table, block, count, byte count, flag):
// a stored capacity whose slot array would not fit a 32-bit size is refused.
constexpr int64_t kSlotBytes32 = 20;
// Free slots that a load reserves without a stored byte behind them (no labels stored): a
// larger stored capacity is cut to this many free slots, as no count from a file may size an
// allocation that the file does not back. Later additions grow the set as usual.
constexpr int32_t kMaxUnbackedFreeSlots = 1 << 16;

[[noreturn]] void Damaged(const CArchive& ar, const char* rule) {
    AfxThrowArchiveException(CArchiveException::genericException, ar.GetFileName(), rule);
}

}  // namespace

IMPLEMENT_SERIAL(CNFloatVectorSet, CObject, 1)

CNFloatVectorSet::CNFloatVectorSet(int n) {
    if (n > 0)
        SetCapacity(n);
    m_nCount = n;
}

void CNFloatVectorSet::ClearLabels() {
    m_Labels.SetSize(m_nCapacity);
    m_Labels.Fill(0);
}

void CNFloatVectorSet::SetCapacity(int c) {
    auto vectors = std::make_unique<CNFloatVector[]>(static_cast<size_t>(std::max(c, 0)));
    m_nCapacity = c;
    if (m_nCount > 0) {
        for (int i = 0; i < m_nCount; ++i)
            vectors[i] = m_pVectors[i];
        m_pVectors = std::move(vectors);
        if (m_bLabelsEnabled != 0) {
            const CNIntVector kept(m_Labels);
            m_Labels.SetSize(c);
            std::copy_n(kept.GetData(), m_nCount, m_Labels.GetData());
        }
        return;
    }
    m_pVectors = std::move(vectors);
    if (m_bLabelsEnabled != 0) {
        ClearLabels();
        m_nFilteredCount = -1;
    }
}

void CNFloatVectorSet::SetCount(int n) {
    if (m_nCapacity < n)
        SetCapacity(n);
    m_nCount = n;
    m_nClassCount = 1;
    m_nFilter = -1;
    m_nFilteredCount = -1;
}

CNFloatVector& CNFloatVectorSet::AddEmpty(int label) {
    if (m_nCapacity < m_nCount + 1) {
        // A grow-by below one (set by a caller or stored in a file) would leave no free slot.
        SetCapacity(m_nCapacity + std::max(m_nGrowBy, 1));
    }
    if (m_bLabelsEnabled != 0)
        m_Labels[m_nCount] = label;
    ++m_nCount;
    m_nFilteredCount = -1;
    return m_pVectors[m_nCount - 1];
}

void CNFloatVectorSet::Add(const CNFloatVector& v, int label) {
    AddEmpty(label) = v;
}

void CNFloatVectorSet::EnableLabels(int classCount) {
    m_nClassCount = classCount;
    m_bLabelsEnabled = 1;
    if (m_nCapacity > 0)
        ClearLabels();
    m_nFilteredCount = -1;
}

void CNFloatVectorSet::SetFilter(int label) {
    if (label == -1 && m_bLabelsEnabled == 0)
        return;
    if (m_bLabelsEnabled == 0) {
        m_nClassCount = 1;
        m_bLabelsEnabled = 1;
        ClearLabels();
        m_nFilteredCount = -1;
    }
    if (label != m_nFilter) {
        m_nFilter = label;
        m_nFilteredCount = -1;
    }
}

void CNFloatVectorSet::SetLabel(int i, int label) {
    m_Labels[i] = label;
    m_nFilteredCount = -1;
}

void CNFloatVectorSet::GetLabels(CNIntVector& out) const {
    if (m_nCount <= 0)
        return;
    out.SetSize(m_nCount);
    std::copy_n(m_Labels.GetData(), m_nCount, out.GetData());
}

void CNFloatVectorSet::SetLabels(const CNIntVector& labels, int classCount) {
    if (classCount != -1)
        EnableLabels(classCount);
    std::copy_n(labels.GetData(), m_nCount, m_Labels.GetData());
    m_nFilteredCount = -1;
}

int CNFloatVectorSet::GetCount() {
    if (m_nFilter == -1)
        return m_nCount;
    if (m_nFilteredCount == -1) {
        int passing = 0;
        for (int i = GetNextIndex(-1); i != -1; i = GetNextIndex(i))
            ++passing;
        m_nFilteredCount = passing;
    }
    return m_nFilteredCount;
}

int CNFloatVectorSet::GetNextIndex(int i) const {
    for (int j = i + 1; j < m_nCount; ++j) {
        // GetLabel reads 0 for every vector while labels are off (a stream may say so).
        if (m_nFilter == -1 || GetLabel(j) == m_nFilter)
            return j;
    }
    return -1;
}

CNFloatVector& CNFloatVectorSet::GetNextVector(int& position) {
    position = GetNextIndex(position);
    return m_pVectors[position == -1 ? 0 : position];
}

void CNFloatVectorSet::Reset() {
    m_nCount = 0;
    m_nCapacity = 0;
    m_nGrowBy = 5;
    m_nClassCount = 1;
    m_pVectors.reset();
    m_Labels.Free();
    m_nFilter = -1;
    m_nFilteredCount = -1;
    m_bLabelsEnabled = 0;
}

void CNFloatVectorSet::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(m_nCount) << static_cast<int32_t>(m_nClassCount)
           << static_cast<int32_t>(m_nFilter) << static_cast<int32_t>(m_nFilteredCount)
           << static_cast<int32_t>(m_nCapacity) << static_cast<int32_t>(m_nGrowBy)
           << static_cast<int32_t>(m_bLabelsEnabled);
        for (int i = 0; i < m_nCount; ++i)
            m_pVectors[i].Serialize(ar);
        if (m_bLabelsEnabled != 0 && m_nCapacity > 0)
            m_Labels.Serialize(ar);
        return;
    }

    // A load that fails leaves an empty set.
    try {
        Load(ar);
    } catch (...) {
        Reset();
        throw;
    }
}

void CNFloatVectorSet::Load(CArchive& ar) {
    int32_t count = 0;
    int32_t classCount = 0;
    int32_t filter = 0;
    int32_t filteredCount = 0;
    int32_t capacity = 0;
    int32_t growBy = 0;
    int32_t labelsEnabled = 0;
    ar >> count >> classCount >> filter >> filteredCount >> capacity >> growBy >> labelsEnabled;
    if (count < 0 || capacity < 0 || count > capacity)
        Damaged(ar, "vector set count outside its capacity");
    if (capacity > linalg_detail::kMaxBlockBytes / kSlotBytes32)
        Damaged(ar, "vector set capacity too large");
    // Every vector takes at least its length field; the labels hold one entry per slot.
    uint64_t leastBytes = static_cast<uint64_t>(count) * 4;
    if (labelsEnabled != 0 && capacity > 0)
        leastBytes += 4 + static_cast<uint64_t>(capacity) * 4;
    ar.RequireAvailable(leastBytes, "vector set");
    const bool labelsStored = labelsEnabled != 0 && capacity > 0;
    if (!labelsStored)
        capacity = count + std::min(capacity - count, kMaxUnbackedFreeSlots);

    Reset();
    m_nClassCount = classCount;
    m_nFilter = filter;
    m_nGrowBy = growBy;
    m_bLabelsEnabled = labelsEnabled;
    SetCapacity(capacity);
    m_nFilteredCount = filteredCount;
    m_nCount = count;
    for (int i = 0; i < count; ++i)
        m_pVectors[i].Serialize(ar);
    if (labelsEnabled != 0 && capacity > 0) {
        m_Labels.Serialize(ar);
        if (m_Labels.GetSize() < capacity)
            Damaged(ar, "fewer labels than slots");
    }
}
