/*
 * Checks that the connection log writes only while a file is open: a line can be read back before
 * Close, writes around the open period vanish, and opening again empties the file.
 */
#include "batch/serverlog/CServerConnectionLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/archive/CFileException.h"
#include "tests/support/TestPaths.h"

namespace {

TEST(CServerConnectionLog, WritesStampedLinesWhileOpenAndDropsThemOtherwise) {
    const std::string path = corvel::test::OutputPath("serverlog/log.txt");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CServerConnectionLog log;
    log.Write("dropped");
    log.Open(path.c_str());
    EXPECT_TRUE(log.IsOpen());
    log.Write("Client 1 connected");
    // Only the end is compared, since the stamp in front changes between runs.
    EXPECT_TRUE(corvel::test::ReadWholeFile(path).ends_with(" - Client 1 connected\n")) << "flushed at once";
    log.Close();
    log.Write("dropped too");
    const std::string text = corvel::test::ReadWholeFile(path);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

    log.Open(path.c_str());  // truncates
    log.Close();
    EXPECT_EQ(corvel::test::ReadWholeFile(path), "");
    // The log was closed before, and a failed Open must leave it so.
    EXPECT_THROW(log.Open("/nonexistent-folder/log.txt"), CFileException);
    EXPECT_FALSE(log.IsOpen());
}

}  // namespace
