// Minutiae of a grown ridge pattern: three-branch points of the ridge skeleton (bifurcations)
// and of the valley skeleton (ridge endings), each screened by tracing its branches.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/SImageRegionIter.h"
#include "foundation/random/RoundHalfAway.h"
#include "platform/math/Elementary.h"

namespace {

constexpr double kRadToDeg = 57.29577957855229;

// Values of a crossing-number image: twice the crossing number on the skeleton.
constexpr uint8_t kOffSkeleton = 255;
constexpr uint8_t kSkeletonEnd = 2;
constexpr uint8_t kOrdinaryPixel = 4;
constexpr uint8_t kThreeBranches = 6;

// Candidates closer than this to the canvas edge are never examined.
constexpr int kScanFrame = 32;
// Specks of at most this many pixels are filled before thinning.
constexpr int kMaxSpeckSize = 10;
// The top-edge search of the valley curve to clear reaches down to this row.
constexpr int kBorderCurveLastRow = 33;

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

double StepLength(int code) {
    return (code & 1) != 0 ? 1.414214 : 1.0;
}

int CodeDistance(int a, int b) {
    const int d = std::abs(a - b);
    return d < 8 - d ? d : 8 - d;
}

// Whether any of the eight bytes from p equals v (the classic zero-byte test, exact for "any").
bool AnyByteEquals(const uint8_t* p, uint8_t v) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const uint64_t x = word ^ (0x0101010101010101ull * v);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

float DirectionDegrees(int dx, int dyDown) {
    float a = static_cast<float>(corvel::math::Atan2(-static_cast<double>(dyDown), static_cast<double>(dx)) *
                                 kRadToDeg);
    if (a < 0.0f)
        a += 360.0f;
    return a;
}

}  // namespace

void CMinutiaeTemplate::ExtractMinutiae(const CBmpImage& ridgeImage, CMinutiaeTemplate& out) {
    CBmpImage image(ridgeImage);
    for (int i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = image.pixels[i] < 128 ? 0 : 255;
    FillSmallComponents(image, 255, 0, kMaxSpeckSize);
    FillSmallComponents(image, 0, 255, kMaxSpeckSize);

    CBmpImage ridgeSkeleton;
    CBmpImage valleySkeleton;
    ThinImage(image, &ridgeSkeleton, 0);
    ThinImage(image, &valleySkeleton, 255);
    ClearBorderRegion(valleySkeleton);

    out.SetImageInfo(ridgeSkeleton.width, ridgeSkeleton.height, g_Resolution);
    out.ExtractFromSkeletons(ridgeSkeleton, valleySkeleton);
}

void CMinutiaeTemplate::ExtractFromSkeletons(const CBmpImage& ridgeSkeleton,
                                             const CBmpImage& valleySkeleton) {
    RemoveAll();
    CBmpImage ridgeCrossings;
    CBmpImage valleyCrossings;
    CrossingNumberImage(ridgeSkeleton, &ridgeCrossings, 0);
    CrossingNumberImage(valleySkeleton, &valleyCrossings, 255);
    int counter = kFirstMinutiaId;
    ScanSkeleton(ridgeCrossings, kMinutiaBifurcation, valleyCrossings, counter);
    ScanSkeleton(valleyCrossings, kMinutiaRidgeEnding, ridgeCrossings, counter);
}

void CMinutiaeTemplate::CrossingNumberImage(const CBmpImage& skeleton, CBmpImage* out,
                                            uint8_t skeletonValue) {
    const int w = skeleton.width;
    const int h = skeleton.height;
    out->Create(w, h, kOffSkeleton);
    if (w < 3 || h < 3)
        return;
    // The cycle SE, E, NE, N, NW, W, SW, S, SE as offsets from the centre.
    const int ring[9] = {w + 1, 1, 1 - w, -w, -w - 1, -1, w - 1, w, w + 1};
    const uint8_t* src = skeleton.pixels;
    uint8_t* dst = out->pixels;
    auto count = [&](int p) {
        int changes = 0;
        for (int k = 0; k < 8; ++k)
            changes += src[p + ring[k]] != src[p + ring[k + 1]];
        dst[p] = static_cast<uint8_t>(changes);
    };
    for (int y = 1; y <= h - 2; ++y) {
        const int row = y * w;
        int x = 1;
        // Skeletons are sparse: eight pixels at a time past those off the skeleton.
        for (; x + 8 <= w - 1; x += 8) {
            if (!AnyByteEquals(src + row + x, skeletonValue))
                continue;
            for (int j = x; j < x + 8; ++j)
                if (src[row + j] == skeletonValue)
                    count(row + j);
        }
        for (; x <= w - 2; ++x)
            if (src[row + x] == skeletonValue)
                count(row + x);
    }
}

void CMinutiaeTemplate::ScanSkeleton(const CBmpImage& crossings, int type, const CBmpImage& otherCrossings,
                                     int& counter) {
    const int w = crossings.width;
    const int h = crossings.height;
    if (w < 2 * kScanFrame + 1 || h < 2 * kScanFrame + 1)
        return;
    const bool valley = type == kMinutiaRidgeEnding;
    // Shared by every candidate of the valley scan: a way marked while confirming one ending
    // stays closed to the later ones.
    std::vector<uint8_t> visited(valley ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0, 0);
    const uint8_t* cn = crossings.pixels;
    for (int y = kScanFrame; y <= h - kScanFrame - 1; ++y) {
        for (int x = kScanFrame; x <= w - kScanFrame - 1; ++x) {
            const int pos = y * w + x;
            // Eight pixels at a time past those that are neither 6 nor 7.
            if (x + 8 <= w - kScanFrame && !AnyByteEquals(cn + pos, kThreeBranches) &&
                !AnyByteEquals(cn + pos, kThreeBranches + 1)) {
                x += 7;
                continue;
            }
            if (cn[pos] == kOffSkeleton || cn[pos] / 2 != kThreeBranches / 2)
                continue;
            bool reject = false;
            const float angle = CheckBranchPoint(crossings, pos, reject, otherCrossings, valley,
                                                 valley ? visited.data() : nullptr);
            if (reject)
                continue;
            AddMinutia(x, y, angle, type, counter);
            ++counter;
        }
    }
}

float CMinutiaeTemplate::CheckBranchPoint(const CBmpImage& crossings, int pos, bool& reject,
                                          const CBmpImage& otherCrossings, bool valley,
                                          uint8_t* visited) const {
    const int w = crossings.width;
    const int h = crossings.height;
    const uint8_t* cn = crossings.pixels;
    SImageRegionIter frame;
    frame.Init(w, kScanFrame, kScanFrame, w - kScanFrame - 1, h - kScanFrame - 1);
    frame.SetLinearPos(pos);

    // 1. Branches: runs of neighbouring skeleton pixels count every other pixel.
    int codes[3];
    float directions[3];
    bool early[3];
    int branches = 0;
    bool previousCounted = false;
    for (int code = 0; code < 8 && branches < 3; ++code) {
        const bool onSkeleton = cn[frame.Neighbour8(static_cast<int8_t>(code))] != kOffSkeleton;
        const bool counted = onSkeleton && !previousCounted;
        if (counted) {
            codes[branches] = code;
            directions[branches] = TraceMinutiaDirection(crossings, code, pos, early[branches]);
            ++branches;
        }
        previousCounted = counted;
    }
    reject = true;
    if (branches < 3)
        return 0.0f;

    // 2. A bifurcation needs three branches of full length.
    if (!valley && (early[0] || early[1] || early[2]))
        return 0.0f;

    // 3. The two branches closest in direction.
    int pair = 0;
    float best = AngleDifference(directions[0], directions[1]);
    if (AngleDifference(directions[1], directions[2]) < best) {
        pair = 1;
        best = AngleDifference(directions[1], directions[2]);
    }
    if (AngleDifference(directions[2], directions[0]) < best)
        pair = 2;
    const int second = (pair + 1) % 3;

    // 4. A ridge ending needs a real ridge end in the valley fork, within a small box.
    if (valley) {
        const uint8_t* ridge = otherCrossings.pixels;
        SImageRegionIter start = frame;
        if (!start.Move8(static_cast<int8_t>((codes[pair] + 1) % 8)) || cn[start.GetPos()] != kOffSkeleton)
            return 0.0f;
        const int radius = RoundHalfAway(0.02 * dpi - 1);
        const int cx = frame.GetX();
        const int cy = frame.GetY();
        std::vector<int> stack{start.GetPos()};
        int end = -1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int px = p % w;
            const int py = p / w;
            if (px < frame.x0 || px > frame.x1 || py < frame.y0 || py > frame.y1 ||
                std::abs(px - cx) > radius || std::abs(py - cy) > radius)
                continue;
            if (ridge[p] == kSkeletonEnd) {
                end = p;
                break;
            }
            visited[p] = 1;
            for (const int q : {p + 1, p - w, p - 1, p + w}) {
                if (visited[q] == 0 && cn[q] == kOffSkeleton &&
                    (ridge[q] == kOffSkeleton || ridge[q] == kSkeletonEnd))
                    stack.push_back(q);
            }
        }
        if (end < 0)
            return 0.0f;
        bool endEarly = false;
        TraceMinutiaDirection(otherCrossings, -1, end, endEarly);
        if (endEarly)
            return 0.0f;
    }

    // 5. The minutia points between the two closest branches.
    reject = false;
    return MeanAngle(directions[pair], directions[second]);
}

float CMinutiaeTemplate::TraceMinutiaDirection(const CBmpImage& crossings, int firstDirection, int start,
                                               bool& endsEarly) const {
    const int w = crossings.width;
    const int h = crossings.height;
    const uint8_t* cn = crossings.pixels;
    const int sx = start % w;
    const int sy = start / w;
    int x = sx;
    int y = sy;
    int back = -1;
    double length = 0.0;
    bool full = false;

    bool going = true;
    if (firstDirection >= 0) {
        x += kDx[firstDirection];
        y += kDy[firstDirection];
        back = (firstDirection + 4) % 8;
        length = StepLength(firstDirection);
        going = cn[y * w + x] == kOrdinaryPixel;
    }
    while (going) {
        const int p = y * w + x;
        // Straight on where possible: the neighbour farthest from the way back.
        int choice = -1;
        int farthest = 0;
        for (int code = 0; code < 8; ++code) {
            if (cn[p + kDy[code] * w + kDx[code]] == kOffSkeleton)
                continue;
            if (back < 0) {
                choice = code;
                break;
            }
            const int d = CodeDistance(code, back);
            if (d > farthest) {
                farthest = d;
                choice = code;
            }
        }
        if (choice < 0)
            break;
        const int nx = x + kDx[choice];
        const int ny = y + kDy[choice];
        if (nx < 1 || nx > w - 2 || ny < 1 || ny > h - 2)
            break;
        x = nx;
        y = ny;
        back = (choice + 4) % 8;
        length += StepLength(choice);
        if (length >= branchTraceLength) {
            full = true;
            break;
        }
        const int q = y * w + x;
        if (cn[q] != kOrdinaryPixel)
            break;
        // A branch point or an end beside the way back ends the branch.
        for (const int side : {(back + 7) % 8, (back + 1) % 8}) {
            const int r = q + kDy[side] * w + kDx[side];
            if (r != start && cn[r] != kOffSkeleton && cn[r] != kOrdinaryPixel)
                going = false;
        }
    }
    endsEarly = !full && length < minBranchLength;
    return DirectionDegrees(x - sx, y - sy);
}

void CMinutiaeTemplate::ClearBorderRegion(CBmpImage& valleySkeleton) {
    const int w = valleySkeleton.width;
    const int h = valleySkeleton.height;
    if (w < 3 || h < 3)
        return;
    uint8_t* px = valleySkeleton.pixels;
    const int x0 = w / 2;
    int y0 = -1;
    for (int y = 1; y <= kBorderCurveLastRow && y <= h - 2; ++y) {
        if (px[y * w + x0] == 255) {
            y0 = y;
            break;
        }
    }
    if (y0 < 0)
        return;

    // Every step clears one pixel of the curve, so the walk ends.
    int x = x0;
    int y = y0;
    int d = 1;
    for (;;) {
        int code = d;
        for (int k = 1; k <= 8; ++k) {
            const int c = (d + k) % 8;
            if (px[(y + kDy[c]) * w + x + kDx[c]] == 255) {
                code = c;
                break;
            }
        }
        const int nx = x + kDx[code];
        const int ny = y + kDy[code];
        if (nx >= 1 && nx <= w - 2 && ny >= 1 && ny <= h - 2) {
            x = nx;
            y = ny;
        }
        uint8_t& pixel = px[y * w + x];
        if (pixel != 255)
            return;
        pixel = 0;
        d = (code + 4) % 8;
        if (x == x0 && y == y0)
            return;
    }
}
