/*
 * Gives bytes a path by way of an anonymous memory file's descriptor, so the path works only while
 * the object lives.
 */
#include "fuzz/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

CMemoryFile::CMemoryFile() : fd(memfd_create("corvel-fuzz", MFD_CLOEXEC)) {
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
}

CMemoryFile::~CMemoryFile() {
    close(fd);
}

void CMemoryFile::Assign(const uint8_t* data, size_t size) {
    // Emptied first, or a shorter input would keep the tail of a longer one.
    if (ftruncate(fd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        // pwrite may take only part of the bytes.
        done += static_cast<size_t>(n);
    }
}
