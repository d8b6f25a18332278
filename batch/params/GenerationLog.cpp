// The generation log: its header, its lines and the recorded error.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "batch/params/CBatchFingGenParams.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Distribution.h"
#include "foundation/text/CLocaleText.h"

namespace {

constexpr const char* kRule = "--------------------------------------------------------\n";

// Values from 2 on select a single class by position in "ALRWT": 4 gives index 2 and the text "R
// only". Values outside 0 to 6 give "? only" instead of reading past the letters.
std::string ClassText(int classDistribution) {
    if (classDistribution == 0)
        return "Natural";
    if (classDistribution == 1)
        return "Uniform";
    const int letter = classDistribution - 2;
    return std::string(1, letter >= 0 && letter < 5 ? "ALRWT"[letter] : '?') + " only";
}

const char* YesNo(int value) {
    return value != 0 ? "Yes" : "No";
}

}  // namespace

std::string CBatchFingGenParams::GetLogHeader(const std::string& productVersion) const {
    const SBatchParameterBlock& b = block;
    // The cell size grows with the resolution in whole pixels: 4 at 500 dpi and 8 at 1000 dpi.
    // Fractions are dropped.
    const int cell = 4 * g_Resolution / 500;
    std::string h = FormatC(
        "CORVEL DB Generation -- Engine Version %s\n\tWORK_BMP: %dx%d\n\tDIRMAT: %dx%d (grid: "
        "%d,%d)\n\tSENSOR: "
        "%dx%d\n-->Database Generation Parameters<--\n\tNum fingers: %d\n\tNum impressions: %d\n\tGenerator "
        "seed: "
        "%d\n\tClass distribution: %s\n",
        productVersion.c_str(), g_CanvasWidth, g_CanvasHeight, g_GridWidth, g_GridHeight, cell, cell,
        g_OutputWidth, g_OutputHeight, b.numFingers, b.numImpressions, b.seed,
        ClassText(b.classDistribution).c_str());
    // Names and values are matched by index, so g_DistributionInfo and the block's distributions
    // must keep the same order.
    for (int i = 0; i < kDistributionCount; ++i)
        h += FormatC("%s: %s\n", g_DistributionInfo[i].name, b.distributions[i].ToString().c_str());
    h += FormatC("\tBackground: type=%d, noise=%d\n\nGenerate pores: %s\n\tTen-fingers mode: %s\n%s",
                 b.backgroundType, b.backgroundNoise, YesNo(b.generatePores), YesNo(b.tenFingersMode), kRule);
    // Comparing with 0 prints each switch as 0 or 1, whatever non-zero value the block holds.
    h += FormatC(
        "SkipNoising: %d\nSkipPressureDryness: %d\nSkipRotTransl: %d\nSkipFingerContactRegion: "
        "%d\nSkipSkinDistortion: "
        "%d\nSkipPermanentScratches: %d\nSkipBackground: %d\n",
        b.skipNoising != 0, b.skipPressureDryness != 0, b.skipRotTransl != 0, b.skipFingerContactRegion != 0,
        b.skipSkinDistortion != 0, b.skipPermanentScratches != 0, b.skipBackground != 0);
    // This line and the optional ones below appear only when their switch is set, so the header's
    // length varies and a reader cannot count lines to find the column keys.
    if (b.forceSingularities != 0)
        h += FormatC("Forced singularities: Core1(%d,%d)  Delta1(%d,%d)  Core2(%d,%d)  Delta2(%d,%d)\n",
                     b.core1X, b.core1Y, b.delta1X, b.delta1Y, b.core2X, b.core2Y, b.delta2X, b.delta2Y);
    h += FormatC("Crop borders: %d,%d\n", b.cropX, b.cropY);
    if (b.useHighSeedProb != 0)
        h += FormatC("HighSeedProb: %d\n", b.highSeedProb);
    if (b.noExternalMinutiaeRemoval != 0)
        h += "No external minutiae removal.\n";
    if (b.useVeryLowQuality != 0)
        h += FormatC("VeryLowQualityProb: %.2f\n", b.veryLowQualityProb);
    h += std::string(kRule) + "\n";
    // The first three keys must match the fields GenerateFinger prints before the engine's
    // parameter line.
    h += "fid\tseed\timp\t" + GenerationEngine::GetParameterLogHeader() + "\n";
    return h;
}

bool CBatchFingGenParams::OpenLog(const std::string& path, const std::string& productVersion) {
    // The old log is closed before the new path is opened. Otherwise reopening the same path would
    // truncate the file while the earlier stream still had it open.
    CloseLog();
    logFile.reset(std::fopen(path.c_str(), "w"));
    if (!logFile)
        return false;
    // Goes through WriteLog, so in client mode the header is added to the log text and not to the
    // file just opened.
    WriteLog(GetLogHeader(productVersion));
    return true;
}

// When opening fails, the earlier log is already closed and WriteLog then drops text outside
// client mode.
bool CBatchFingGenParams::AppendLog(const std::string& path) {
    CloseLog();
    logFile.reset(std::fopen(path.c_str(), "a"));
    return logFile != nullptr;
}

void CBatchFingGenParams::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatCV(format, args);
    va_end(args);
    // The finished text is passed on as plain data, so a '%' inside an argument is not interpreted
    // again.
    WriteLog(text);
}
