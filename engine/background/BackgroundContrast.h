#pragma once

class CBmpImage;
class CCorvelBackgroundGeneratorArray;

// Step 10's inputs besides the image.
struct SBackgroundStepParams {
    int ctrLev = 0;  // grey range ctrLev .. 255 - ctrLev
    int gamma = 50;  // gamma level
    int bkType = 0;  // background generator, 1-based; 0 none
    int bkN = 0;     // background noise level, 1..5
    int outputWidth = 0;
    int outputHeight = 0;
    int canvasWidth = 0;
    int canvasHeight = 0;
    int cropX = 0;
    int cropY = 0;
};

// The stretch's table entry: 255 stays 255; otherwise (v - min) * scale + low, rounded half
// away from zero and held to 0..255.
int ContrastLut(int v, int min, int low, double scale);
// 255 * (v / 255)^(1 / gamma), rounded half away from zero and held to 0..255.
int GammaLut(int v, int, int, double gamma);
// The exponent of a gamma level: (level + 1) * 0.2 up to level 4, then level - 3.
double GammaFromLevel(int level);

// The darkest pixel becomes low and white (the largest value) high; white stays white. An
// image of one grey value becomes low (white stays white).
void StretchContrast(CBmpImage* image, int low, int high);
// Every pixel through GammaLut with the exponent of the level.
void ApplyGammaLevel(CBmpImage* image, int level);
// Pixel (x0 + j, y0 + i) p becomes max(0, p + background(j, i) - 255), over the background's
// size and clipped to the image.
void DarkenWithBackground(CBmpImage* image, const CBmpImage& background, int x0, int y0);

// Step 10: out = in stretched, gamma-corrected and darkened by a background of generator
// bkType - 1 over the area the final crop keeps. A generator number beyond the array throws
// std::invalid_argument; with bkType 0 no random value is drawn.
void ApplyBackgroundAndContrastStep(const CBmpImage& in, CBmpImage& out, const SBackgroundStepParams& params,
                                    const CCorvelBackgroundGeneratorArray& generators);
