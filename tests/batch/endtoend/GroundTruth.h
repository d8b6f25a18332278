#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBmpImage;
class CDirMat;
class CMinutiaeTemplate;

// Independent measurements of what a finished impression shows, to hold its ground truth against.
namespace corvel::test {

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Summary of a list of non-negative values.
struct SStats {
    int count = 0;
    double median = 0, p90 = 0, max = 0;
    double ShareAtMost(double limit) const;
    std::vector<double> values;
};
SStats Summarise(std::vector<double> values);

// Distance in pixels from each minutia of the template (inside a frame of margin pixels) to the
// nearest fork of its kind in the ridge image (ridges dark; holes up to maxHole pixels, the
// pores, filled first): a bifurcation to a fork of the ridge skeleton, a ridge ending to a fork
// of the valley skeleton (where the record places endings). Valleys are the background within
// valleyReach pixels of a ridge.
SStats MinutiaDistances(const CMinutiaeTemplate& t, const CBmpImage& ridgeImage, int margin, int maxHole,
                        int valleyReach);

// Poincare index of the orientation map around every cell, on the square ring at ring cells
// from it: +1 or -1 where the field turns by half a turn around the cell, 0 elsewhere and where
// a ring cell is undefined. Cell (c, r) at index r * width + c.
std::vector<int> PoincareIndices(const CDirMat& map, int ring);

// For each singularity of the template inside the map: the distance in cells from its cell to
// the nearest cell whose index is wantCore (cores) or wantDelta (deltas); -1 when none lies
// within searchRadius cells. cellSize pixels per cell.
std::vector<double> SingularityDistances(const CMinutiaeTemplate& t, const std::vector<int>& indices,
                                         const CDirMat& map, int cellSize, int searchRadius, int wantCore,
                                         int wantDelta);

// Angular difference in degrees (0..90) between each defined cell of the map and the ridge
// orientation measured from the image's gradients in a square window of halfWindow pixels
// around the cell's sample point; cells whose window leaves the image are skipped.
SStats OrientationDifferences(const CDirMat& map, const CBmpImage& image, int cellSize, int halfWindow);

}  // namespace corvel::test
