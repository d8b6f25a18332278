/*
 * Puts argument checks, a process-wide lock and exception handling around the codec's memory
 * calls. The codec allocates each result; it reaches the caller only on success and is freed here
 * otherwise. WsqCodecInit must run once before the other functions will work.
 */
#include "foundation/image/WsqWrapper.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/wsq/WsqCodec.h"

namespace {

constexpr int kWsqDepth = 8;
constexpr int kWsqPpi = 500;
constexpr float kWsqDefaultBitrate = 0.75f;

std::mutex g_WsqLock;
// Only a gate for the functions below; the mutex itself needs no run-time setup.
std::atomic<bool> g_WsqLockReady{false};

}  // namespace

int WsqCodecInit() {
    bool expected = false;
    // The atomic exchange lets exactly one of several simultaneous callers get 0.
    return g_WsqLockReady.compare_exchange_strong(expected, true) ? 0 : -1;
}

int WsqEncode(const uint8_t* pixels, int width, int height, float bitrate, uint8_t** out) {
    if (out == nullptr)
        return -1;
    *out = nullptr;
    if (!g_WsqLockReady.load() || pixels == nullptr || width <= 0 || height <= 0)
        return -1;

    std::lock_guard<std::mutex> hold(g_WsqLock);
    uint8_t* stream = nullptr;
    int length = 0;
    int status = -1;
    try {
        status = wsq_encode_mem(&stream, &length, bitrate, pixels, width, height, kWsqDepth, kWsqPpi, "");
    } catch (...) {
        status = -1;
    }
    if (status != 0 || stream == nullptr || length <= 0) {
        // A failed call may still have left a buffer; freeing null does nothing.
        std::free(stream);
        return -1;
    }
    *out = stream;
    return length;
}

int WsqEncodeToBuffer(const uint8_t* pixels, int width, int height, int /*ignored*/, uint8_t* dest,
                      int destCapacity) {
    if (dest == nullptr)
        return -1;
    uint8_t* stream = nullptr;
    // WsqEncode takes the lock itself. Holding it here as well would deadlock, since std::mutex is
    // not recursive.
    const int length = WsqEncode(pixels, width, height, kWsqDefaultBitrate, &stream);
    if (length <= 0)
        return -1;
    const bool fits = length <= destCapacity;
    if (fits)
        std::memcpy(dest, stream, static_cast<size_t>(length));
    std::free(stream);
    return fits ? length : -1;
}

int WsqDecode(const uint8_t* data, int length, int* width, int* height, uint8_t** out) {
    if (out == nullptr)
        return -1;
    *out = nullptr;
    if (!g_WsqLockReady.load() || data == nullptr || length <= 0 || width == nullptr || height == nullptr)
        return -1;

    std::lock_guard<std::mutex> hold(g_WsqLock);
    uint8_t* pixels = nullptr;
    int w = 0;
    int h = 0;
    int depth = 0;
    int ppi = 0;
    int lossy = 0;
    int status = -1;
    try {
        status = wsq_decode_mem(&pixels, &w, &h, &depth, &ppi, &lossy, data, length);
    } catch (...) {
        status = -1;
    }
    // Any depth but 8 is refused, because callers read the result as one byte per pixel. Width and
    // height are written only after this check.
    if (status != 0 || pixels == nullptr || w <= 0 || h <= 0 || depth != kWsqDepth) {
        std::free(pixels);
        return -1;
    }
    *width = w;
    *height = h;
    *out = pixels;
    return 0;
}
