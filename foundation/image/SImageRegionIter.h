/*
 * Keeps one position in a row-major image as column, row and linear index together, so that a step
 * costs an addition instead of a multiplication. One of the Init forms must run first: it stores
 * the rectangle and row length, derives the step and offset tables and rewinds to the first pixel.
 * Next and Prev then scan the rectangle, while Move4 and Move8 follow a direction code. No pixel
 * is read and no image is kept, so the indices suit any buffer of the same width.
 */
#pragma once

#include <cassert>
#include <cstdint>

#include "foundation/image/CBmpImage.h"

// Walks the inclusive rectangle (x0, y0)..(x1, y1) of an image row by row and gives the
// linear indices of neighbours. Direction codes run counter-clockwise from east with rows
// downward: 4-neighbours 0 E, 1 N, 2 W, 3 S; 8-neighbours 0 E, 1 NE, 2 N, 3 NW, 4 W, 5 SW,
// 6 S, 7 SE.
struct SImageRegionIter {
    // Invariant: pos == y * width + x. The fields are public, so code that sets one of them
    // directly must keep the other two in step.
    int pos;
    int x, y;
    int x0, y0, x1, y1;
    int width;
    int rowStep;
    int offsets4[4];
    int offsets8[8];

    // Entry k of each table belongs to direction code k. The opposite direction is (k + 2) % 4
    // here and (k + 4) % 8 in the tables of eight.
    static constexpr int kDx4[4] = {1, 0, -1, 0};
    static constexpr int kDy4[4] = {0, -1, 0, 1};
    static constexpr int kDx8[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr int kDy8[8] = {0, -1, -1, -1, 0, 1, 1, 1};

    void Init(int w, int ax0, int ay0, int ax1, int ay1) {
        width = w;
        x0 = ax0;
        y0 = ay0;
        x1 = ax1;
        y1 = ay1;
        // From the last column of a row to the first of the next: w = 10, x0 = 2, x1 = 5 gives 7,
        // which leads from index 5 to index 12.
        rowStep = w - x1 + x0;
        for (int k = 0; k < 4; ++k)
            offsets4[k] = kDy4[k] * w + kDx4[k];
        for (int k = 0; k < 8; ++k)
            offsets8[k] = kDy8[k] * w + kDx8[k];
        Reset();
    }
    void InitFull(int w, int h) { Init(w, 0, 0, w - 1, h - 1); }
    void InitFromImage(const CBmpImage& image, int ax0, int ay0, int ax1, int ay1) {
        Init(image.width, ax0, ay0, ax1, ay1);
    }
    // Leaves out m pixels on every side: width 10 with m = 1 gives columns 1 to 8, where all eight
    // neighbours exist. 2 * m must stay below both width and height.
    void InitWithMargin(const CBmpImage& image, int m) {
        Init(image.width, m, m, image.width - m - 1, image.height - m - 1);
    }

    void Reset() { SetPos(x0, y0); }
    void SetPos(int ax, int ay) {
        x = ax;
        y = ay;
        pos = ay * width + ax;
    }
    // Needs p >= 0 and a nonzero width: p = 23 at width 10 gives x = 3, y = 2.
    void SetLinearPos(int p) {
        pos = p;
        x = p % width;
        y = p / width;
    }
    int GetX() const { return x; }
    int GetY() const { return y; }
    int GetPos() const { return pos; }

    // Returns false on the last pixel and stays there. The first pixel is current before any call,
    // so a full scan processes first and advances afterwards, as in do ... while (Next()).
    bool Next() {
        if (x == x1) {
            if (y == y1)
                return false;
            pos += rowStep;
            ++y;
            x = x0;
        } else {
            ++pos;
            ++x;
        }
        return true;
    }
    bool Prev() {
        if (x == x0) {
            if (y == y0)
                return false;
            pos -= rowStep;
            --y;
            x = x1;
        } else {
            --pos;
            --x;
        }
        return true;
    }

    // These do no bounds check: in column 0, NeighbourW is the index of the last pixel of the row
    // above.
    int NeighbourNW() const { return pos - width - 1; }
    int NeighbourN() const { return pos - width; }
    int NeighbourNE() const { return pos - width + 1; }
    int NeighbourE() const { return pos + 1; }
    int NeighbourSE() const { return pos + width + 1; }
    int NeighbourS() const { return pos + width; }
    int NeighbourSW() const { return pos + width - 1; }
    int NeighbourW() const { return pos - 1; }

    int Neighbour4(int8_t code) const {
        assert(code >= 0 && code < 4);
        return pos + offsets4[code];
    }
    int Neighbour8(int8_t code) const {
        assert(code >= 0 && code < 8);
        return pos + offsets8[code];
    }

    bool Move4(int8_t code) {
        assert(code >= 0 && code < 4);
        return MoveBy(kDx4[code], kDy4[code], offsets4[code]);
    }
    bool Move8(int8_t code) {
        assert(code >= 0 && code < 8);
        return MoveBy(kDx8[code], kDy8[code], offsets8[code]);
    }

    bool IsInside() const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

    // The rectangle is not compared: two walks over different regions are equal when they stand on
    // the same pixel.
    bool operator==(const SImageRegionIter& other) const { return pos == other.pos && width == other.width; }
    bool operator!=(const SImageRegionIter& other) const { return !(*this == other); }

  private:
    // The target is tested before anything is written, so a refused move leaves the position
    // unchanged.
    bool MoveBy(int dx, int dy, int offset) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < x0 || nx > x1 || ny < y0 || ny > y1)
            return false;
        x = nx;
        y = ny;
        pos += offset;
        return true;
    }
};
