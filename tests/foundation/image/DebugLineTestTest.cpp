#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "platform/system/SystemServices.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The private temporary folder of this program lies in the build tree.
const bool kTempInBuildTree = [] {
    const auto folder = std::filesystem::path(corvel::test::OutputPath("tmp/x")).parent_path();
    return setenv("TMPDIR", folder.c_str(), 1) == 0;
}();

TEST(DebugLineTest, WritesTheThreeLinesIntoThePrivateTemporaryFolder) {
    ASSERT_TRUE(DebugLineTest());
    CBmpImage image;
    ASSERT_TRUE(image.LoadFromFile((PrivateTempFolder() + "/test_res.bmp").c_str()));
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 230);
    EXPECT_EQ(image.GetPixel(50, 50), 0);      // the diagonal
    EXPECT_EQ(image.GetPixel(100, 150), 128);  // the horizontal line, drawn after the diagonal
    EXPECT_EQ(image.GetPixel(160, 110), 128);  // the vertical line
    EXPECT_EQ(image.GetPixel(200, 5), 255);
    EXPECT_EQ(image.GetPixel(20, 150), 255);
}

}  // namespace
