/*
 * Wraps the C++ encoder and decoder in functions that return 0 or -1 and hand results over in
 * malloc buffers. Standard exceptions are caught here and become -1, and output pointers are set
 * only once the copy has succeeded.
 */
#include "platform/wsq/WsqCodec.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/wsq/WsqDecoder.h"
#include "platform/wsq/WsqEncoder.h"

namespace {

// An empty input still allocates one byte, because malloc(0) may return null and the callers take
// null to mean that memory ran out.
uint8_t* CopyToMalloc(const std::vector<uint8_t>& bytes) {
    auto* p = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (p != nullptr && !bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

}  // namespace

int wsq_encode_mem(uint8_t** odata, int* olen, float bitrate, const uint8_t* idata, int width, int height,
                   int depth, int ppi, const char* comment) {
    // Both outputs are required here, and they are cleared before the remaining checks so that
    // later failures leave null and 0.
    if (odata == nullptr || olen == nullptr)
        return -1;
    *odata = nullptr;
    *olen = 0;
    if (depth != 8)
        return -1;
    try {
        const std::vector<uint8_t> stream =
            corvel::wsq::EncodeWsq(idata, width, height, bitrate, ppi,
                                   comment != nullptr ? std::string_view(comment) : std::string_view());
        // The length is reported through an int, so a longer stream cannot be described to the
        // caller.
        if (stream.size() > static_cast<std::size_t>(INT32_MAX))
            return -1;
        uint8_t* out = CopyToMalloc(stream);
        if (out == nullptr)
            return -1;
        *odata = out;
        *olen = static_cast<int>(stream.size());
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int wsq_decode_mem(uint8_t** odata, int* width, int* height, int* depth, int* ppi, int* lossy,
                   const uint8_t* idata, int ilen) {
    if (odata == nullptr)
        return -1;
    *odata = nullptr;
    if (idata == nullptr || ilen < 0)
        return -1;
    try {
        const corvel::wsq::SWsqImage image = corvel::wsq::DecodeWsq({idata, static_cast<std::size_t>(ilen)});
        uint8_t* out = CopyToMalloc(image.pixels);
        if (out == nullptr)
            return -1;
        *odata = out;
        // Each of these outputs is optional, and none is written on a failure path.
        if (width != nullptr)
            *width = image.width;
        if (height != nullptr)
            *height = image.height;
        if (depth != nullptr)
            *depth = 8;
        if (ppi != nullptr)
            *ppi = image.ppi;
        if (lossy != nullptr)
            *lossy = 1;
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}
