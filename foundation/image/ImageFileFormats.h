#pragma once

#include <cstdint>

// Fixed sizes of the BMP and TIFF files the image writers produce.
inline constexpr int kBmpFileHeaderSize = 14;
inline constexpr int kBmpPixelDataOffset = 1078;  // file header, info header, 256-entry palette
inline constexpr int kTiffHeaderSize = 512;       // header, one directory, zero padding
inline constexpr int kTiffEntryCount = 11;
inline constexpr int kTiffEntrySize = 12;
inline constexpr uint16_t kTiffTypeShort = 3;
inline constexpr uint16_t kTiffTypeLong = 4;
static_assert(kBmpPixelDataOffset == kBmpFileHeaderSize + 40 + 256 * 4);
static_assert(8 + 2 + kTiffEntryCount * kTiffEntrySize + 4 <= kTiffHeaderSize);

// Writes one 12-byte TIFF directory entry at offset, little-endian: tag, type, count, value
// (a SHORT value in the first two bytes of the value field, the other two zero).
void WriteTiffEntry(uint8_t header[kTiffHeaderSize], int offset, uint16_t tag, uint16_t type, uint32_t count,
                    uint32_t value);

// The 512-byte header of an uncompressed 8-bit grey TIFF whose single strip follows it.
void BuildTiffHeader(uint8_t header[kTiffHeaderSize], int width, int height);
