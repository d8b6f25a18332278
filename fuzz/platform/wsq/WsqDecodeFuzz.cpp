// The WSQ decoder behind the codec's memory interface.
#include <climits>
#include <cstdlib>
#include <optional>

#include "fuzz/FuzzTarget.h"
#include "platform/wsq/WsqCodec.h"

namespace {

// Larger frames are refused before decoding: their work, not a fault, would hit the timeout.
constexpr long kMaxFuzzPixels = 1L << 20;

volatile unsigned g_pixelSum;

struct SFrameSize {
    int width;
    int height;
};

// The frame size of the first frame header, walking the marker segments as the decoder does.
std::optional<SFrameSize> PeekFrameSize(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos < size && data[pos] == 0xFF) {
        ++pos;
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            break;
        const uint8_t code = data[pos++];
        if (code == 0xA0)  // start of image: no segment
            continue;
        if (pos + 2 > size)
            break;
        const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
        if (code == 0xA2) {
            if (pos + 8 > size)
                break;
            return SFrameSize{(data[pos + 6] << 8) | data[pos + 7], (data[pos + 4] << 8) | data[pos + 5]};
        }
        if (code == 0xA3 || length < 2)  // a block comes only after the frame header
            break;
        pos += length;
    }
    return std::nullopt;
}

}  // namespace

CORVEL_FUZZ_TARGET(WsqDecode) {
    if (size > INT_MAX)
        return false;
    const std::optional<SFrameSize> frame = PeekFrameSize(data, size);
    if (frame && long{frame->width} * frame->height > kMaxFuzzPixels)
        return false;
    uint8_t* pixels = nullptr;
    int width = -1;
    int height = -1;
    int depth = -1;
    int ppi = 0;
    int lossy = -1;
    const int result =
        wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, data, static_cast<int>(size));
    if (result != 0) {
        FUZZ_CHECK(pixels == nullptr);
        return false;
    }
    FUZZ_CHECK(pixels != nullptr);
    FUZZ_CHECK(frame.has_value());
    FUZZ_CHECK(width == frame->width && height == frame->height);
    FUZZ_CHECK(depth == 8 && lossy == 1);
    // Every pixel is written: reading them all lets the sanitizers see a short buffer.
    unsigned sum = 0;
    for (long i = 0; i < long{width} * height; ++i)
        sum += pixels[i];
    std::free(pixels);
    g_pixelSum = sum;
    return true;
}
