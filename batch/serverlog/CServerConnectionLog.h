#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// A text log of the server's connections: each line the local date and time, " - " and the text,
// flushed at once. Writes while no file is open are dropped.
class CServerConnectionLog {
  public:
    CServerConnectionLog() = default;
    ~CServerConnectionLog();
    CServerConnectionLog(const CServerConnectionLog&) = delete;
    CServerConnectionLog& operator=(const CServerConnectionLog&) = delete;

    // Closes any open file, then creates (or truncates) path; throws CFileException when it
    // cannot be created.
    void Open(const char* path);
    void Close();
    void Write(const char* text);
    bool IsOpen();

  private:
    std::mutex lock;
    std::FILE* file = nullptr;
};

extern CServerConnectionLog g_ServerConnectionLog;
