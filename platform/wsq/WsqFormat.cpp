/*
 * Converts real parameters to and from the decimal scaled integers of the stream headers.
 */
#include "platform/wsq/WsqFormat.h"

#include <algorithm>
#include <cmath>

#include "platform/math/Elementary.h"

namespace corvel::wsq {

SScaledValue ToScaled(float value, double fieldLimit) {
    // The negated test also sends NaN to (0, 0).
    if (!(value > 0.0f))
        return {};
    if (static_cast<double>(value) >= fieldLimit)
        return {0, static_cast<uint32_t>(fieldLimit)};
    float scaled = value;
    int exponent = 0;
    // With limit 65535, 1.5 grows to 15000 at exponent 4 and stops, as 150000 would not fit.
    while (exponent < 255 && static_cast<double>(scaled * 10.0f) < fieldLimit) {
        scaled *= 10.0f;
        ++exponent;
    }
    const double rounded = std::floor(static_cast<double>(scaled) + 0.5);
    return {static_cast<uint8_t>(exponent), static_cast<uint32_t>(std::min(rounded, fieldLimit))};
}

double FromScaled(uint8_t exponent, uint32_t integer) {
    return static_cast<double>(integer) / corvel::math::Pow(10.0, static_cast<double>(exponent));
}

}  // namespace corvel::wsq
