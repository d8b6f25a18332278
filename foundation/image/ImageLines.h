#pragma once

#include <cstdint>

// Lines into an 8-bit buffer of the given row stride; pixel (x, y) is buffer[y * stride + x].
// Nothing is clipped: the caller keeps every point inside the buffer.

// Bresenham line, both end points drawn.
void DrawLine8(int x0, int y0, int x1, int y1, uint8_t value, uint8_t* buffer, int stride);

// thickness one-pixel lines side by side, shifted across the minor axis.
void DrawThickLine8(int x0, int y0, int x1, int y1, int thickness, uint8_t value, uint8_t* buffer,
                    int stride);

// Line without its start point whose ends stay empty over percent per cent of its length; the
// straight step shrinks as the line goes on, so long lines bend towards the major axis.
void DrawPartialLine8(int x0, int y0, int x1, int y1, uint8_t value, uint8_t* buffer, int stride,
                      int percent);

// Thick line whose outer lines get shorter by 10 per cent at each end per pixel of offset.
// height is not used.
void DrawTaperedLine8(int x0, int y0, int x1, int y1, int thickness, uint8_t value, uint8_t* buffer,
                      int stride, int height);

// True when every line of a thick or tapered line of this thickness lies inside a width x height
// buffer (the offsets of DrawThickLine8 across the minor axis).
bool ThickLineInside(int x0, int y0, int x1, int y1, int thickness, int width, int height);
