/*
 * Draws three tapered lines, one diagonal, one horizontal and one vertical, and saves the image to
 * the private temp folder. Returns false if there is no such folder.
 */
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "platform/system/SystemServices.h"

#include <string>

bool DebugLineTest() {
    CBmpImage image;
    image.Create(300, 230, 255);
    image.DrawTaperedLine(10, 10, 200, 200, 4, 0);
    image.DrawTaperedLine(100, 100, 200, 100, 4, 128);
    image.DrawTaperedLine(110, 110, 110, 210, 4, 128);
    const std::string folder = PrivateTempFolder();
    if (folder.empty())
        return false;
    return image.SaveBmp((folder + "/test_res.bmp").c_str());
}
