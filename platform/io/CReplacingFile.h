#pragma once

#include <cstdio>
#include <string>

// A file written under a temporary name in its target's folder and renamed over the target
// only when complete, so a failed or interrupted write never leaves a partial file under the
// target's name (a previous file of that name stays as it was). A target that exists and is
// not a regular file (a device such as /dev/full, a pipe) is written directly. The file keeps
// the permissions of the file it replaces, else gets the usual ones (0666 less the umask).
class CReplacingFile {
  public:
    CReplacingFile() = default;
    // Discards a file that was not committed.
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Opens for binary writing; nullptr on failure. The stream belongs to this object.
    std::FILE* Open(const char* path);
    std::FILE* Stream() const { return file; }
    bool IsOpen() const { return file != nullptr; }
    // Flushes (to the disk itself when syncToDisk), closes and renames over the target; false
    // (and nothing under the target's name changed) when a flush, the close or the rename fails.
    bool Commit(bool syncToDisk = false);
    // Closes and deletes the temporary file.
    void Discard();

  private:
    std::FILE* file = nullptr;
    std::string target;
    std::string temporary;  // empty when writing the target directly
};
