#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A small device-context interface: the drawing calls the system makes. The user interface
// implements it over QPainter; CRasterDC below draws into memory for tests.

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const POINT&) const = default;
};

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum class StockBrush { White, LightGray, Gray, DarkGray, Black };

enum class StretchMode { BlackOnWhite, ColorOnColor, Halftone };

// 0x00RRGGBB.
using COLORREF = uint32_t;
inline constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return (static_cast<COLORREF>(r) << 16) | (static_cast<COLORREF>(g) << 8) | b;
}

class CDeviceContext {
  public:
    virtual ~CDeviceContext() = default;

    virtual int SaveDC() = 0;
    virtual void RestoreDC(int saved) = 0;
    virtual void FillRect(const RECT& rect, StockBrush brush) = 0;
    // Selects and realises the 256-entry grey palette (index = grey level).
    virtual void SelectGreyPalette() = 0;
    virtual void SetStretchMode(StretchMode mode) = 0;
    // Stretches the source rectangle of a top-down 8-bit grey image (width x height pixels,
    // rows of width bytes) into the destination rectangle.
    virtual void StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                                  int srcWidth, int srcHeight, const uint8_t* pixels, int width,
                                  int height) = 0;

    // Lines with the current pen, as GDI draws them: LineTo leaves out the end point and
    // makes it the current position. A context that cannot draw lines throws std::logic_error.
    virtual void SetPen(COLORREF color, int width = 1);
    virtual void MoveTo(int x, int y);
    virtual void LineTo(int x, int y);
    // A one-pixel border just inside the rectangle.
    virtual void FrameRect(const RECT& rect, COLORREF color);
};

COLORREF StockBrushColor(StockBrush brush);

// In-memory raster of 0x00RRGGBB pixels; stretching with Halftone averages the covered
// source area, the other modes pick the nearest source pixel.
class CRasterDC : public CDeviceContext {
  public:
    CRasterDC(int width, int height, COLORREF fill = RGB(0, 0, 0));

    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    StretchMode CurrentStretchMode() const { return state_.mode; }
    bool GreyPaletteSelected() const { return state_.greyPalette; }
    int SaveDepth() const { return static_cast<int>(saved_.size()); }
    POINT CurrentPosition() const { return state_.position; }

    int SaveDC() override;
    void RestoreDC(int saved) override;
    void FillRect(const RECT& rect, StockBrush brush) override;
    void SelectGreyPalette() override;
    void SetStretchMode(StretchMode mode) override;
    void StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                          int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) override;
    // One-pixel lines whatever the pen width (Bresenham, end point left out).
    void SetPen(COLORREF color, int width = 1) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void FrameRect(const RECT& rect, COLORREF color) override;

  private:
    struct State {
        StretchMode mode = StretchMode::BlackOnWhite;
        bool greyPalette = false;
        COLORREF pen = RGB(0, 0, 0);
        POINT position;
    };

    void Put(int x, int y, COLORREF color);

    int width_;
    int height_;
    std::vector<COLORREF> pixels_;
    State state_;
    std::vector<State> saved_;
};
