/*
 * Keeps a fingerprint's minutiae and singular points aligned with their image as that image is
 * rotated, masked, cropped or resampled. These steps rewrite the 16-bit pixel coordinates in
 * place, and masking and cropping then drop points through two shared removal helpers. Width and
 * height must describe the current image before a step runs: Crop and Rescale update them, while
 * Transform and RemoveOutsideMask leave them alone.
 */
#include "engine/minutiae/CMinutiaeTemplate.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/RoundHalfAway.h"
#include "platform/math/Elementary.h"

namespace {

constexpr double kDegToRad = 0.0174532925;
constexpr double kRadToDeg = 57.29577957855229;

// Lengths of the extraction per inch of resolution.
constexpr double kBranchTracePerDpi = 0.064;
constexpr double kMinBranchPerDpi = 0.02;

// A minutia that left the fingerprint: a removed slot, or deleted.
void RemoveMinutiaeIf(std::vector<SMinutia>& minutiae, bool keepSlots, auto outside) {
    // Keeping slots leaves the vector length and each entry's index unchanged, so indexes taken
    // before the removal still match; id and angle survive too. Erasing closes the gaps and keeps
    // the order of the rest.
    if (keepSlots) {
        for (SMinutia& m : minutiae) {
            if (outside(m.x, m.y)) {
                m.x = -1;
                m.y = -1;
                m.type = kMinutiaRemoved;
            }
        }
    } else {
        std::erase_if(minutiae, [&](const SMinutia& m) { return outside(m.x, m.y); });
    }
}

void RemoveSingularitiesIf(std::vector<SSingularity>& singularities, auto outside) {
    std::erase_if(singularities, [&](const SSingularity& s) { return outside(s.x, s.y); });
}

}  // namespace

CMinutiaeTemplate::CMinutiaeTemplate(const CMinutiaeTemplate& src) {
    *this = src;
}

CMinutiaeTemplate& CMinutiaeTemplate::operator=(const CMinutiaeTemplate& src) {
    // Without this test RemoveAll would empty the source as well, and self-assignment would lose
    // every entry.
    if (this == &src)
        return *this;
    RemoveAll();
    minutiae = src.minutiae;
    singularities = src.singularities;
    width = src.width;
    height = src.height;
    dpi = src.dpi;
    // Derived from dpi, so recomputed instead of copied.
    UpdateDpiThresholds();
    return *this;
}

void CMinutiaeTemplate::RemoveAll() {
    std::vector<SMinutia>().swap(minutiae);
    std::vector<SSingularity>().swap(singularities);
}

void CMinutiaeTemplate::SetImageInfo(int imageWidth, int imageHeight, int imageDpi) {
    width = imageWidth;
    height = imageHeight;
    dpi = imageDpi;
    UpdateDpiThresholds();
}

void CMinutiaeTemplate::UpdateDpiThresholds() {
    // At 500 dpi these come to 32 and 10 pixels.
    branchTraceLength = kBranchTracePerDpi * dpi;
    minBranchLength = kMinBranchPerDpi * dpi;
}

void CMinutiaeTemplate::AddMinutia(int px, int py, float angle, int type, int id) {
    SMinutia m;
    m.id = id;
    m.x = static_cast<int16_t>(px);
    m.y = static_cast<int16_t>(py);
    m.angle = angle;
    m.type = type;
    minutiae.push_back(m);
}

void CMinutiaeTemplate::AddSingularity(int px, int py, int type) {
    SSingularity s;
    s.x = static_cast<int16_t>(px);
    s.y = static_cast<int16_t>(py);
    s.type = type;
    singularities.push_back(s);
}

// Turns the point about (cx, cy), then shifts it. As y grows downward, a positive angle turns
// counter-clockwise on screen: for 90 degrees (c = 0, s = 1) a point 10 pixels right of the centre
// lands 10 pixels above it.
void RotateTranslatePoint(int16_t& x, int16_t& y, float cx, float cy, float c, float s, float tx, float ty) {
    const float dx = static_cast<float>(x) - cx;
    const float dy = static_cast<float>(y) - cy;
    const double nx = static_cast<double>(dx) * c + static_cast<double>(dy) * s + cx + tx;
    const double ny = static_cast<double>(dy) * c - static_cast<double>(dx) * s + cy + ty;
    x = static_cast<int16_t>(RoundHalfAway(nx));
    y = static_cast<int16_t>(RoundHalfAway(ny));
}

void CMinutiaeTemplate::Transform(const SAffineParams& p) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Shift and centre come as fractions of the image size: trX = 0.1 on a width of 400 moves
    // points by 40 pixels.
    const float tx = w * p.trX;
    const float ty = p.trY * h;
    const float cx = p.rcX * w;
    const float cy = h - (1.0f - p.rcY) * h;
    const float a = static_cast<float>(p.angle * kDegToRad);
    const float s = static_cast<float>(corvel::math::Sin(static_cast<double>(a)));
    const float c = static_cast<float>(corvel::math::Cos(static_cast<double>(a)));

    for (SMinutia& m : minutiae)
        RotateTranslatePoint(m.x, m.y, cx, cy, c, s, tx, ty);
    for (SSingularity& sg : singularities)
        RotateTranslatePoint(sg.x, sg.y, cx, cy, c, s, tx, ty);

    // Directions turn with the points; singular points carry none. One correction is enough for
    // angles within one turn: 350 + 20 gives 370, then 10, and 10 - 30 gives -20, then 340.
    if (p.angle != 0.0f) {
        for (SMinutia& m : minutiae) {
            float angle = m.angle + p.angle;
            // Exactly 360 stays 360.
            if (angle > 360.0f)
                angle -= 360.0f;
            else if (angle < 0.0f)
                angle += 360.0f;
            m.angle = angle;
        }
    }
}

void CMinutiaeTemplate::RemoveOutsideMask(const int* borderDistance, bool keepSlots) {
    // Multiplied before the integer division: 30 at a g_Resolution of 500, 15 at 250.
    const int limit = g_Resolution * 30 / 500;
    const int w = width;
    const int h = height;
    auto outside = [&](int x, int y) {
        // The bounds come first so that the mask is indexed only inside the image; removed slots
        // at -1 stop here too.
        return x < 0 || y < 0 || x >= w || y >= h ||
               borderDistance[static_cast<ptrdiff_t>(y) * w + x] < limit;
    };
    RemoveMinutiaeIf(minutiae, keepSlots, outside);
    RemoveSingularitiesIf(singularities, outside);
}

void CMinutiaeTemplate::Crop(int x0, int x1, int y0, int y1, bool keepSlots) {
    // Both ends are inclusive, so 100 to 299 makes a width of 200.
    width = x1 - x0 + 1;
    height = y1 - y0 + 1;
    const int m = g_Resolution * 10 / 500;
    // Points move to the new origin before the test, because outside works in cropped coordinates.
    // With a width of 200 and a margin of 10, x from 10 to 189 stays.
    for (SMinutia& e : minutiae) {
        e.x = static_cast<int16_t>(e.x - x0);
        e.y = static_cast<int16_t>(e.y - y0);
    }
    for (SSingularity& e : singularities) {
        e.x = static_cast<int16_t>(e.x - x0);
        e.y = static_cast<int16_t>(e.y - y0);
    }
    const int w = width;
    const int h = height;
    auto outside = [&](int x, int y) { return x < m || y < m || x >= w - m || y >= h - m; };
    RemoveMinutiaeIf(minutiae, keepSlots, outside);
    RemoveSingularitiesIf(singularities, outside);
}

void CMinutiaeTemplate::Rescale(int newWidth, int newHeight, int newDpi) {
    if ((width <= 0 || height <= 0) && (!minutiae.empty() || !singularities.empty()))
        throw std::invalid_argument("CMinutiaeTemplate::Rescale: no image size to scale from");
    // The factors must be taken before SetImageInfo overwrites the old size. The 0.0 fallback is
    // reached only by an empty template, which has nothing to scale.
    const double fx = width > 0 ? static_cast<double>(newWidth) / width : 0.0;
    const double fy = height > 0 ? static_cast<double>(newHeight) / height : 0.0;
    SetImageInfo(newWidth, newHeight, newDpi);
    for (SMinutia& m : minutiae) {
        m.x = static_cast<int16_t>(RoundHalfAway(m.x * fx));
        m.y = static_cast<int16_t>(RoundHalfAway(m.y * fy));
    }
    for (SSingularity& s : singularities) {
        s.x = static_cast<int16_t>(RoundHalfAway(s.x * fx));
        s.y = static_cast<int16_t>(RoundHalfAway(s.y * fy));
    }
}

bool CMinutiaeTemplate::operator==(const CMinutiaeTemplate& other) const {
    return width == other.width && height == other.height && dpi == other.dpi && minutiae == other.minutiae &&
           singularities == other.singularities;
}

void PrintTo(const SMinutia& m, std::ostream* os) {
    *os << "minutia " << m.id << " (" << m.x << ", " << m.y << ") " << m.angle << " deg type " << m.type;
}

void PrintTo(const SSingularity& s, std::ostream* os) {
    *os << "singularity (" << s.x << ", " << s.y << ") type " << s.type;
}

void PrintTo(const CMinutiaeTemplate& t, std::ostream* os) {
    *os << "CMinutiaeTemplate " << t.width << " x " << t.height << " at " << t.dpi << " dpi, "
        << t.minutiae.size() << " minutiae, " << t.singularities.size() << " singularities";
    // At most eight minutiae are printed, while the singular points below are printed in full.
    const size_t shown = std::min<size_t>(t.minutiae.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        *os << (i ? "; " : " {");
        PrintTo(t.minutiae[i], os);
    }
    if (shown > 0)
        *os << "}";
    for (const SSingularity& s : t.singularities) {
        *os << " [";
        PrintTo(s, os);
        *os << "]";
    }
}

float AngleDifference(float a, float b) {
    // For angles in [0, 360] the result is the shorter way round, 0 to 180: 350 and 10 give 340,
    // then 20.
    const float d = std::fabs(a - b);
    return d < 180.0f ? d : 360.0f - d;
}

// Averages unit vectors instead of the numbers, so the wrap at 360 does not distort the result:
// 350 and 30 give 10, where a plain mean gives 190. Atan2 yields negative angles for half the
// circle, which are lifted by 360.
float MeanAngle(float a, float b) {
    const double ra = a * kDegToRad;
    const double rb = b * kDegToRad;
    float mean = static_cast<float>(corvel::math::Atan2((corvel::math::Sin(ra) + corvel::math::Sin(rb)) / 2,
                                                        (corvel::math::Cos(ra) + corvel::math::Cos(rb)) / 2) *
                                    kRadToDeg);
    if (mean < 0.0f)
        mean += 360.0f;
    return mean;
}
