/*
 * Keeps the open operations in a list with the innermost at the front, where Begin pushes and
 * where SetStep, End and RemoveHead act.
 */
#include "foundation/linalg/CProgOperationStack.h"

#include <ctime>

CProgOperationInfo::CProgOperationInfo(const std::string& name, int totalSteps)
    : m_strName(name), m_nTotalSteps(totalSteps), m_tStartTime(static_cast<int64_t>(std::time(nullptr))) {}

CProgOperationInfo* CProgOperationStack::Begin(const std::string& name, int totalSteps) {
    // The list owns the entry, so the pointer returned below dangles once End pops it.
    m_Operations.push_front(std::make_unique<CProgOperationInfo>(name, totalSteps));
    ++m_nDepth;
    return m_Operations.front().get();
}

void CProgOperationStack::End() {
    if (!m_Operations.empty())
        m_Operations.pop_front();
    --m_nDepth;
}

void CProgOperationStack::SetStep(int i) {
    if (!m_Operations.empty())
        m_Operations.front()->m_nCurrentStep = i;
}

std::unique_ptr<CProgOperationInfo> CProgOperationStack::RemoveHead() {
    if (m_Operations.empty())
        return nullptr;
    // Ownership leaves the node first; popping it then destroys only an empty pointer.
    std::unique_ptr<CProgOperationInfo> head = std::move(m_Operations.front());
    m_Operations.pop_front();
    return head;
}
