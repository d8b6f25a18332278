#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/SImageRegionIter.h"
#include "foundation/simd/VectorPath.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bytes of a word that equal the pattern's: their high bit set, every other bit clear (exact
// per byte: no carry crosses a byte).
inline uint64_t EqualBytes(uint64_t word, uint64_t pattern) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t x = word ^ pattern;
    return ~(((x & kLow7) + kLow7) | x) & ~kLow7;
}

// Bit j set for every byte j of the word whose lowest bit is set.
inline unsigned LowBits(uint64_t word) {
    return static_cast<unsigned>(((word & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
}

inline uint64_t Broadcast(uint8_t v) {
    return 0x0101010101010101ull * v;
}

// Neighbour number (1 E .. 8 SE) of each byte of a ring word: NW, N, NE, W, E, SW, S, SE.
constexpr int kRingNeighbour[8] = {4, 3, 2, 5, 1, 6, 7, 8};

// The deletable table indexed by two bit sets of a ring word: bits 0..7 the object
// neighbours, bits 8..15 the marked ones.
const std::array<uint8_t, 65536>& DeletableBitsTable() {
    static const std::array<uint8_t, 65536> table = [] {
        const std::array<uint8_t, kNeighbourhoods>& deletable = DeletableTable();
        std::array<uint8_t, 65536> t{};
        int power[9] = {0, 1};
        for (int k = 2; k <= 8; ++k)
            power[k] = 3 * power[k - 1];
        for (int bits = 0; bits < 65536; ++bits) {
            const int object = bits & 255;
            const int marked = bits >> 8;
            if ((object & marked) != 0)
                continue;  // a pixel is never both
            int index = 0;
            for (int k = 0; k < 8; ++k)
                index += (((object >> k) & 1) + 2 * ((marked >> k) & 1)) * power[kRingNeighbour[k]];
            t[static_cast<size_t>(bits)] = deletable[static_cast<size_t>(index)];
        }
        return t;
    }();
    return table;
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The passes of the thinning over flagged pixels (see ThinImage).
class CThinning {
  public:
    CThinning(uint8_t* pixels, int w, int h, uint8_t v)
        : p_(pixels),
          w_(w),
          h_(h),
          n_(w * h),
          v_(v),
          mark_(static_cast<uint8_t>(126 - v)),
          objectWord_(Broadcast(v)),
          markWord_(Broadcast(mark_)),
          table_(DeletableBitsTable().data()),
          current_(static_cast<size_t>(n_) + 2 * (static_cast<size_t>(w) + 1), 0),
          next_(current_.size(), 0),
          marked_(std::make_unique_for_overwrite<int[]>(static_cast<size_t>(n_))) {}

    uint8_t Mark() const { return mark_; }
    const int* Marked() const { return marked_.get(); }

    // Flags for the first pass: object pixels on the image border, and inside it those with a
    // 4-neighbour that is neither object nor mark (such a neighbour stays so for the whole pass,
    // so no other pixel can be removed in it).
    void FlagFirstPass() {
        uint8_t* flags = Flags(current_);
        for (int y = 0; y < h_; ++y) {
            const uint8_t* c = p_ + y * w_;
            uint8_t* f = flags + y * w_;
            if (y == 0 || y == h_ - 1 || w_ < 3) {
                for (int x = 0; x < w_; ++x)
                    f[x] = c[x] == v_;
                continue;
            }
            f[0] = c[0] == v_;
            f[w_ - 1] = c[w_ - 1] == v_;
            const uint8_t* north = c - w_;
            const uint8_t* south = c + w_;
            const uint64_t object = Broadcast(v_);
            const uint64_t mark = Broadcast(mark_);
            auto open = [&](const uint8_t* q) {
                const uint64_t word = Load64(q);
                return ~(EqualBytes(word, object) | EqualBytes(word, mark));
            };
            int x = 1;
            for (; x + 8 <= w_ - 1; x += 8) {
                const uint64_t any = open(c + x + 1) | open(north + x) | open(c + x - 1) | open(south + x);
                const uint64_t flag = EqualBytes(Load64(c + x), object) & any;
                const uint64_t bytes = flag >> 7;  // 0 or 1 per byte
                std::memcpy(f + x, &bytes, sizeof bytes);
            }
            for (; x < w_ - 1; ++x) {
                const int any = Open(c[x + 1]) | Open(north[x]) | Open(c[x - 1]) | Open(south[x]);
                f[x] = static_cast<uint8_t>(static_cast<int>(c[x] == v_) & any);
            }
        }
    }

    // Judges the flagged pixels in raster order and clears their flags; returns the number
    // marked.
    int Pass() {
        count_ = 0;
        uint8_t* flags = Flags(current_);
        for (int y = 0; y < h_; ++y) {
            const int row = y * w_;
            uint8_t* f = flags + row;
            if (y == 0 || y == h_ - 1 || w_ < 3) {
                for (int x = 0; x < w_; ++x)
                    if (f[x] != 0)
                        JudgeBorder(x, y);
                continue;
            }
            if (f[0] != 0)
                JudgeBorder(0, y);
            int x = 1;
            for (; x + 8 <= w_ - 1; x += 8) {
                uint64_t word;
                std::memcpy(&word, f + x, sizeof word);
                unsigned bits = LowBits(word);
                if (bits == 0)
                    continue;
                while (bits != 0) {
                    const int j = std::countr_zero(bits);
                    bits &= bits - 1;
                    // A mark flags its east neighbour: within the word it joins the bits.
                    bits |= (JudgeInterior(row + x + j) << (j + 1)) & 255u;
                }
                std::memset(f + x, 0, 8);
            }
            for (; x < w_ - 1; ++x) {
                if (f[x] != 0) {
                    f[x] = 0;
                    JudgeInterior(row + x);
                }
            }
            if (f[w_ - 1] != 0)
                JudgeBorder(w_ - 1, y);
        }
        std::fill(current_.begin(), current_.begin() + (w_ + 1), uint8_t{0});
        std::fill(current_.end() - (w_ + 1), current_.end(), uint8_t{0});
        return count_;
    }

    // Flags the 8 neighbours of pixel i for the next pass.
    void FlagAroundForNext(int i) { FlagAround(Flags(next_) + i, 1); }
    void StartNextPass() { std::swap(current_, next_); }

  private:
    uint8_t* Flags(std::vector<uint8_t>& flags) const { return flags.data() + (w_ + 1); }
    int Open(uint8_t q) const { return static_cast<int>(q != v_) & static_cast<int>(q != mark_); }

    void FlagAround(uint8_t* f, uint8_t on) const {
        f[-w_ - 1] = f[-w_] = f[-w_ + 1] = f[-1] = f[1] = f[w_ - 1] = f[w_] = f[w_ + 1] = on;
    }

    // Marks pixel i: its later neighbours are judged again in this pass, all its neighbours in
    // the next.
    void Apply(int i) {
        p_[i] = mark_;
        marked_[count_++] = i;
        uint8_t* f = Flags(current_) + i;
        f[1] = f[w_ - 1] = f[w_] = f[w_ + 1] = 1;
        FlagAround(Flags(next_) + i, 1);
    }

    // A pixel off the image border; returns 1 when it was marked.
    unsigned JudgeInterior(int i) {
        const uint8_t* c = p_ + i;
        if (c[0] != v_)
            return 0;
        // NW, N, NE | W, E | SW, S, SE; the loads stay inside the image for every pixel off
        // its border.
        const uint32_t north = Load32(c - w_ - 1);
        const uint32_t centre = Load32(c - 1);
        const uint32_t south = Load32(c + w_ - 2);
        const uint64_t ring = (north & 0xFFFFFFu) | (static_cast<uint64_t>(centre & 0xFFu) << 24) |
                              (static_cast<uint64_t>((centre >> 16) & 0xFFu) << 32) |
                              (static_cast<uint64_t>(south >> 8) << 40);
        const unsigned object = LowBits(EqualBytes(ring, objectWord_) >> 7);
        const unsigned marked = LowBits(EqualBytes(ring, markWord_) >> 7);
        if (table_[object | (marked << 8)] == 0)
            return 0;
        Apply(i);
        return 1;
    }

    void JudgeBorder(int x, int y) {
        const int i = y * w_ + x;
        Flags(current_)[i] = 0;
        if (p_[i] != v_)
            return;
        int n[9];
        ReadNeighbours(p_, w_, h_, x, y, v_, mark_, n);
        if (DeletableTable()[static_cast<size_t>(PackNeighbours(n))] != 0)
            Apply(i);
    }

    uint8_t* p_;
    int w_;
    int h_;
    int n_;
    uint8_t v_;
    uint8_t mark_;
    uint64_t objectWord_;
    uint64_t markWord_;
    const uint8_t* table_;
    // One flag per pixel with a frame of w + 1 on either side, so that every 8-neighbour has
    // one; neighbours across a row end are flagged too, which only adds work.
    std::vector<uint8_t> current_;
    std::vector<uint8_t> next_;
    std::unique_ptr<int[]> marked_;
    int count_ = 0;
};

}  // namespace

// A pixel can only be removed in a pass when a neighbour changed since it was last judged: in
// the pass before (marked, then removed), or earlier in this pass (marked). Any other pixel sees
// the neighbourhood that kept it before. So each pass judges only such pixels, still in raster
// order.
void ThinImage(const CBmpImage& src, CBmpImage* dst, uint8_t v) {
    if (v != 0 && v != 255)
        throw std::invalid_argument("ThinImage: object value must be 0 or 255");
    if (dst != &src) {
        dst->Create(src.width, src.height, 255);
        dst->CopyData(src);
    }
    const uint8_t removed = static_cast<uint8_t>(255 - v);
    const int n = dst->pixelCount;
    if (n == 0)
        return;
    uint8_t* p = dst->pixels;
    CThinning thinning(p, dst->width, dst->height, v);
    const uint8_t mark = thinning.Mark();
    thinning.FlagFirstPass();
    for (bool firstPass = true;; firstPass = false) {
        const int count = thinning.Pass();
        if (count == 0)
            break;
        if (firstPass) {
            // Pixels that held the mark value from the start go with the marked ones.
            for (int k = 0; k < n; ++k) {
                if (p[k] == mark) {
                    p[k] = removed;
                    thinning.FlagAroundForNext(k);
                }
            }
        } else {
            const int* marked = thinning.Marked();
            for (int k = 0; k < count; ++k)
                p[marked[k]] = removed;
        }
        thinning.StartNextPass();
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
    table[0] = 0;  // unlabelled pixels stay 0 without a branch
    for (int i = 0; i < image.pixelCount; ++i)
        labels[i] = table[labels[i]];
    return count;
}

void FillSmallComponents(CBmpImage& image, uint8_t v, uint8_t newValue, int maxSize) {
    if (image.pixelCount == 0 || maxSize <= 0)
        return;
    // Kept between calls: a fresh canvas of labels per call costs more than the labelling.
    thread_local std::vector<int> labelBuffer;
    if (labelBuffer.size() < static_cast<size_t>(image.pixelCount))
        labelBuffer.resize(static_cast<size_t>(image.pixelCount));
    const int* labels = labelBuffer.data();
    const int count = LabelComponents(image, v, labelBuffer.data());
    std::vector<int> sizes(static_cast<size_t>(count) + 1, 0);
    for (int i = 0; i < image.pixelCount; ++i)
        ++sizes[static_cast<size_t>(labels[i])];
    // small[label]: the component has 1..maxSize pixels; label 0 (no component) never is.
    std::vector<uint8_t> small(static_cast<size_t>(count) + 1, 0);
    for (int label = 1; label <= count; ++label)
        small[static_cast<size_t>(label)] = sizes[static_cast<size_t>(label)] <= maxSize;
    uint8_t* p = image.pixels;
    for (int i = 0; i < image.pixelCount; ++i)
        p[i] = small[static_cast<size_t>(labels[i])] != 0 ? newValue : p[i];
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

namespace {

#if defined(__x86_64__) && defined(__SSE2__)
// The sweeps of BinaryDistanceImage over one row with SSE2, eight pixels at a time. Along the row
// d[x] = min(c[x], 1 + d[x - 1]) (forward; backward from the right), c taking the row's own value
// and the neighbours' least: so d[x] - x is the running minimum of c[j] - j, found in the lanes
// by three shifted minima, and the row's scan goes on from the last lane. The same values as the
// plain sweeps.
inline __m128i Load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

inline __m128i Least3(const uint8_t* p) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 1));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1));
    return _mm_unpacklo_epi8(_mm_min_epu8(_mm_min_epu8(a, b), c), _mm_setzero_si128());
}

inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

void ForwardRowSse2(uint8_t* r, const uint8_t* up, int w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i top = _mm_set1_epi16(255);
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i far1 = _mm_setr_epi16(0x7FFF, 0, 0, 0, 0, 0, 0, 0);
    const __m128i far2 = _mm_setr_epi16(0x7FFF, 0x7FFF, 0, 0, 0, 0, 0, 0);
    const __m128i far4 = _mm_setr_epi16(0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0, 0, 0);
    int carry = r[0];  // d[x] - x of the pixel before
    int x = 1;
    for (; x + 8 <= w - 1; x += 8) {
        const __m128i set = _mm_cmpgt_epi16(Load8(r + x), zero);
        const __m128i c = _mm_and_si128(_mm_min_epi16(_mm_add_epi16(Least3(up + x), one), top), set);
        const __m128i index = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x)), lanes);
        __m128i e = _mm_sub_epi16(c, index);
        e = _mm_min_epi16(e, _mm_or_si128(_mm_slli_si128(e, 2), far1));
        e = _mm_min_epi16(e, _mm_or_si128(_mm_slli_si128(e, 4), far2));
        e = _mm_min_epi16(e, _mm_or_si128(_mm_slli_si128(e, 8), far4));
        e = _mm_min_epi16(e, _mm_set1_epi16(static_cast<int16_t>(carry)));
        carry = static_cast<int16_t>(_mm_extract_epi16(e, 7));
        Store8(r + x, _mm_add_epi16(e, index));
    }
    int previous = carry + x - 1;
    for (; x < w - 1; ++x) {
        const int m = std::min(std::min(up[x - 1], up[x]), up[x + 1]);
        const int value = std::min(255, 1 + std::min(previous, m));
        previous = r[x] != 0 ? value : 0;
        r[x] = static_cast<uint8_t>(previous);
    }
}

void BackwardRowSse2(uint8_t* r, const uint8_t* down, int w) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i far1 = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0x7FFF);
    const __m128i far2 = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0x7FFF, 0x7FFF);
    const __m128i far4 = _mm_setr_epi16(0, 0, 0, 0, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF);
    int carry = r[w - 1] + w - 1;  // d[x] + x of the pixel after
    int x = w - 2;                 // the last pixel still to sweep
    for (; x - 7 >= 1; x -= 8) {
        const int lo = x - 7;
        const __m128i c = _mm_min_epi16(Load8(r + lo), _mm_add_epi16(Least3(down + lo), one));
        const __m128i index = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(lo)), lanes);
        __m128i e = _mm_add_epi16(c, index);
        e = _mm_min_epi16(e, _mm_or_si128(_mm_srli_si128(e, 2), far1));
        e = _mm_min_epi16(e, _mm_or_si128(_mm_srli_si128(e, 4), far2));
        e = _mm_min_epi16(e, _mm_or_si128(_mm_srli_si128(e, 8), far4));
        e = _mm_min_epi16(e, _mm_set1_epi16(static_cast<int16_t>(carry)));
        carry = static_cast<int16_t>(_mm_extract_epi16(e, 0));
        Store8(r + lo, _mm_sub_epi16(e, index));
    }
    int next = carry - (x + 1);
    for (; x >= 1; --x) {
        const int m = std::min(std::min(down[x - 1], down[x]), down[x + 1]);
        const int value = std::min(static_cast<int>(r[x]), 1 + std::min(next, m));
        next = r[x] != 0 ? value : 0;
        r[x] = static_cast<uint8_t>(next);
    }
}
#endif

}  // namespace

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
#if defined(__x86_64__) && defined(__SSE2__)
    // Positions and distances share 16-bit lanes.
    if (ActiveVectorPath() >= EVectorPath::kSse2 && w < 16384) {
        for (int y = 1; y < h - 1; ++y)
            ForwardRowSse2(o + y * w, o + (y - 1) * w, w);
        for (int y = h - 2; y >= 1; --y)
            BackwardRowSse2(o + y * w, o + (y + 1) * w, w);
        return out;
    }
#endif
    // The row before (after) is final when a row is swept: the least of its three neighbours of
    // each pixel is taken first, so that the sweep along the row keeps one running value.
    std::vector<uint8_t> least(static_cast<size_t>(w));
    uint8_t* m = least.data();
    for (int y = 1; y < h - 1; ++y) {
        uint8_t* r = o + y * w;
        const uint8_t* up = r - w;
        for (int x = 1; x < w - 1; ++x)
            m[x] = std::min(std::min(up[x - 1], up[x]), up[x + 1]);
        int previous = r[0];
        for (int x = 1; x < w - 1; ++x) {
            const int value = std::min(255, 1 + std::min(previous, static_cast<int>(m[x])));
            previous = r[x] != 0 ? value : 0;
            r[x] = static_cast<uint8_t>(previous);
        }
    }
    for (int y = h - 2; y >= 1; --y) {
        uint8_t* r = o + y * w;
        const uint8_t* down = r + w;
        for (int x = 1; x < w - 1; ++x)
            m[x] = std::min(std::min(down[x - 1], down[x]), down[x + 1]);
        int next = r[w - 1];
        for (int x = w - 2; x >= 1; --x) {
            // r[x] is at most 255, so the clamp of Min5 is the pixel's own value.
            const int value = std::min(static_cast<int>(r[x]), 1 + std::min(next, static_cast<int>(m[x])));
            next = r[x] != 0 ? value : 0;
            r[x] = static_cast<uint8_t>(next);
        }
    }
    return out;
}

void SetBelowThreshold(CBmpImage& image, const int* map, int t, uint8_t v) {
    uint8_t* __restrict p = image.pixels;
    const int* __restrict m = map;
    for (int i = 0; i < image.pixelCount; ++i)
        p[i] = m[i] < t ? v : p[i];
}
