/*
 * Builds WSQ streams by hand to reach decoder paths that the encoder's own output does not.
 * TakeApart encodes one ridge image and splits it into header payloads, Huffman tables, coded
 * bytes and quantised values; the fixture keeps these with the decoded pixels, and its tests join
 * them again in other orders, with other tables, restart markers or deliberate errors. Valid
 * rearrangements must give the same pixels, broken ones must fail. The remaining tests need no
 * parts: they drop empty blocks, cut a stream short, or feed corrupted and random bytes to the
 * decoder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wsq/WsqCodec.h"
#include "platform/wsq/WsqDecoder.h"
#include "platform/wsq/WsqEncoder.h"
#include "platform/wsq/WsqFormat.h"
#include "platform/wsq/WsqHuffman.h"
#include "platform/wsq/WsqQuantiser.h"
#include "platform/wsq/WsqTransform.h"
#include "tests/platform/wsq/WsqTestSupport.h"

namespace corvel::wsq::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The length field counts its own two bytes but not the marker: marker 0xFFA9 with payload 1, 2, 3
// becomes FF A9 00 05 01 02 03. It has 16 bits, so the payload may hold at most 65533 bytes.
Bytes Segment(uint16_t marker, const Bytes& payload) {
    Bytes b = {static_cast<uint8_t>(marker >> 8), static_cast<uint8_t>(marker),
               static_cast<uint8_t>((payload.size() + 2) >> 8), static_cast<uint8_t>(payload.size() + 2)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Marker(uint16_t marker) {
    return {static_cast<uint8_t>(marker >> 8), static_cast<uint8_t>(marker)};
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads one table starting at the given offset: an identifier, which is dropped, 16 counts of
// codes by length, then as many values as the counts add up to. The assignment inside the sum
// stores a count and adds it in one step. Nothing is checked against the payload's end, so the
// table must be complete.
SHuffmanTable TableFrom(const Bytes& payload, std::size_t at = 0) {
    SHuffmanTable t;
    std::size_t n = 0;
    for (int i = 0; i < 16; ++i)
        n += t.bits[static_cast<std::size_t>(i)] = payload[at + 1 + static_cast<std::size_t>(i)];
    t.values.assign(payload.begin() + static_cast<std::ptrdiff_t>(at + 17),
                    payload.begin() + static_cast<std::ptrdiff_t>(at + 17 + n));
    return t;
}

// The inverse of TableFrom, except that the caller picks the identifier; this lets a test send the
// same table under another number.
Bytes TablePayload(uint8_t id, const SHuffmanTable& t) {
    Bytes b = {id};
    b.insert(b.end(), t.bits.begin(), t.bits.end());
    b.insert(b.end(), t.values.begin(), t.values.end());
    return b;
}

// An encoded 97 x 131 ridge image taken apart: its segments and the quantised values of each block.
struct SParts {
    int width = 97, height = 131;
    // The payloads below exclude marker and length, and coded excludes the block header, so that
    // Segment and Block can put them back. Blocks 2 and 3 share table1.
    Bytes stream;
    Bytes nistcom, dtt, dqt, sof;
    SHuffmanTable table0, table1;
    std::array<Bytes, 3> coded;
    std::array<std::vector<int32_t>, 3> values;
};

SParts TakeApart() {
    SParts p;
    const auto image = RidgeImage(p.width, p.height, 17);
    p.stream = EncodeWsq(image.data(), p.width, p.height, 0.75f, 500, "");
    const auto segments = Segments(p.stream);
    int block = 0, dht = 0;
    for (const SSegment& s : segments) {
        switch (s.marker) {
            case 0xFFA8:
                p.nistcom = s.payload;
                break;
            case 0xFFA4:
                p.dtt = s.payload;
                break;
            case 0xFFA5:
                p.dqt = s.payload;
                break;
            case 0xFFA2:
                p.sof = s.payload;
                break;
            case 0xFFA6:
                (dht++ == 0 ? p.table0 : p.table1) = TableFrom(s.payload);
                break;
            case 0xFFA3: {
                // Skips the block header to reach the coded bytes: two bytes of marker, two of
                // length and one of table identifier.
                const std::size_t start = s.offset + 5;
                p.coded[static_cast<std::size_t>(block++)].assign(
                    p.stream.begin() + static_cast<std::ptrdiff_t>(start),
                    p.stream.begin() + static_cast<std::ptrdiff_t>(start + s.codedBytes));
                break;
            }
            default:
                break;
        }
    }
    const SWsqLayout layout = ComputeLayout(p.width, p.height);
    for (int b = 0; b < 3; ++b) {
        // DecodeBlock is given a vector already sized to the number of values in the block. That
        // number is the total area of the block's subbands, leaving out those whose 16-bit bin
        // width, the second and third byte of the six-byte entry, is zero, as they are not sent.
        // Counting them would ask for more values than were coded.
        std::size_t count = 0;
        for (int k = kBlockFirstSubband[static_cast<std::size_t>(b)];
             k < kBlockFirstSubband[static_cast<std::size_t>(b) + 1]; ++k) {
            const std::size_t at = 3 + 6 * static_cast<std::size_t>(k);
            if ((p.dqt[at + 1] << 8 | p.dqt[at + 2]) != 0)
                count += static_cast<std::size_t>(layout.subbands[static_cast<std::size_t>(k)].w *
                                                  layout.subbands[static_cast<std::size_t>(k)].h);
        }
        p.values[static_cast<std::size_t>(b)].resize(count);
        DecodeBlock(p.coded[static_cast<std::size_t>(b)], CHuffmanDecoder(b == 0 ? p.table0 : p.table1),
                    p.values[static_cast<std::size_t>(b)]);
    }
    return p;
}

// The segment length covers just the table identifier, so it is 3 however long the coded bytes
// are; those follow the segment uncounted.
Bytes Block(uint8_t table, const Bytes& coded) {
    return Join({Segment(0xFFA3, {table}), coded});
}

// The stream rebuilt in the encoder's own order.
Bytes Rebuild(const SParts& p) {
    return Join({Marker(0xFFA0), Segment(0xFFA8, p.nistcom), Segment(0xFFA4, p.dtt), Segment(0xFFA5, p.dqt),
                 Segment(0xFFA2, p.sof), Segment(0xFFA6, TablePayload(0, p.table0)), Block(0, p.coded[0]),
                 Segment(0xFFA6, TablePayload(1, p.table1)), Block(1, p.coded[1]), Block(1, p.coded[2]),
                 Marker(0xFFA1)});
}

// Entropy-coded data with a restart marker after every interval symbols.
Bytes CodeWithRestarts(const std::vector<int32_t>& values, const SHuffmanTable& table, std::size_t interval) {
    std::vector<uint32_t> symbols;
    ToSymbols(values, symbols);
    const SHuffmanCodes codes = AssignCodes(table);
    Bytes out;
    int m = 0;
    // The interval counts symbols, not coefficients, and must not be zero or the loop would not
    // advance. With 100 symbols and an interval of 37 the pieces are 0-36, 37-73 and 74-99, with
    // markers B0 and B1 between them and none at either end.
    for (std::size_t i = 0; i < symbols.size(); i += interval) {
        if (i > 0) {
            out.push_back(0xFF);
            // The marker number wraps after eight: B7 is followed by B0.
            out.push_back(static_cast<uint8_t>(0xB0 + (m++ & 7)));
        }
        const std::size_t end = std::min(symbols.size(), i + interval);
        WriteSymbols(std::span<const uint32_t>(symbols.data() + i, end - i), codes, out);
    }
    return out;
}

class WsqHandMadeStream : public ::testing::Test {
  protected:
    // The reference pixels come from the same decoder on the untouched stream, so these tests show
    // that the form of a stream does not change its result, not that the result is right.
    void SetUp() override {
        parts = TakeApart();
        expected = DecodeWsq(parts.stream).pixels;
    }
    SParts parts;
    Bytes expected;
};

// Checks the helpers themselves: if splitting or joining lost a byte, the comparisons in the other
// fixture tests would mean little.
TEST_F(WsqHandMadeStream, TakingApartAndRebuildingIsExact) {
    EXPECT_EQ(Rebuild(parts), parts.stream);
}

TEST_F(WsqHandMadeStream, RestartMarkersInsideTheBlocks) {
    // Announces an interval of 0x25 = 37 symbols. Blocks 1 and 2 keep to it, while block 3 has a
    // marker after each symbol but the last, so the decoder has to cope with markers that come
    // earlier than announced.
    const Bytes drt = Segment(0xFFA7, {0x00, 0x25});
    const Bytes stream = Join({Marker(0xFFA0), Segment(0xFFA8, parts.nistcom), drt,
                               Segment(0xFFA4, parts.dtt), Segment(0xFFA5, parts.dqt),
                               Segment(0xFFA2, parts.sof), Segment(0xFFA6, TablePayload(0, parts.table0)),
                               Block(0, CodeWithRestarts(parts.values[0], parts.table0, 37)),
                               Segment(0xFFA6, TablePayload(1, parts.table1)),
                               Block(1, CodeWithRestarts(parts.values[1], parts.table1, 37)),
                               Block(1, CodeWithRestarts(parts.values[2], parts.table1, 1)), Marker(0xFFA1)});
    // Without this the test could pass on a stream into which no marker had been inserted.
    ASSERT_NE(stream, parts.stream);
    EXPECT_EQ(DecodeWsq(stream).pixels, expected);
}

TEST_F(WsqHandMadeStream, SeveralHuffmanTablesAndOtherIdentifiers) {
    // Block 1 uses table 3, block 3 its own table 5, sent together with a spare table 7 in one segment.
    std::vector<uint32_t> symbols;
    ToSymbols(parts.values[2], symbols);
    std::array<uint64_t, 256> counts{};
    CountSymbols(symbols, counts);
    const SHuffmanTable own = BuildHuffmanTable(counts);
    Bytes ownCoded;
    WriteSymbols(symbols, AssignCodes(own), ownCoded);
    // Two tables back to back under a single segment length, so the parser has to go on reading
    // tables until the payload is used up. No block refers to table 7.
    const Bytes twoTables = Join({TablePayload(5, own), TablePayload(7, parts.table0)});
    const Bytes stream =
        Join({Marker(0xFFA0), Segment(0xFFA4, parts.dtt), Segment(0xFFA5, parts.dqt),
              Segment(0xFFA2, parts.sof), Segment(0xFFA6, TablePayload(3, parts.table0)),
              Segment(0xFFA6, TablePayload(1, parts.table1)), Block(3, parts.coded[0]),
              Block(1, parts.coded[1]), Segment(0xFFA6, twoTables), Block(5, ownCoded), Marker(0xFFA1)});
    const SWsqImage image = DecodeWsq(stream);
    EXPECT_EQ(image.pixels, expected);
    EXPECT_EQ(image.ppi, -1);  // no NISTCOM
}

TEST_F(WsqHandMadeStream, CommentsAnywhereFillBytesAndTrailingBytes) {
    const Bytes note = Segment(0xFFA8, Text("a comment"));
    const Bytes unknown = Segment(0xFFA9, {1, 2, 3});
    // The unknown segment has to be skipped by its length, and the two extra FF bytes before the
    // frame marker as fill. A plain comment precedes the NISTCOM one, so the resolution must be
    // found by content, not taken from the first comment. Text after the end marker must not
    // matter.
    const Bytes stream =
        Join({Marker(0xFFA0), note, Segment(0xFFA4, parts.dtt), note, Segment(0xFFA8, parts.nistcom),
              Segment(0xFFA5, parts.dqt), unknown, Bytes{0xFF, 0xFF}, Segment(0xFFA2, parts.sof),
              Segment(0xFFA6, TablePayload(0, parts.table0)), Block(0, parts.coded[0]), note,
              Segment(0xFFA6, TablePayload(1, parts.table1)), Block(1, parts.coded[1]), note,
              Block(1, parts.coded[2]), note, Marker(0xFFA1), Text("trailing bytes")});
    const SWsqImage image = DecodeWsq(stream);
    EXPECT_EQ(image.pixels, expected);
    EXPECT_EQ(image.ppi, 500);
}

TEST_F(WsqHandMadeStream, StructuralErrorsAreRejected) {
    const Bytes soi = Marker(0xFFA0), eoi = Marker(0xFFA1);
    const Bytes dtt = Segment(0xFFA4, parts.dtt), dqt = Segment(0xFFA5, parts.dqt),
                sof = Segment(0xFFA2, parts.sof);
    const Bytes dht0 = Segment(0xFFA6, TablePayload(0, parts.table0));
    const Bytes dht1 = Segment(0xFFA6, TablePayload(1, parts.table1));
    const Bytes b1 = Block(0, parts.coded[0]), b2 = Block(1, parts.coded[1]), b3 = Block(1, parts.coded[2]);
    Bytes bigSof = parts.sof;
    // Height and width both become 65535, about 4.29 thousand million pixels, which overflows a
    // signed 32-bit product.
    bigSof[2] = bigSof[3] = bigSof[4] = bigSof[5] = 0xFF;
    Bytes zeroSof = parts.sof;
    zeroSof[4] = zeroSof[5] = 0;
    Bytes badDtt = parts.dtt;
    badDtt[5] ^= 0x40;  // h0(0) no longer reconstructs
    SHuffmanTable overfull = parts.table0;
    // There are just two codes of one bit, 0 and 1, so a count of three cannot be met. Three
    // values are put in front to go with them.
    overfull.bits[0] = 3;
    overfull.values.insert(overfull.values.begin(), {1, 2, 3});
    struct SCase {
        const char* name;
        Bytes stream;
    };
    // Apart from the first two rows and the last, each stream is the valid sequence with one
    // element moved, left out, added or altered. In the last row the length of 1 is impossible
    // because the field counts its own two bytes.
    const SCase cases[] = {
        {"empty", {}},
        {"not a WSQ stream", Text("GIF89a")},
        {"block before the frame", Join({soi, dtt, dqt, dht0, b1, sof, dht1, b2, b3, eoi})},
        {"block before the quantisation table", Join({soi, dtt, sof, dht0, b1, dqt, dht1, b2, b3, eoi})},
        {"undefined table", Join({soi, dtt, dqt, sof, b1, dht1, b2, b3, eoi})},
        {"no transform table", Join({soi, dqt, sof, dht0, b1, dht1, b2, b3, eoi})},
        {"filters without reconstruction",
         Join({soi, Segment(0xFFA4, badDtt), dqt, sof, dht0, b1, dht1, b2, b3, eoi})},
        {"table identifier 8",
         Join({soi, dtt, dqt, sof, Segment(0xFFA6, TablePayload(8, parts.table0)), b1, dht1, b2, b3, eoi})},
        {"overfull code lengths",
         Join({soi, dtt, dqt, sof, Segment(0xFFA6, TablePayload(0, overfull)), b1, dht1, b2, b3, eoi})},
        {"frame too large", Join({soi, dtt, dqt, Segment(0xFFA2, bigSof), dht0, b1, dht1, b2, b3, eoi})},
        {"empty frame", Join({soi, dtt, dqt, Segment(0xFFA2, zeroSof), dht0, b1, dht1, b2, b3, eoi})},
        {"second frame", Join({soi, dtt, dqt, sof, sof, dht0, b1, dht1, b2, b3, eoi})},
        {"missing block", Join({soi, dtt, dqt, sof, dht0, b1, dht1, b2, eoi})},
        {"fourth block", Join({soi, dtt, dqt, sof, dht0, b1, dht1, b2, b3, b3, eoi})},
        {"restart marker between segments",
         Join({soi, dtt, dqt, Marker(0xFFB0), sof, dht0, b1, dht1, b2, b3, eoi})},
        {"no end of image", Join({soi, dtt, dqt, sof, dht0, b1, dht1, b2, b3})},
        {"segment length 1", Join({soi, Bytes{0xFF, 0xA8, 0x00, 0x01}, eoi})},
    };
    for (const SCase& c : cases) {
        // The same stream goes through both interfaces: the C++ call must throw CWsqError, and the
        // memory call must turn the failure into a negative code and a null pointer.
        EXPECT_THROW(DecodeWsq(c.stream), CWsqError) << c.name;
        uint8_t* pixels = reinterpret_cast<uint8_t*>(1);
        int w, h, d, ppi, lossy;
        EXPECT_LT(wsq_decode_mem(&pixels, &w, &h, &d, &ppi, &lossy, c.stream.data(),
                                 static_cast<int>(c.stream.size())),
                  0)
            << c.name;
        EXPECT_EQ(pixels, nullptr) << c.name;
    }
}

// The encoder leaves the diagonal-high quadrant whole and sends nothing for it; a stream that does
// send subbands 60-63 is decoded with the 21st split.
TEST_F(WsqHandMadeStream, DiagonalSubbandsAreDecodedWhenSent) {
    // Same arguments as in TakeApart, so the plane belongs to the image that parts describes.
    const auto image = RidgeImage(parts.width, parts.height, 17);
    std::array<uint64_t, 256> histogram{};
    for (uint8_t v : image)
        ++histogram[v];
    uint64_t sum = 0;
    int lo = 255, hi = 0;
    for (int v = 0; v < 256; ++v)
        if (histogram[static_cast<std::size_t>(v)] != 0) {
            sum += histogram[static_cast<std::size_t>(v)] * static_cast<uint64_t>(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const float mean = static_cast<float>(sum) / static_cast<float>(image.size());
    // Scales by the larger distance from the mean so that samples lie within -128 to 128. With
    // mean 120, lowest 10 and highest 250 the distances are 110 and 130, the scale is 130 / 128,
    // and pixel 250 becomes 128. This has to agree with the unchanged frame header in parts.sof,
    // from which the decoder undoes it.
    const float scale = std::max(static_cast<float>(hi) - mean, mean - static_cast<float>(lo)) / 128.0f;
    std::vector<Sample> plane(image.size());
    for (std::size_t i = 0; i < image.size(); ++i)
        plane[i] = (static_cast<float>(image[i]) - mean) / scale;
    AnalysePlane(plane.data(), parts.width, parts.height, StandardFilters(), kSplitCount);

    // Subbands 60-63 get a fine bin width of 2 (Z = 2.4) and follow the coded values of block 3.
    Bytes dqt = parts.dqt;
    for (int k = 60; k < 64; ++k) {
        const std::size_t at = 3 + 6 * static_cast<std::size_t>(k);
        // An exponent and a 16-bit number for the bin width, then the same for Z: 2 with no
        // decimal places, and 24 with one, giving 2.4. The Quantise call below must use the same
        // two values.
        const uint8_t entry[6] = {0, 0, 2, 1, 0, 24};
        std::copy(entry, entry + 6, dqt.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<int32_t> block3 = parts.values[2];
    const SWsqLayout layout = ComputeLayout(parts.width, parts.height);
    // Values follow in subband order, row by row within a subband, as the decoder assigns them by
    // position alone. The rectangles are in plane coordinates, hence the image width as stride.
    for (int k = 60; k < 64; ++k) {
        const SRect& r = layout.subbands[static_cast<std::size_t>(k)];
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                block3.push_back(
                    Quantise(plane[static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(parts.width) +
                                   static_cast<std::size_t>(r.x + x)],
                             2.0, 2.4));
    }
    std::vector<uint32_t> symbols2, symbols3;
    ToSymbols(parts.values[1], symbols2);
    ToSymbols(block3, symbols3);
    // Blocks 2 and 3 share one table, so their symbols are counted together; the added subbands
    // may need codes that the old table lacks. Block 2 has to be coded again because its codes
    // change with the table. Block 1 keeps table 0 and its old bytes.
    std::array<uint64_t, 256> counts{};
    CountSymbols(symbols2, counts);
    CountSymbols(symbols3, counts);
    const SHuffmanTable table = BuildHuffmanTable(counts);
    Bytes coded2, coded3;
    WriteSymbols(symbols2, AssignCodes(table), coded2);
    WriteSymbols(symbols3, AssignCodes(table), coded3);
    const Bytes stream =
        Join({Marker(0xFFA0), Segment(0xFFA4, parts.dtt), Segment(0xFFA5, dqt), Segment(0xFFA2, parts.sof),
              Segment(0xFFA6, TablePayload(0, parts.table0)), Block(0, parts.coded[0]),
              Segment(0xFFA6, TablePayload(1, table)), Block(1, coded2), Block(1, coded3), Marker(0xFFA1)});
    const double without = Psnr(image, expected);
    const double with = Psnr(image, DecodeWsq(stream).pixels);
    std::printf("diagonal subbands: PSNR %.2f dB without, %.2f dB with\n", without, with);
    // A clear gain shows that the added subbands were used, not merely accepted.
    EXPECT_GT(with, without + 1.0);
}

TEST(WsqStream, EmptyBlocksMayBeLeftOut) {
    // The flat sample carries no coefficient at all: its frame decodes without any block.
    const Bytes flat = ReadSample("flat256x256.wsq");
    Bytes stream;
    for (const SSegment& s : Segments(flat)) {
        if (s.marker == 0xFFA3)
            continue;
        const Bytes m = Marker(s.marker);
        stream.insert(stream.end(), m.begin(), m.end());
        if (s.marker != 0xFFA0 && s.marker != 0xFFA1) {
            // Segment writes the marker again, so its first two bytes are skipped. The start and
            // end markers have no length or payload and stay bare.
            const Bytes seg = Segment(s.marker, s.payload);
            stream.insert(stream.end(), seg.begin() + 2, seg.end());
        }
    }
    const SWsqImage image = DecodeWsq(stream);
    EXPECT_EQ(image.pixels, FlatImage(256, 256, 200));
}

TEST(WsqStream, EveryPrefixOfAStreamFailsCleanly) {
    const auto image = RidgeImage(64, 64, 3);
    const Bytes stream = EncodeWsq(image.data(), 64, 64, 0.75f, 500, "");
    // Stops one byte short of the full stream, so even a stream lacking just the last byte of its
    // end marker has to fail. The first round passes an empty buffer.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        // A copy of exactly n bytes, so that reading past it is caught by the sanitizers.
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
        uint8_t* pixels = nullptr;
        int w, h, d, ppi, lossy;
        ASSERT_LT(wsq_decode_mem(&pixels, &w, &h, &d, &ppi, &lossy, prefix.data(), static_cast<int>(n)), 0)
            << n;
        ASSERT_EQ(pixels, nullptr);
    }
}

// Accepts success or failure, since a changed stream may still be valid, but wants the outputs to
// match the result: pixels and positive dimensions on success, a null pointer otherwise. The
// buffer is freed here because callers run this thousands of times.
void DecodeMayFail(const Bytes& stream) {
    uint8_t* pixels = nullptr;
    int w = 0, h = 0, d, ppi, lossy;
    if (wsq_decode_mem(&pixels, &w, &h, &d, &ppi, &lossy, stream.data(), static_cast<int>(stream.size())) ==
        0) {
        ASSERT_NE(pixels, nullptr);
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        std::free(pixels);
    } else {
        ASSERT_EQ(pixels, nullptr);
    }
}

TEST(WsqStream, CorruptedStreamsNeverCrash) {
    const auto image = RidgeImage(97, 131, 5);
    const Bytes stream = EncodeWsq(image.data(), 97, 131, 0.75f, 500, "");
    // Every header byte inverted, then random bytes anywhere.
    for (std::size_t i = 0; i < 700 && i < stream.size(); ++i) {
        Bytes bad = stream;
        bad[i] ^= 0xFF;
        DecodeMayFail(bad);
    }
    CTestRandom rnd(2024);
    for (int trial = 0; trial < 1500; ++trial) {
        Bytes bad = stream;
        // One to four replacements; two may hit the same position, and a new byte may equal the
        // old one, so a trial can leave the stream intact.
        const int changes = 1 + rnd.Below(4);
        for (int c = 0; c < changes; ++c)
            bad[static_cast<std::size_t>(rnd.Below(static_cast<int>(bad.size())))] =
                static_cast<uint8_t>(rnd.Next());
        DecodeMayFail(bad);
    }
}

TEST(WsqStream, RandomBytesNeverCrash) {
    CTestRandom rnd(77);
    // Second bytes of the known segments, a restart marker, and 00 and FF, which after an FF do
    // not name a segment.
    const uint8_t markers[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xB0, 0x00, 0xFF};
    for (int trial = 0; trial < 20000; ++trial) {
        Bytes b(static_cast<std::size_t>(rnd.Below(400)));
        for (uint8_t& v : b)
            v = static_cast<uint8_t>(rnd.Next());
        // Mostly well-started streams with markers sprinkled in, so that the parser gets deep.
        if (b.size() >= 2 && rnd.Below(4) != 0) {
            b[0] = 0xFF;
            b[1] = 0xA0;
            // Steps of 1 to 24 bytes leave random lengths and payloads between the markers. A step
            // of 1 overwrites the second byte of the previous marker with FF, which produces a run
            // of fill bytes.
            for (std::size_t i = 2; i + 1 < b.size(); i += static_cast<std::size_t>(1 + rnd.Below(24))) {
                b[i] = 0xFF;
                b[i + 1] = markers[rnd.Below(static_cast<int>(sizeof(markers)))];
            }
        }
        DecodeMayFail(b);
    }
}

}  // namespace
}  // namespace corvel::wsq::test
