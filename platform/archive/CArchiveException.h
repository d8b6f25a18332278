#pragma once

#include <string>

#include "platform/archive/CException.h"

// Raised by the archive for broken input: a short read, a bad tag, an unknown class, a wrong
// schema, or a stored count that cannot be right.
class CArchiveException : public CException {
  public:
    enum Cause { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

    CArchiveException(Cause cause, const std::string& fileName, const std::string& rule = {});

    // The class library's text for the cause, naming the file ("an unnamed file" when none).
    bool GetErrorMessage(std::string& message) const override;

    Cause m_cause;
    std::string m_strFileName;
};

[[noreturn]] void AfxThrowArchiveException(CArchiveException::Cause cause, const std::string& fileName = {},
                                           const std::string& rule = {});
