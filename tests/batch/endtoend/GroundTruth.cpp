/*
 * Measures ridge images and orientation maps independently and compares the findings with recorded
 * minutiae, singularities and angles. The minutia path thresholds the ridge image, fills small
 * holes, thins ridges and valleys to skeletons and takes the distance from recorded minutiae to
 * the nearest fork. The singularity path needs two calls: one sums the turn of the orientation map
 * around its cells, the next searches that result near the recorded cores and deltas. The
 * orientation path derives ridge angles from grey gradients. No state is kept between calls, and
 * the images, maps and templates passed in are only read.
 */
#include "tests/batch/endtoend/GroundTruth.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "engine/dirmat/CDirMat.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/CBmpImage.h"

namespace corvel::test {

namespace {

constexpr double kPi = std::numbers::pi;
// Grey values 0 to 127 count as ridge, 128 to 255 as background.
constexpr int kRidgeThreshold = 128;

// Clockwise from north in image rows (y down): N, NE, E, SE, S, SW, W, NW.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Neighbouring entries must stay neighbours on the circle, because Thin and Forks compare entry k
// with entry (k + 1) % 8. The even entries must stay the four edge neighbours, because FillHoles
// steps through them by two.
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

using Binary = std::vector<uint8_t>;

// Fills the background components of at most maxHole pixels that do not touch the frame.
void FillHoles(Binary& ridge, int w, int h, int maxHole) {
    // A label of 0 or more marks a pixel as visited, so each background pixel enters the stack
    // once and belongs to one component.
    std::vector<int> label(ridge.size(), -1);
    std::vector<int> stack, members;
    for (int start = 0; start < w * h; ++start) {
        if (ridge[start] != 0 || label[start] >= 0)
            continue;
        members.clear();
        stack.assign(1, start);
        label[start] = start;
        bool touchesFrame = false;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            members.push_back(p);
            const int x = p % w, y = p / w;
            // One pixel on the frame is enough to keep the whole component open, however small it
            // is, since it may continue outside the image.
            touchesFrame |= x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // Only N, E, S and W are followed. Background therefore does not leak diagonally
            // between two ridge pixels that touch at a corner, which matches ridges being
            // eight-connected.
            for (int k = 0; k < 8; k += 2) {
                const int nx = x + kDx[k], ny = y + kDy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const int q = ny * w + nx;
                if (ridge[q] == 0 && label[q] < 0) {
                    label[q] = start;
                    stack.push_back(q);
                }
            }
        }
        if (!touchesFrame && static_cast<int>(members.size()) <= maxHole)
            for (int p : members)
                ridge[p] = 1;
    }
}

// Zhang-Suen thinning of the ridge pixels (1) to an eight-connected skeleton.
void Thin(Binary& b, int w, int h) {
    // The pixels must be exactly 0 or 1, as the tests below add and multiply them. The outermost
    // rows and columns are never visited, so the neighbour reads stay inside the image and frame
    // pixels are never erased.
    std::vector<int> erase;
    for (bool changed = true; changed;) {
        changed = false;
        // The two passes peel opposite sides in turn. Peeling all sides at once could erase a line
        // two pixels wide completely.
        for (int pass = 0; pass < 2; ++pass) {
            erase.clear();
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    const int p = y * w + x;
                    if (b[p] == 0)
                        continue;
                    int n[8];
                    int count = 0;
                    for (int k = 0; k < 8; ++k)
                        count += n[k] = b[(y + kDy[k]) * w + x + kDx[k]];
                    int transitions = 0;
                    for (int k = 0; k < 8; ++k)
                        transitions += n[k] == 0 && n[(k + 1) % 8] == 1;
                    // Fewer than two neighbours means a line end, which must stay or the line
                    // would shrink away; more than six means the inside of a thick area. Exactly
                    // one 0-to-1 transition means the neighbours form a single run, so erasing the
                    // pixel does not cut the line.
                    if (count < 2 || count > 6 || transitions != 1)
                        continue;
                    // N E S W are n[0], n[2], n[4], n[6].
                    const bool first = pass == 0 ? n[0] * n[2] * n[4] == 0 && n[2] * n[4] * n[6] == 0
                                                 : n[0] * n[2] * n[6] == 0 && n[0] * n[4] * n[6] == 0;
                    if (first)
                        erase.push_back(p);
                }
            // Erasing waits until the pass has looked at the whole image, so that all decisions
            // rest on the same state and do not depend on the scan order.
            for (int p : erase)
                b[p] = 0;
            changed |= !erase.empty();
        }
    }
}

struct SPoint {
    int x, y;
};

// Into (-pi/2, pi/2]; the angles are finite.
// Pixels within radius (chessboard distance) of a set pixel.
Binary Dilate(const Binary& b, int w, int h, int radius) {
    // The square is built in two steps, first along the rows and then along the columns of that
    // result. With radius 2 a single pixel becomes a run of 5 and then a 5 by 5 square. Both steps
    // clip at the image edge.
    Binary rows(b.size(), 0), out(b.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (b[static_cast<size_t>(y) * w + x] != 0)
                for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k)
                    rows[static_cast<size_t>(y) * w + k] = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[static_cast<size_t>(y) * w + x] != 0)
                for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k)
                    out[static_cast<size_t>(k) * w + x] = 1;
    return out;
}

// Skeleton pixels off the frame where three or more branches meet (crossing number).
std::vector<SPoint> Forks(const Binary& b, int w, int h) {
    std::vector<SPoint> forks;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (b[static_cast<size_t>(y) * w + x] == 0)
                continue;
            // Counts changes in both directions around the circle, so the sum is even and half of
            // it is the number of branches. With only N, E and W set there are 6 changes, hence 3
            // branches and a fork.
            int transitions = 0;
            for (int k = 0; k < 8; ++k)
                transitions += b[static_cast<size_t>(y + kDy[k]) * w + x + kDx[k]] !=
                               b[static_cast<size_t>(y + kDy[(k + 1) % 8]) * w + x + kDx[(k + 1) % 8]];
            if (transitions / 2 >= 3)
                forks.push_back({x, y});
        }
    return forks;
}

double WrapHalfTurn(double a) {
    // fmod keeps the sign and leaves a value strictly between -pi and pi, so one shift by pi is
    // enough. Orientations repeat every half turn: a difference of 160 degrees becomes -20, and
    // -90 becomes 90.
    a = std::fmod(a, kPi);
    if (a > kPi / 2)
        a -= kPi;
    else if (a <= -kPi / 2)
        a += kPi;
    return a;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, the same as an empty file. Binary mode
    // and the stream buffer iterators keep every byte, including white space and line ends.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double SStats::ShareAtMost(double limit) const {
    // An empty list satisfies any limit; this also avoids dividing by zero. Otherwise the values
    // 1, 2, 3 and 10 with limit 3 give 0.75.
    if (values.empty())
        return 1.0;
    const auto n = std::count_if(values.begin(), values.end(), [&](double v) { return v <= limit; });
    return static_cast<double>(n) / static_cast<double>(values.size());
}

// The percentiles are picked by rank without interpolation. Ten values give the sixth smallest as
// median and the tenth as p90, which is then also the maximum; both indices stay below the size
// for any non-empty list. An empty list leaves all figures at 0.
SStats Summarise(std::vector<double> values) {
    SStats s;
    std::sort(values.begin(), values.end());
    s.count = static_cast<int>(values.size());
    if (!values.empty()) {
        s.median = values[values.size() / 2];
        s.p90 = values[values.size() * 9 / 10];
        s.max = values.back();
    }
    // Moved last, because the figures above are read from the sorted list.
    s.values = std::move(values);
    return s;
}

SStats MinutiaDistances(const CMinutiaeTemplate& t, const CBmpImage& ridgeImage, int margin, int maxHole,
                        int valleyReach) {
    const int w = ridgeImage.width, h = ridgeImage.height;
    Binary ridges(static_cast<size_t>(w) * h);
    for (int i = 0; i < w * h; ++i)
        ridges[i] = ridgeImage.pixels[i] < kRidgeThreshold ? 1 : 0;
    // Must come before the valleys are derived, otherwise each pore would count as a small valley
    // of its own.
    FillHoles(ridges, w, h, maxHole);
    // The valleys: background pixels within reach of a ridge, so that the white around the
    // fingerprint does not take part.
    const Binary nearRidge = Dilate(ridges, w, h, valleyReach);
    Binary valleys(ridges.size());
    for (size_t i = 0; i < ridges.size(); ++i)
        valleys[i] = ridges[i] == 0 && nearRidge[i] != 0;
    // Thinning works in place, so the valleys had to be taken from the full ridges first.
    Thin(ridges, w, h);
    Thin(valleys, w, h);
    // A bifurcation lies on the fork of the ridge skeleton, a ridge ending on the fork of the
    // valley skeleton in front of it.
    const std::vector<SPoint> ridgeForks = Forks(ridges, w, h);
    const std::vector<SPoint> valleyForks = Forks(valleys, w, h);

    std::vector<double> distances;
    for (const SMinutia& m : t.minutiae) {
        if (m.type != kMinutiaBifurcation && m.type != kMinutiaRidgeEnding)
            continue;
        // The margin applies to the minutiae only; forks closer to the edge remain candidates for
        // minutiae inside it.
        if (m.x < margin || m.y < margin || m.x >= w - margin || m.y >= h - margin)
            continue;
        const auto& candidates = m.type == kMinutiaBifurcation ? ridgeForks : valleyForks;
        // Stays at 1e9 when the image has no fork of the wanted kind, so such a minutia shows up
        // as a huge distance instead of dropping out of the count.
        double best = 1e9;
        for (const SPoint& p : candidates)
            best = std::min(best, std::hypot(p.x - m.x, p.y - m.y));
        distances.push_back(best);
    }
    return Summarise(std::move(distances));
}

std::vector<int> PoincareIndices(const CDirMat& map, int ring) {
    const int w = map.GetWidth(), h = map.GetHeight();
    // The ring's cells in order around the centre.
    std::vector<SPoint> loop;
    // Each side begins at a corner and stops before the next one, so no cell appears twice and the
    // loop has 8 * ring cells. Ring 1 gives (-1,-1), (0,-1), (1,-1), (1,0), (1,1), (0,1), (-1,1),
    // (-1,0). Walking the other way would swap the signs of the indices.
    for (int i = -ring; i < ring; ++i)
        loop.push_back({i, -ring});
    for (int i = -ring; i < ring; ++i)
        loop.push_back({ring, i});
    for (int i = ring; i > -ring; --i)
        loop.push_back({i, ring});
    for (int i = ring; i > -ring; --i)
        loop.push_back({-ring, i});

    std::vector<int> indices(static_cast<size_t>(w) * h, 0);
    for (int r = ring; r < h - ring; ++r)
        for (int c = ring; c < w - ring; ++c) {
            double turn = 0;
            bool defined = true;
            for (size_t i = 0; i < loop.size() && defined; ++i) {
                const double a = map.GetAt(c + loop[i].x, r + loop[i].y);
                const SPoint& n = loop[(i + 1) % loop.size()];
                const double b = map.GetAt(c + n.x, r + n.y);
                defined = a != kUndefinedAngle && b != kUndefinedAngle;
                // Wrapping takes the shorter way between two neighbouring cells, which assumes
                // that the field turns by less than a quarter turn from one to the next.
                if (defined)
                    turn += WrapHalfTurn(b - a);
            }
            if (defined)
                indices[static_cast<size_t>(r) * w + c] = static_cast<int>(std::lround(turn / kPi));
        }
    return indices;
}

// The indices must come from a map of the same width and height. Singularities outside the map add
// no entry, so the result can be shorter than the template's list. Misses are stored as -1 and
// have to be sorted out before the list is summarised as distances.
std::vector<double> SingularityDistances(const CMinutiaeTemplate& t, const std::vector<int>& indices,
                                         const CDirMat& map, int cellSize, int searchRadius, int wantCore,
                                         int wantDelta) {
    const int w = map.GetWidth(), h = map.GetHeight();
    std::vector<double> distances;
    for (const SSingularity& s : t.singularities) {
        const int c0 = s.x / cellSize, r0 = s.y / cellSize;
        if (c0 < 0 || r0 < 0 || c0 >= w || r0 >= h)
            continue;
        const int want = s.type == kSingularityCore ? wantCore : wantDelta;
        double best = -1;
        // The window is a square clipped to the map, so a hit in its corner can lie beyond
        // searchRadius: up to about 4.24 cells for a radius of 3.
        for (int r = std::max(0, r0 - searchRadius); r <= std::min(h - 1, r0 + searchRadius); ++r)
            for (int c = std::max(0, c0 - searchRadius); c <= std::min(w - 1, c0 + searchRadius); ++c)
                if (indices[static_cast<size_t>(r) * w + c] == want) {
                    const double d = std::hypot(c - c0, r - r0);
                    if (best < 0 || d < best)
                        best = d;
                }
        distances.push_back(best);
    }
    return distances;
}

SStats OrientationDifferences(const CDirMat& map, const CBmpImage& image, int cellSize, int halfWindow) {
    const int w = image.width, h = image.height;
    // Central-difference gradients, y pointing up as the map's angles do.
    std::vector<float> gx(static_cast<size_t>(w) * h, 0.0f), gy(gx.size(), 0.0f);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            // The bytes are promoted to int before subtracting, so the differences keep their
            // sign, from -255 to 255. The frame pixels stay 0, as they lack a neighbour on one
            // side.
            const uint8_t* p = image.pixels + static_cast<size_t>(y) * w + x;
            gx[static_cast<size_t>(y) * w + x] = static_cast<float>(p[1] - p[-1]);
            gy[static_cast<size_t>(y) * w + x] = static_cast<float>(p[-w] - p[w]);
        }
    std::vector<double> differences;
    const int offset = cellSize / 2;
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c) {
            const double angle = map.GetAt(c, r);
            if (angle == kUndefinedAngle)
                continue;
            const int cx = c * cellSize + offset, cy = r * cellSize + offset;
            // Keeps the window on pixels that have a computed gradient. With cellSize 8 and
            // halfWindow 10, cell 2 samples at 20 and covers 10 to 30, which needs a width of at
            // least 32.
            if (cx - halfWindow < 1 || cy - halfWindow < 1 || cx + halfWindow >= w - 1 ||
                cy + halfWindow >= h - 1)
                continue;
            double xx = 0, yy = 0, xy = 0;
            for (int y = cy - halfWindow; y <= cy + halfWindow; ++y)
                for (int x = cx - halfWindow; x <= cx + halfWindow; ++x) {
                    const double a = gx[static_cast<size_t>(y) * w + x],
                                 b = gy[static_cast<size_t>(y) * w + x];
                    // Sums of products let the opposite gradients on the two flanks of a ridge
                    // reinforce each other, where plain sums would cancel.
                    xx += a * a, yy += b * b, xy += a * b;
                }
            // The ridges run across the dominant gradient.
            const double ridge = 0.5 * std::atan2(2 * xy, xx - yy) + kPi / 2;
            differences.push_back(std::abs(WrapHalfTurn(ridge - angle)) * 180.0 / kPi);
        }
    return Summarise(std::move(differences));
}

}  // namespace corvel::test
