/*
 * Reads and writes the big-endian integers and byte runs of a WSQ stream. The writer appends to a
 * vector owned by the caller; the reader moves a position through a span it does not own, so both
 * buffers must outlive these objects.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/wsq/WsqFormat.h"

namespace corvel::wsq {

// Big-endian writer into a growing byte vector.
class CByteWriter {
  public:
    explicit CByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) {
        m_out.push_back(static_cast<uint8_t>(v >> 8));
        m_out.push_back(static_cast<uint8_t>(v));
    }
    // High half first: 0x01020304 is stored as 01 02 03 04.
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    void Bytes(std::span<const uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    std::size_t Size() const { return m_out.size(); }

  private:
    std::vector<uint8_t>& m_out;
};

// Bounds-checked big-endian reader; reading past the end throws CWsqError.
class CByteReader {
  public:
    explicit CByteReader(std::span<const uint8_t> data) : m_data(data) {}
    uint8_t U8() {
        Need(1);
        return m_data[m_pos++];
    }
    uint16_t U16() {
        Need(2);
        const uint16_t v = static_cast<uint16_t>((m_data[m_pos] << 8) | m_data[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    uint32_t U32() {
        // The high half is read in its own statement because the operands of | have no fixed
        // evaluation order.
        const uint32_t high = U16();
        return (high << 16) | U16();
    }
    // Returns a view into the original data, not a copy.
    std::span<const uint8_t> Bytes(std::size_t n) {
        Need(n);
        const auto s = m_data.subspan(m_pos, n);
        m_pos += n;
        return s;
    }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_data.size() - m_pos; }
    // Does no check of its own: pos must not exceed the data size, since Remaining and Need
    // subtract it in unsigned arithmetic.
    void Seek(std::size_t pos) { m_pos = pos; }
    std::span<const uint8_t> Data() const { return m_data; }

  private:
    void Need(std::size_t n) const {
        // Compares against what is left instead of adding n to the position, a sum that could wrap
        // for a huge n.
        if (m_data.size() - m_pos < n)
            throw CWsqError("unexpected end of stream");
    }
    std::span<const uint8_t> m_data;
    std::size_t m_pos = 0;
};

}  // namespace corvel::wsq
