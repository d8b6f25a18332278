#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An anonymous in-memory file with a path, for readers that only take a path.
class CMemoryFile {
  public:
    CMemoryFile();
    ~CMemoryFile();
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    // The file's content becomes the bytes; aborts when it cannot.
    void Assign(const uint8_t* data, size_t size);
    const char* Path() const { return path.c_str(); }

  private:
    int fd;
    std::string path;
};
