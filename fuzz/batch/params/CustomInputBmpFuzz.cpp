// The finger driver's 8-bit BMP readers of the custom input: the grey reader and the
// orientation map made from it. Where the image loader also accepts the file, both give the
// same pixels.
#include <string>
#include <vector>

#include "batch/params/BmpReaders.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"
#include "platform/io/ByteOrder.h"

namespace {

constexpr int kMapFirstCell = 32;
constexpr double kRadiansPerLevel = 0.024543692578125;  // pi / 128 as the reader takes it

// Each pixel sets the 2 x 2 cells from cell (32, 32) on; every other cell is undefined. The
// checks are left out of the coverage, which would count each cell as new behaviour.
FUZZ_NO_COVERAGE void CheckMap(const CDirMat& map, const std::vector<uint8_t>& pixels, int width,
                               int height) {
    FUZZ_CHECK(map.GetWidth() == g_GridWidth && map.GetHeight() == g_GridHeight);
    for (int row = 0; row < g_GridHeight; ++row)
        for (int col = 0; col < g_GridWidth; ++col) {
            const int x = (col - kMapFirstCell) / 2;
            const int y = (row - kMapFirstCell) / 2;
            double expected = kUndefinedAngle;
            if (col >= kMapFirstCell && row >= kMapFirstCell && x < width && y < height) {
                const int v =
                    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                expected = v >= 128 ? kUndefinedAngle : v * kRadiansPerLevel;
            }
            FUZZ_CHECK(map.GetAt(col, row) == expected);
        }
}

}  // namespace

CORVEL_FUZZ_TARGET(CustomInputBmp) {
    SetImageGeometryFromBlocks(1, 1, 1);
    static CMemoryFile file;
    file.Assign(data, size);
    const std::vector<uint8_t> marker = {1, 2, 3};
    std::vector<uint8_t> pixels = marker;
    int width = -5;
    int height = -6;
    const bool accepted = ReadBmp8(file.Path(), pixels, width, height);
    CDirMat map;
    map.Alloc(1, 1);
    *map.At(0, 0) = 0.5;
    const CDirMat before = map;
    FUZZ_CHECK(LoadDirectionalMapBmp(map, file.Path()) == accepted);
    if (!accepted) {
        FUZZ_CHECK(pixels == marker && width == -5 && height == -6);
        FUZZ_CHECK(map == before);
        return false;
    }
    FUZZ_CHECK(size >= 54);
    FUZZ_CHECK(width == static_cast<int32_t>(ReadLE32(data, 18)) &&
               height == static_cast<int32_t>(ReadLE32(data, 22)));
    FUZZ_CHECK(pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
    CheckMap(map, pixels, width, height);

    CBmpImage image;
    if (image.LoadFromMemory(data, size)) {
        FUZZ_CHECK(image.width == width && image.height == height);
        FUZZ_CHECK(std::vector<uint8_t>(image.pixels, image.pixels + image.pixelCount) == pixels);
    }
    return true;
}
