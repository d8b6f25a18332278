/*
 * Builds the two texts an exception carries: a terse one, fixed in the constructor for what(), and
 * a full sentence that GetErrorMessage makes on demand from the stored cause and file name. The
 * terse archive text comes from the cause and an optional rule, the terse file text from the errno
 * value. CauseFromErrno turns an errno value into a file cause, so that code which fails to open a
 * file can pick the cause before it throws.
 */
#include <cerrno>
#include <cstring>

#include "platform/archive/CArchiveException.h"
#include "platform/archive/CFileException.h"

namespace {

const char* ArchiveCauseText(CArchiveException::Cause cause) {
    // With no default label, a compiler can warn when a new cause lacks a text; the return after
    // the switch covers values outside the enum.
    switch (cause) {
        case CArchiveException::none:
            return "no error";
        case CArchiveException::genericException:
            return "archive error";
        case CArchiveException::readOnly:
            return "write to an archive opened for loading";
        case CArchiveException::endOfFile:
            return "unexpected end of archive";
        case CArchiveException::writeOnly:
            return "read from an archive opened for storing";
        case CArchiveException::badIndex:
            return "bad object or class index";
        case CArchiveException::badClass:
            return "unknown or unexpected class";
        case CArchiveException::badSchema:
            return "unsupported schema";
    }
    return "archive error";
}

// For endOfFile, rule "count" and file "a.dat" the result is "unexpected end of archive: count
// (a.dat)". An empty rule or name drops out together with its punctuation.
std::string ArchiveMessage(CArchiveException::Cause cause, const std::string& fileName,
                           const std::string& rule) {
    std::string text = ArchiveCauseText(cause);
    if (!rule.empty())
        text += ": " + rule;
    if (!fileName.empty())
        text += " (" + fileName + ")";
    return text;
}

std::string FileMessage(int osError, const std::string& fileName) {
    std::string text = "file error";
    // strerror may reuse its buffer on a later call, so its text is copied into the string at
    // once. An error number of 0 adds nothing.
    if (osError != 0)
        text += std::string(": ") + std::strerror(osError);
    if (!fileName.empty())
        text += " (" + fileName + ")";
    return text;
}

// The class library's message texts; %1 stands for the file name.
const char* ArchiveErrorText(CArchiveException::Cause cause) {
    // Apart from the text for none, each one holds a single %1, which is as many as WithFileName
    // replaces.
    switch (cause) {
        case CArchiveException::none:
            return "No error occurred.";
        case CArchiveException::genericException:
            return "An unknown error occurred while accessing %1.";
        case CArchiveException::readOnly:
            return "Tried to write to %1 while it was being read.";
        case CArchiveException::endOfFile:
            return "Attempted to access %1 past its end.";
        case CArchiveException::writeOnly:
            return "Tried to read from %1 while it was being written.";
        case CArchiveException::badIndex:
            return "%1 has a bad format.";
        case CArchiveException::badClass:
            return "%1 contained an unexpected object.";
        case CArchiveException::badSchema:
            return "%1 contains an incorrect schema.";
    }
    return "An unknown error occurred while accessing %1.";
}

// Also covers causes that CauseFromErrno does not return, such as sharingViolation and
// directoryFull, because a thrower may pass any cause to the constructor.
const char* FileErrorText(CFileException::Cause cause) {
    switch (cause) {
        case CFileException::none:
            return "No error occurred.";
        case CFileException::genericException:
            return "An unknown error occurred while accessing %1.";
        case CFileException::fileNotFound:
            return "%1 was not found.";
        case CFileException::badPath:
            return "%1 contains an invalid path.";
        case CFileException::tooManyOpenFiles:
            return "%1 could not be opened because there are too many open files.";
        case CFileException::accessDenied:
            return "Access to %1 was denied.";
        case CFileException::invalidFile:
            return "An invalid file handle was associated with %1.";
        case CFileException::removeCurrentDir:
            return "%1 could not be removed because it is the current directory.";
        case CFileException::directoryFull:
            return "%1 could not be created because the directory is full.";
        case CFileException::badSeek:
            return "Seek failed on %1";
        case CFileException::hardIO:
            return "A hardware I/O error was reported while accessing %1.";
        case CFileException::sharingViolation:
            return "A sharing violation occurred while accessing %1.";
        case CFileException::lockViolation:
            return "A locking violation occurred while accessing %1.";
        case CFileException::diskFull:
            return "Disk full while accessing %1.";
        case CFileException::endOfFile:
            return "An attempt was made to access %1 past its end.";
    }
    return "An unknown error occurred while accessing %1.";
}

// Replaces the first %1 and does not search again, so a file name that itself contains "%1" goes
// in as it stands. A text without the marker comes back unchanged.
std::string WithFileName(const char* text, const std::string& fileName) {
    std::string message = text;
    const size_t at = message.find("%1");
    if (at != std::string::npos)
        message.replace(at, 2, fileName.empty() ? std::string("an unnamed file") : fileName);
    return message;
}

}  // namespace

// The what() text is fixed here: changing m_cause or m_strFileName later alters GetErrorMessage
// but not what().
CArchiveException::CArchiveException(Cause cause, const std::string& fileName, const std::string& rule)
    : CException(ArchiveMessage(cause, fileName, rule)), m_cause(cause), m_strFileName(fileName) {}

bool CArchiveException::GetErrorMessage(std::string& message) const {
    message = WithFileName(ArchiveErrorText(m_cause), m_strFileName);
    return true;
}

// The header declares this noreturn, so it must leave by the throw on every path.
void AfxThrowArchiveException(CArchiveException::Cause cause, const std::string& fileName,
                              const std::string& rule) {
    throw CArchiveException(cause, fileName, rule);
}

// The cause does not appear in what(), which shows the system's own text for osError instead.
CFileException::CFileException(Cause cause, int osError, const std::string& fileName)
    : CException(FileMessage(osError, fileName)),
      m_cause(cause),
      m_lOsError(osError),
      m_strFileName(fileName) {}

bool CFileException::GetErrorMessage(std::string& message) const {
    message = WithFileName(FileErrorText(m_cause), m_strFileName);
    return true;
}

// Several errno values can share a cause: EACCES, EPERM and EROFS all become accessDenied. Pass
// the original value to the constructor as well, since m_lOsError is then the one place that keeps
// the difference.
CFileException::Cause CFileException::CauseFromErrno(int err) {
    switch (err) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENAMETOOLONG:
        case ENOTDIR:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
            return accessDenied;
        case ENOSPC:
        case EDQUOT:
            return diskFull;
        case EIO:
            return hardIO;
        case ESPIPE:
            return badSeek;
        default:
            return genericException;
    }
}
