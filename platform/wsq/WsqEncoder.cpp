/*
 * Turns an 8-bit grey image into a complete WSQ byte stream held in memory. EncodeWsq checks its
 * arguments, normalises the pixels around their mean, runs the wavelet analysis in place on one
 * plane and lets the bit allocation set the quantiser for the subbands. The quantised coefficients
 * become run-length symbols in three blocks, and their counts give two Huffman tables. Output
 * starts after that, since the headers carry the quantiser and a table has to precede the blocks
 * coded with it. The writer and WriteSymbols append to the same vector, so the order of calls is
 * the order of the stream.
 */
#include "platform/wsq/WsqEncoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/wsq/WsqBytes.h"
#include "platform/wsq/WsqFormat.h"
#include "platform/wsq/WsqHuffman.h"
#include "platform/wsq/WsqQuantiser.h"
#include "platform/wsq/WsqTransform.h"

namespace corvel::wsq {

namespace {

constexpr uint8_t kBlackCalibration = 0;
constexpr uint8_t kWhiteCalibration = 255;
constexpr uint8_t kEncoderNumber = 2;
constexpr uint16_t kSoftwareNumber = 0;
constexpr int kSplitsTransmitted = 20;  // the diagonal-high quadrant stays whole

// The constant transform table of the 9/7 pair (lowpass length first, halves centre outwards).
constexpr uint8_t kStandardDtt[] = {
    0xFF, 0xA4, 0x00, 0x3A, 0x09, 0x07,                                      //
    0x00, 0x09, 0x32, 0xD3, 0x25, 0xCD, 0x00, 0x0A, 0xE0, 0xF3, 0x19, 0x9A,  // h0(0), h0(1)
    0x01, 0x0A, 0x41, 0xEF, 0xF1, 0x9A, 0x01, 0x0B, 0x8E, 0x27, 0x64, 0xCD,  // h0(2), h0(3)
    0x00, 0x0B, 0xE1, 0x79, 0xA3, 0x33,                                      // h0(4)
    0x00, 0x09, 0x2E, 0xFF, 0x56, 0x00, 0x01, 0x0A, 0xF9, 0x33, 0xD3, 0x33,  // h1(-1), h1(0)
    0x01, 0x0B, 0xF2, 0x87, 0x21, 0x9A, 0x00, 0x0A, 0x26, 0x77, 0xDA, 0x33,  // h1(1), h1(2)
};
static_assert(sizeof(kStandardDtt) == 60);

// A resolution that is not positive is recorded as -1. The largest float has 39 integer digits, so
// with the point and six decimals the rate takes at most 46 characters and fits the buffer;
// to_chars adds no terminator, hence the explicit end pointer.
std::string NistComment(int width, int height, int ppi, float bitrate) {
    char rate[64];
    const auto res =
        std::to_chars(rate, rate + sizeof(rate), static_cast<double>(bitrate), std::chars_format::fixed, 6);
    const std::string rateText(rate, res.ptr);
    return "NIST_COM 9\nPIX_WIDTH " + std::to_string(width) + "\nPIX_HEIGHT " + std::to_string(height) +
           "\nPIX_DEPTH 8\nPPI " + std::to_string(ppi > 0 ? ppi : -1) +
           "\nLOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE " + rateText;
}

void WriteComment(CByteWriter& w, std::string_view text) {
    w.U16(kMarkerCOM);
    // The length field counts its own two bytes, so the longest comment EncodeWsq accepts, 65533
    // bytes, gives 65535 and just fits 16 bits.
    w.U16(static_cast<uint16_t>(2 + text.size()));
    w.Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The integer is cut to 16 bits here, so v must have been made with kShortFieldLimit.
void WriteScaled16(CByteWriter& w, SScaledValue v) {
    w.U8(v.exponent);
    w.U16(static_cast<uint16_t>(v.integer));
}

void WriteHuffmanTable(CByteWriter& w, uint8_t id, const SHuffmanTable& table) {
    w.U16(kMarkerDHT);
    w.U16(static_cast<uint16_t>(2 + kDhtTableHeaderBytes + table.values.size()));
    w.U8(id);
    w.Bytes(table.bits);
    w.Bytes(table.values);
}

// The header goes through w and the coded bits straight into out, so w must be a writer over that
// same vector or the two would part.
void WriteBlock(CByteWriter& w, std::vector<uint8_t>& out, uint8_t tableId, std::span<const uint32_t> symbols,
                const SHuffmanCodes& codes) {
    w.U16(kMarkerSOB);
    w.U16(kSobLength);
    w.U8(tableId);
    WriteSymbols(symbols, codes, out);
}

}  // namespace

std::vector<uint8_t> EncodeWsq(const uint8_t* pixels, int width, int height, float bitrate, int ppi,
                               std::string_view comment) {
    // The product is taken in 64 bits because 65535 x 65535 overflows an int. The side limits also
    // guarantee that both sizes fit the 16-bit SOF fields.
    if (pixels == nullptr || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
        int64_t{width} * height > kMaxPixels)
        throw CWsqError("unsupported image size");
    // Written as a negated comparison so that NaN is refused too.
    if (!(bitrate > 0.0f) || !std::isfinite(bitrate))
        throw CWsqError("bit rate must be positive");
    if (comment.size() > kMaxCommentBytes)
        throw CWsqError("comment too long");
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // Normalisation: shift by the mean, scale so that the values lie in [-128, 128]. The mean and
    // scale are single precision and used unrounded.
    // Four interleaved histograms, so that runs of equal pixels do not wait on one counter.
    std::array<std::array<uint32_t, 256>, 4> partial{};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++partial[0][pixels[i]];
        ++partial[1][pixels[i + 1]];
        ++partial[2][pixels[i + 2]];
        ++partial[3][pixels[i + 3]];
    }
    for (; i < count; ++i)
        ++partial[0][pixels[i]];
    std::array<uint64_t, 256> histogram{};
    for (int v = 0; v < 256; ++v)
        histogram[v] = uint64_t{partial[0][v]} + partial[1][v] + partial[2][v] + partial[3][v];
    uint64_t sum = 0;
    int lo = 255, hi = 0;
    for (int v = 0; v < 256; ++v) {
        if (histogram[v] == 0)
            continue;
        sum += histogram[v] * static_cast<uint64_t>(v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const float mean = static_cast<float>(sum) / static_cast<float>(count);
    // The larger distance from the mean maps to 128. With lo 0, hi 255 and mean 100 the scale is
    // 155 / 128 = 1.211, so 255 becomes 128 and 0 becomes about -82.6.
    const float scale = std::max(static_cast<float>(hi) - mean, mean - static_cast<float>(lo)) / 128.0f;
    std::array<Sample, 256> normalised{};
    // A scale of 0 leaves the table at its initial zeros instead of dividing by zero.
    if (scale > 0.0f)
        for (int v = 0; v < 256; ++v)
            normalised[v] = (static_cast<float>(v) - mean) / scale;
    std::vector<Sample> plane(count);
    for (i = 0; i < count; ++i)
        plane[i] = normalised[pixels[i]];

    const SWsqFilters& filters = StandardFilters();
    AnalysePlane(plane.data(), width, height, filters, kSplitsTransmitted);
    const SWsqLayout layout = ComputeLayout(width, height);
    const SQuantisation quant = AllocateBits(plane.data(), width, layout, bitrate);

    // Quantised sequences and symbols of the three blocks.
    // Quantised values go straight into the run-length symbols of their block.
    std::array<std::vector<uint32_t>, kBlockCount> symbols;
    for (int b = 0; b < kBlockCount; ++b) {
        // One coder serves the whole block, so a run of zeros can continue from one subband into
        // the next. Finish must come after the last subband to write out a run still held.
        CSymbolCoder coder(symbols[b]);
        for (int k = kBlockFirstSubband[b]; k < kBlockFirstSubband[b + 1]; ++k) {
            const double q = quant.binWidth[k], z = quant.zeroWidth[k];
            // A bin width of zero marks a subband that is left out: it adds no symbols, and its
            // width goes into the DQT as (0, 0).
            if (q == 0.0)
                continue;
            const SRect& band = layout.subbands[k];
            for (int y = 0; y < band.h; ++y) {
                // Subbands are rectangles inside the full plane, so the row stride is the image
                // width and not band.w.
                const Sample* row = plane.data() + static_cast<std::ptrdiff_t>(band.y + y) * width + band.x;
                for (int x = 0; x < band.w; ++x)
                    coder.Add(Quantise(row[x], q, z));
            }
        }
        coder.Finish();
    }
    // Blocks 2 and 3 are counted together because they share table 1, which therefore needs a code
    // for the symbols of both.
    std::array<uint64_t, 256> lowCounts{}, highCounts{};
    CountSymbols(symbols[0], lowCounts);
    CountSymbols(symbols[1], highCounts);
    CountSymbols(symbols[2], highCounts);
    const SHuffmanTable lowTable = BuildHuffmanTable(lowCounts);
    const SHuffmanTable highTable = BuildHuffmanTable(highCounts);
    const SHuffmanCodes lowCodes = AssignCodes(lowTable);
    const SHuffmanCodes highCodes = AssignCodes(highTable);

    std::vector<uint8_t> out;
    // Room for one bit per pixel plus the headers; a longer stream just makes the vector grow.
    out.reserve(count / 8 + 2048);
    CByteWriter w(out);
    w.U16(kMarkerSOI);
    WriteComment(w, NistComment(width, height, ppi, bitrate));
    if (!comment.empty())
        WriteComment(w, comment);
    w.Bytes(kStandardDtt);

    w.U16(kMarkerDQT);
    w.U16(kDqtLength);
    w.U8(2);  // bin centre 0.44 as (2, 44)
    w.U16(44);
    // Left-out subbands are written as well, since the segment has a fixed length: 5 + 64 x 6 =
    // 389 bytes.
    for (int k = 0; k < kSubbandCount; ++k) {
        WriteScaled16(w, ToScaled(static_cast<float>(quant.binWidth[k]), kShortFieldLimit));
        WriteScaled16(w, ToScaled(static_cast<float>(quant.zeroWidth[k]), kShortFieldLimit));
    }

    w.U16(kMarkerSOF);
    w.U16(kSofLength);
    w.U8(kBlackCalibration);
    w.U8(kWhiteCalibration);
    w.U16(static_cast<uint16_t>(height));
    w.U16(static_cast<uint16_t>(width));
    WriteScaled16(w, ToScaled(mean, kShortFieldLimit));
    WriteScaled16(w, ToScaled(scale, kShortFieldLimit));
    w.U8(kEncoderNumber);
    w.U16(kSoftwareNumber);

    WriteHuffmanTable(w, 0, lowTable);
    WriteBlock(w, out, 0, symbols[0], lowCodes);
    // Table 1 is written once and stays in force for both blocks that follow.
    WriteHuffmanTable(w, 1, highTable);
    WriteBlock(w, out, 1, symbols[1], highCodes);
    WriteBlock(w, out, 1, symbols[2], highCodes);
    w.U16(kMarkerEOI);
    return out;
}

}  // namespace corvel::wsq
