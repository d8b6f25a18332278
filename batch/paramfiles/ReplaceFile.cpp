/*
 * Writes the bytes through a CReplacingFile and calls Commit only after a complete write, so a
 * short write never replaces path.
 */
#include "batch/paramfiles/ReplaceFile.h"

#include <cstdio>

#include "platform/io/CReplacingFile.h"

bool ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes) {
    CReplacingFile file;
    std::FILE* stream = file.Open(path.c_str());
    if (stream == nullptr)
        return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return false;
    return file.Commit(true);
}
