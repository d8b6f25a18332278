#pragma once

// The distortion grid of a width x height image on the clipboard, as an SVG drawing of that
// size (the vector picture other programs paste).

#include "engine/distortion/SkinDistortion.h"

// False when there is no clipboard.
bool CopyDistortionGridToClipboard(const SDistortionParams& params, int width, int height);
