#pragma once

// The one affine record of images, orientation maps and templates. Shift and rotation
// centre are fractions of the width and height; the angle is in degrees.
struct SAffineParams {
    float trX;
    float trY;
    float angle;
    float rcX;
    float rcY;
    float scaleX;
    float scaleY;
};
static_assert(sizeof(SAffineParams) == 7 * sizeof(float));
