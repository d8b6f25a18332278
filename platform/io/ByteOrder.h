#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width values stored into and read from byte buffers in an explicit byte order, for
// building file and wire records field by field (never by copying a struct's memory). The
// buffer must hold offset + the value's size bytes; nothing is checked.

inline void WriteLE16(uint16_t value, uint8_t* buffer, size_t offset) {
    buffer[offset + 0] = static_cast<uint8_t>(value);
    buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteLE32(uint32_t value, uint8_t* buffer, size_t offset) {
    buffer[offset + 0] = static_cast<uint8_t>(value);
    buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
    buffer[offset + 2] = static_cast<uint8_t>(value >> 16);
    buffer[offset + 3] = static_cast<uint8_t>(value >> 24);
}

inline void WriteBE16(uint16_t value, uint8_t* buffer, size_t offset) {
    buffer[offset + 0] = static_cast<uint8_t>(value >> 8);
    buffer[offset + 1] = static_cast<uint8_t>(value);
}

inline void WriteBE32(uint32_t value, uint8_t* buffer, size_t offset) {
    buffer[offset + 0] = static_cast<uint8_t>(value >> 24);
    buffer[offset + 1] = static_cast<uint8_t>(value >> 16);
    buffer[offset + 2] = static_cast<uint8_t>(value >> 8);
    buffer[offset + 3] = static_cast<uint8_t>(value);
}

inline uint16_t ReadLE16(const uint8_t* buffer, size_t offset) {
    return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

inline uint32_t ReadLE32(const uint8_t* buffer, size_t offset) {
    return static_cast<uint32_t>(buffer[offset]) | (static_cast<uint32_t>(buffer[offset + 1]) << 8) |
           (static_cast<uint32_t>(buffer[offset + 2]) << 16) |
           (static_cast<uint32_t>(buffer[offset + 3]) << 24);
}

inline uint16_t ReadBE16(const uint8_t* buffer, size_t offset) {
    return static_cast<uint16_t>((buffer[offset] << 8) | buffer[offset + 1]);
}

inline uint32_t ReadBE32(const uint8_t* buffer, size_t offset) {
    return (static_cast<uint32_t>(buffer[offset]) << 24) | (static_cast<uint32_t>(buffer[offset + 1]) << 16) |
           (static_cast<uint32_t>(buffer[offset + 2]) << 8) | static_cast<uint32_t>(buffer[offset + 3]);
}
