/*
 * Chooses which vector path the process runs and keeps it as a number in one shared atomic. The
 * first reader that finds -1 comes to InitActive, which takes the environment variable's wish or,
 * without one, the detected machine path. Requests from code and from the environment are both cut
 * to the machine's path before they are stored.
 */
#include "foundation/simd/VectorPath.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

EVectorPath DetectMachinePath() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // avx2 is required too, so that each path includes the narrower ones and VectorPathAvailable
    // can compare enumerators.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2"))
        return EVectorPath::kAvx512;
    if (__builtin_cpu_supports("avx2"))
        return EVectorPath::kAvx2;
    return EVectorPath::kSse2;  // part of x86-64
#else
    return EVectorPath::kPlain;
#endif
}

EVectorPath Limited(EVectorPath path) {
    const EVectorPath machine = MachineVectorPath();
    // Avx512 asked for on an avx2 machine gives the smaller of 3 and 2, so kAvx2.
    return path < machine ? path : machine;
}

EVectorPath FromEnvironment() {
    const char* text = std::getenv("CORVEL_VECTOR_PATH");
    if (text == nullptr || *text == '\0')
        return MachineVectorPath();
    const std::optional<EVectorPath> path = ParseVectorPath(text);
    if (!path) {
        std::fprintf(stderr, "CORVEL_VECTOR_PATH=%s is not one of plain, sse2, avx2, avx512: ignored\n",
                     text);
        return MachineVectorPath();
    }
    return Limited(*path);
}

}  // namespace

namespace vector_path_detail {

constinit std::atomic<int> g_Active{-1};

EVectorPath InitActive() {
    int expected = -1;
    // Stores only over -1, so a SetVectorPath that got in first on another thread survives; the
    // load below returns whichever value won.
    g_Active.compare_exchange_strong(expected, static_cast<int>(FromEnvironment()),
                                     std::memory_order_relaxed);
    return static_cast<EVectorPath>(g_Active.load(std::memory_order_relaxed));
}

}  // namespace vector_path_detail

EVectorPath MachineVectorPath() {
    // Detection runs once, on the first call; the language makes this initialisation thread-safe.
    static const EVectorPath machine = DetectMachinePath();
    return machine;
}

bool VectorPathAvailable(EVectorPath path) {
    return path <= MachineVectorPath();
}

EVectorPath SetVectorPath(EVectorPath path) {
    const EVectorPath limited = Limited(path);
    vector_path_detail::g_Active.store(static_cast<int>(limited), std::memory_order_relaxed);
    return limited;
}

EVectorPath ResetVectorPath() {
    const EVectorPath path = FromEnvironment();
    vector_path_detail::g_Active.store(static_cast<int>(path), std::memory_order_relaxed);
    return path;
}

const char* VectorPathName(EVectorPath path) {
    switch (path) {
        case EVectorPath::kPlain:
            return "plain";
        case EVectorPath::kSse2:
            return "sse2";
        case EVectorPath::kAvx2:
            return "avx2";
        case EVectorPath::kAvx512:
            return "avx512";
    }
    return "?";
}

std::optional<EVectorPath> ParseVectorPath(std::string_view name) {
    for (const EVectorPath path : kAllVectorPaths)
        if (name == VectorPathName(path))
            return path;
    return std::nullopt;
}
