#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvel::wsq {

inline constexpr int kMaxCodeLength = 16;

// A table as the DHT carries it: bits[i] codes of length i + 1, values in code order.
struct SHuffmanTable {
    std::array<uint8_t, kMaxCodeLength> bits{};
    std::vector<uint8_t> values;
};

// Code lengths from symbol counts (symbols 0..255) with one reserved code point so that no symbol
// gets the all-ones code, limited to 16 bits. No symbol at all gives an empty table.
SHuffmanTable BuildHuffmanTable(const std::array<uint64_t, 256>& counts);

// Canonical code of every symbol of a table (length 0: not in the table).
struct SHuffmanCodes {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{};
};
SHuffmanCodes AssignCodes(const SHuffmanTable& table);

// True when the counts describe a prefix code (no length overfull).
bool IsValidTable(const SHuffmanTable& table);

// Coefficient sequence of a block -> symbols: each entry is symbol | extra-bit count << 8 | extra << 16.
// Zero runs are held until the next value or the end of the block.
class CSymbolCoder {
  public:
    explicit CSymbolCoder(std::vector<uint32_t>& symbols) : m_symbols(symbols) {}
    void Add(int32_t v) {
        if (v == 0)
            ++m_run;
        else
            AddValue(v);
    }
    void Finish();

  private:
    void AddValue(int32_t v);
    std::vector<uint32_t>& m_symbols;
    uint32_t m_run = 0;
};
void ToSymbols(std::span<const int32_t> coefficients, std::vector<uint32_t>& symbols);
void CountSymbols(std::span<const uint32_t> symbols, std::array<uint64_t, 256>& counts);
// Packs symbols MSB first, stuffs 0x00 after each 0xFF, pads the last byte with ones.
void WriteSymbols(std::span<const uint32_t> symbols, const SHuffmanCodes& codes, std::vector<uint8_t>& out);

// Decoder of one table: a 9-bit lookup for short codes and the canonical limits for the rest.
class CHuffmanDecoder {
  public:
    explicit CHuffmanDecoder(const SHuffmanTable& table);
    bool Empty() const { return m_values.empty(); }
    // Decodes one symbol from the 16 bits at the top of window; returns the code length (0: no code).
    int Decode(uint32_t window16, uint8_t& symbol) const {
        const uint16_t entry = m_fast[window16 >> (kMaxCodeLength - kFastBits)];
        if (entry != 0) {
            symbol = static_cast<uint8_t>(entry);
            return entry >> 8;
        }
        return DecodeSlow(window16, symbol);
    }

  private:
    static constexpr int kFastBits = 9;
    int DecodeSlow(uint32_t window16, uint8_t& symbol) const;
    std::array<uint16_t, 1 << kFastBits> m_fast{};  // length << 8 | symbol, 0 when longer
    std::array<int32_t, kMaxCodeLength + 1> m_maxCode{};
    std::array<int32_t, kMaxCodeLength + 1> m_valueOffset{};
    std::vector<uint8_t> m_values;
};

// Decodes exactly count coefficients from the entropy-coded bytes of one block (stuffed bytes and
// restart markers included, ending before the next marker). Throws CWsqError on bad data.
void DecodeBlock(std::span<const uint8_t> coded, const CHuffmanDecoder& decoder, std::span<int32_t> out);

}  // namespace corvel::wsq
