#pragma once

#include <atomic>
#include <optional>
#include <string_view>

// The vector code paths, narrowest first. Every path gives the bits of the plain one; the
// vector code takes the active path, so a test or a run can force any narrower path.
enum class EVectorPath { kPlain, kSse2, kAvx2, kAvx512 };

// The widest path this processor runs (kPlain where there is no x86-64 vector code).
EVectorPath MachineVectorPath();
bool VectorPathAvailable(EVectorPath path);

namespace vector_path_detail {
// The active path, -1 until first read (constant-initialised: safe before any constructor runs).
extern std::atomic<int> g_Active;
EVectorPath InitActive();
}  // namespace vector_path_detail

// The path the vector code takes: the machine's, limited by the environment variable
// CORVEL_VECTOR_PATH (plain, sse2, avx2 or avx512) when it is set, or by SetVectorPath.
inline EVectorPath ActiveVectorPath() {
    const int path = vector_path_detail::g_Active.load(std::memory_order_relaxed);
    if (path < 0) [[unlikely]]
        return vector_path_detail::InitActive();
    return static_cast<EVectorPath>(path);
}
// Makes path (limited to the machine's) the active one for the whole process; returns it.
EVectorPath SetVectorPath(EVectorPath path);
// Back to the machine's path limited by the environment.
EVectorPath ResetVectorPath();

const char* VectorPathName(EVectorPath path);
std::optional<EVectorPath> ParseVectorPath(std::string_view name);

// Every path, narrowest first (VectorPathAvailable tells which this processor runs).
inline constexpr EVectorPath kAllVectorPaths[] = {EVectorPath::kPlain, EVectorPath::kSse2, EVectorPath::kAvx2,
                                                  EVectorPath::kAvx512};

// Sets a path for one scope (tests and benchmarks) and restores the one before.
class CScopedVectorPath {
  public:
    explicit CScopedVectorPath(EVectorPath path) : previous(ActiveVectorPath()) { SetVectorPath(path); }
    ~CScopedVectorPath() { SetVectorPath(previous); }
    CScopedVectorPath(const CScopedVectorPath&) = delete;
    CScopedVectorPath& operator=(const CScopedVectorPath&) = delete;

  private:
    EVectorPath previous;
};
