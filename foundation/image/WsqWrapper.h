#pragma once

#include <cstdint>

// Locked wrapper over the WSQ codec: every call into the codec, encoder or decoder, runs
// inside one process-wide lock, so these functions may be called from several threads.
// Every function but WsqCodecInit returns -1 until WsqCodecInit has been called.

// Sets up the lock: 0 on the first call, -1 when it was already done (the lock is usable
// in both cases).
int WsqCodecInit();

// Encodes 8-bit pixels (width x height, row 0 first) at bitrate bits per pixel, recorded at
// 500 ppi, with no comment of the caller's. Returns the length of the stream in *out
// (allocated by the codec, released by the caller with std::free), or -1 with *out null.
int WsqEncode(const uint8_t* pixels, int width, int height, float bitrate, uint8_t** out);

// As WsqEncode at bitrate 0.75, then copies the stream into dest, which holds destCapacity
// bytes. Returns the length, or -1 (also when the stream does not fit dest).
int WsqEncodeToBuffer(const uint8_t* pixels, int width, int height, int ignored, uint8_t* dest,
                      int destCapacity);

// Decodes a WSQ stream of length bytes into 8-bit pixels: 0 with the size and *out (released
// by the caller with std::free), or -1 with *out null on any failure.
int WsqDecode(const uint8_t* data, int length, int* width, int* height, uint8_t** out);
