/*
 * Does the entropy coding in both directions. For encoding, CSymbolCoder turns coefficients into
 * symbols packed with their extra bits, CountSymbols and BuildHuffmanTable derive a table from
 * them, AssignCodes numbers its codes and WriteSymbols emits the bytes. For decoding, a
 * CHuffmanDecoder built from a table is handed to DecodeBlock, which removes the stuffing, splits
 * the data at restart markers and fills the output. Both directions count codes upwards in the
 * same canonical order, so the bits and values of a table are enough to fix its codes.
 */
#include "platform/wsq/WsqHuffman.h"

#include <algorithm>
#include <limits>

#include "platform/wsq/WsqFormat.h"

namespace corvel::wsq {

namespace {

// Symbol alphabet.
constexpr int kMaxDirectRun = 100;
constexpr uint32_t kPositive8 = 101;
constexpr uint32_t kNegative8 = 102;
constexpr uint32_t kPositive16 = 103;
constexpr uint32_t kNegative16 = 104;
constexpr uint32_t kRun8 = 105;
constexpr uint32_t kRun16 = 106;
constexpr int kZeroSymbol = 180;  // value = symbol - 180 for 107..254
// These limits keep 180 + v within 107..254, clear of the run and escape symbols that end at 106.
constexpr int kMinDirect = -73;
constexpr int kMaxDirect = 74;

// The extra value has the upper 16 bits to itself, so it must not exceed 0xFFFF. A run of 200
// becomes 105 | 8 << 8 | 200 << 16.
constexpr uint32_t Symbol(uint32_t symbol, uint32_t extraBits = 0, uint32_t extra = 0) {
    return symbol | extraBits << 8 | extra << 16;
}

// Runs up to 100 are symbols of their own, 101 to 255 take 8 extra bits, and longer ones are cut
// into parts of at most 65535. A run of 70000 gives 65535 and then 4465; a run of 0 writes
// nothing.
void FlushRun(uint32_t run, std::vector<uint32_t>& symbols) {
    while (run > 0) {
        if (run <= kMaxDirectRun) {
            symbols.push_back(Symbol(run));
            run = 0;
        } else if (run <= 0xFF) {
            symbols.push_back(Symbol(kRun8, 8, run));
            run = 0;
        } else {
            const uint32_t part = std::min<uint32_t>(run, 0xFFFF);
            symbols.push_back(Symbol(kRun16, 16, part));
            run -= part;
        }
    }
}

}  // namespace

SHuffmanTable BuildHuffmanTable(const std::array<uint64_t, 256>& counts) {
    constexpr int kReserved = 256;
    std::array<uint64_t, 257> freq{};
    std::copy(counts.begin(), counts.end(), freq.begin());
    // The reserved entry has the lowest possible count and the highest index, so it is picked
    // first in the first merge and ends up among the longest codes. A single used symbol still has
    // a partner to merge with and gets a 1-bit code.
    freq[kReserved] = 1;
    std::array<int, 257> codeSize{};
    std::array<int, 257> others;
    others.fill(-1);
    // Symbols still in play, in ascending order (the tie rule depends on it).
    std::vector<int> active;
    for (int i = 0; i <= kReserved; ++i)
        if (freq[i] != 0)
            active.push_back(i);
    for (;;) {
        // The two smallest non-zero frequencies; ties go to the larger symbol.
        int v1 = -1, v2 = -1;
        uint64_t f1 = std::numeric_limits<uint64_t>::max(), f2 = f1;
        // The list is ascending and the test is <=, so a later, larger symbol replaces an equal
        // one. Sorting the list differently or using < would change the resulting tables.
        for (int i : active)
            if (freq[i] <= f1) {
                f1 = freq[i];
                v1 = i;
            }
        for (int i : active)
            if (freq[i] <= f2 && i != v1) {
                f2 = freq[i];
                v2 = i;
            }
        // One tree is left, or just the reserved entry when there were no symbols; then all code
        // sizes stay 0 and the table comes out empty.
        if (v2 < 0)
            break;
        // Tree v2 joins tree v1, which keeps v1 as its representative. The others array links the
        // members of a tree, so walking both chains makes each member's code one bit longer, and
        // the first walk stops at the tail where v2's chain is attached.
        freq[v1] += freq[v2];
        freq[v2] = 0;
        active.erase(std::find(active.begin(), active.end(), v2));
        ++codeSize[v1];
        while (others[v1] >= 0) {
            v1 = others[v1];
            ++codeSize[v1];
        }
        others[v1] = v2;
        ++codeSize[v2];
        while (others[v2] >= 0) {
            v2 = others[v2];
            ++codeSize[v2];
        }
    }
    std::array<int, 258> bits{};
    for (int i = 0; i <= kReserved; ++i)
        if (codeSize[i] > 0)
            ++bits[codeSize[i]];
    // Shortens codes beyond 16 bits without overfilling the code space. Two codes of length n are
    // siblings: one moves up to their shared prefix at n - 1, the other pairs with a code of
    // length j, which turns into two of length j + 1. The number of codes stays the same (-2 + 1 +
    // 2 - 1 = 0).
    for (int n = 257; n > kMaxCodeLength; --n) {
        while (bits[n] > 0) {
            int j = n - 2;
            while (bits[j] == 0)
                --j;
            bits[n] -= 2;
            bits[n - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    // Dropping one code of the greatest length leaves the last canonical code, the one of all
    // ones, unassigned.
    for (int n = kMaxCodeLength; n > 0; --n)
        if (bits[n] > 0) {
            --bits[n];  // the reserved code point
            break;
        }

    SHuffmanTable table;
    for (int n = 1; n <= kMaxCodeLength; ++n)
        table.bits[n - 1] = static_cast<uint8_t>(bits[n]);
    // Sizes here are those from before the shortening, hence the range up to 256. They serve just
    // to order the symbols; the adjusted bits then deal out the final lengths in that order. The
    // reserved entry is not listed.
    for (int size = 1; size <= 256; ++size)
        for (int i = 0; i < 256; ++i)
            if (codeSize[i] == size)
                table.values.push_back(static_cast<uint8_t>(i));
    return table;
}

bool IsValidTable(const SHuffmanTable& table) {
    uint32_t code = 0;
    std::size_t total = 0;
    for (int n = 1; n <= kMaxCodeLength; ++n) {
        code += table.bits[n - 1];
        total += table.bits[n - 1];
        // At length n there are 2^n codes, less those under shorter ones. Three codes of length 1
        // fail as 3 > 2, while one of length 1 and two of length 2 give 2 + 2 = 4 and pass as an
        // exactly full table.
        if (code > (1u << n))
            return false;
        code <<= 1;
    }
    return total == table.values.size();
}

// Codes count up within a length and gain a zero bit on going to the next: lengths 1, 2, 2 give 0,
// 10, 11. The test on k stops the walk when bits promises more codes than there are values.
SHuffmanCodes AssignCodes(const SHuffmanTable& table) {
    SHuffmanCodes codes;
    uint32_t code = 0;
    std::size_t k = 0;
    for (int n = 1; n <= kMaxCodeLength; ++n) {
        for (int i = 0; i < table.bits[n - 1] && k < table.values.size(); ++i, ++k, ++code) {
            codes.code[table.values[k]] = static_cast<uint16_t>(code);
            codes.length[table.values[k]] = static_cast<uint8_t>(n);
        }
        code <<= 1;
    }
    return codes;
}

void CSymbolCoder::AddValue(int32_t v) {
    // The held zeros come before v in the sequence, so they must be written first.
    FlushRun(m_run, m_symbols);
    m_run = 0;
    if (v >= kMinDirect && v <= kMaxDirect)
        m_symbols.push_back(Symbol(static_cast<uint32_t>(kZeroSymbol + v)));
    else if (v > 0)
        m_symbols.push_back(v <= 0xFF ? Symbol(kPositive8, 8, static_cast<uint32_t>(v))
                                      : Symbol(kPositive16, 16, static_cast<uint32_t>(std::min(v, 0xFFFF))));
    else
        m_symbols.push_back(-v <= 0xFF
                                ? Symbol(kNegative8, 8, static_cast<uint32_t>(-v))
                                : Symbol(kNegative16, 16, static_cast<uint32_t>(std::min(-v, 0xFFFF))));
}

// Without this call the zeros at the end of a block would be missing. A second call adds nothing.
void CSymbolCoder::Finish() {
    FlushRun(m_run, m_symbols);
    m_run = 0;
}

void ToSymbols(std::span<const int32_t> coefficients, std::vector<uint32_t>& symbols) {
    CSymbolCoder coder(symbols);
    for (const int32_t v : coefficients)
        coder.Add(v);
    coder.Finish();
}

void CountSymbols(std::span<const uint32_t> symbols, std::array<uint64_t, 256>& counts) {
    for (const uint32_t s : symbols)
        ++counts[s & 0xFF];
}

void WriteSymbols(std::span<const uint32_t> symbols, const SHuffmanCodes& codes, std::vector<uint8_t>& out) {
    uint64_t acc = 0;
    int count = 0;
    // At most 7 bits are left from the previous call and at most 16 are added, so the accumulator
    // cannot overflow. The padding below passes through here too and is stuffed if it completes a
    // 0xFF.
    auto put = [&](uint32_t value, int bits) {
        acc = (acc << bits) | value;
        count += bits;
        while (count >= 8) {
            count -= 8;
            const auto byte = static_cast<uint8_t>(acc >> count);
            out.push_back(byte);
            if (byte == 0xFF)
                out.push_back(0x00);
        }
        acc &= (uint64_t{1} << count) - 1;
    };
    for (const uint32_t s : symbols) {
        const uint32_t symbol = s & 0xFF;
        // A symbol missing from the table has length 0 and would vanish without an error, so codes
        // must come from counts that include these symbols.
        put(codes.code[symbol], codes.length[symbol]);
        const int extraBits = static_cast<int>((s >> 8) & 0xFF);
        if (extraBits > 0)
            put(s >> 16, extraBits);
    }
    // With 5 bits pending this adds three ones; a stream that ends on a byte boundary gets no
    // padding.
    if (count > 0)
        put((1u << (8 - count)) - 1, 8 - count);
}

CHuffmanDecoder::CHuffmanDecoder(const SHuffmanTable& table) : m_values(table.values) {
    uint32_t code = 0;
    int32_t index = 0;
    for (int n = 1; n <= kMaxCodeLength; ++n) {
        const int count = table.bits[n - 1];
        // Adding this offset to a code of length n gives the index of its value. A limit of -1 for
        // a length without codes makes every comparison with it fail.
        m_valueOffset[n] = index - static_cast<int32_t>(code);
        m_maxCode[n] = count > 0 ? static_cast<int32_t>(code + count - 1) : -1;
        for (int i = 0; i < count; ++i, ++code, ++index) {
            // The last two tests keep a table with too few values or too many codes from reaching
            // outside m_values and m_fast.
            if (n > kFastBits || index >= static_cast<int32_t>(m_values.size()) || code >= (1u << n))
                continue;
            // A short code owns all 9-bit entries that begin with it: 10 in binary, of length 2,
            // fills 256 to 383. The length in the high byte keeps a filled entry from being 0.
            const uint32_t firstEntry = code << (kFastBits - n);
            const uint32_t lastEntry = (code + 1) << (kFastBits - n);
            for (uint32_t e = firstEntry; e < lastEntry; ++e)
                m_fast[e] = static_cast<uint16_t>(n << 8 | m_values[static_cast<std::size_t>(index)]);
        }
        code <<= 1;
    }
}

int CHuffmanDecoder::DecodeSlow(uint32_t window16, uint8_t& symbol) const {
    // Codes of up to 9 bits were already tried through m_fast. Going up in length, the first
    // prefix not above the last code of its length is the match.
    for (int n = kFastBits + 1; n <= kMaxCodeLength; ++n) {
        const auto code = static_cast<int32_t>(window16 >> (kMaxCodeLength - n));
        if (code <= m_maxCode[n]) {
            const int32_t index = m_valueOffset[n] + code;
            if (index < 0 || index >= static_cast<int32_t>(m_values.size()))
                return 0;
            symbol = m_values[static_cast<std::size_t>(index)];
            return n;
        }
    }
    return 0;
}

namespace {

// Bits of the unstuffed data of one restart interval.
class CBitReader {
  public:
    CBitReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Counts the bits in the buffer and the bytes not yet loaded. Callers compare with it before
    // skipping, because Peek16 also returns ones that are not in the data.
    std::size_t Available() const { return static_cast<std::size_t>(m_count) + 8 * (m_size - m_pos); }
    // The next 16 bits, ones past the end.
    uint32_t Peek16() {
        Fill();
        uint32_t w = static_cast<uint32_t>(m_buffer >> 48);
        if (m_count < 16)
            w |= 0xFFFFu >> m_count;
        return w;
    }
    // Takes 1 to 16 bits, the width of the peeked window.
    uint32_t Read(int bits) {
        const uint32_t w = Peek16() >> (16 - bits);
        Skip(bits);
        return w;
    }
    void Skip(int bits) {
        m_buffer <<= bits;
        m_count -= bits;
    }

  private:
    void Fill() {
        // New bytes go in directly below the m_count valid bits at the top; stopping above 56
        // keeps the shift from going negative.
        while (m_count <= 56 && m_pos < m_size) {
            m_buffer |= uint64_t{m_data[m_pos++]} << (56 - m_count);
            m_count += 8;
        }
    }
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    uint64_t m_buffer = 0;
    int m_count = 0;
};

}  // namespace

void DecodeBlock(std::span<const uint8_t> coded, const CHuffmanDecoder& decoder, std::span<int32_t> out) {
    // Unstuff and cut at restart markers.
    std::vector<uint8_t> data;
    data.reserve(coded.size());
    std::vector<std::size_t> intervalEnds;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        const uint8_t b = coded[i];
        if (b != 0xFF) {
            data.push_back(b);
            continue;
        }
        if (i + 1 >= coded.size())
            throw CWsqError("bad byte stuffing in block data");
        const uint8_t next = coded[++i];
        if (next == 0x00)
            data.push_back(0xFF);
        else if (next >= kRestartFirst && next <= kRestartLast)
            intervalEnds.push_back(data.size());
        else
            throw CWsqError("marker inside block data");
    }
    // The end of the data closes the last interval, so the list has at least one entry even
    // without restart markers.
    intervalEnds.push_back(data.size());

    std::size_t interval = 0;
    std::size_t intervalStart = 0;
    CBitReader reader(data.data(), intervalEnds[0]);
    const std::size_t total = out.size();
    std::size_t index = 0;
    while (index < total) {
        // At a restart, what is left of the interval is padding: nothing, or fewer than 8 one bits.
        while (interval + 1 < intervalEnds.size()) {
            const std::size_t left = reader.Available();
            // Peek16 supplies ones past the end, so 0xFFFF here means that the few remaining bits
            // are all ones. The loop repeats to step over empty intervals.
            const bool padding = left == 0 || (left < 8 && reader.Peek16() == 0xFFFF);
            if (!padding)
                break;
            intervalStart = intervalEnds[interval++];
            reader = CBitReader(data.data() + intervalStart, intervalEnds[interval] - intervalStart);
        }
        // Tested inside the loop, so a block without coefficients may come with an empty table.
        if (decoder.Empty())
            throw CWsqError("block data with an empty Huffman table");
        uint8_t symbol = 0;
        const int length = decoder.Decode(reader.Peek16(), symbol);
        if (length == 0)
            throw CWsqError("invalid Huffman code");
        // The code may have matched with the help of the ones added past the end; this catches it.
        if (static_cast<std::size_t>(length) > reader.Available())
            throw CWsqError("block data ends early");
        reader.Skip(length);
        auto extra = [&](int bits) {
            if (static_cast<std::size_t>(bits) > reader.Available())
                throw CWsqError("block data ends early");
            return reader.Read(bits);
        };
        std::size_t run = 0;
        int32_t value = 0;
        if (symbol >= 1 && symbol <= kMaxDirectRun)
            run = symbol;
        else if (symbol == kRun8)
            run = extra(8);
        else if (symbol == kRun16)
            run = extra(16);
        else if (symbol == kPositive8)
            value = static_cast<int32_t>(extra(8));
        else if (symbol == kNegative8)
            value = -static_cast<int32_t>(extra(8));
        else if (symbol == kPositive16)
            value = static_cast<int32_t>(extra(16));
        else if (symbol == kNegative16)
            value = -static_cast<int32_t>(extra(16));
        else if (symbol > kPositive8 + 5 && symbol < 255)
            value = symbol - kZeroSymbol;  // 180 itself stands for a zero coefficient
        else
            throw CWsqError("invalid symbol in block data");

        if (symbol <= kMaxDirectRun || symbol == kRun8 || symbol == kRun16) {
            // Comparing with the space left avoids an overflow of index + run. A coded run of 0
            // passes and writes nothing.
            if (run > total - index)
                throw CWsqError("zero run past the end of the block");
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(index), run, 0);
            index += run;
        } else {
            out[index++] = value;
        }
    }
}

}  // namespace corvel::wsq
