/*
 * Appends values to one growing byte vector, where each method returns the object, so that a test
 * can write out an expected file as a chain in file order, without using the encoder it checks.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/random/Distribution.h"

// Builds archive bytes by hand: little-endian values and length-prefixed 8-bit strings.
class FileBytes {
  public:
    FileBytes& I32(int32_t v) {
        for (int i = 0; i < 4; ++i) {
            // The unsigned cast makes the shift drop plain bits for negative values too; low byte
            // first.
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
        return *this;
    }
    FileBytes& F64(double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        return *this;
    }
    FileBytes& Byte(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // One length byte below 255, else 0xFF and a 16-bit length.
    FileBytes& Str(const std::string& text) {
        if (text.size() < 255) {
            Byte(static_cast<uint8_t>(text.size()));
        } else {
            // 300 characters give FF 2C 01.
            Byte(0xFF).Byte(static_cast<uint8_t>(text.size())).Byte(static_cast<uint8_t>(text.size() >> 8));
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // 28 bytes: the int32 type and three doubles.
    FileBytes& Dist(const SDistribution& d) { return I32(d.type).F64(d.min).F64(d.max).F64(d.shape); }

    std::vector<uint8_t> bytes;
};
