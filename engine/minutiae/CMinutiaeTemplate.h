#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "foundation/image/SAffineParams.h"

class CBmpImage;

struct SDistortionParams;
class CByteSink;

// One minutia: position in pixels (y downward), direction in degrees in [0, 360)
// counter-clockwise on screen, type 1 bifurcation, 2 ridge ending, 0 removed slot.
struct SMinutia {
    int32_t id = 0;
    int16_t x = 0;
    int16_t y = 0;
    float angle = 0.0f;
    int32_t type = 0;

    bool operator==(const SMinutia&) const = default;
};

// One singular point: type 0 core, any other value delta.
struct SSingularity {
    int16_t x = 0;
    int16_t y = 0;
    int32_t type = 0;

    bool operator==(const SSingularity&) const = default;
};

inline constexpr int32_t kMinutiaRemoved = 0;
inline constexpr int32_t kMinutiaBifurcation = 1;
inline constexpr int32_t kMinutiaRidgeEnding = 2;
inline constexpr int32_t kSingularityCore = 0;
inline constexpr int32_t kSingularityDelta = 1;
inline constexpr int32_t kFirstMinutiaId = 1001;

// The minutiae and singularities of one fingerprint with the size and resolution of the
// image they refer to; moved with the image through every geometric step.
class CMinutiaeTemplate {
  public:
    CMinutiaeTemplate() = default;
    CMinutiaeTemplate(const CMinutiaeTemplate& src);
    CMinutiaeTemplate& operator=(const CMinutiaeTemplate& src);
    virtual ~CMinutiaeTemplate() = default;

    // Empties both arrays and releases their storage; size and resolution stay.
    void RemoveAll();
    void SetImageInfo(int imageWidth, int imageHeight, int imageDpi);
    void UpdateDpiThresholds();
    int GetMinutiaCount() const { return static_cast<int>(minutiae.size()); }
    bool IsInsideMargin(int px, int py, int m) const {
        return px >= m && px < width - m && py >= m && py < height - m;
    }
    void AddMinutia(int px, int py, float angle, int type, int id);
    void AddSingularity(int px, int py, int type);

    // Rotation about a centre and translation; the scales are ignored.
    void Transform(const SAffineParams& p);
    // Removes (or, with keepSlots, turns into removed slots) the minutiae outside the mask;
    // borderDistance holds one value per pixel of this template's image.
    void RemoveOutsideMask(const int* borderDistance, bool keepSlots);
    // Shifts to the inclusive rectangle and removes what lies near its border.
    void Crop(int x0, int x1, int y0, int y1, bool keepSlots);
    // Scales the coordinates to the resampled image. Throws std::invalid_argument when the
    // template holds entries but no image size to scale from.
    void Rescale(int newWidth, int newHeight, int newDpi);

    // --- Skin distortion (CMinutiaeTemplateDistortion.cpp) ---

    // Moves minutiae and singularities through the distortion; each minutia's direction
    // follows the image of a tip point 0.014 x dpi pixels along it.
    void ApplyDistortion(SDistortionParams& d);

    // --- ISO/IEC 19794-2 record (CMinutiaeTemplateIso.cpp) ---

    // Writes the template as an ISO/IEC 19794-2 finger minutiae record; false when the file
    // cannot be created or written completely.
    bool SaveISO(const char* path) const;
    bool WriteISO(CByteSink& sink) const;

    // --- Minutiae extraction (CMinutiaeExtraction.cpp) ---

    // out becomes the bifurcations (ridge skeleton) and ridge endings (valley skeleton) of a
    // ridge image (ridges dark) at the working resolution; deterministic, no random draws.
    static void ExtractMinutiae(const CBmpImage& ridgeImage, CMinutiaeTemplate& out);
    // Empties the template and appends the accepted three-branch points of both skeletons,
    // bifurcations first, identifiers from 1001. Both skeletons have this template's size.
    void ExtractFromSkeletons(const CBmpImage& ridgeSkeleton, const CBmpImage& valleySkeleton);
    // out: twice the crossing number of every skeleton pixel off the one-pixel frame, 255
    // elsewhere.
    static void CrossingNumberImage(const CBmpImage& skeleton, CBmpImage* out, uint8_t skeletonValue);
    // Appends the accepted minutiae of one type found in one crossing-number image.
    void ScanSkeleton(const CBmpImage& crossings, int type, const CBmpImage& otherCrossings, int& counter);
    // Screens the candidate at pos by tracing its branches; the minutia angle in degrees.
    // visited (one byte per pixel) is only read and written for the valley scan.
    float CheckBranchPoint(const CBmpImage& crossings, int pos, bool& reject, const CBmpImage& otherCrossings,
                           bool valley, uint8_t* visited) const;
    // Follows the skeleton from start (first into direction code firstDirection, or -1 for
    // none); the direction in degrees from start to where the trace stopped.
    float TraceMinutiaDirection(const CBmpImage& crossings, int firstDirection, int start,
                                bool& endsEarly) const;
    // Clears the valley-skeleton curve met first below the middle of the top edge.
    static void ClearBorderRegion(CBmpImage& valleySkeleton);

    // Same entries in the same order, same size and resolution.
    bool operator==(const CMinutiaeTemplate& other) const;

    std::vector<SMinutia> minutiae;
    std::vector<SSingularity> singularities;
    int32_t width = 0;
    int32_t height = 0;
    int32_t dpi = 0;
    double branchTraceLength = 0.0;
    double minBranchLength = 0.0;
};

// Show the sizes and the first entries in test failures.
void PrintTo(const CMinutiaeTemplate& t, std::ostream* os);
void PrintTo(const SMinutia& m, std::ostream* os);
void PrintTo(const SSingularity& s, std::ostream* os);

// Angles in degrees, single precision.
float AngleDifference(float a, float b);
float MeanAngle(float a, float b);
// The point map of CMinutiaeTemplate::Transform for one point, in place.
void RotateTranslatePoint(int16_t& x, int16_t& y, float cx, float cy, float c, float s, float tx, float ty);
