/*
 * Builds, writes and reads back one finger minutiae record held in the module-wide g_Record. To
 * build one, IsoFmrInit comes first and fixes image size and view count, then IsoFmrSetView sizes
 * a view's minutia list, then IsoFmrSetMinutia fills it. Core/delta points and ridge counts are
 * collected beside the views and join a view only when a Store call encodes them into a block
 * allocated by IsoFmrAllocExtData. IsoFmrWriteTo serialises the header and views, and IsoFmrParse
 * fills the same state from bytes for the Get calls.
 */
#include "engine/minutiae/IsoFmr.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"

namespace {

constexpr size_t kHeaderSize = 24;
constexpr uint16_t kCoreDeltaBlock = 2;
constexpr uint16_t kRidgeCountBlock = 1;

struct SIsoBlock {
    uint16_t type = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data;
};

struct SIsoView {
    uint8_t fingerPosition = 0;
    uint8_t viewImpression = 0;  // view number in bits 7-4, impression type in bits 3-0
    uint8_t quality = 0;
    std::vector<std::array<uint8_t, 6>> minutiae;
    std::vector<SIsoBlock> blocks;
};

// A core uses only angles[0], a delta all three; they are written out only when the information
// type in the matching count byte is 1.
struct SIsoCoreDelta {
    std::array<uint8_t, 4> bytes{};
    std::array<uint8_t, 3> angles{};
};

struct SIsoRecord {
    std::array<uint8_t, kHeaderSize> header{};
    std::vector<SIsoView> views;
    uint8_t coreByte = 0;  // information type in bits 7-6, count in bits 5-0
    uint8_t deltaByte = 0;
    std::vector<SIsoCoreDelta> cores;
    std::vector<SIsoCoreDelta> deltas;
    uint8_t ridgeMethod = 0;
    std::vector<std::array<uint8_t, 3>> ridgeCounts;
};

// One shared instance: starting a second record replaces the first, and nothing here locks, so
// calls from several threads need outside ordering.
SIsoRecord g_Record;

uint16_t HeaderWidth() {
    return ReadBE16(g_Record.header.data(), 14);
}
uint16_t HeaderHeight() {
    return ReadBE16(g_Record.header.data(), 16);
}

// A coordinate needs bits 15-14 clear and must not exceed the image size.
bool CoordinateOutOfRange(uint16_t x, uint16_t y) {
    // A coordinate equal to the size is accepted. The limits come from the header, so IsoFmrInit
    // must have run. A coordinate of -1 cast to uint16_t is 0xFFFF and fails on its top bits.
    return (x & 0xC000) != 0 || (y & 0xC000) != 0 || x > HeaderWidth() || y > HeaderHeight();
}

// Big-endian, with the type in the top two bits of the x word: type 2, x = 300, y = 5 gives the
// bytes 81 2C 00 05. typeBits must stay below 4 to fit.
std::array<uint8_t, 4> PointBytes(uint8_t typeBits, uint16_t x, uint16_t y) {
    std::array<uint8_t, 4> b{};
    WriteBE16(static_cast<uint16_t>((typeBits << 14) | (x & 0x3FFF)), b.data(), 0);
    WriteBE16(static_cast<uint16_t>(y & 0x3FFF), b.data(), 2);
    return b;
}

// The leading 2 counts the core and delta bytes themselves. One core and two deltas take 2 + 4 + 8
// = 14 bytes without angles and 2 + 5 + 14 = 21 with them. IsoFmrEncodeCoreDelta must write
// exactly this many.
size_t CoreDeltaSize() {
    const size_t coreSize = (g_Record.coreByte >> 6) == 1 ? 5 : 4;
    const size_t deltaSize = (g_Record.deltaByte >> 6) == 1 ? 7 : 4;
    return 2 + coreSize * (g_Record.coreByte & 0x3F) + deltaSize * (g_Record.deltaByte & 0x3F);
}

uint8_t StoreBlock(uint8_t view, uint8_t block, uint16_t type, const std::vector<uint8_t>& data) {
    if (view >= g_Record.views.size() || block >= g_Record.views[view].blocks.size())
        return 1;
    SIsoBlock& b = g_Record.views[view].blocks[block];
    b.type = type;
    b.length = static_cast<uint16_t>(data.size());
    b.data = data;
    return 0;
}

uint16_t ExtendedDataLength(const SIsoView& v) {
    uint32_t total = 0;
    // The 4 covers a block's type and length fields, so a 14-byte block counts 18 and an unfilled
    // one still counts 4.
    for (const SIsoBlock& b : v.blocks)
        total += b.length + 4u;
    return static_cast<uint16_t>(total);
}

}  // namespace

uint8_t IsoFmrInit(uint16_t width, uint16_t height, uint16_t xResolution, uint16_t yResolution,
                   uint8_t viewCount) {
    g_Record.header.fill(0);
    // Eight bytes, including both zero terminators; bytes 8 to 11 stay zero until IsoFmrWriteTo
    // knows the total length.
    std::memcpy(g_Record.header.data(), "FMR\0 20\0", 8);
    uint8_t* h = g_Record.header.data();
    WriteBE16(width, h, 14);
    WriteBE16(height, h, 16);
    WriteBE16(xResolution, h, 18);
    WriteBE16(yResolution, h, 20);
    h[22] = viewCount;
    // Drops all earlier views. Collected core/delta points and ridge counts are not touched here;
    // IsoFmrFree clears those.
    g_Record.views.assign(viewCount, SIsoView{});
    return 0;
}

uint8_t IsoFmrSetView(uint8_t view, uint8_t fingerPosition, uint8_t viewNumber, uint8_t impressionType,
                      uint8_t fingerQuality, uint8_t minutiaCount) {
    if (view >= g_Record.views.size() || fingerPosition > 10 || impressionType > 8 || fingerQuality > 100)
        return 1;
    SIsoView& v = g_Record.views[view];
    v.fingerPosition = fingerPosition;
    // View number 1 with impression type 3 becomes 0x13.
    v.viewImpression = static_cast<uint8_t>((viewNumber << 4) | impressionType);
    v.quality = fingerQuality;
    // Entries start as zeros, so a minutia that is never set, or is rejected, is still written as
    // six zero bytes. Calling this again discards the minutiae set before.
    v.minutiae.assign(minutiaCount, std::array<uint8_t, 6>{});
    return 0;
}

// Returns 1 for a bad index, type or quality and 2 for a coordinate outside the image; in both
// cases the entry keeps its former bytes.
uint8_t IsoFmrSetMinutia(uint8_t view, uint8_t index, uint8_t type, uint16_t x, uint16_t y, uint8_t angle,
                         uint8_t quality) {
    if (view >= g_Record.views.size() || index >= g_Record.views[view].minutiae.size() || type >= 3 ||
        quality > 100)
        return 1;
    if (CoordinateOutOfRange(x, y))
        return 2;
    std::array<uint8_t, 6>& m = g_Record.views[view].minutiae[index];
    const std::array<uint8_t, 4> point = PointBytes(type, x, y);
    std::memcpy(m.data(), point.data(), 4);
    m[4] = angle;
    m[5] = quality;
    return 0;
}

uint8_t IsoFmrAllocExtData(uint8_t view, uint8_t blockCount) {
    if (view >= g_Record.views.size())
        return 1;
    g_Record.views[view].blocks.assign(blockCount, SIsoBlock{});
    return 0;
}

uint8_t IsoFmrSetExtData(uint8_t view, uint8_t block, uint16_t type, uint16_t length, const uint8_t* data) {
    if (length == 0 || data == nullptr)
        return 1;
    return StoreBlock(view, block, type, std::vector<uint8_t>(data, data + length));
}

// Each argument holds the information type in its top two bits and the count below: 0x42 means
// type 1 and two entries. The vectors are sized from the same low six bits, which keeps them in
// step with the size CoreDeltaSize computes.
uint8_t IsoFmrInitCoreDelta(uint8_t coreCount, uint8_t deltaCount) {
    g_Record.coreByte = coreCount;
    g_Record.deltaByte = deltaCount;
    g_Record.cores.assign(coreCount & 0x3F, SIsoCoreDelta{});
    g_Record.deltas.assign(deltaCount & 0x3F, SIsoCoreDelta{});
    return 0;
}

uint8_t IsoFmrSetCore(uint8_t index, uint8_t infoType, uint16_t x, uint16_t y, uint8_t angle) {
    if (infoType > 1 || index >= (g_Record.coreByte & 0x3F))
        return 1;
    if (CoordinateOutOfRange(x, y))
        return 2;
    SIsoCoreDelta& c = g_Record.cores[index];
    c.bytes = PointBytes(infoType, x, y);
    // infoType marks this point alone. The top bits of the core byte decide for all cores whether
    // angles are written, so both must be 1 for this angle to reach the output.
    if (infoType == 1)
        c.angles[0] = angle;
    return 0;
}

uint8_t IsoFmrSetDelta(uint8_t index, uint8_t infoType, uint16_t x, uint16_t y, uint8_t angle1,
                       uint8_t angle2, uint8_t angle3) {
    if (infoType > 1 || index >= (g_Record.deltaByte & 0x3F))
        return 1;
    if (CoordinateOutOfRange(x, y))
        return 2;
    SIsoCoreDelta& d = g_Record.deltas[index];
    d.bytes = PointBytes(infoType, x, y);
    if (infoType == 1)
        d.angles = {angle1, angle2, angle3};
    return 0;
}

// Doubles as a size query: with a null or too small buffer it puts the needed size into *size and
// returns 1. The size pointer itself must not be null.
uint8_t IsoFmrEncodeCoreDelta(uint8_t* buffer, uint16_t* size) {
    const size_t needed = CoreDeltaSize();
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<uint16_t>(needed);
        return 1;
    }
    size_t k = 0;
    buffer[k++] = g_Record.coreByte;
    for (const SIsoCoreDelta& c : g_Record.cores) {
        std::memcpy(buffer + k, c.bytes.data(), 4);
        k += 4;
        if ((g_Record.coreByte >> 6) == 1)
            buffer[k++] = c.angles[0];
    }
    buffer[k++] = g_Record.deltaByte;
    for (const SIsoCoreDelta& d : g_Record.deltas) {
        std::memcpy(buffer + k, d.bytes.data(), 4);
        k += 4;
        if ((g_Record.deltaByte >> 6) == 1)
            for (uint8_t a : d.angles)
                buffer[k++] = a;
    }
    *size = static_cast<uint16_t>(needed);
    return 0;
}

uint8_t IsoFmrStoreCoreDelta(uint8_t view, uint8_t block) {
    // Tested before anything is encoded, so a bad index leaves the collected points intact.
    if (view >= g_Record.views.size() || block >= g_Record.views[view].blocks.size())
        return 1;
    std::vector<uint8_t> data(CoreDeltaSize());
    uint16_t size = static_cast<uint16_t>(data.size());
    IsoFmrEncodeCoreDelta(data.data(), &size);
    // The encoded bytes are already in data, so the collected points can go. Another Store without
    // a new IsoFmrInitCoreDelta would encode zero counts.
    IsoFmrFreeCoreDelta();
    return StoreBlock(view, block, kCoreDeltaBlock, data);
}

void IsoFmrFreeCoreDelta() {
    g_Record.cores.clear();
    g_Record.deltas.clear();
    g_Record.coreByte = 0;
    g_Record.deltaByte = 0;
}

uint8_t IsoFmrInitRidgeCounts(uint8_t extractionMethod, uint16_t count) {
    if (extractionMethod >= 3)
        return 1;
    g_Record.ridgeMethod = extractionMethod;
    g_Record.ridgeCounts.assign(count, std::array<uint8_t, 3>{});
    return 0;
}

uint8_t IsoFmrSetRidgeCount(uint16_t index, uint8_t firstMinutia, uint8_t secondMinutia, uint8_t ridgeCount) {
    if (index >= g_Record.ridgeCounts.size())
        return 1;
    g_Record.ridgeCounts[index] = {firstMinutia, secondMinutia, ridgeCount};
    return 0;
}

uint8_t IsoFmrEncodeRidgeCounts(uint8_t* buffer, uint16_t* size) {
    // One method byte plus three bytes per entry: two entries take 7 bytes.
    const size_t needed = 1 + 3 * g_Record.ridgeCounts.size();
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<uint16_t>(needed);
        return 1;
    }
    buffer[0] = g_Record.ridgeMethod;
    for (size_t i = 0; i < g_Record.ridgeCounts.size(); ++i)
        std::memcpy(buffer + 1 + 3 * i, g_Record.ridgeCounts[i].data(), 3);
    *size = static_cast<uint16_t>(needed);
    return 0;
}

uint8_t IsoFmrStoreRidgeCounts(uint8_t view, uint8_t block) {
    if (view >= g_Record.views.size() || block >= g_Record.views[view].blocks.size())
        return 1;
    std::vector<uint8_t> data(1 + 3 * g_Record.ridgeCounts.size());
    uint16_t size = static_cast<uint16_t>(data.size());
    IsoFmrEncodeRidgeCounts(data.data(), &size);
    IsoFmrFreeRidgeCounts();
    return StoreBlock(view, block, kRidgeCountBlock, data);
}

void IsoFmrFreeRidgeCounts() {
    g_Record.ridgeCounts.clear();
    g_Record.ridgeMethod = 0;
}

uint8_t IsoFmrWriteTo(CByteSink& sink) {
    uint32_t length = kHeaderSize;
    // The fixed 6 is four view bytes plus the two-byte extended data length. One view with three
    // minutiae and no blocks gives 24 + 6 + 18 = 48. The sum must be complete before the first
    // write, because the header carrying it goes out first.
    for (const SIsoView& v : g_Record.views)
        length += 6 + 6 * static_cast<uint32_t>(v.minutiae.size()) + ExtendedDataLength(v);
    WriteBE32(length, g_Record.header.data(), 8);

    sink.Write(g_Record.header.data(), kHeaderSize);
    for (const SIsoView& v : g_Record.views) {
        sink.WriteU8(v.fingerPosition);
        sink.WriteU8(v.viewImpression);
        sink.WriteU8(v.quality);
        sink.WriteU8(static_cast<uint8_t>(v.minutiae.size()));
        for (const std::array<uint8_t, 6>& m : v.minutiae)
            sink.Write(m.data(), m.size());
        const uint16_t extended = ExtendedDataLength(v);
        sink.WriteBE16(extended);
        if (extended == 0)
            continue;
        for (const SIsoBlock& b : v.blocks) {
            sink.WriteBE16(b.type);
            sink.WriteBE16(b.length);
            if (b.length > 0)
                sink.Write(b.data.data(), b.length);
        }
    }
    return sink.Ok() ? 0 : 1;
}

uint8_t IsoFmrWrite(const char* path) {
    if (path == nullptr)
        return 1;
    CFileSink file;
    if (!file.Open(path))
        return 1;
    // A failed write or close is reported, and the incomplete file is not kept.
    if (IsoFmrWriteTo(file) != 0)
        return 1;
    return file.Close() ? 0 : 1;
}

// With the views gone, calls that take a view index fail until the next IsoFmrInit or successful
// parse.
void IsoFmrFree() {
    g_Record.views.clear();
    g_Record.header.fill(0);
    IsoFmrFreeCoreDelta();
    IsoFmrFreeRidgeCounts();
}

// Decodes into a local record and replaces g_Record only at the end, so truncated input returns 1
// and leaves the current record as it was.
uint8_t IsoFmrParse(const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr || size < kHeaderSize)
        return 1;
    SIsoRecord record;
    std::memcpy(record.header.data(), bytes, kHeaderSize);
    size_t k = kHeaderSize;
    // k never passes size, because a check precedes each advance, so the subtraction cannot wrap.
    auto need = [&](size_t n) { return size - k >= n; };
    for (uint8_t i = 0; i < record.header[22]; ++i) {
        if (!need(4))
            return 1;
        SIsoView v;
        v.fingerPosition = bytes[k];
        v.viewImpression = bytes[k + 1];
        v.quality = bytes[k + 2];
        const uint8_t count = bytes[k + 3];
        k += 4;
        // The extra 2 is the extended data length field, read right after the minutiae.
        if (!need(6u * count + 2))
            return 1;
        v.minutiae.resize(count);
        for (auto& m : v.minutiae) {
            std::memcpy(m.data(), bytes + k, 6);
            k += 6;
        }
        const uint16_t extended = ReadBE16(bytes, k);
        k += 2;
        if (!need(extended))
            return 1;
        // Blocks are walked from the start of the area until a zero length or one that does not fit.
        size_t a = 0;
        // a never exceeds extended, since a block is taken only if it fits. With extended = 18 and
        // a block length of 14, 18 - 0 - 4 leaves exactly 14; a becomes 18 and the loop ends.
        while (extended - a >= 4) {
            SIsoBlock b;
            b.type = ReadBE16(bytes, k + a);
            b.length = ReadBE16(bytes, k + a + 2);
            if (b.length == 0 || extended - a - 4 < b.length)
                break;
            b.data.assign(bytes + k + a + 4, bytes + k + a + 4 + b.length);
            a += 4 + b.length;
            v.blocks.push_back(std::move(b));
        }
        // Advances by the declared length instead of a, so the next view is found even when the
        // walk stopped early.
        k += extended;
        record.views.push_back(std::move(v));
    }
    g_Record = std::move(record);
    return 0;
}

uint8_t IsoFmrRead(const char* path) {
    if (path == nullptr)
        return 1;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 1;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    // Reading stops once 64 MiB are held, which keeps the size within uint32_t. An empty file
    // gives size 0, which IsoFmrParse rejects.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (1u << 26))
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return 1;
    return IsoFmrParse(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void IsoFmrGetHeader(uint16_t* width, uint16_t* height, uint16_t* xResolution, uint16_t* yResolution,
                     uint8_t* viewCount) {
    const uint8_t* h = g_Record.header.data();
    if (width)
        *width = ReadBE16(h, 14);
    if (height)
        *height = ReadBE16(h, 16);
    if (xResolution)
        *xResolution = ReadBE16(h, 18);
    if (yResolution)
        *yResolution = ReadBE16(h, 20);
    if (viewCount)
        *viewCount = h[22];
}

uint8_t IsoFmrGetView(uint8_t view, uint8_t* fingerPosition, uint8_t* viewNumber, uint8_t* impressionType,
                      uint8_t* quality, uint8_t* minutiaCount) {
    if (view >= g_Record.views.size())
        return 1;
    const SIsoView& v = g_Record.views[view];
    if (fingerPosition)
        *fingerPosition = v.fingerPosition;
    if (viewNumber)
        *viewNumber = v.viewImpression >> 4;
    if (impressionType)
        *impressionType = v.viewImpression & 0x0F;
    if (quality)
        *quality = v.quality;
    if (minutiaCount)
        *minutiaCount = static_cast<uint8_t>(v.minutiae.size());
    return 0;
}

uint8_t IsoFmrGetMinutia(uint8_t view, uint8_t index, uint8_t* type, uint16_t* x, uint16_t* y,
                         uint8_t* angle) {
    if (type == nullptr || x == nullptr || y == nullptr || angle == nullptr)
        return 1;
    if (view >= g_Record.views.size() || index >= g_Record.views[view].minutiae.size())
        return 1;
    const std::array<uint8_t, 6>& m = g_Record.views[view].minutiae[index];
    // Undoes PointBytes: 0x812C gives type 2 and x = 300. The quality byte is not reported.
    const uint16_t w1 = ReadBE16(m.data(), 0);
    *type = static_cast<uint8_t>(w1 >> 14);
    *x = w1 & 0x3FFF;
    *y = ReadBE16(m.data(), 2) & 0x3FFF;
    *angle = m[4];
    return 0;
}

uint8_t IsoFmrGetExtDataCount(uint8_t view, uint8_t* count) {
    if (count == nullptr || view >= g_Record.views.size())
        return 1;
    *count = static_cast<uint8_t>(g_Record.views[view].blocks.size());
    return 0;
}

uint8_t IsoFmrGetExtData(uint8_t view, uint8_t block, uint16_t* type, uint16_t* length, uint8_t* data) {
    if (type == nullptr || length == nullptr)
        return 1;
    if (view >= g_Record.views.size() || block >= g_Record.views[view].blocks.size())
        return 1;
    const SIsoBlock& b = g_Record.views[view].blocks[block];
    *type = b.type;
    // Null data only asks for type and length and succeeds. A buffer that is too small gets the
    // needed length and a return of 1, with nothing copied.
    if (data != nullptr && *length < b.length) {
        *length = b.length;
        return 1;
    }
    if (data != nullptr && b.length > 0)
        std::memcpy(data, b.data.data(), b.length);
    *length = b.length;
    return 0;
}

uint16_t IsoFmrSwap16(uint16_t value) {
    // 0x1234 becomes 0x3412; the cast drops the bits that the left shift moved above bit 15.
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t IsoFmrSwap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void IsoFmrReverseBytes(uint8_t* buffer, int n) {
    // The indexes meet in the middle, so the centre byte of an odd length stays put and n of 0 or
    // 1 changes nothing.
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const uint8_t t = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = t;
    }
}
