#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/archive/CObject.h"

// One open operation of a progress report.
class CProgOperationInfo : public CObject {
  public:
    CProgOperationInfo(const std::string& name, int totalSteps);
    ~CProgOperationInfo() override = default;

    std::string m_strName;
    int m_nTotalSteps;
    int m_nCurrentStep = 0;
    int64_t m_tStartTime;  // seconds since 1970-01-01
};

// The bookkeeping of nested operations that an implementation of CProgressSink keeps; the
// innermost operation is the head.
class CProgOperationStack {
  public:
    CProgOperationInfo* Begin(const std::string& name, int totalSteps);
    // Removes the head when there is one; the depth goes down in every case.
    void End();
    // The head's current step; nothing without an open operation.
    void SetStep(int i);
    CProgOperationInfo* Current() const {
        return m_Operations.empty() ? nullptr : m_Operations.front().get();
    }
    bool IsEmpty() const { return m_Operations.empty(); }
    // The head taken off the list, or none on an empty list.
    std::unique_ptr<CProgOperationInfo> RemoveHead();
    int GetDepth() const { return m_nDepth; }

  private:
    std::list<std::unique_ptr<CProgOperationInfo>> m_Operations;
    int m_nDepth = 0;
};
