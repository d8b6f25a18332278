#pragma once

#include <cstdint>

// A conforming encoder and decoder of the FBI WSQ grey-scale fingerprint image compression
// standard, behind the memory interface the image writers call. The functions are not
// thread-safe by themselves: callers serialise them (the image-file wrapper holds one
// process-wide lock around every call).

// Encodes an 8-bit grey image (depth must be 8) at the given bitrate (bits per pixel) with the
// recorded resolution ppi. The stream starts with a NISTCOM comment of the image attributes,
// followed by comment (when non-empty) as a second comment. On success returns 0 and sets *odata
// to a buffer allocated with malloc (the caller releases it with free) and *olen to its length.
// On failure returns a negative value and sets *odata to null and *olen to 0.
int wsq_encode_mem(uint8_t** odata, int* olen, float bitrate, const uint8_t* idata, int width, int height,
                   int depth, int ppi, const char* comment);

// Decodes a WSQ stream of ilen bytes. On success returns 0 and sets *odata to width x height
// 8-bit pixels allocated with malloc (released by the caller with free), and the frame's width,
// height, depth (8), resolution (-1 when the stream records none) and lossy flag (1). On any
// failure (bad, truncated or unsupported stream) returns a negative value, sets *odata to null
// and reads nothing outside idata.
int wsq_decode_mem(uint8_t** odata, int* width, int* height, int* depth, int* ppi, int* lossy,
                   const uint8_t* idata, int ilen);
