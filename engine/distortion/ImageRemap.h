#pragma once

#include "engine/distortion/SkinDistortion.h"
#include "foundation/image/CBmpImage.h"

// The image warp of the skin distortion, in place: pixel p takes the bilinear sample at the
// point that the distortion moves to p. background (unless -1) stands in for the image's
// backgroundValue during the call.
void RemapImage(CBmpImage& image, SDistortionParams& params, int background);
