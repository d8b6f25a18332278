#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvel::wsq {

struct SWsqImage {
    int width = 0;
    int height = 0;
    int ppi = -1;  // from the NISTCOM comment; -1 when the stream records none
    std::vector<uint8_t> pixels;
};

// Decodes a complete stream; throws CWsqError on a bad, truncated or unsupported one.
SWsqImage DecodeWsq(std::span<const uint8_t> stream);

}  // namespace corvel::wsq
