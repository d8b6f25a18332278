#pragma once

#include <optional>

#include "platform/gdi/DeviceContext.h"

// The control positions of wizard steps 4 to 10 turned into engine field values, and the
// geometry the pages derive from the canvas. Products are single precision, as stored.

// Step 5: the largest contact shift, in pixels, along an axis of canvas pixels; span is 280
// across and 340 down.
int ContactShiftLimit(int canvas, int resolution, int span);
// Step 5: a shift slider position as a fraction of the canvas.
float ContactShift(int position, int canvas);

// Step 7: the elasticity of slider 1128 (0.3 to 2.5) and the slider position of an elasticity.
float ElasticityFromPosition(int position);
int ElasticityPosition(float elast);

// Step 7: the contact ellipse in engine fields (pixels).
struct SWizardEllipse {
    float fxX = 0, fxY = 0, fxA = 0, fxB = 0;
};
// The default ellipse, centred on the canvas.
SWizardEllipse DefaultContactEllipse(int canvasWidth, int canvasHeight);
// The view's rectangle of an ellipse, each edge truncated toward zero.
RECT EllipseRect(const SWizardEllipse& e);
// The ellipse of an edited rectangle; none when a semi-axis falls below one pixel, so the
// engine keeps its last ellipse.
std::optional<SWizardEllipse> EllipseFromRect(const RECT& r);

// Step 7's overlay: the contact ellipse's box and the outer box of the distortion ring, both
// as origin and size in image pixels, truncated.
struct SBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SBox&) const = default;
};
SBox InnerDistortionBox(const SWizardEllipse& e);
SBox OuterDistortionBox(const SWizardEllipse& e, float elast);

// Step 8: ridge noise, ridge prominence and valley noise of their sliders.
double RidgeNoise(int position);
double RidgeProminence(int position);
double ValleyNoise(int position);

// Step 9: a translation slider position as a fraction of the canvas, and the rotation centre
// in pixels as a fraction.
float RotationTranslation(int position);
float RotationCentreFraction(int pixel, int canvas);
// The area repainted around the centre marker at view point p.
RECT CentreMarkerArea(POINT p);
