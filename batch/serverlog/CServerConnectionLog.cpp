/*
 * Keeps one process-wide log file behind a mutex, so several threads can open, write and close it.
 * Each method takes the lock itself, and a null file pointer is the closed state they share.
 */
#include "batch/serverlog/CServerConnectionLog.h"

#include <ctime>

#include "platform/archive/CFileException.h"

CServerConnectionLog g_ServerConnectionLog;

CServerConnectionLog::~CServerConnectionLog() {
    Close();
}

void CServerConnectionLog::Open(const char* path) {
    // Must run before the lock below is taken, because Close locks the same non-recursive mutex.
    Close();
    std::lock_guard<std::mutex> guard(lock);
    file = std::fopen(path, "w");
    if (file == nullptr)
        throw CFileException(CFileException::genericException, 0, path);
}

void CServerConnectionLog::Close() {
    std::lock_guard<std::mutex> guard(lock);
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}

bool CServerConnectionLog::IsOpen() {
    std::lock_guard<std::mutex> guard(lock);
    return file != nullptr;
}

void CServerConnectionLog::Write(const char* text) {
    char stamp[128] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%c", &local);
    // The stamp is built before locking, which keeps the locked section short.
    std::lock_guard<std::mutex> guard(lock);
    if (file == nullptr)
        return;
    std::fprintf(file, "%s - %s\n", stamp, text);
    std::fflush(file);
}
