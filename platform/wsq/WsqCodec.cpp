#include "platform/wsq/WsqCodec.h"

// Placeholder until the codec lands: every call fails cleanly.
int wsq_encode_mem(uint8_t** odata, int* olen, float, const uint8_t*, int, int, int, int, const char*) {
    *odata = nullptr;
    *olen = 0;
    return -1;
}

int wsq_decode_mem(uint8_t** odata, int*, int*, int*, int*, int*, const uint8_t*, int) {
    *odata = nullptr;
    return -1;
}
