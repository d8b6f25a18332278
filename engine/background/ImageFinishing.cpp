/*
 * Crops or resamples an image in place by building the result in a local image, since the source
 * is still read meanwhile, and then assigning it back.
 */
#include "engine/background/ImageFinishing.h"

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

void CropImage(CBmpImage* image, int x0, int x1, int y0, int y1) {
    CBmpImage region;
    region.CopyRegion(*image, x0, x1, y0, y1, false);
    *image = region;
}

void ResampleToResolution(CBmpImage* image, int targetDpi) {
    int w = image->width;
    int h = image->height;
    ScaleImageSize(&w, &h, g_Resolution, targetDpi);
    CBmpImage resized;
    image->ResizeTo(w, h, &resized);
    *image = resized;
}
