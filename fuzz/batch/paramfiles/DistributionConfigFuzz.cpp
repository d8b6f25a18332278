// Distribution configuration files (.cvdc), from memory and from a file.
#include <string>
#include <vector>

#include "batch/paramfiles/DistributionConfig.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"

namespace {

// Every instance starts from the same values, so a refused input that altered an encoded field
// shows up against the untouched encoding.
struct SConfig {
    std::string description = "marker";
    DistributionSet records = FullRangeDistributions();

    // Compared by the encoding, in which a NaN equals itself.
    std::vector<uint8_t> Bytes() const { return EncodeDistributionConfig(description, records); }
};

}  // namespace

CORVEL_FUZZ_TARGET(DistributionConfig) {
    const std::vector<uint8_t> before = SConfig().Bytes();
    SConfig decoded;
    const bool accepted = DecodeDistributionConfig(data, size, decoded.description, decoded.records);

    // One file serves all runs; Assign replaces its content each time.
    static CMemoryFile file;
    file.Assign(data, size);
    SConfig loaded;
    FUZZ_CHECK(LoadDistributionConfig(file.Path(), loaded.description, loaded.records) == accepted);
    // Both outcomes need this encoding: after a refusal it must equal the untouched one, after
    // acceptance it is the input of the second decode, which must reproduce it byte for byte.
    const std::vector<uint8_t> encoded = decoded.Bytes();
    FUZZ_CHECK(loaded.Bytes() == encoded);
    if (!accepted) {
        FUZZ_CHECK(encoded == before);
        return false;
    }
    SConfig again;
    FUZZ_CHECK(DecodeDistributionConfig(encoded.data(), encoded.size(), again.description, again.records));
    FUZZ_CHECK(again.Bytes() == encoded);
    return true;
}
