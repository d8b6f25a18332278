#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/random/Random.h"
#include "tests/support/TestPaths.h"

namespace {

struct SReferenceOutputs {
    std::string id;
    std::vector<uint32_t> genRand;  // after init_gen_rand(1234)
    std::vector<uint32_t> byArray;  // after init_by_array({0x1234, 0x5678, 0x9abc, 0xdef0})
};

SReferenceOutputs LoadReference() {
    std::ifstream in(corvel::test::DataPath("sfmt-19937.out.txt"));
    SReferenceOutputs ref;
    std::getline(in, ref.id);
    std::vector<uint32_t>* target = nullptr;
    std::string token;
    while (in >> token) {
        if (token.rfind("init_gen_rand", 0) == 0) {
            target = &ref.genRand;
        } else if (token.rfind("init_by_array", 0) == 0) {
            target = &ref.byArray;
        } else if (target != nullptr && !token.empty() && token[0] >= '0' && token[0] <= '9') {
            target->push_back(static_cast<uint32_t>(std::stoul(token)));
        }
    }
    return ref;
}

const uint32_t kKeys[4] = {0x1234, 0x5678, 0x9abc, 0xdef0};

}  // namespace

TEST(SfmtTest, IdStringMatchesReferenceHeader) {
    EXPECT_EQ(LoadReference().id, SfmtIdString());
}

TEST(SfmtTest, SeedReproducesPublishedOutputs) {
    const SReferenceOutputs ref = LoadReference();
    ASSERT_EQ(ref.genRand.size(), 1000u);
    SfmtSeed(1234);
    for (size_t i = 0; i < ref.genRand.size(); ++i) {
        ASSERT_EQ(SfmtNextU32(), ref.genRand[i]) << "output " << i;
    }
}

TEST(SfmtTest, SeedByArrayReproducesPublishedOutputs) {
    const SReferenceOutputs ref = LoadReference();
    ASSERT_EQ(ref.byArray.size(), 1000u);
    SfmtSeedByArray(kKeys, 4);
    for (size_t i = 0; i < ref.byArray.size(); ++i) {
        ASSERT_EQ(SfmtNextU32(), ref.byArray[i]) << "output " << i;
    }
}
