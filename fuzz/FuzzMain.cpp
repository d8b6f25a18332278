// libFuzzer's entry: the one target linked into this program.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzEntry entry = [] {
        if (FuzzTargets().size() != 1) {
            std::fprintf(stderr, "a fuzz program holds exactly one target\n");
            std::abort();
        }
        return FuzzTargets().front().entry;
    }();
    entry(data, size);
    return 0;
}
