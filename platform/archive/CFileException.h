#pragma once

#include <string>

#include "platform/archive/CException.h"

// Raised when a file (or another byte stream) cannot be opened, read or written.
class CFileException : public CException {
  public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    CFileException(Cause cause, int osError, const std::string& fileName);

    // The class library's text for the cause, naming the file ("an unnamed file" when none).
    bool GetErrorMessage(std::string& message) const override;

    // The cause that fits an errno value.
    static Cause CauseFromErrno(int err);

    Cause m_cause;
    int m_lOsError;
    std::string m_strFileName;
};
