/*
 * Joins relative names to the two folders fixed at compile time, and reads files back whole.
 */
#include "tests/support/TestPaths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvel::test {

std::string DataPath(const std::string& relative) {
    return std::string(CORVEL_TEST_DATA_DIR) + "/" + relative;
}

std::string OutputPath(const std::string& relative) {
    std::filesystem::path path = std::filesystem::path(CORVEL_TEST_OUTPUT_DIR) / relative;
    // Only the parent folder is made, so relative may name a file that the test has yet to write.
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

std::string FreshOutputFolder(const std::string& relative) {
    const std::string folder = OutputPath(relative);
    // Without this, files from an earlier run could pass for results of this one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace corvel::test
