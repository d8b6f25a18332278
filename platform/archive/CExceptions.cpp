#include <cerrno>
#include <cstring>

#include "platform/archive/CArchiveException.h"
#include "platform/archive/CFileException.h"

namespace {

const char* ArchiveCauseText(CArchiveException::Cause cause) {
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
    if (osError != 0)
        text += std::string(": ") + std::strerror(osError);
    if (!fileName.empty())
        text += " (" + fileName + ")";
    return text;
}

}  // namespace

CArchiveException::CArchiveException(Cause cause, const std::string& fileName, const std::string& rule)
    : CException(ArchiveMessage(cause, fileName, rule)), m_cause(cause), m_strFileName(fileName) {}

void AfxThrowArchiveException(CArchiveException::Cause cause, const std::string& fileName,
                              const std::string& rule) {
    throw CArchiveException(cause, fileName, rule);
}

CFileException::CFileException(Cause cause, int osError, const std::string& fileName)
    : CException(FileMessage(osError, fileName)),
      m_cause(cause),
      m_lOsError(osError),
      m_strFileName(fileName) {}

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
