/*
 * Checks how the vector path is named, parsed, limited by the machine, overridden in a scope and
 * read from the environment. The active path is shared by the whole process, so tests that change
 * it restore it through a scope object or ResetVectorPath.
 */
#include "foundation/simd/VectorPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(VectorPath, NamesAndParsing) {
    const char* const names[] = {"plain", "sse2", "avx2", "avx512"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(VectorPathName(kAllVectorPaths[i]), names[i]);
        EXPECT_EQ(ParseVectorPath(names[i]), kAllVectorPaths[i]);
    }
    // Parsing is exact: case, a shortened name and a trailing space all count.
    for (const char* bad : {"", "AVX2", "sse", "avx2 ", "best"})
        EXPECT_FALSE(ParseVectorPath(bad).has_value()) << bad;
}

TEST(VectorPath, MachinePathBoundsEveryChoice) {
    const EVectorPath machine = MachineVectorPath();
#if defined(__x86_64__)
    EXPECT_GE(machine, EVectorPath::kSse2);  // part of x86-64
#else
    EXPECT_EQ(machine, EVectorPath::kPlain);
#endif
    for (const EVectorPath path : kAllVectorPaths) {
        EXPECT_EQ(VectorPathAvailable(path), path <= machine) << VectorPathName(path);
        const CScopedVectorPath scoped(path);
        // Paths are ordered by capability, so a request above the machine's path falls back to it:
        // on an AVX2 machine, avx512 gives avx2.
        EXPECT_EQ(ActiveVectorPath(), path <= machine ? path : machine) << VectorPathName(path);
    }
}

TEST(VectorPath, ScopeRestoresThePathBefore) {
    SetVectorPath(EVectorPath::kPlain);
    {
        const CScopedVectorPath scoped(EVectorPath::kAvx512);
        EXPECT_EQ(ActiveVectorPath(), MachineVectorPath());
    }
    EXPECT_EQ(ActiveVectorPath(), EVectorPath::kPlain);
    ResetVectorPath();
}

TEST(VectorPath, EnvironmentLimitsThePath) {
    const char* saved = std::getenv("CORVEL_VECTOR_PATH");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string before = saved != nullptr ? saved : "";
    ASSERT_EQ(setenv("CORVEL_VECTOR_PATH", "plain", 1), 0);
    EXPECT_EQ(ResetVectorPath(), EVectorPath::kPlain);
    ASSERT_EQ(setenv("CORVEL_VECTOR_PATH", "avx512", 1), 0);
    EXPECT_EQ(ResetVectorPath(), MachineVectorPath());
    ASSERT_EQ(setenv("CORVEL_VECTOR_PATH", "fastest", 1), 0);  // not a path: ignored
    EXPECT_EQ(ResetVectorPath(), MachineVectorPath());
    ASSERT_EQ(unsetenv("CORVEL_VECTOR_PATH"), 0);
    EXPECT_EQ(ResetVectorPath(), MachineVectorPath());
    if (saved != nullptr)
        setenv("CORVEL_VECTOR_PATH", before.c_str(), 1);
    // Runs after the variable is restored, so that later tests get the path it selects.
    ResetVectorPath();
}

}  // namespace
