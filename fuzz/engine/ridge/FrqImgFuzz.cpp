// FRQIMG00 frequency files read by the ridge generator.
#include <algorithm>
#include <memory>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"
#include "platform/io/ByteOrder.h"

namespace {

// The file's first cell lies at the canvas margin, 32 cells from the grid's corner.
constexpr int kFirstCell = 32;

// The smallest grid at 500 dpi, 65 x 65 cells: 33 x 33 are covered from the margin.
struct SRidgeSetup {
    SRidgeSetup() {
        SetImageGeometryFromBlocks(1, 1, 1);
        field.Alloc(g_GridWidth, g_GridHeight);
        for (int row = 0; row < g_GridHeight; ++row)
            for (int col = 0; col < g_GridWidth; ++col)
                *field.At(row, col) = 0.3;
        generator = std::make_unique<RidgePatternGenerator>(&field, &record);
        generator->InitCells();
    }
    CDirMat field;
    SDirMapParams record;
    std::unique_ptr<RidgePatternGenerator> generator;
};

// The file's first columns x rows cells hold its periods (ten times the byte); every other
// cell keeps the period InitCells gave it. The checks are left out of the coverage, which
// would count each cell's comparisons as new behaviour to explore.
FUZZ_NO_COVERAGE void CheckCells(RidgePatternGenerator& gen, const uint8_t* cells, int width, int columns,
                                 int rows) {
    const int gridWidth = gen.Geometry().gridWidth;
    const int gridHeight = gen.Geometry().gridHeight;
    GaborFilterEntry* const* cellRows = gen.GetCellRows();
    for (int row = 0; row < gridHeight; ++row)
        for (int col = 0; col < gridWidth; ++col) {
            const int fileRow = row - kFirstCell;
            const int fileCol = col - kFirstCell;
            const bool fromFile = fileRow >= 0 && fileRow < rows && fileCol >= 0 && fileCol < columns;
            const float expected =
                fromFile ? cells[static_cast<size_t>(fileRow) * width + fileCol] * 0.1f : 0.0f;
            FUZZ_CHECK(cellRows[row][col].period == expected);
        }
}

// Every period back to 0, as InitCells leaves it (which the reader needs only once).
FUZZ_NO_COVERAGE void ClearPeriods(RidgePatternGenerator& gen) {
    GaborFilterEntry* const* cellRows = gen.GetCellRows();
    for (int row = 0; row < gen.Geometry().gridHeight; ++row)
        for (int col = 0; col < gen.Geometry().gridWidth; ++col)
            cellRows[row][col].period = 0.0f;
}

}  // namespace

CORVEL_FUZZ_TARGET(FrqImg) {
    static SRidgeSetup setup;
    static CMemoryFile file;
    RidgePatternGenerator& gen = *setup.generator;
    ClearPeriods(gen);
    file.Assign(data, size);
    const bool accepted = gen.LoadFrequencyImage(file.Path());
    const int gridWidth = gen.Geometry().gridWidth;
    const int gridHeight = gen.Geometry().gridHeight;
    int width = 0;
    int columns = 0;
    int rows = 0;
    if (accepted) {
        FUZZ_CHECK(size >= 32);
        width = static_cast<int32_t>(ReadLE32(data, 24));
        const auto height = static_cast<int32_t>(ReadLE32(data, 28));
        FUZZ_CHECK(width >= 0 && height >= 0);
        FUZZ_CHECK(size >= 32 + static_cast<size_t>(width) * static_cast<size_t>(height));
        columns = std::min(gridWidth - kFirstCell, width);
        rows = std::min(gridHeight - kFirstCell, height);
        FUZZ_CHECK(gen.GetLastError().empty() == (columns == width && rows == height));
    } else {
        FUZZ_CHECK(!gen.GetLastError().empty());
    }
    CheckCells(gen, data + std::min<size_t>(size, 32), width, columns, rows);
    return accepted;
}
