#include "tests/support/TestPaths.h"

#include <filesystem>

namespace corvel::test {

std::string DataPath(const std::string& relative) {
    return std::string(CORVEL_TEST_DATA_DIR) + "/" + relative;
}

std::string OutputPath(const std::string& relative) {
    std::filesystem::path path = std::filesystem::path(CORVEL_TEST_OUTPUT_DIR) / relative;
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

}  // namespace corvel::test
