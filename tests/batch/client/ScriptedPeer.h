#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CException.h"
#include "platform/io/CByteSink.h"
#include "platform/net/CSocket.h"
#include "platform/net/CSocketFile.h"

namespace corvel::test {

// A server on the loopback that accepts one connection and runs a script on it in a thread.
class CScriptedServer {
  public:
    using Script = std::function<void(CSocket& socket, CArchive& in, CArchive& out)>;

    CScriptedServer() { listener.Listen(0, true); }
    ~CScriptedServer() { Join(); }

    uint16_t Port() const { return listener.LocalPort(); }

    void Run(Script script) {
        thread = std::thread([this, script = std::move(script)] {
            CSocket socket = listener.Accept(10000);
            if (!socket.IsOpen())
                return;
            CSocketFile file(socket, 10000, 10000);
            CArchive in(static_cast<CByteSource&>(file));
            CArchive out(static_cast<CByteSink&>(file));
            try {
                script(socket, in, out);
            } catch (const CException& e) {
                scriptError = e.what();
            }
        });
    }
    void Join() {
        if (thread.joinable())
            thread.join();
    }
    // What ended the script early (the client closing, say); empty when it ran to its end.
    const std::string& ScriptError() const { return scriptError; }

  private:
    CSocket listener;
    std::thread thread;
    std::string scriptError;
};

// A loopback port that nobody listens on.
inline uint16_t ClosedLoopbackPort() {
    CSocket probe;
    EXPECT_TRUE(probe.Listen(0, true));
    return probe.LocalPort();
}

// A private folder made for a test and removed with its files afterwards.
class CScratchFolder {
  public:
    CScratchFolder() {
        std::string pattern = "/tmp/corvel-net-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~CScratchFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    const std::string& Path() const { return path; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* folder = opendir(path.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(folder);
        }
        return names;
    }

  private:
    std::string path;
};

}  // namespace corvel::test
