// The engine's columns of the generation log: one tab-terminated column per parameter.
#include <charconv>
#include <string>

#include "engine/core/GenerationEngine.h"
#include "foundation/text/CLocaleText.h"

namespace {

// Appends text and values with a tab after each; numbers in the C locale whatever the process
// locale is (a decimal comma would corrupt the tab-separated log).
class CLogColumns {
  public:
    CLogColumns& Int(int value) {
        // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run
        // out of room and its error code can be ignored.
        char buf[16];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        (void)ec;
        text_.append(buf, end);
        text_ += '\t';
        return *this;
    }
    CLogColumns& Fixed(double value, int decimals) {
        text_ += FormatFixed(value, decimals);
        text_ += '\t';
        return *this;
    }
    // Moves the text out, so this has to be the last call on the object.
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace

// The names must stay in the order in which GetParameterLogLine writes its values; a column added
// to one has to be added to the other at the same place. trX to angle occur twice, first for the
// distortion and then for the rotation, so a reader must go by position. Like the value line, it
// ends in a tab without a line break.
std::string GenerationEngine::GetParameterLogHeader() {
    return std::string("a1\ta2\tb1\tb2\trollWidth\t") +
           "fClass\tnc\tnd\tcx1\tcy1\tcx2\tcy2\tdx1\tdy1\tdx2\tdy2\tcurv\tlc1_0\tlc1_1\tlc_1_2\tlc_1_3\tlc2_"
           "0\tlc2_1\t"
           "lc2_2\tlc2_3\tpert\t" +
           "avgPeriod\t" + "seedProb\t" + "numPermScr\t" + "sktx\tskty\t" + "pdLev\t" +
           "fxA\tfxB\tfxX\tfxY\ttrX\ttrY\trcX\trcY\tangle\telast\t" + "probN\tnumScr\tridgeProm\tvNoise\t" +
           "trX\ttrY\trcX\trcY\tangle\t" + "ctrLev\tgamma\tbkN\t";
}

std::string GenerationEngine::GetParameterLogLine() const {
    CLogColumns c;
    c.Int(a1).Int(a2).Int(b1).Int(b2).Fixed(rollWidth, 3);
    const SDirMapParams& p = classParams;
    for (int v : {p.fClass, p.nc,   p.nd,    p.cx1,   p.cy1,   p.cx2,   p.cy2,   p.dx1,   p.dy1,   p.dx2,
                  p.dy2,    p.curv, p.lc1_0, p.lc1_1, p.lc1_2, p.lc1_3, p.lc2_0, p.lc2_1, p.lc2_2, p.lc2_3})
        c.Int(v);
    c.Int(pert);
    c.Fixed(avgPeriod, 3);
    c.Fixed(seedProb, 3);
    c.Int(numPermScr);
    c.Fixed(sktx, 3).Fixed(skty, 3);
    c.Int(pdLev);
    // Contact and distortion values get two decimals, the rotation values below three.
    for (float v : {fxA, fxB, fxX, fxY, distTrX, distTrY, distRcX, distRcY, distAngle, elast})
        c.Fixed(v, 2);
    c.Fixed(probN, 3).Int(numScr).Fixed(ridgeProm, 4).Fixed(vNoise, 4);
    for (float v : {rotTrX, rotTrY, rotRcX, rotRcY, rotAngle})
        c.Fixed(v, 3);
    c.Int(ctrLev).Int(gamma).Int(bkN);
    return c.Take();
}
