#pragma once

class CBmpImage;

// The image becomes its inclusive rectangle x0..x1, y0..y1.
void CropImage(CBmpImage* image, int x0, int x1, int y0, int y1);

// The image is resized bilinearly from the working resolution to targetDpi (sizes as ScaleImageSize).
void ResampleToResolution(CBmpImage* image, int targetDpi);
