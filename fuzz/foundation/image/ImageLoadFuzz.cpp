// The grey-image loader from memory, which tells the format by content.
#include <cstring>

#include "foundation/image/CBmpImage.h"
#include "fuzz/FuzzTarget.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"

namespace {

// Images up to this size are also written as PNG and read back.
constexpr int kMaxRoundTripPixels = 1 << 16;

// The size the file's header claims: PNG IHDR or BMP info header.
void ClaimedSize(const uint8_t* data, size_t size, long* width, long* height) {
    if (size >= 24 && data[0] == 0x89) {
        *width = ReadBE32(data, 16);
        *height = ReadBE32(data, 20);
    } else if (size >= 26) {
        *width = static_cast<int32_t>(ReadLE32(data, 18));
        const long h = static_cast<int32_t>(ReadLE32(data, 22));
        *height = h < 0 ? -h : h;
    }
}

// A small image with a distinct value per pixel, so an unwanted change shows.
CBmpImage Pattern() {
    CBmpImage image;
    image.Create(3, 2, 0);
    for (int i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = static_cast<uint8_t>(17 * i + 5);
    return image;
}

}  // namespace

CORVEL_FUZZ_TARGET(ImageLoad) {
    const CBmpImage before = Pattern();
    CBmpImage image = Pattern();
    if (!image.LoadFromMemory(data, size)) {
        FUZZ_CHECK(image == before);
        return false;
    }
    long width = -1;
    long height = -1;
    ClaimedSize(data, size, &width, &height);
    FUZZ_CHECK(image.width == width && image.height == height);
    FUZZ_CHECK(image.pixelCount == image.width * image.height);
    if (image.pixelCount <= kMaxRoundTripPixels) {
        CMemorySink png;
        FUZZ_CHECK(image.SavePng(png));
        CBmpImage again;
        FUZZ_CHECK(again.LoadFromMemory(png.Bytes().data(), png.Bytes().size()));
        FUZZ_CHECK(again == image);
    }
    return true;
}
