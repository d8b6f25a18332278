#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDirMat;

// An uncompressed 8-bit BMP file (bottom-up rows, one plane): its grey values top row first.
// False for anything else (including top-down files) or a short file.
bool ReadBmp8(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height);

// An 8-bit BMP orientation map: each pixel sets 2 x 2 cells of a grid-sized matrix from cell
// (32, 32) on, value * pi / 128 radians below 128 and undefined from 128 up; cells outside the
// grid are dropped and the rest stay undefined. False when the file cannot be read.
bool LoadDirectionalMapBmp(CDirMat& map, const std::string& path);
