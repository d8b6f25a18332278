#pragma once

#include "foundation/image/CBmpImage.h"
#include "foundation/image/SImageRegionIter.h"

class RidgePatternGenerator;

// Walks a skeleton (skeleton pixels 0) segment by segment: each open path from one of its free
// ends, pixel by pixel; closed loops without an end are never walked.
class RidgeWalker {
  public:
    static constexpr int kSegmentEnded = -1;
    static constexpr int kNoSegmentLeft = -2;

    explicit RidgeWalker(const CBmpImage& skeletonImage);
    ~RidgeWalker() = default;
    RidgeWalker(const RidgeWalker&) = delete;
    RidgeWalker& operator=(const RidgeWalker&) = delete;

    // The next skeleton point as a pixel index, kSegmentEnded after the last point of a
    // segment, kNoSegmentLeft when every segment has been walked.
    int Next();
    // A skeleton pixel with exactly one unvisited skeleton pixel among its 8 neighbours.
    bool IsEndPoint(int pixelIndex) const;

    // Fields, in the system's order.
    CBmpImage visited;   // 255 visited
    CBmpImage skeleton;  // 0 skeleton pixel
    bool following = false;
    SImageRegionIter followIter;  // columns 1..W-2, rows 1..H-2
    SImageRegionIter scanIter;
    bool foundInThisScan = false;

  private:
    bool IsFree(int pixelIndex) const {
        return skeleton.pixels[pixelIndex] == 0 && visited.pixels[pixelIndex] == 0;
    }
};

// One pore of the given diameter (millimetres) centred on pixelIndex of the generator's ridge
// image: a light spot whose pixels are drawn at random, never darkening a pixel; every touched
// pixel is set to 255 in poreMask. Pixels beyond the canvas are skipped (their draws are still
// taken).
void StampPore(RidgePatternGenerator* generator, CBmpImage* poreMask, int pixelIndex, double diameter);
// The same centred on column x, row y, which may lie off the canvas.
void StampPoreAt(RidgePatternGenerator* generator, CBmpImage* poreMask, int x, int y, double diameter);
