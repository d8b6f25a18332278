/*
 * Builds a disc as parallel lists of offsets and heights, leaving out cells whose height rounds to
 * zero. The stride is part of each offset, so an element fits only images of that row stride.
 */
#include "foundation/image/SStructElement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/random/RoundHalfAway.h"
#include "platform/math/Elementary.h"

namespace {

// A quarter turn as the element heights have always used it (not full-precision pi / 2).
constexpr double kQuarterTurn = 1.570796325;

}  // namespace

std::unique_ptr<SStructElement> SStructElement::CreateDisc(int size, double radius, int height, int stride) {
    // Written as a negated comparison so that a NaN radius is refused too.
    if (size < 0 || !(radius > 0.0))
        throw std::invalid_argument("SStructElement::CreateDisc: bad size or radius");
    const double centre = (size - 1) * 0.5;
    // Radius 2.2 gives inner 1.5 and outer 2.5. A cell at t = 2 then has fade 0.7 and shape about
    // 0.48, so height 100 becomes 34.
    const double inner = std::floor(radius - 0.5) + 0.5;
    const double outer = inner + 1.0;
    const int half = size / 2;

    auto element = std::make_unique<SStructElement>();
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            const double t = std::sqrt((col - centre) * (col - centre) + (row - centre) * (row - centre));
            if (t > outer)
                continue;
            // Full height inside the inner radius, a linear fade over the last pixel ring.
            const double fade = t <= inner ? 1.0 : std::max(0.0, radius - t + 0.5);
            const double shape = corvel::math::Cos(std::max(t - 0.5, 0.0) / radius * kQuarterTurn);
            const int h = std::clamp(RoundHalfAway(shape * height * fade), 0, 255);
            if (h == 0)
                continue;
            // For an even size the origin is the cell right of and below the geometric centre:
            // size 4 has half 2 but centre 1.5.
            element->offsets.push_back(stride * (row - half) + (col - half));
            element->heights.push_back(static_cast<uint8_t>(h));
        }
    }
    element->count = static_cast<int>(element->offsets.size());
    element->size = size;
    element->stride = stride;
    return element;
}

// clear alone would keep the capacity; size and stride keep their values.
void SStructElement::Free() {
    heights.clear();
    heights.shrink_to_fit();
    offsets.clear();
    offsets.shrink_to_fit();
    count = 0;
}
