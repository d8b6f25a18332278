/*
 * Builds an SVG document as text while drawing calls come in. Fills and frames go straight to
 * body_, while lines collect in path_ so that a run with the same pen becomes one path element.
 * Everything that adds to body_ first calls EndPath, because SVG paints in document order and a
 * pending line would otherwise end up above later shapes. Text closes the document around both
 * parts.
 */
#include "platform/gdi/CSvgDC.h"

#include <cstdio>
#include <stdexcept>

namespace {

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    // %g follows the C locale's decimal point, which may be a comma.
    for (char* c = buffer; *c; ++c)
        if (*c == ',')
            *c = '.';
    return buffer;
}

}  // namespace

std::string SvgColor(COLORREF color) {
    char buffer[8];
    // The mask limits the value to six hex digits, so with "#" and the terminator it exactly fills
    // the buffer.
    std::snprintf(buffer, sizeof buffer, "#%06x", static_cast<unsigned>(color & 0xFFFFFF));
    return buffer;
}

CSvgDC::CSvgDC(int width, int height) : width_(width), height_(height) {}

std::string CSvgDC::Text() const {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width_) + "\" height=\"" +
            std::to_string(height_) + "\" viewBox=\"0 0 " + std::to_string(width_) + " " +
            std::to_string(height_) + "\">\n";
    text += body_;
    // Lines still pending are added to the result only, not moved to body_. Text can therefore be
    // called midway and drawing can go on in the same path.
    if (!path_.empty()) {
        text += "<path fill=\"none\" stroke=\"" + SvgColor(pathState_.pen) + "\" stroke-width=\"" +
                std::to_string(pathState_.penWidth) + "\" d=\"" + path_ + "\"/>\n";
    }
    text += "</svg>\n";
    return text;
}

void CSvgDC::EndPath() {
    if (path_.empty())
        return;
    // Uses pathState_, the pen the segments were drawn with, since state_ may already hold another
    // one.
    body_ += "<path fill=\"none\" stroke=\"" + SvgColor(pathState_.pen) + "\" stroke-width=\"" +
             std::to_string(pathState_.penWidth) + "\" d=\"" + path_ + "\"/>\n";
    path_.clear();
}

// Returns the new depth, counted from 1, which RestoreDC accepts as its argument.
int CSvgDC::SaveDC() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

void CSvgDC::RestoreDC(int saved) {
    // Negative numbers count back from the newest: with three states saved, -1 gives 3 and -3
    // gives 1. Zero and numbers out of range are ignored.
    const int index = saved < 0 ? static_cast<int>(saved_.size()) + saved + 1 : saved;
    if (index < 1 || index > static_cast<int>(saved_.size()))
        return;
    state_ = saved_[index - 1];
    // Drops the restored state as well as those saved after it.
    saved_.resize(index - 1);
}

void CSvgDC::FillRect(const RECT& rect, StockBrush brush) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    EndPath();
    body_ += "<rect x=\"" + std::to_string(rect.left) + "\" y=\"" + std::to_string(rect.top) + "\" width=\"" +
             std::to_string(rect.right - rect.left) + "\" height=\"" +
             std::to_string(rect.bottom - rect.top) + "\" fill=\"" + SvgColor(StockBrushColor(brush)) +
             "\"/>\n";
}

void CSvgDC::StretchGreyImage(int, int, int, int, int, int, int, int, const uint8_t*, int, int) {
    throw std::logic_error("CSvgDC draws no images");
}

// Does not end the path; LineTo compares pens, so selecting the same pen again costs nothing.
void CSvgDC::SetPen(COLORREF color, int width) {
    state_.pen = color;
    state_.penWidth = width < 1 ? 1 : width;
}

void CSvgDC::MoveTo(int x, int y) {
    state_.position = {x, y};
}

void CSvgDC::LineTo(int x, int y) {
    if (!path_.empty() && (pathState_.pen != state_.pen || pathState_.penWidth != state_.penWidth))
        EndPath();
    pathState_ = state_;
    // Through the pixel centres, as the raster draws them.
    path_ += "M" + Number(state_.position.x + 0.5) + " " + Number(state_.position.y + 0.5) + "L" +
             Number(x + 0.5) + " " + Number(y + 0.5);
    state_.position = {x, y};
}

void CSvgDC::FrameRect(const RECT& rect, COLORREF color) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    EndPath();
    // A stroke lies half on each side of its outline. For left 10 and right 20 the outline runs
    // from 10.5 to 19.5, so the stroke covers 10 to 20 and stays inside the rectangle.
    body_ += "<rect x=\"" + Number(rect.left + 0.5) + "\" y=\"" + Number(rect.top + 0.5) + "\" width=\"" +
             std::to_string(rect.right - rect.left - 1) + "\" height=\"" +
             std::to_string(rect.bottom - rect.top - 1) + "\" fill=\"none\" stroke=\"" + SvgColor(color) +
             "\" stroke-width=\"1\"/>\n";
}
