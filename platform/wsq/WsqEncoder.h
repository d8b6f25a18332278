#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvel::wsq {

// The whole stream for an 8-bit width x height image: SOI, NISTCOM, the optional user comment,
// DTT, DQT, SOF, DHT 0, block 1, DHT 1, blocks 2 and 3, EOI. Throws CWsqError on bad arguments.
std::vector<uint8_t> EncodeWsq(const uint8_t* pixels, int width, int height, float bitrate, int ppi,
                               std::string_view comment);

}  // namespace corvel::wsq
