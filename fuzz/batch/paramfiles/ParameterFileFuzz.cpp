// Parameter files (.cvp), from memory and from a file.
#include <vector>

#include "batch/paramfiles/ParameterFile.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"

namespace {

// Settings that differ from the defaults, so that a partial assignment shows.
SDatabaseSettings Marker() {
    SDatabaseSettings settings;
    settings.seed = 4321;
    settings.baseFileName = "marker";
    return settings;
}

}  // namespace

// Settings are compared by their encoding, in which a NaN equals itself.
CORVEL_FUZZ_TARGET(ParameterFile) {
    const std::vector<uint8_t> before = EncodeParameters(Marker());
    SDatabaseSettings decoded = Marker();
    const bool accepted = DecodeParameters(data, size, decoded);

    static CMemoryFile file;
    file.Assign(data, size);
    SDatabaseSettings loaded = Marker();
    FUZZ_CHECK(LoadParameterFile(file.Path(), loaded) == accepted);
    const std::vector<uint8_t> encoded = EncodeParameters(decoded);
    FUZZ_CHECK(EncodeParameters(loaded) == encoded);
    if (!accepted) {
        FUZZ_CHECK(encoded == before);
        return false;
    }
    // Written again, the settings read back to the same bytes.
    SDatabaseSettings again = Marker();
    FUZZ_CHECK(DecodeParameters(encoded.data(), encoded.size(), again));
    FUZZ_CHECK(EncodeParameters(again) == encoded);
    return true;
}
