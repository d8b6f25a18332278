#pragma once

#include <cstdint>

// ISO/IEC 19794-2 (2005) finger minutiae record, one record at a time in module state: set up
// the header and views, fill minutiae and extended data blocks, write, release. Results are
// 0 success, 1 bad argument or state (or a file that cannot be opened or written completely),
// 2 coordinate out of range. Multi-byte fields are big-endian in the record.

uint8_t IsoFmrInit(uint16_t width, uint16_t height, uint16_t xResolution, uint16_t yResolution,
                   uint8_t viewCount);
uint8_t IsoFmrSetView(uint8_t view, uint8_t fingerPosition, uint8_t viewNumber, uint8_t impressionType,
                      uint8_t fingerQuality, uint8_t minutiaCount);
uint8_t IsoFmrSetMinutia(uint8_t view, uint8_t index, uint8_t type, uint16_t x, uint16_t y, uint8_t angle,
                         uint8_t quality);
uint8_t IsoFmrAllocExtData(uint8_t view, uint8_t blockCount);
uint8_t IsoFmrSetExtData(uint8_t view, uint8_t block, uint16_t type, uint16_t length, const uint8_t* data);

// Core and delta data (extended block type 2).
uint8_t IsoFmrInitCoreDelta(uint8_t coreCount, uint8_t deltaCount);
uint8_t IsoFmrSetCore(uint8_t index, uint8_t infoType, uint16_t x, uint16_t y, uint8_t angle);
uint8_t IsoFmrSetDelta(uint8_t index, uint8_t infoType, uint16_t x, uint16_t y, uint8_t angle1,
                       uint8_t angle2, uint8_t angle3);
// Without a buffer, or with *size too small, stores the needed size in *size and returns 1.
uint8_t IsoFmrEncodeCoreDelta(uint8_t* buffer, uint16_t* size);
uint8_t IsoFmrStoreCoreDelta(uint8_t view, uint8_t block);
void IsoFmrFreeCoreDelta();

// Ridge counts (extended block type 1).
uint8_t IsoFmrInitRidgeCounts(uint8_t extractionMethod, uint16_t count);
uint8_t IsoFmrSetRidgeCount(uint16_t index, uint8_t firstMinutia, uint8_t secondMinutia, uint8_t ridgeCount);
uint8_t IsoFmrEncodeRidgeCounts(uint8_t* buffer, uint16_t* size);
uint8_t IsoFmrStoreRidgeCounts(uint8_t view, uint8_t block);
void IsoFmrFreeRidgeCounts();

class CByteSink;

uint8_t IsoFmrWrite(const char* path);
// The record into a sink; 1 when a byte could not be written.
uint8_t IsoFmrWriteTo(CByteSink& sink);
void IsoFmrFree();

// Reading back. A record that is short or whose counts run past its end is refused (1).
uint8_t IsoFmrRead(const char* path);
uint8_t IsoFmrParse(const uint8_t* bytes, uint32_t size);
void IsoFmrGetHeader(uint16_t* width, uint16_t* height, uint16_t* xResolution, uint16_t* yResolution,
                     uint8_t* viewCount);
uint8_t IsoFmrGetView(uint8_t view, uint8_t* fingerPosition, uint8_t* viewNumber, uint8_t* impressionType,
                      uint8_t* quality, uint8_t* minutiaCount);
uint8_t IsoFmrGetMinutia(uint8_t view, uint8_t index, uint8_t* type, uint16_t* x, uint16_t* y,
                         uint8_t* angle);
uint8_t IsoFmrGetExtDataCount(uint8_t view, uint8_t* count);
uint8_t IsoFmrGetExtData(uint8_t view, uint8_t block, uint16_t* type, uint16_t* length, uint8_t* data);

uint16_t IsoFmrSwap16(uint16_t value);
uint32_t IsoFmrSwap32(uint32_t value);
void IsoFmrReverseBytes(uint8_t* buffer, int n);
