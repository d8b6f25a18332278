/*
 * Decodes a WSQ stream into 8-bit grey pixels in one pass over its markers. Tables and the frame
 * header are kept as they arrive; each block is then entropy-decoded with the tables in force at
 * that point and dequantised into a shared coefficient plane. The end marker starts the inverse
 * transform and the scaling to pixels. A block therefore needs the frame header and quantisation
 * table before it, while the transform table may come anywhere before the end. Broken rules are
 * reported by throwing CWsqError.
 */
#include "platform/wsq/WsqDecoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/wsq/WsqBytes.h"
#include "platform/wsq/WsqFormat.h"
#include "platform/wsq/WsqHuffman.h"
#include "platform/wsq/WsqQuantiser.h"
#include "platform/wsq/WsqTransform.h"

namespace corvel::wsq {

namespace {

constexpr std::string_view kNistCommentTag = "NIST_COM";

struct SFrame {
    int width = 0;
    int height = 0;
    double mean = 0.0;
    double scale = 0.0;
};

// Serves a single stream: the block counter, tables and plane are not reset, so a second Run would
// start from leftover state. It only views the stream, which must stay alive until Run returns.
class CDecoder {
  public:
    explicit CDecoder(std::span<const uint8_t> stream) : m_in(stream) {}
    SWsqImage Run();

  private:
    std::span<const uint8_t> Segment();
    uint16_t NextMarker();
    void ReadComment(std::span<const uint8_t> payload);
    void ReadTransformTable(std::span<const uint8_t> payload);
    void ReadQuantisationTable(std::span<const uint8_t> payload);
    void ReadHuffmanTables(std::span<const uint8_t> payload);
    void ReadFrame(std::span<const uint8_t> payload);
    void ReadBlock(std::span<const uint8_t> payload);
    std::size_t CoefficientCount(int block) const;
    void AllocatePlane();
    SWsqImage Reconstruct();

    CByteReader m_in;
    std::optional<SWsqFilters> m_filters;
    // Derived from m_filters and replaced together with it, so the two always describe the same
    // transform table.
    double m_kappa = 1.0;
    std::optional<SQuantisation> m_quant;
    // An empty slot means the identifier has not been defined. A later definition replaces an
    // earlier one for the blocks that follow.
    std::array<std::unique_ptr<CHuffmanDecoder>, kHuffmanTableIds> m_tables;
    std::optional<SFrame> m_frame;
    SWsqLayout m_layout{};
    std::vector<Sample> m_plane;
    // Counts the blocks read so far and so doubles as the index of the next one, which decides the
    // subbands it fills.
    int m_blocks = 0;
    // Set once a subband from kFirstDiagonalSubband on has a nonzero bin width in a decoded block;
    // Reconstruct uses it to choose the number of splits.
    bool m_diagonalCoded = false;
    int m_ppi = -1;
    bool m_haveNistComment = false;
};

// The length field counts its own two bytes, so 10 means 8 bytes of payload and 2 means none.
std::span<const uint8_t> CDecoder::Segment() {
    const uint16_t length = m_in.U16();
    if (length < 2)
        throw CWsqError("bad segment length");
    return m_in.Bytes(length - 2u);
}

// Extra 0xFF bytes before the code are skipped: FF FF A8 gives 0xFFA8. A zero code comes back as
// 0xFF00, which Run rejects.
uint16_t CDecoder::NextMarker() {
    if (m_in.U8() != 0xFF)
        throw CWsqError("marker expected");
    uint8_t code = m_in.U8();
    while (code == 0xFF)
        code = m_in.U8();  // fill bytes
    return static_cast<uint16_t>(0xFF00 | code);
}

// Looks for the resolution in the first tagged comment that precedes the blocks. In "NIST_COM
// 9\nPPI 500\n" the first line has another key and the second sets 500. A value that does not
// parse leaves the earlier resolution, and with several PPI lines the last one that parses wins.
void CDecoder::ReadComment(std::span<const uint8_t> payload) {
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (m_haveNistComment || m_blocks > 0 || !text.starts_with(kNistCommentTag))
        return;
    m_haveNistComment = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The final line may lack a newline; pos then moves past the end and stops the loop.
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos || line.substr(0, gap) != "PPI")
            continue;
        std::size_t v = line.find_first_not_of(" \t", gap);
        if (v == std::string_view::npos)
            continue;
        int ppi = 0;
        const auto res = std::from_chars(line.data() + v, line.data() + line.size(), ppi);
        if (res.ec == std::errc())
            m_ppi = ppi;
    }
}

void CDecoder::ReadTransformTable(std::span<const uint8_t> payload) {
    CByteReader r(payload);
    const int lowLength = r.U8();
    const int highLength = r.U8();
    const int lowCount = (lowLength + 1) / 2;
    const int highCount = (highLength + 1) / 2;
    // Reads n values of six bytes: a sign byte, a scale exponent and a 32-bit number. Both calls
    // share the reader, so the low half must be read before the high half.
    auto readHalf = [&](int n) {
        std::vector<double> half(static_cast<std::size_t>(n));
        for (double& h : half) {
            const uint8_t sign = r.U8();
            const uint8_t exponent = r.U8();
            const double v = FromScaled(exponent, r.U32());
            h = sign != 0 ? -v : v;
        }
        return half;
    };
    const std::vector<double> low = readHalf(lowCount);
    const std::vector<double> high = readHalf(highCount);
    // Even lengths send L/2 values, odd ones (L + 1)/2; (L + 1)/2 rounds down for even L.
    auto filters = FiltersFromHalves(lowLength, low, highLength, high);
    if (!filters)
        throw CWsqError("unsupported filter lengths");
    const auto kappa = SynthesisGain(*filters);
    if (!kappa)
        throw CWsqError("filters do not reconstruct");
    // Stored only after both checks have passed, so m_filters never holds a set without a usable
    // gain.
    m_filters = std::move(filters);
    m_kappa = *kappa;
}

void CDecoder::ReadQuantisationTable(std::span<const uint8_t> payload) {
    CByteReader r(payload);
    SQuantisation q;
    // The exponent is read in a separate statement because function arguments may be evaluated in
    // either order, and the exponent byte comes first in the stream. The same pattern recurs in
    // the loop and in ReadFrame.
    const uint8_t e = r.U8();
    q.binCentre = FromScaled(e, r.U16());
    // Every subband has an entry, coded or not. A bin width of zero marks a subband that has no
    // coefficients in the stream.
    for (int k = 0; k < kSubbandCount; ++k) {
        const uint8_t qe = r.U8();
        q.binWidth[k] = FromScaled(qe, r.U16());
        const uint8_t ze = r.U8();
        q.zeroWidth[k] = FromScaled(ze, r.U16());
    }
    m_quant = q;
}

// One segment can carry several tables back to back, so this reads until the payload is used up.
// Each has an identifier, the code counts, then as many values as the counts add up to.
void CDecoder::ReadHuffmanTables(std::span<const uint8_t> payload) {
    CByteReader r(payload);
    while (r.Remaining() > 0) {
        const uint8_t id = r.U8();
        if (id >= kHuffmanTableIds)
            throw CWsqError("bad Huffman table identifier");
        SHuffmanTable table;
        std::size_t count = 0;
        for (uint8_t& b : table.bits) {
            b = r.U8();
            count += b;
        }
        if (count > 256)
            throw CWsqError("too many Huffman codes");
        const auto values = r.Bytes(count);
        table.values.assign(values.begin(), values.end());
        // Checked before a decoder is built from the table, so m_tables holds only decoders made
        // from accepted tables.
        if (!IsValidTable(table))
            throw CWsqError("bad Huffman table");
        m_tables[id] = std::make_unique<CHuffmanDecoder>(table);
    }
}

void CDecoder::ReadFrame(std::span<const uint8_t> payload) {
    // The layout and plane size come from the frame, so a second header would no longer match
    // coefficients already placed.
    if (m_frame)
        throw CWsqError("second frame header");
    CByteReader r(payload);
    r.U8();  // black and white calibration values are informational
    r.U8();
    SFrame f;
    // Height precedes width in the stream.
    f.height = r.U16();
    f.width = r.U16();
    const uint8_t me = r.U8();
    f.mean = FromScaled(me, r.U16());
    const uint8_t re = r.U8();
    f.scale = FromScaled(re, r.U16());
    // Encoder and software numbers follow; nothing depends on them.
    if (f.width < 1 || f.height < 1)
        throw CWsqError("empty frame");
    // Multiplied in 64 bits: 65535 x 65535 is 4294836225, more than a 32-bit int can hold.
    if (int64_t{f.width} * f.height > kMaxPixels)
        throw CWsqError("frame too large");
    m_frame = f;
    m_layout = ComputeLayout(f.width, f.height);
}

// Allocates on first need and does nothing afterwards, so later blocks keep what earlier ones
// wrote. The zero fill supplies the coefficients of subbands that were not coded. Requires
// m_frame.
void CDecoder::AllocatePlane() {
    if (m_plane.empty())
        m_plane.assign(static_cast<std::size_t>(m_frame->width) * static_cast<std::size_t>(m_frame->height),
                       Sample{0});
}

// Adds up the areas of the block's subbands with a nonzero bin width. Requires the frame layout
// and m_quant, and kBlockFirstSubband must have one entry beyond the last block.
std::size_t CDecoder::CoefficientCount(int block) const {
    std::size_t n = 0;
    for (int k = kBlockFirstSubband[block]; k < kBlockFirstSubband[block + 1]; ++k)
        if (m_quant->binWidth[k] != 0.0)
            n += static_cast<std::size_t>(m_layout.subbands[k].w) *
                 static_cast<std::size_t>(m_layout.subbands[k].h);
    return n;
}

void CDecoder::ReadBlock(std::span<const uint8_t> payload) {
    if (!m_frame)
        throw CWsqError("block before the frame header");
    if (!m_quant)
        throw CWsqError("block before the quantisation table");
    if (m_blocks >= kBlockCount)
        throw CWsqError("too many blocks");
    if (payload.empty())
        throw CWsqError("bad block header");
    const uint8_t tableId = payload[0];
    // Counted even if the block turns out to be empty, because its place in the stream selects its
    // subbands.
    const int block = m_blocks++;

    // The entropy-coded data run to the next marker other than a stuffed zero or a restart.
    const auto data = m_in.Data();
    const std::size_t start = m_in.Position();
    std::size_t end = start;
    // The coded data have no length field, so their end is found by scanning. In 12 FF 00 34 FF
    // followed by another marker code, the pair FF 00 is stepped over and the scan stops at index
    // 4, leaving four data bytes.
    for (; end < data.size(); ++end) {
        if (data[end] != 0xFF)
            continue;
        if (end + 1 >= data.size())
            throw CWsqError("unexpected end of stream");
        const uint8_t next = data[end + 1];
        if (next == 0x00 || (next >= kRestartFirst && next <= kRestartLast)) {
            // Together with the loop's own increment this passes both bytes of the pair.
            ++end;
            continue;
        }
        break;
    }
    if (end >= data.size())
        throw CWsqError("unexpected end of stream");
    // Leaves the reader on the 0xFF of the marker, where NextMarker expects to begin.
    m_in.Seek(end);

    const std::size_t count = CoefficientCount(block);
    // With nothing to decode, the table identifier is not examined at all.
    if (count == 0)
        return;
    if (tableId >= kHuffmanTableIds || !m_tables[tableId])
        throw CWsqError("block names an undefined Huffman table");
    AllocatePlane();
    std::vector<int32_t> values(count);
    // The slice still contains the stuffed zeros and restart markers, so DecodeBlock has to deal
    // with them.
    DecodeBlock(data.subspan(start, end - start), *m_tables[tableId], values);

    const SQuantisation& q = *m_quant;
    // Runs on across subbands, because the block's values form one sequence, row by row within
    // each subband. The loop must skip the same subbands as CoefficientCount, or the values would
    // land in the wrong places.
    std::size_t i = 0;
    for (int k = kBlockFirstSubband[block]; k < kBlockFirstSubband[block + 1]; ++k) {
        const double binWidth = q.binWidth[k];
        if (binWidth == 0.0)
            continue;
        if (k >= kFirstDiagonalSubband)
            m_diagonalCoded = true;
        const double zeroWidth = q.zeroWidth[k];
        const SRect& band = m_layout.subbands[k];
        for (int y = 0; y < band.h; ++y) {
            // Rows are a full frame width apart, since each subband is a rectangle inside the one
            // plane.
            Sample* row = m_plane.data() + static_cast<std::ptrdiff_t>(band.y + y) * m_frame->width + band.x;
            for (int x = 0; x < band.w; ++x)
                row[x] = static_cast<Sample>(Dequantise(values[i++], binWidth, zeroWidth, q.binCentre));
        }
    }
}

SWsqImage CDecoder::Reconstruct() {
    if (!m_frame)
        throw CWsqError("no frame header");
    if (!m_filters)
        throw CWsqError("no transform table");
    // A block left out is acceptable only when it would carry nothing.
    for (int b = m_blocks; b < kBlockCount; ++b)
        if (!m_quant || CoefficientCount(b) != 0)
            throw CWsqError("missing block");

    const SFrame& f = *m_frame;
    // Needed when no block carried coefficients; the plane is then all zeros and still has the
    // frame's size.
    AllocatePlane();
    SynthesisePlane(m_plane.data(), f.width, f.height, *m_filters, m_kappa,
                    m_diagonalCoded ? kSplitCount : kSplitCount - 1);
    SWsqImage image;
    image.width = f.width;
    image.height = f.height;
    image.ppi = m_ppi;
    image.pixels.resize(m_plane.size());
    // Round half up, then clamp: clamping first to [0, 255] makes truncation equal to the floor, and
    // maps a value that is not finite (possible only with absurd filters) to 0.
    const double scale = f.scale, shift = f.mean + 0.5;
    const Sample* plane = m_plane.data();
    uint8_t* pixels = image.pixels.data();
    // The half in shift does the rounding: with scale 2 and mean 128, a sample of 10.25 gives 20.5
    // + 128.5 = 149, the rounded value of 148.5.
    for (std::size_t i = 0; i < m_plane.size(); ++i) {
        double v = scale * plane[i] + shift;
        v = v > 0.0 ? v : 0.0;
        v = v < 255.0 ? v : 255.0;
        pixels[i] = static_cast<uint8_t>(static_cast<int>(v));
    }
    return image;
}

// The loop ends at the end marker or by a throw. Each pass consumes at least two bytes, so a
// stream that lacks the end marker runs into the reader's end check. Bytes after the end marker
// are not looked at.
SWsqImage CDecoder::Run() {
    if (NextMarker() != kMarkerSOI)
        throw CWsqError("not a WSQ stream");
    for (;;) {
        const uint16_t marker = NextMarker();
        switch (marker) {
            case kMarkerEOI:
                return Reconstruct();
            case kMarkerCOM:
                ReadComment(Segment());
                break;
            case kMarkerDTT:
                ReadTransformTable(Segment());
                break;
            case kMarkerDQT:
                ReadQuantisationTable(Segment());
                break;
            case kMarkerDHT:
                ReadHuffmanTables(Segment());
                break;
            case kMarkerDRT:
                Segment();  // restart markers are found in the data themselves
                break;
            case kMarkerSOF:
                ReadFrame(Segment());
                break;
            case kMarkerSOB:
                ReadBlock(Segment());
                break;
            case kMarkerSOI:
                throw CWsqError("unexpected start of image");
            default:
                // Restart markers have no length field, so they cannot be skipped like an unknown
                // segment.
                if ((marker & 0xFF) >= kRestartFirst && (marker & 0xFF) <= kRestartLast)
                    throw CWsqError("restart marker outside block data");
                if (marker == 0xFF00)
                    throw CWsqError("marker expected");
                Segment();  // unknown segment with a length: skipped
                break;
        }
    }
}

}  // namespace

// Builds a fresh decoder for the call, so nothing carries over between streams.
SWsqImage DecodeWsq(std::span<const uint8_t> stream) {
    return CDecoder(stream).Run();
}

}  // namespace corvel::wsq
