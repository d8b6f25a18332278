#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/SImageRegionIter.h"

std::vector<int> g_LabelTable;

// --- Thinning ---

int ConnectivityNumber(const int n[9]) {
    int b[10];
    for (int k = 1; k <= 8; ++k)
        b[k] = n[k] != 0 ? 1 : 0;
    b[9] = b[1];
    int sum = 0;
    for (int k = 1; k <= 7; k += 2)
        sum += (1 - b[k]) * (b[k + 1] | b[k + 2]);
    return sum;
}

namespace {

// Neighbour codes of pixel (x, y) into n[1..8] (E, NE, N, NW, W, SW, S, SE): 1 object,
// -1 marked in this pass, 0 otherwise or outside the image.
void ReadNeighbours(const uint8_t* p, int w, int h, int x, int y, uint8_t v, uint8_t mark, int n[9]) {
    static constexpr int kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr int kDy[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
    const bool interior = x > 0 && y > 0 && x < w - 1 && y < h - 1;
    const uint8_t* centre = p + y * w + x;
    for (int k = 1; k <= 8; ++k) {
        if (!interior) {
            const int nx = x + kDx[k];
            const int ny = y + kDy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                n[k] = 0;
                continue;
            }
        }
        const uint8_t q = centre[kDy[k] * w + kDx[k]];
        n[k] = q == v ? 1 : (q == mark ? -1 : 0);
    }
}

bool IsDeletable(int n[9]) {
    if (n[1] != 0 && n[3] != 0 && n[5] != 0 && n[7] != 0)
        return false;  // no 4-neighbour of the background
    int present = 0;
    bool object = false;
    for (int k = 1; k <= 8; ++k) {
        present += n[k] != 0;
        object = object || n[k] == 1;
    }
    if (present < 2 || !object)
        return false;
    if (ConnectivityNumber(n) != 1)
        return false;
    // Removing it must not cut a neighbour marked earlier in this pass from the rest.
    for (int k = 1; k <= 8; ++k) {
        if (n[k] != -1)
            continue;
        n[k] = 0;
        const int c = ConnectivityNumber(n);
        n[k] = -1;
        if (c != 1)
            return false;
    }
    return true;
}

// Neighbour codes 0 other, 1 object, 2 marked, packed in base 3 (E lowest, SE highest).
constexpr int kNeighbourhoods = 6561;

int PackNeighbours(const int n[9]) {
    int index = 0;
    for (int k = 8; k >= 1; --k)
        index = index * 3 + (n[k] == 1 ? 1 : (n[k] == -1 ? 2 : 0));
    return index;
}

// Whether a pixel with the packed neighbourhood is removed: the rules above, evaluated once
// for every neighbourhood.
const std::array<uint8_t, kNeighbourhoods>& DeletableTable() {
    static const std::array<uint8_t, kNeighbourhoods> table = [] {
        std::array<uint8_t, kNeighbourhoods> t{};
        for (int index = 0; index < kNeighbourhoods; ++index) {
            int n[9] = {0};
            int rest = index;
            for (int k = 1; k <= 8; ++k) {
                const int code = rest % 3;
                rest /= 3;
                n[k] = code == 1 ? 1 : (code == 2 ? -1 : 0);
            }
            t[static_cast<size_t>(index)] = IsDeletable(n) ? 1 : 0;
        }
        return t;
    }();
    return table;
}

}  // namespace

void ThinImage(const CBmpImage& src, CBmpImage* dst, uint8_t v) {
    if (v != 0 && v != 255)
        throw std::invalid_argument("ThinImage: object value must be 0 or 255");
    if (dst != &src) {
        dst->Create(src.width, src.height, 255);
        dst->CopyData(src);
    }
    const uint8_t mark = static_cast<uint8_t>(126 - v);
    const uint8_t removed = static_cast<uint8_t>(255 - v);
    const int w = dst->width;
    const int h = dst->height;
    uint8_t* p = dst->pixels;
    const std::array<uint8_t, kNeighbourhoods>& deletable = DeletableTable();
    // Offsets by neighbour number 1..8: E, NE, N, NW, W, SW, S, SE.
    const int off[9] = {0, 1, 1 - w, -w, -w - 1, -1, w - 1, w, w + 1};
    for (;;) {
        int count = 0;
        for (int y = 0; y < h; ++y) {
            const bool interiorRow = y > 0 && y < h - 1;
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                if (p[i] != v)
                    continue;
                int index;
                if (interiorRow && x > 0 && x < w - 1) {
                    auto code = [&](int k) {
                        const uint8_t q = p[i + off[k]];
                        return static_cast<int>(q == v) + 2 * static_cast<int>(q == mark);
                    };
                    const int east = code(1), north = code(3), west = code(5), south = code(7);
                    if (east != 0 && north != 0 && west != 0 && south != 0)
                        continue;  // inside the object
                    index = east + 3 * code(2) + 9 * north + 27 * code(4) + 81 * west + 243 * code(6) +
                            729 * south + 2187 * code(8);
                } else {
                    int n[9];
                    ReadNeighbours(p, w, h, x, y, v, mark, n);
                    index = PackNeighbours(n);
                }
                if (!deletable[static_cast<size_t>(index)])
                    continue;
                p[i] = mark;
                ++count;
            }
        }
        if (count == 0)
            break;
        for (int i = 0; i < dst->pixelCount; ++i)
            if (p[i] == mark)
                p[i] = removed;
    }
}

// --- Component labelling ---

int LabelFind(int label) {
    const int* table = g_LabelTable.data();
    while (table[label] < label)
        label = table[label];
    return label;
}

void LabelCompress(int label, int root) {
    int* table = g_LabelTable.data();
    while (table[label] < label) {
        const int next = table[label];
        table[label] = root;
        label = next;
    }
    table[label] = root;
}

void LabelUnion(int a, int b) {
    const int ra = LabelFind(a);
    const int rb = LabelFind(b);
    if (ra == rb)
        return;
    const int root = std::min(ra, rb);
    LabelCompress(a, root);
    LabelCompress(b, root);
}

int LabelRenumber(int last) {
    int* table = g_LabelTable.data();
    int next = 0;
    for (int l = 1; l <= last; ++l)
        table[l] = table[l] < l ? table[table[l]] : ++next;
    return next;
}

int LabelComponents(const CBmpImage& image, uint8_t v, int* labels) {
    const int w = image.width;
    const int h = image.height;
    if (image.pixelCount == 0)
        return 0;
    std::fill(labels, labels + image.pixelCount, 0);
    if (w < 3 || h < 3)
        return 0;
    // Provisional labels never outnumber the pixels.
    if (g_LabelTable.size() < static_cast<size_t>(image.pixelCount) + 1)
        g_LabelTable.resize(static_cast<size_t>(image.pixelCount) + 1);
    int* table = g_LabelTable.data();
    const uint8_t* p = image.pixels;
    int last = 0;
    SImageRegionIter it;
    it.Init(w, 1, 1, w - 2, h - 2);
    do {
        const int pos = it.GetPos();
        if (p[pos] != v)
            continue;
        const int a = labels[pos - 1];
        const int b = labels[pos - w];
        if (a == 0 && b == 0) {
            labels[pos] = ++last;
            table[last] = last;
            continue;
        }
        labels[pos] = a != 0 ? a : b;
        if (a != 0 && b != 0 && a != b)
            LabelUnion(a, b);
    } while (it.Next());
    const int count = LabelRenumber(last);
    for (int i = 0; i < image.pixelCount; ++i)
        if (labels[i] != 0)
            labels[i] = table[labels[i]];
    return count;
}

void FillSmallComponents(CBmpImage& image, uint8_t v, uint8_t newValue, int maxSize) {
    if (image.pixelCount == 0 || maxSize <= 0)
        return;
    std::vector<int> labels(static_cast<size_t>(image.pixelCount));
    const int count = LabelComponents(image, v, labels.data());
    std::vector<int> sizes(static_cast<size_t>(count) + 1, 0);
    for (int label : labels)
        ++sizes[static_cast<size_t>(label)];
    for (int i = 0; i < image.pixelCount; ++i) {
        const int label = labels[static_cast<size_t>(i)];
        if (label != 0 && sizes[static_cast<size_t>(label)] <= maxSize)
            image.pixels[i] = newValue;
    }
}

// --- Distance transforms ---

void DistanceTransform(int* dist, const CBmpImage& image) {
    const int w = image.width;
    const int h = image.height;
    if (image.pixelCount == 0)
        return;
    std::fill(dist, dist + image.pixelCount, 0);
    constexpr int kFrame = 5;
    if (w < 2 * kFrame + 1 || h < 2 * kFrame + 1)
        return;
    const uint8_t* p = image.pixels;
    for (int y = kFrame; y < h - kFrame; ++y) {
        int* d = dist + y * w;
        const uint8_t* row = p + y * w;
        for (int x = kFrame; x < w - kFrame; ++x)
            if (row[x] == 0)
                d[x] = 1 + Min4(d[x - 1], d[x - w - 1], d[x - w], d[x - w + 1]);
    }
    for (int y = h - kFrame - 1; y >= kFrame; --y) {
        int* d = dist + y * w;
        const uint8_t* row = p + y * w;
        for (int x = w - kFrame - 1; x >= kFrame; --x)
            if (row[x] == 0)
                d[x] = Min5(d[x], 1 + d[x + 1], 1 + d[x + w + 1], 1 + d[x + w], 1 + d[x + w - 1]);
    }
}

CBmpImage BinaryDistanceImage(const CBmpImage& src, int t, bool invert) {
    CBmpImage out(src.width, src.height);
    const int w = src.width;
    const int h = src.height;
    const uint8_t* s = src.pixels;
    uint8_t* o = out.pixels;
    for (int i = 0; i < src.pixelCount; ++i)
        o[i] = (invert ? s[i] < t : s[i] > t) ? 1 : 0;
    if (w < 3 || h < 3)
        return out;
    for (int y = 1; y < h - 1; ++y) {
        uint8_t* r = o + y * w;
        for (int x = 1; x < w - 1; ++x)
            if (r[x] != 0)
                r[x] = static_cast<uint8_t>(
                    std::min(255, 1 + Min4(r[x - 1], r[x - w + 1], r[x - w], r[x - w - 1])));
    }
    for (int y = h - 2; y >= 1; --y) {
        uint8_t* r = o + y * w;
        for (int x = w - 2; x >= 1; --x)
            if (r[x] != 0)
                r[x] = static_cast<uint8_t>(std::min(
                    255, Min5(r[x], 1 + r[x + 1], 1 + r[x + w + 1], 1 + r[x + w], 1 + r[x + w - 1])));
    }
    return out;
}

void SetBelowThreshold(CBmpImage& image, const int* map, int t, uint8_t v) {
    uint8_t* __restrict p = image.pixels;
    const int* __restrict m = map;
    for (int i = 0; i < image.pixelCount; ++i)
        p[i] = m[i] < t ? v : p[i];
}
