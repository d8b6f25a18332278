#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::wsq::test {

std::vector<uint8_t> ReadFile(const std::string& path);
std::vector<uint8_t> ReadSample(const std::string& name);

// Writes an 8-bit grey PNG to look at.
void WritePng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height);

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// One segment of a stream: marker, offset of the marker and its payload (without the length).
struct SSegment {
    uint16_t marker = 0;
    std::size_t offset = 0;
    std::vector<uint8_t> payload;
    std::size_t codedBytes = 0;  // entropy-coded bytes after a block header
};
// Walks a well-formed stream marker by marker (independent of the codec's own parser).
std::vector<SSegment> Segments(const std::vector<uint8_t>& stream);

// Fixed-seed xorshift for test inputs.
class CTestRandom {
  public:
    explicit CTestRandom(uint64_t seed) : m_state(seed ? seed : 1) {}
    uint64_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

  private:
    uint64_t m_state;
};

// Test images.
std::vector<uint8_t> RidgeImage(int width, int height, uint64_t seed);
std::vector<uint8_t> NoiseImage(int width, int height, uint64_t seed);
std::vector<uint8_t> RampImage(int width, int height);
std::vector<uint8_t> FlatImage(int width, int height, uint8_t value);

}  // namespace corvel::wsq::test
