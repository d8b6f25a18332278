#pragma once

// The clipboard and window pictures.
//
//   SetClipboardSvg(DistortionGridSvg(params, w, h));    // vector drawings, as "image/svg+xml"
//   QString png = CaptureWindowToPng(dialog);             // <private temp>/capture/frame_0000.png, ...

#include <QString>

#include <string>

class QWidget;

// Puts an SVG document on the clipboard (with its text as plain text too); false when there is
// no clipboard.
bool SetClipboardSvg(const std::string& svg);

// Saves what the window shows (its client area) as the next numbered PNG file,
// "frame_%04d.png" in the "capture" folder of the private temporary folder; the number starts
// at 0 and grows by one with every call. Returns the path, or an empty string when nothing
// could be written.
QString CaptureWindowToPng(QWidget* window);
