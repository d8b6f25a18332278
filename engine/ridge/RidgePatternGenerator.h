#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ridge/GaborFilter.h"
#include "engine/ridge/GaborFilterBlocks.h"
#include "foundation/image/CBmpImage.h"

class CDirMat;
struct SDirMapParams;
class RidgePatternGenerator;

// Called after every growth pass with the ridge image up to date; false stops the growth.
using RidgeProgressCallback = bool (*)(RidgePatternGenerator* generator, void* userData);

// Step 3 of the generation: the ridge-period map, the seeds, and the ridge pattern grown from
// them by contextual Gabor filtering, pass after pass, until it stops growing.
//
// Engine fields that feed it (GenerationEngine):
//   constructor          <- dirMap (orientation field, borrowed), classParams (cores, deltas)
//   GenerateFrequencyMap <- avgPeriod; frequency file of a custom input (freqMapFile) or null
//   InitSeeds            <- ProbabilityForResolution(seedProb); seedImageFile of a custom input or null
//   Grow                 <- progress callback and its user data (wizard), maxExtra 12 unless a custom
//                           input gives growthLimit, keepImageFile of a custom input or null
// The geometry (canvas, grid, resolution) is the global one at construction; it must not change
// during the generator's life.
class RidgePatternGenerator {
  public:
    RidgePatternGenerator(CDirMat* orientationField, SDirMapParams* classRecord);
    ~RidgePatternGenerator();
    RidgePatternGenerator(const RidgePatternGenerator&) = delete;
    RidgePatternGenerator& operator=(const RidgePatternGenerator&) = delete;

    // Allocates the cells on first use; reloads every defined cell orientation and clears the
    // periods and kernels.
    void InitCells();
    // The ridge-period map: avgPeriod with a core and a delta bump, fractal noise, clamp and
    // smoothing; or the periods of a FRQIMG00 file when frequencyFile is not empty.
    void GenerateFrequencyMap(float avgPeriod, const char* frequencyFile);
    void AddPeriodNoise(GaborFilterEntry** rows);
    // Periods from a FRQIMG00 file, its first cell at the canvas margin. False when the file
    // cannot be read (GetLastError tells why); cells beyond the grid are ignored and reported.
    bool LoadFrequencyImage(const char* path);
    // The initial canvas: random seeds of the given per-pixel probability, or the dark pixels of a
    // seed image when seedImageFile is not empty.
    void InitSeeds(double probability, const char* seedImageFile);
    // ridge image = 255 - canvas.
    void UpdateImage();
    // Grows the pattern until it converges. False when the callback stopped it, when the keep
    // image cannot be read, or when the pattern cannot grow (no seed, or no pixel saturating
    // within kMaxPassesWithoutSaturation passes); the partial pattern stays in the ridge image.
    bool Grow(RidgeProgressCallback callback, void* userData, int maxExtra, const char* keepImageFile);
    // Sweat pores along the ridges (RidgePores.cpp).
    void AddPores(double diameter, double spacingDivisor, double shiftAmplitude);

    float* GetWorkCanvas() { return workCanvas.get(); }
    float* GetSpareCanvas() { return spareCanvas.get(); }
    float* GetCanvas() { return canvas.get(); }
    const float* GetCanvas() const { return canvas.get(); }
    GaborFilterEntry** GetCellRows() { return cellRows.empty() ? nullptr : cellRows.data(); }
    GaborFilterEntry& Cell(int col, int row) { return cellRows[row][col]; }
    const int* GetCellStates() const { return cellStates.get(); }
    const SGaborGeometry& Geometry() const { return geometry; }
    int Resolution() const { return resolution; }
    CDirMat* OrientationField() const { return orientationField; }

    // Figures of the last growth: passes run and blocks filtered over all passes.
    int GetPassCount() const { return passCount; }
    long long GetFilteredBlockCount() const { return filteredBlockCount; }
    // Why the last custom-input read or growth failed, or what it clipped; empty otherwise.
    const std::string& GetLastError() const { return lastError; }

    static constexpr int kMaxPassesWithoutSaturation = 256;

    // Fields, in the system's order.
    CBmpImage ridgeImage;  // 0 ridge, 255 background
    CBmpImage poreMask;    // 255 where a pore was stamped

  private:
    bool LoadFrequencyFile(const char* path);
    int SeedImageOffset() const;
    // The part of a seed or keep image that fits the canvas at the seed offset; reports a clip.
    void FitAtSeedOffset(const CBmpImage& source, const char* what, const char* path, int* columns,
                         int* rows);
    bool GrowPass(const CBmpImage* keepImage, int maxExtra);
    // The pass over the live cells, without a keep image; returns the blocks filtered.
    int FilterLiveCells(int maxExtra);
    // Puts every cell's kernels, in cell order, into one block (building those not built yet);
    // returns the widest kernel's taps.
    int GatherKernels();
    // Brings the cell's figures up to the canvas; when fromWork, first copies the cell's pixels
    // from the work canvas, and brings its ridge image up to them when that follows every pass.
    void RefreshCell(int col, int row, bool fromWork);
    // RefreshCell from the work canvas for filteredCells[from, to).
    void RefreshFiltered(size_t from, size_t to);
    template <bool Image>
    void RefreshRunsAvx2(size_t from, size_t to);
    template <int E, bool Image>
    void RefreshCellsSse(size_t from, size_t to);
    void BuildInkSums();
    void StoreCellFigures(size_t cell, int saturated, bool ink, bool changed);
    void RefreshAllCells();
    // Gives the live cells the state update of the last pass, when they still lack it.
    void CatchUpStates(int maxExtra);
    bool SupportHasInk(int xa, int ya, int xb, int yb) const;

    std::vector<GaborFilterEntry> cellStore;  // gridHeight x gridWidth, row-major
    std::vector<GaborFilterEntry*> cellRows;  // the cells as rows; empty until the first period map
    std::unique_ptr<float[]> kernelArena;     // the cells' kernels during a growth, in cell order
    // cells + 1 offsets into kernelArena: cell k's four kernels fill [k, k + 1), size taps each.
    std::vector<uint32_t> kernelOffsets;
    std::unique_ptr<float[]> canvas;      // 0..255, higher = ridge
    std::unique_ptr<float[]> workCanvas;  // output of each pass
    std::unique_ptr<float[]> spareCanvas;
    std::unique_ptr<int[]> cellStates;  // >= 0 active, -1 .. -(maxExtra-1) finishing, -maxExtra frozen
    CDirMat* orientationField;          // not owned
    SDirMapParams* classRecord;         // not owned

    SGaborGeometry geometry;
    int resolution;
    // Per cell, kept current for the canvas by the growth: saturated pixels and whether any pixel
    // is nonzero. They let a pass touch only the cells it filtered.
    std::vector<int> cellSaturated;
    std::vector<uint8_t> cellInk;
    std::vector<int> inkSums;  // (gridHeight + 1) x (gridWidth + 1) sums of cellInk
    // Per cell, whether the current pass changed a bit of it, and whether the last one did (with
    // the sums of those flags).
    std::vector<uint8_t> cellChanged;
    std::vector<uint8_t> lastChanged;
    std::vector<int> changedSums;
    // The cells whose state still moves (not frozen), in cell order, then kLivePadding copies of
    // the last cell for the fetches ahead.
    std::vector<int> liveCells;
    static constexpr int kLiveAhead = 12;
    static constexpr size_t kLivePadding = kLiveAhead;
    struct SFiltered {
        int cell;
        int first;  // its first pixel
    };
    std::unique_ptr<SFiltered[]> filteredCells;           // of the current pass, in filtering order
    std::vector<gabor_detail::SBlockKernels> rowKernels;  // of the blocks of a row
    bool statesBehind = false;                            // the states still lack the update of the last pass
    int fullCell = 0;                                     // saturated pixels that fill a cell
    int widestHalf = 0;                                   // half the widest kernel of the growth
    int refreshLag = 0;          // cell rows between filtering a block and writing it to the canvas
    bool imageEveryPass = true;  // the ridge image follows every pass (a callback watches it)
    long long saturatedTotal = 0;
    int inkCells = 0;

    int passCount = 0;
    long long filteredBlockCount = 0;
    std::string lastError;
};

// One triangular period bump from (col, row) to the grid border, one row up (upward) or down
// per step, widening by a cell on each side per row; values are written, not added.
void AddPeriodBump(bool upward, float avgPeriod, GaborFilterEntry** rows, int gridWidth, int gridHeight,
                   int col, int row);
// 3 x 3 mean of the interior periods.
void SmoothPeriodMap(GaborFilterEntry** rows, int gridWidth, int gridHeight);
