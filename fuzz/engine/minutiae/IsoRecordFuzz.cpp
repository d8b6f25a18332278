// ISO/IEC 19794-2 finger minutiae records.
#include <vector>

#include "engine/minutiae/IsoFmr.h"
#include "fuzz/FuzzTarget.h"
#include "platform/io/CByteSink.h"

namespace {

std::vector<uint8_t> WriteRecord() {
    CMemorySink sink;
    FUZZ_CHECK(IsoFmrWriteTo(sink) == 0);
    return sink.Bytes();
}

// A record of one view with two minutiae, held while a refused record is parsed.
std::vector<uint8_t> SetUpMarkerRecord() {
    // The IsoFmr calls take no record argument: they share one current record, so the one left by
    // the previous run is released before the marker is built.
    IsoFmrFree();
    FUZZ_CHECK(IsoFmrInit(300, 400, 197, 197, 1) == 0);
    FUZZ_CHECK(IsoFmrSetView(0, 2, 0, 0, 60, 2) == 0);
    FUZZ_CHECK(IsoFmrSetMinutia(0, 0, 1, 10, 20, 30, 40) == 0);
    FUZZ_CHECK(IsoFmrSetMinutia(0, 1, 2, 50, 60, 70, 80) == 0);
    return WriteRecord();
}

}  // namespace

// The order matters, as each parse and write acts on the shared record: the marker is set up, the
// input parsed over it, and the outcome read back by writing.
CORVEL_FUZZ_TARGET(IsoRecord) {
    // The parser takes a 32-bit length, and the cast below would cut a larger one short.
    if (size > UINT32_MAX)
        return false;
    const std::vector<uint8_t> marker = SetUpMarkerRecord();
    if (IsoFmrParse(data, static_cast<uint32_t>(size)) != 0) {
        // A refused parse must leave the marker in place, byte for byte.
        FUZZ_CHECK(WriteRecord() == marker);
        return false;
    }
    // What is written again is read back to the same record and written to the same bytes.
    const std::vector<uint8_t> written = WriteRecord();
    // The rewritten record may be shorter than the input but not longer, so its length also fits
    // 32 bits.
    FUZZ_CHECK(written.size() <= size + 0u);
    FUZZ_CHECK(IsoFmrParse(written.data(), static_cast<uint32_t>(written.size())) == 0);
    FUZZ_CHECK(WriteRecord() == written);
    uint8_t views = 0;
    IsoFmrGetHeader(nullptr, nullptr, nullptr, nullptr, &views);
    // Byte 22 of the input holds the view count.
    FUZZ_CHECK(views == data[22]);
    for (int v = 0; v < views; ++v) {
        uint8_t count = 0;
        FUZZ_CHECK(IsoFmrGetView(static_cast<uint8_t>(v), nullptr, nullptr, nullptr, nullptr, &count) == 0);
        uint8_t type = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        uint8_t angle = 0;
        for (int m = 0; m < count; ++m)
            FUZZ_CHECK(IsoFmrGetMinutia(static_cast<uint8_t>(v), static_cast<uint8_t>(m), &type, &x, &y,
                                        &angle) == 0);
        uint8_t blocks = 0;
        FUZZ_CHECK(IsoFmrGetExtDataCount(static_cast<uint8_t>(v), &blocks) == 0);
        for (int b = 0; b < blocks; ++b) {
            // As large as a uint16_t length can state.
            uint8_t block[65535];
            uint16_t blockType = 0;
            // Set again for every block, because the call is given its address along with the
            // buffer.
            uint16_t length = sizeof block;
            FUZZ_CHECK(IsoFmrGetExtData(static_cast<uint8_t>(v), static_cast<uint8_t>(b), &blockType, &length,
                                        block) == 0);
        }
    }
    return true;
}
