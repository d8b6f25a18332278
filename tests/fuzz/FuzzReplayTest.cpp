// Replays every kept input of every fuzz target: tests/data/fuzz/<target>/. Seeds (files
// named seed-*) are valid inputs made by the project's writers and must be accepted; corpus-*
// files are the inputs long fuzzing runs kept for the paths they reach, and every other file
// is an input that once broke a reader: those must pass the target's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::Test {
  public:
    explicit FuzzReplay(SFuzzTarget target_) : target(target_) {}

    void TestBody() override {
        const fs::path folder = corvel::test::DataPath(std::string("fuzz/") + target.name);
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        int seeds = 0;
        for (const fs::path& file : files) {
            const std::vector<uint8_t> bytes = ReadFile(file);
            const bool accepted = target.entry(bytes.data(), bytes.size());
            if (file.filename().string().starts_with("seed-")) {
                EXPECT_TRUE(accepted) << file;
                ++seeds;
            }
        }
        EXPECT_GT(seeds, 0) << "no seed for " << target.name;
    }

  private:
    SFuzzTarget target;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const SFuzzTarget& target : FuzzTargets()) {
        ::testing::RegisterTest("FuzzReplay", target.name, nullptr, nullptr, __FILE__, __LINE__,
                                [target]() -> ::testing::Test* { return new FuzzReplay(target); });
    }
    return RUN_ALL_TESTS();
}
