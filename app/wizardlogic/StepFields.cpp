/*
 * Converts slider positions, canvas sizes and rectangles into the numbers the wizard pages need.
 * The functions keep no state, so each result depends on the arguments alone.
 */
#include "app/wizardlogic/StepFields.h"

#include <algorithm>
#include <cmath>

int ContactShiftLimit(int canvas, int resolution, int span) {
    // Lengths are scaled from 500 by integer division. At resolution 500 and span 280, a canvas of
    // 600 leaves 300 - 4 - 280 - 1 = 15; a canvas of 620 leaves 25, which is capped at 20. A
    // canvas too small for the span gives 0.
    const int room = canvas / 2 - 4 * resolution / 500 - span * resolution / 500 - 1;
    return std::max(0, std::min(room, 20 * resolution / 500));
}

float ContactShift(int position, int canvas) {
    return static_cast<float>(position) / static_cast<float>(canvas);
}

float ElasticityFromPosition(int position) {
    return static_cast<float>(position) * 0.022f + 0.3f;
}

int ElasticityPosition(float elast) {
    // The factor is about 1 / 0.022, the inverse of ElasticityFromPosition. Rounding absorbs the
    // float error: 1.4 gives 1.1 * 45.454544, so position 50.
    return static_cast<int>(std::lround((elast - 0.3f) * 45.454544f));
}

SWizardEllipse DefaultContactEllipse(int canvasWidth, int canvasHeight) {
    const auto w = static_cast<float>(canvasWidth);
    const auto h = static_cast<float>(canvasHeight);
    return {w * 0.5f, h * 0.5f, w * 0.1f, h * 0.14285715f};
}

RECT EllipseRect(const SWizardEllipse& e) {
    return {static_cast<int32_t>(e.fxX - e.fxA), static_cast<int32_t>(e.fxY - e.fxB),
            static_cast<int32_t>(e.fxX + e.fxA), static_cast<int32_t>(e.fxY + e.fxB)};
}

std::optional<SWizardEllipse> EllipseFromRect(const RECT& r) {
    SWizardEllipse e;
    // The centre is halved as an integer while the semi-axes keep halves: edges 10 and 21 give
    // centre 15 and semi-axis 5.5.
    e.fxX = static_cast<float>((r.left + r.right) / 2);
    e.fxY = static_cast<float>((r.top + r.bottom) / 2);
    e.fxA = static_cast<float>(r.right - r.left) * 0.5f;
    e.fxB = static_cast<float>(r.bottom - r.top) * 0.5f;
    // This also rejects a rectangle with swapped edges, whose semi-axis is negative.
    if (e.fxA < 1.0f || e.fxB < 1.0f)
        return std::nullopt;
    return e;
}

SBox InnerDistortionBox(const SWizardEllipse& e) {
    return {static_cast<int>(e.fxX - e.fxA), static_cast<int>(e.fxY - e.fxB), static_cast<int>(2 * e.fxA),
            static_cast<int>(2 * e.fxB)};
}

SBox OuterDistortionBox(const SWizardEllipse& e, float elast) {
    // The ring grows with the elasticity: at 0.5 a semi-axis of 40 becomes 60, so the box is 120
    // wide.
    const float k = elast + 1;
    return {static_cast<int>(e.fxX - k * e.fxA), static_cast<int>(e.fxY - k * e.fxB),
            static_cast<int>(2 * k * e.fxA), static_cast<int>(2 * k * e.fxB)};
}

double RidgeNoise(int position) {
    return static_cast<float>(position) * 0.0027142859f + 0.014285714f;
}

double RidgeProminence(int position) {
    return static_cast<float>(position) * 0.06f + 1.0f;
}

double ValleyNoise(int position) {
    return static_cast<float>(position) * 0.00033333336f;
}

float RotationTranslation(int position) {
    return static_cast<float>(position) * 0.01f;
}

float RotationCentreFraction(int pixel, int canvas) {
    return static_cast<float>(pixel) / static_cast<float>(canvas);
}

RECT CentreMarkerArea(POINT p) {
    return {p.x - 5 - 4, p.y - 5 - 4, p.x + 5 + 4, p.y + 5 + 4};
}
