/*
 * Checks how a background generator loads a model file from bytes assembled by hand. ModelFile
 * builds the whole file for a chosen version, WriteBytes puts it on disk, and a fresh generator
 * loads the path. The payload stays the same between tests, so a refusal can come from nothing but
 * the version word.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ConformanceSupport.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "tests/support/TestPaths.h"

using conformance::ByteBuilder;
using conformance::Bytes;

namespace {

// The stream closes on return, so the bytes are on disk before the caller loads the path.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Version, width 4, height 2, then the model stream: D 8, K 1, n 3, basis (1, 0, ..., 0),
// eigenvalues (4), mean (10, 20, ..., 80).
Bytes ModelFile(uint32_t version) {
    ByteBuilder b;
    b.LE32(version).LE32(4).LE32(2);
    b.LE32(8).LE32(1).LE32(3);
    // The basis carries its row and column counts, 8 and 1, then 1.0 as 00 00 80 3F and seven zero
    // floats in 28 bytes.
    b.LE32(8).LE32(1).Raw({0x00, 0x00, 0x80, 0x3F}).Zeros(28);
    b.LE32(1).Raw({0x00, 0x00, 0x80, 0x40});
    b.LE32(8);
    b.Raw({0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0xF0, 0x41, 0x00, 0x00, 0x20, 0x42});
    b.Raw({0x00, 0x00, 0x48, 0x42, 0x00, 0x00, 0x70, 0x42, 0x00, 0x00, 0x8C, 0x42, 0x00, 0x00, 0xA0, 0x42});
    return b.bytes;
}

TEST(BackgroundModelConformance, ReadsVersionSizeAndModelStream) {
    const std::string path = corvel::test::OutputPath("FOAM.cvb");
    WriteBytes(path, ModelFile(1));
    CCorvelBackgroundGenerator g;
    std::string error;
    ASSERT_TRUE(g.Load(path.c_str(), &error)) << error;
    EXPECT_EQ(g.width, 4);
    EXPECT_EQ(g.height, 2);
    // The name comes from the path: folder and extension go, and FOAM becomes Foam.
    EXPECT_EQ(g.GetName(), "Foam");
    EXPECT_EQ(g.model.GetDim(), 8);
    EXPECT_EQ(g.model.GetK(), 1);
    EXPECT_EQ(g.model.GetN(), 3);
    EXPECT_EQ(g.model.GetBasis()[0][0], 1.0f);
    EXPECT_EQ(g.model.GetEigenvalues()[0], 4.0f);
    ASSERT_EQ(g.model.GetMean().GetSize(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g.model.GetMean()[i], 10.0f * static_cast<float>(i + 1)) << i;
}

TEST(BackgroundModelConformance, OtherVersionsAreRefused) {
    const std::string path = corvel::test::OutputPath("version2.cvb");
    // 0x01000000 is 1 with its bytes reversed, so a reader using the wrong byte order would accept
    // it.
    for (uint32_t version : {0u, 2u, 0x01000000u}) {
        WriteBytes(path, ModelFile(version));
        CCorvelBackgroundGenerator g;
        EXPECT_FALSE(g.Load(path.c_str())) << version;
    }
}

}  // namespace
