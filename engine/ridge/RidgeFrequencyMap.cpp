// The ridge-period map of the generator: average period, core and delta bumps, fractal noise,
// clamp and smoothing; or the periods of a FRQIMG00 file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/GradientNoise.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "foundation/random/Random.h"
#include "platform/io/ByteOrder.h"

namespace {

// Bump amplitudes a = base + spread u, in pixels of period.
constexpr double kCoreBumpBase = 0.4;
// For u from 0 to 1 the core bump peaks at 0.4 to 0.6 pixels and the delta bump at 0.4 to 1.2.
constexpr double kCoreBumpSpread = 0.2;
constexpr double kDeltaBumpBase = 0.4;
constexpr double kDeltaBumpSpread = 0.8;
// Period noise: 3 pixels at most, over three noise cells across the grid.
constexpr double kNoiseAmplitude = 3.0;
// Counted for the first octave; the second doubles the coordinates and so spans six cells.
constexpr double kNoiseCellsAcross = 3.0;
constexpr double kNoisePersistence = 0.7;
constexpr int kNoiseOctaves = 2;
// Periods stay within res x [0.01, 0.03] (5 to 15 pixels at 500 dpi).
constexpr double kMinPeriodPerDpi = 0.01;
constexpr double kMaxPeriodPerDpi = 0.03;
constexpr float kNinth = 0.11111111f;

// FRQIMG00: 32-byte header, then one byte (ten times the period) per cell.
constexpr char kFrqMagic[8] = {'F', 'R', 'Q', 'I', 'M', 'G', '0', '0'};
// The loader uses the magic at offset 0, the two cell sides at 16 and 20, and the width and height
// at 24 and 28.
constexpr int kFrqHeaderSize = 32;
// One byte covers periods from 0 to 25.5 pixels in steps of 0.1.
constexpr float kFrqPeriodPerUnit = 0.1f;
// The file's first cell lies at the canvas margin, which is 32 cells at every resolution.
constexpr int kFrqFirstCell = 32;

// Lets the unique_ptr close the file on every return path of the loader.
struct SFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Writes a wedge that starts three cells wide at (col, row) and gains a cell on each side per row,
// towards row 0 when upward and away from it otherwise. Cells are set from avgPeriod, not added
// to, so where two wedges overlap the later one wins.
void AddPeriodBump(bool upward, float avgPeriod, GaborFilterEntry** rows, int gridWidth, int gridHeight,
                   int col, int row) {
    // Drawn before any bounds test, so a bump outside the grid still uses one draw and later
    // random values do not shift.
    const double u = RandUniform();
    const float a = upward ? static_cast<float>(kCoreBumpBase + kCoreBumpSpread * u)
                           : static_cast<float>(kDeltaBumpBase + kDeltaBumpSpread * u);
    const int step = upward ? -1 : 1;
    for (int i = 1; row >= 0 && row < gridHeight; row += step, ++i) {
        // Clipping shortens the wedge at the grid's sides, but the falloff still uses the full
        // width i + 1.
        const int first = std::max(col - i, 0);
        const int last = std::min(col + i, gridWidth - 1);
        for (int c = first; c <= last; ++c) {
            // Peak in the bump's column, falling linearly to the bump's edge.
            const double falloff = 1.0 - std::abs(c - col) / static_cast<double>(i + 1);
            // In the first row the factors are 0.5, 1, 0.5; in the second 1/3, 2/3, 1, 2/3, 1/3.
            rows[row][c].period = static_cast<float>(avgPeriod + a * falloff);
        }
    }
}

// Refills the shared noise tables, using random draws after those of the bumps. Changing the order
// of these steps would give another map from the same stream.
void RidgePatternGenerator::AddPeriodNoise(GaborFilterEntry** rows) {
    InitGradientNoise();
    const int gw = geometry.gridWidth;
    const int gh = geometry.gridHeight;
    // At a resolution of 500 the limits are 15 and 5 pixels.
    const double highest = static_cast<float>(resolution) * kMaxPeriodPerDpi;
    const double lowest = static_cast<float>(resolution) * kMinPeriodPerDpi;
    for (int row = 0; row < gh; ++row) {
        for (int col = 0; col < gw; ++col) {
            float& period = rows[row][col].period;
            const double noise = FractalNoise2(kNoiseCellsAcross * col / gw, kNoiseCellsAcross * row / gh,
                                               kNoisePersistence, kNoiseOctaves);
            // The two octaves can sum beyond 1, so the noise is clamped before scaling. A period
            // of 9 with noise 0.25 becomes 9.75, and noise of -1.4 counts as -1 and gives 6.
            period = static_cast<float>(period + kNoiseAmplitude * ClampRatio(noise, 1.0));
            if (period > highest) {
                period = static_cast<float>(highest);
            } else if (period < lowest) {
                period = static_cast<float>(lowest);
            }
        }
    }
}

// Replaces each inner cell by the mean of its 3 x 3 neighbourhood. Border cells keep their values,
// so a grid under three cells wide or high is unchanged.
void SmoothPeriodMap(GaborFilterEntry** rows, int gridWidth, int gridHeight) {
    // The averages read this copy; working in place would mix already smoothed neighbours into
    // later cells.
    std::vector<float> copy(static_cast<size_t>(gridWidth) * gridHeight);
    for (int row = 0; row < gridHeight; ++row) {
        for (int col = 0; col < gridWidth; ++col) {
            copy[static_cast<size_t>(row) * gridWidth + col] = rows[row][col].period;
        }
    }
    for (int row = 1; row < gridHeight - 1; ++row) {
        for (int col = 1; col < gridWidth - 1; ++col) {
            float sum = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                const float* line = copy.data() + static_cast<size_t>(row + dy) * gridWidth + col;
                sum += line[-1];
                sum += line[0];
                sum += line[1];
            }
            // A cell of 18 among eight cells of 9 gives a sum of 90 and becomes about 10.
            rows[row][col].period = sum * kNinth;
        }
    }
}

// The order is fixed: the bumps overwrite periods, the noise adds to them and clamps, and the
// smoothing comes last. Nothing is returned, so the outcome of a file load has to be read from
// lastError.
void RidgePatternGenerator::GenerateFrequencyMap(float avgPeriod, const char* frequencyFile) {
    InitCells();
    GaborFilterEntry** rows = cellRows.data();
    if (frequencyFile != nullptr && frequencyFile[0] != '\0') {
        LoadFrequencyImage(frequencyFile);  // a custom map replaces bumps, noise and smoothing
        return;
    }
    const int gw = geometry.gridWidth;
    const int gh = geometry.gridHeight;
    // Each cell needs a starting period, because the bumps cover only their wedges and the noise
    // adds to what is there.
    for (GaborFilterEntry& entry : cellStore) {
        entry.period = avgPeriod;
        entry.ResetKernels();
    }
    // Without a record, or with nc at 0, no bump is made and no bump draw is taken.
    if (classRecord != nullptr && classRecord->nc > 0) {
        AddPeriodBump(true, avgPeriod, rows, gw, gh, classRecord->cx1, classRecord->cy1);
        // With two cores the upper delta gets the bump.
        const bool secondDelta = classRecord->nc >= 2 && !(classRecord->dy1 < classRecord->dy2);
        // With dy1 = 40 and dy2 = 25 the second position is used; equal rows also choose the
        // second.
        if (secondDelta) {
            AddPeriodBump(false, avgPeriod, rows, gw, gh, classRecord->dx2, classRecord->dy2);
        } else {
            AddPeriodBump(false, avgPeriod, rows, gw, gh, classRecord->dx1, classRecord->dy1);
        }
    }
    AddPeriodNoise(rows);
    SmoothPeriodMap(rows, gw, gh);
}

// Clears the old message so that lastError describes this load alone. Existing cells are kept, so
// those the file does not cover retain their periods.
bool RidgePatternGenerator::LoadFrequencyImage(const char* path) {
    lastError.clear();
    if (cellRows.empty()) {
        InitCells();
    }
    return LoadFrequencyFile(path);
}

// Checks header and length before changing any cell, though a read error in the row loop leaves
// the earlier rows replaced. A true result can still come with a message in lastError, when only
// part of the map fitted.
bool RidgePatternGenerator::LoadFrequencyFile(const char* path) {
    const std::string name = std::string("The frequency map \"") + path + "\"";
    std::unique_ptr<std::FILE, SFileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        lastError = "Cannot open the frequency map \"" + std::string(path) + "\".";
        return false;
    }
    uint8_t header[kFrqHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header ||
        std::memcmp(header, kFrqMagic, sizeof kFrqMagic) != 0) {
        lastError = name + " is not a FRQIMG00 file.";
        return false;
    }
    const int cellSide = GridCellSize(resolution);
    // The signed cast turns a stored value with its top bit set into a negative number, which the
    // size check below rejects.
    const auto field = [&](size_t offset) { return static_cast<int32_t>(ReadLE32(header, offset)); };
    if (field(16) != cellSide || field(20) != cellSide) {
        lastError = name + " was made for another resolution.";
        return false;
    }
    const int32_t width = field(24);
    const int32_t height = field(28);
    if (width < 0 || height < 0) {
        lastError = name + " has a negative size.";
        return false;
    }
    // The whole announced payload must be there before any cell is taken from it.
    const long long payload = static_cast<long long>(width) * height;
    // Seeking to the end yields the file length for comparison. A 100 x 80 map needs at least 32 +
    // 8000 = 8032 bytes; extra bytes at the end are accepted.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        lastError = name + " cannot be read.";
        return false;
    }
    const long long length = std::ftell(file.get());
    if (length < kFrqHeaderSize + payload) {
        lastError = name + " is shorter than its header announces.";
        return false;
    }
    // A grid 100 cells wide takes at most 68 columns, and one of 32 cells or fewer takes none.
    const int columns = std::clamp(geometry.gridWidth - kFrqFirstCell, 0, width);
    const int rows = std::clamp(geometry.gridHeight - kFrqFirstCell, 0, height);
    std::vector<uint8_t> line(static_cast<size_t>(columns));
    for (int row = 0; row < rows; ++row) {
        // Seeks by the file's full width, not by the columns used, so the clipped end of each row
        // is skipped. With width 100, row 2 starts at byte 232.
        if (std::fseek(file.get(), kFrqHeaderSize + static_cast<long>(row) * width, SEEK_SET) != 0 ||
            std::fread(line.data(), 1, line.size(), file.get()) != line.size()) {
            lastError = name + " cannot be read.";
            return false;
        }
        GaborFilterEntry* cells = cellRows[kFrqFirstCell + row] + kFrqFirstCell;
        for (int col = 0; col < columns; ++col) {
            // A byte of 90 becomes a period of 9 pixels.
            cells[col].period = line[col] * kFrqPeriodPerUnit;
            cells[col].ResetKernels();
        }
    }
    // A map too large for the grid counts as loaded; the message only tells how much of it was
    // used.
    if (columns < width || rows < height) {
        lastError = name + " (" + std::to_string(width) + " x " + std::to_string(height) +
                    " cells) does not fit the grid; only its first " + std::to_string(columns) + " x " +
                    std::to_string(rows) + " cells were used.";
    }
    return true;
}
