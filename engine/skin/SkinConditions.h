#pragma once

#include <memory>

#include "foundation/image/SAffineParams.h"

class CBmpImage;
struct SStructElement;

// Steps 4 to 6 of the generation: permanent scratches, the finger's contact region and the
// pressure or dryness of the skin. Lengths are given at 500 dpi and scaled to the working
// resolution.

// count white tapered scratches at random positions at least ScratchMargin(res) pixels from
// the image border. A scratch that would leave the image (only on images smaller than a
// canvas) takes its draws but is not drawn.
void DrawPermanentScratches(CBmpImage* image, int count);
// One scratch from (col, row): direction within 45 degrees of horizontal, either way.
void DrawPermanentScratch(CBmpImage* image, int row, int col);
int ScratchMargin(int res);

// The contact region: a pure translation by (sktx x W, skty x H) pixels.
SAffineParams ContactShiftParams(float sktx, float skty);

// Number of structuring elements of step 6, discs of growing radius.
inline constexpr int kPressureElementCount = 24;
// Element i (0..23) for the resolution and row stride.
std::unique_ptr<SStructElement> CreatePressureElement(int index, int res, int stride);

// Number of element levels that the noise map spreads over for a pressure/dryness level.
int PressureLevels(int pdLev);
// out (width x height ints): a smooth random level 0..levels-1 per pixel from fractal noise;
// refills the gradient-noise tables first.
void MakeLevelNoiseMap(int levels, int width, int height, int* out);
// The same over the canvas.
void MakeLevelNoiseMap(int levels, int* out);

// In place: pdLev > 0 thickens the ridges by grey erosion (pixels under poreMask 255 stay
// white), pdLev <= 0 thins them by grey dilation, each pixel with the element its noise
// level picks. elementIndex holds one int per pixel and is overwritten; poreMask has the
// image's size.
void ApplyPressureOrDryness(CBmpImage* image, int pdLev, const SStructElement* const* elements,
                            int* elementIndex, const CBmpImage& poreMask);
