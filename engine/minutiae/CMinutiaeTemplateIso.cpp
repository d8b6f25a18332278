// The minutiae template as an ISO/IEC 19794-2 finger minutiae record.
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/minutiae/IsoFmr.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

constexpr int kMaxMinutiae = 255;

// Bifurcation (1) is ISO type 2, ridge ending (2) ISO type 1, anything else (a removed slot) 0.
uint8_t IsoMinutiaType(int type) {
    if (type == 1)
        return 2;
    if (type == 2)
        return 1;
    return 0;
}

// [0, 360) degrees onto 0..255 in units of 360/255 degrees, in single precision.
uint8_t IsoAngleByte(float angle) {
    const float scaled = angle * 0.7083333f + 0.5f;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

// Builds the record in the module state; the caller writes and frees it.
void BuildRecord(const CMinutiaeTemplate& t) {
    const auto resolution = static_cast<uint16_t>(RoundHalfAway(t.dpi * 0.39370078740157477));
    IsoFmrInit(static_cast<uint16_t>(t.width), static_cast<uint16_t>(t.height), resolution, resolution, 1);
    const int n = t.GetMinutiaCount() < kMaxMinutiae ? t.GetMinutiaCount() : kMaxMinutiae;
    IsoFmrSetView(0, 0, 0, 0, 0, static_cast<uint8_t>(n));
    // A minutia the record cannot hold (a removed slot at -1, -1) stays a zero record.
    for (int i = 0; i < n; ++i) {
        const SMinutia& m = t.minutiae[i];
        IsoFmrSetMinutia(0, static_cast<uint8_t>(i), IsoMinutiaType(m.type), static_cast<uint16_t>(m.x),
                         static_cast<uint16_t>(m.y), IsoAngleByte(m.angle), 0);
    }

    int cores = 0;
    int deltas = 0;
    for (const SSingularity& s : t.singularities)
        (s.type == 0 ? cores : deltas) += 1;
    if (cores + deltas == 0)
        return;
    IsoFmrAllocExtData(0, 1);
    IsoFmrInitCoreDelta(static_cast<uint8_t>(cores), static_cast<uint8_t>(deltas));
    uint8_t core = 0;
    uint8_t delta = 0;
    for (const SSingularity& s : t.singularities) {
        const auto x = static_cast<uint16_t>(s.x);
        const auto y = static_cast<uint16_t>(s.y);
        if (s.type == 0)
            IsoFmrSetCore(core++, 0, x, y, 0);
        else
            IsoFmrSetDelta(delta++, 0, x, y, 0, 0, 0);
    }
    IsoFmrStoreCoreDelta(0, 0);
}

}  // namespace

bool CMinutiaeTemplate::SaveISO(const char* path) const {
    BuildRecord(*this);
    const uint8_t result = IsoFmrWrite(path);
    IsoFmrFree();
    return result == 0;
}

bool CMinutiaeTemplate::WriteISO(CByteSink& sink) const {
    BuildRecord(*this);
    const uint8_t result = IsoFmrWriteTo(sink);
    IsoFmrFree();
    return result == 0;
}
