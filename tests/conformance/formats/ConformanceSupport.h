/*
 * Gives the format tests a way to write expected bytes field by field, read back what was saved
 * and locate the first mismatch. ByteBuilder's methods append to one vector and return the
 * builder, so a record reads as a single chain in file order.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace conformance {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector, which then shows up as a difference at
// index 0.
inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends expected fields written out by hand.
struct ByteBuilder {
    Bytes bytes;

    ByteBuilder& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteBuilder& Raw(std::initializer_list<uint8_t> list) {
        bytes.insert(bytes.end(), list);
        return *this;
    }
    ByteBuilder& Text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& Zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    ByteBuilder& LE16(uint16_t v) { return Raw({uint8_t(v), uint8_t(v >> 8)}); }
    // Shifting the value fixes the byte order whatever the host: 1090 gives 42 04 00 00.
    ByteBuilder& LE32(uint32_t v) {
        return Raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    ByteBuilder& BE16(uint16_t v) { return Raw({uint8_t(v >> 8), uint8_t(v)}); }
    ByteBuilder& BE32(uint32_t v) {
        return Raw({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
};

// Index of the first differing byte, or -1 when equal (a size difference counts at the end).
inline long FirstDifference(const Bytes& a, const Bytes& b) {
    // Comparing {1, 2} with {1, 2, 3} finds no difference in the common part and returns 2.
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace conformance
