/*
 * Collects fuzz targets for the programs that run them and aborts on a failed check.
 */
#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::vector<SFuzzTarget>& Registry() {
    // Built on first use, because registrations run during static initialisation, in no fixed
    // order across files.
    static std::vector<SFuzzTarget> targets;
    return targets;
}

}  // namespace

bool RegisterFuzzTarget(const char* name, FuzzEntry entry) {
    Registry().push_back({name, entry});
    return true;
}

const std::vector<SFuzzTarget>& FuzzTargets() {
    return Registry();
}

void FuzzCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}
