/*
 * Draws the distortion grid as SVG text and puts it on the clipboard, passing the clipboard's
 * result back.
 */
#include "app/clipboard/DistortionGridClipboard.h"

#include "engine/distortion/DistortionGrid.h"
#include "platform/ui/Clipboard.h"

bool CopyDistortionGridToClipboard(const SDistortionParams& params, int width, int height) {
    return SetClipboardSvg(DistortionGridSvg(params, width, height));
}
