#include "engine/distortion/ImageRemap.h"

#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/SkinDistortion.h"
#include "foundation/simd/VectorPath.h"

namespace {

// CBmpImage::SampleBilinear at a point whose four pixels lie inside the image
// (0 <= x < width - 1, 0 <= y < height - 1): the same weights and sums without the border
// handling; truncation is the floor there.
inline int SampleInside(const uint8_t* work, int width, float x, float y) {
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const uint8_t* p = work + static_cast<ptrdiff_t>(y0) * width + x0;
    const float fx = x - static_cast<float>(x0);
    const float gx = static_cast<float>(x0 + 1) - x;
    const float fy = y - static_cast<float>(y0);
    const float gy = static_cast<float>(y0 + 1) - y;
    const float q00 = p[0];
    const float q10 = p[1];
    const float q01 = p[width];
    const float q11 = p[width + 1];
    return static_cast<int>((q01 * gx + q11 * fx) * fy + (q00 * gx + q10 * fx) * gy);
}

#if defined(__x86_64__) && defined(__SSE2__)
static_assert(sizeof(SFloatPoint) == 2 * sizeof(float), "source points are read as float pairs");

// Eight pixels of a row whose source points src[0..7] all lie inside (as the scalar test
// decides): SampleInside lane by lane in its order of operations, with four-byte gathers. False,
// with nothing written, when one lies outside.
__attribute__((target("avx2"))) bool SampleInside8(const uint8_t* work, int width, float insideX,
                                                   float insideY, const SFloatPoint* src, uint8_t* out) {
    const __m256 a = _mm256_loadu_ps(&src[0].x);
    const __m256 b = _mm256_loadu_ps(&src[4].x);
    // x0 x1 x4 x5 | x2 x3 x6 x7, then in order.
    const __m256 xs = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8));
    const __m256 ys = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8));
    const __m256 zero = _mm256_setzero_ps();
    // NaN compares false and leaves the fast path.
    const __m256 inside =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(xs, zero, _CMP_GE_OQ),
                                    _mm256_cmp_ps(xs, _mm256_set1_ps(insideX), _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(ys, zero, _CMP_GE_OQ),
                                    _mm256_cmp_ps(ys, _mm256_set1_ps(insideY), _CMP_LT_OQ)));
    if (_mm256_movemask_ps(inside) != 0xFF)
        return false;
    const __m256i x0 = _mm256_cvttps_epi32(xs);
    const __m256i y0 = _mm256_cvttps_epi32(ys);
    const __m256i first = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(width)), x0);
    // Row y0 from its first pixel, row y0 + 1 from two before: both loads end inside the image.
    const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int*>(work), first, 1);
    const __m256i lower = _mm256_i32gather_epi32(reinterpret_cast<const int*>(work),
                                                 _mm256_add_epi32(first, _mm256_set1_epi32(width - 2)), 1);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 q00 = _mm256_cvtepi32_ps(_mm256_and_si256(upper, byte));
    const __m256 q10 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(upper, 8), byte));
    const __m256 q01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(lower, 16), byte));
    const __m256 q11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(lower, 24));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 fx = _mm256_sub_ps(xs, _mm256_cvtepi32_ps(x0));
    const __m256 gx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(x0, one)), xs);
    const __m256 fy = _mm256_sub_ps(ys, _mm256_cvtepi32_ps(y0));
    const __m256 gy = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(y0, one)), ys);
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(q01, gx), _mm256_mul_ps(q11, fx));
    const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(q00, gx), _mm256_mul_ps(q10, fx));
    const __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(top, fy), _mm256_mul_ps(bottom, gy)));
    // The values lie in 0..255: two packs leave lanes 0..3 and 4..7 in the low bytes of each half.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(v, v), _mm256_setzero_si256());
    const int low = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int high = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out, &low, 4);
    std::memcpy(out + 4, &high, 4);
    return true;
}
#endif

}  // namespace

void RemapImage(CBmpImage& image, SDistortionParams& params, int background) {
    if (image.pixels == nullptr)
        return;
    std::unique_ptr<CDistortionSolver> local;
    CDistortionSolver* solver = params.solver;
    if (solver == nullptr) {
        local = std::make_unique<CDistortionSolver>();
        solver = local.get();
    }
    const uint8_t savedBackground = image.backgroundValue;
    if (background != -1)
        image.backgroundValue = static_cast<uint8_t>(background);
    std::memcpy(image.workBuffer.get(), image.pixels, static_cast<size_t>(image.pixelCount));
    SetDistortionRotation(params);

    const std::vector<SFloatPoint>& field = solver->SourceField(params, image.width, image.height);
    const uint8_t* work = image.workBuffer.get();
    const float insideX = static_cast<float>(image.width - 1);
    const float insideY = static_cast<float>(image.height - 1);
    const int width = image.width;
    const auto sample = [&](const SFloatPoint& s) {
        // Written so that NaN takes the general sampler.
        const bool inside = s.x >= 0.0f && s.x < insideX && s.y >= 0.0f && s.y < insideY;
        return static_cast<uint8_t>(inside ? SampleInside(work, width, s.x, s.y)
                                           : image.SampleBilinear(s.x, s.y));
    };
    const bool avx2 = ActiveVectorPath() >= EVectorPath::kAvx2;
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = image.pixels + static_cast<ptrdiff_t>(y) * width;
        const SFloatPoint* src = field.data() + static_cast<ptrdiff_t>(y) * width;
        int x = 0;
#if defined(__x86_64__) && defined(__SSE2__)
        // Eight at a time where their quads lie inside, else pixel by pixel.
        if (avx2 && width >= 2)
            for (; x + 8 <= width; x += 8)
                if (!SampleInside8(work, width, insideX, insideY, src + x, out + x))
                    for (int i = x; i < x + 8; ++i)
                        out[i] = sample(src[i]);
#else
        (void)avx2;
#endif
        for (; x < width; ++x)
            out[x] = sample(src[x]);
    }
    image.backgroundValue = savedBackground;
}
