// One database finger: the master fingerprint, then its impressions with their files and log lines.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "batch/params/BmpReaders.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/IBatchProgress.h"
#include "batch/params/SCustomFingerInput.h"
#include "engine/core/GenerationEngine.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

constexpr int kIndexFinger = 2;  // the finger type outside ten-fingers mode
constexpr int kFingersPerPerson = 10;

// Contact shift: the room left by the largest finger (semi-axes 280 and 340 at 500 dpi, plus a
// rim of 4) inside half the canvas, at most 20 pixels at 500 dpi.
constexpr int kWidestSideAxis500 = 280;
constexpr int kTallestTopAxis500 = 340;
constexpr int kShiftRim500 = 4;
constexpr int kMaxShift500 = 20;

// Close-contact ellipse as shares of the canvas, distortion shifts at 100 % (500 dpi pixels).
constexpr float kContactShareX = 0.1f;
constexpr float kContactShareY = 0.1428571f;
constexpr int kDistortionShiftX500 = 12;
constexpr int kDistortionShiftY500 = 18;
constexpr double kPercent = 0.01;
// Widened to double, 0.01f is not exactly 0.01, so exchanging it with kPercent can change results
// in the last digits.
constexpr float kPercentF = 0.01f;
constexpr float kRotationCentre = 0.5f;

// Seed probability per pixel at 500 dpi: 0.0001 .. 0.00025.
constexpr float kSeedProbSpan = 0.00015f;
constexpr float kSeedProbMin = 0.0001f;

// Ring and little fingers: more noise, less prominent ridges.
constexpr float kSmallFingerNoiseFactor = 1.2f;
constexpr double kMaxSmallFingerProbN = 0.2857142857142857;
constexpr float kSmallFingerProminenceFactor = 0.8333333f;
constexpr double kMinRidgeProminence = 1.0;
// A ten-fingers ridge period stays within 0.01 and 0.03 inch.
constexpr float kMinPeriodPerDpi = 0.01f;
constexpr float kMaxPeriodPerDpi = 0.03f;

// A DIRIMG00 custom map is placed with its cell (0, 0) at this grid cell.
constexpr int kCustomMapFirstCell = 32;

// The finger's contact-shift range on one axis of a canvas of the given size.
void ShiftRange(int canvasSize, int axis500, double share, int* lo, int* hi) {
    // Multiplying before dividing keeps the integer scaling exact to a pixel. On a canvas 600 wide
    // at 500 dpi with axis 280, the room is 300 - 280 - 4 - 1 = 15; a share of 0.5 then gives -8
    // to 8, as 7.5 rounds away from zero. A canvas too small for the finger gives negative room,
    // which the clamp turns into a range of 0 to 0.
    const int dpi = g_Resolution;
    const int room = canvasSize / 2 - axis500 * dpi / 500 - kShiftRim500 * dpi / 500 - 1;
    const int limit = std::clamp(room, 0, kMaxShift500 * dpi / 500);
    *lo = RoundHalfAway(-limit * share);
    *hi = RoundHalfAway(limit * share);
}

// Expects fingers numbered 1 to 10, five to a hand, as the CFingerDraws constructor numbers them.
bool IsRingOrLittleFinger(int f) {
    return f == 4 || f == 5 || f == 9 || f == 10;
}

// A custom orientation map on the grid, undefined where the file says nothing.
bool LoadCustomMap(const std::string& path, CDirMat& map) {
    // Only these two spellings count as BMP; a name ending in ".Bmp" goes to the other reader.
    const bool bmp = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".bmp") == 0 ||
                                          path.compare(path.size() - 4, 4, ".BMP") == 0);
    if (bmp)
        return LoadDirectionalMapBmp(map, path);
    CDirMat file;
    if (!CDirMat::LoadDirImg(path.c_str(), &file))
        return false;
    map.Alloc(g_GridWidth, g_GridHeight);
    // At takes the row first and GetAt the column first. Grid row 40, column 35 reads file column
    // 3, row 8. Rows and columns below 32 ask for negative coordinates, so GetAt must go on
    // accepting positions outside the file's map.
    for (int r = 0; r < g_GridHeight; ++r)
        for (int c = 0; c < g_GridWidth; ++c)
            *map.At(r, c) = file.GetAt(c - kCustomMapFirstCell, r - kCustomMapFirstCell);
    return true;
}

// The draws of one finger, made step by step as the engine asks for them.
class CFingerDraws : public IMasterValues, public IImpressionValues {
  public:
    // The block and the progress object are held by reference and must outlive this object. Make a
    // new one for each finger, because the drawn values and the small-finger adjustments stay in
    // it.
    CFingerDraws(const SBatchParameterBlock& block_, IBatchProgress& progress_, int fid)
        : block(block_), progress(progress_), tenFingers(block_.tenFingersMode != 0) {
        // In ten-fingers mode finger numbers start at 1 and repeat every ten: 10 gives 10, 11
        // gives 1 and 23 gives 3.
        finger = tenFingers ? (fid - 1) % kFingersPerPerson + 1 : kIndexFinger;
    }

    // The person's values (ten-fingers mode) and the finger's rendering values and shift ranges.
    void DrawFingerValues(const CBatchFingGenParams& params, int32_t seed, int32_t fid) {
        rendering = SRenderingParams{};
        if (tenFingers) {
            // Fingers 11 to 20 all seed with 11, so they draw the same person size, ridge period
            // and rendering values whatever their own seeds are. Changing the order of the draws
            // below changes every person.
            RandSeed(static_cast<uint32_t>((fid - 1) / kFingersPerPerson * kFingersPerPerson + 1));
            SampleFingerSize(kIndexFinger, &personWidth, &personHeight);
            personPeriod = AverageRidgePeriodFromRollWidth(ComputeRollWidth(personWidth));
            params.SampleRenderParams(rendering);
        }
        // Reseeding here makes the draws that follow depend on the finger's own seed and not on
        // how many the person's values used.
        RandSeed(static_cast<uint32_t>(seed));
        // Outside ten-fingers mode the rendering values come from the finger's seed, so they are
        // drawn after it is set.
        if (!tenFingers)
            params.SampleRenderParams(rendering);
        // One drawn share serves both axes. The draw is made once per finger, so its impressions
        // share the ranges and differ only in the position Contact picks inside them.
        const double maxShift = block.distributions[kDistMaxSkinTranslation].Sample() * kPercent;
        ShiftRange(g_CanvasWidth, kWidestSideAxis500, maxShift, &loX, &hiX);
        ShiftRange(g_CanvasHeight, kTallestTopAxis500, maxShift, &loY, &hiY);
    }

    // Must run before AveragePeriod and Noise, which use the ratio and the adjusted rendering
    // values set here. It must also run only once per object, since a second call would scale the
    // small-finger values again.
    SShapeValues Shape() override {
        progress.StepProgress("Fingerprint shape", false);
        SShapeValues v;  // symmetric horizontal semi-axes
        if (tenFingers) {
            SampleShapeParametersTenFingers(finger, personWidth, personHeight, &v.a1, &v.a2, &v.b1, &v.b2,
                                            true);
            // Compares this finger's full width with the person's index finger: semi-axes of 110
            // and 110 against a width of 200 give 1.1.
            ratio = static_cast<float>(v.a1 + v.a2) / static_cast<float>(personWidth);
            if (IsRingOrLittleFinger(finger)) {
                // The cap applies after scaling: 0.25 becomes 0.3 and is cut to about 0.2857.
                rendering.probN = std::min(rendering.probN * static_cast<double>(kSmallFingerNoiseFactor),
                                           kMaxSmallFingerProbN);
                // The floor works the same way: 1.1 becomes about 0.917 and is raised to 1.
                rendering.ridgeProm =
                    std::max(rendering.ridgeProm * static_cast<double>(kSmallFingerProminenceFactor),
                             kMinRidgeProminence);
            }
        } else {
            SampleShapeParameters(kIndexFinger, &v.a1, &v.a2, &v.b1, &v.b2, true);
        }
        return v;
    }

    SOrientationValues Orientation(const GenerationEngine& e) override {
        progress.StepProgress("Orientation field", false);
        SOrientationValues v;
        SDirMapParams& c = v.classParams;
        // The class is chosen even when the singularities are forced; forcing sets only their
        // coordinates.
        c.fClass = DrawFingerClass(block.classDistribution, tenFingers, finger);
        const bool forced = block.forceSingularities != 0;
        if (forced) {
            c.cx1 = block.core1X, c.cy1 = block.core1Y, c.cx2 = block.core2X, c.cy2 = block.core2Y;
            c.dx1 = block.delta1X, c.dy1 = block.delta1Y, c.dx2 = block.delta2X, c.dy2 = block.delta2Y;
        }
        // Needs the engine's roll width and centre, so the shape must already have been made.
        SetClassParameters(&c, forced, e.rollWidth, e.centerX, e.centerY);
        // With perturbations off no number is drawn, so the finger's later draws shift as well.
        // The switch therefore affects more than the orientation field.
        v.pert = block.noDirMapPerturbations != 0 ? 0 : RandomInt(0, g_GridWidth * g_GridHeight);
        return v;
    }

    float AveragePeriod(const GenerationEngine& e) override {
        progress.StepProgress("Frequency image", false);
        // A custom period wins over both modes and is returned without the limits applied below.
        if (customPeriod)
            return *customPeriod;
        if (!tenFingers)
            return AverageRidgePeriodFromRollWidth(e.rollWidth);
        // The person's period was derived from the index finger, so that finger takes it unscaled.
        if (finger == kIndexFinger)
            return personPeriod;
        const float dpi = static_cast<float>(g_Resolution);
        // Wider fingers get proportionally wider ridges. At 500 dpi the limits are 5 and 15
        // pixels: a person period of 9 with a ratio of 1.2 gives 10.8, while a ratio of 2 would
        // give 18 and is cut to 15.
        return std::clamp(ratio * personPeriod, kMinPeriodPerDpi * dpi, kMaxPeriodPerDpi * dpi);
    }

    float SeedProbability() override {
        progress.StepProgress("Ridge-line pattern", false);
        float p = static_cast<float>(RandUniform() * static_cast<double>(kSeedProbSpan) +
                                     static_cast<double>(kSeedProbMin));
        // The factor is applied after the draw, so switching it on leaves the generator's sequence
        // unchanged. The product is not limited here.
        if (block.useHighSeedProb != 0)
            p *= static_cast<float>(block.highSeedProb);
        return p;
    }

    int PermanentScratches() override {
        progress.StepProgress("Permanent scratches", false);
        return RoundHalfAway(block.distributions[kDistPermanentScratches].Sample());
    }

    SContactValues Contact() override {
        progress.StepProgress("Skin contact region", false);
        // Adding 1 to the difference makes both ends of the range available, and a range of 0 to 0
        // still asks for one choice. The horizontal draw comes before the vertical one; swapping
        // them changes the output for a given seed.
        const int x = loX + RandomIndex(hiX - loX + 1);
        const int y = loY + RandomIndex(hiY - loY + 1);
        // The engine gets the shift as a share of the canvas: 10 pixels on a width of 500 becomes
        // 0.02.
        return {.sktx = static_cast<float>(x) / static_cast<float>(g_CanvasWidth),
                .skty = static_cast<float>(y) / static_cast<float>(g_CanvasHeight)};
    }

    int PressureLevel() override {
        progress.StepProgress("Pressure/dryness", false);
        const double v = block.distributions[kDistPressureIntraclass].Sample();
        // Maps a draw of -100 to the finger's minimum, 0 to the middle and 100 to the maximum.
        // With limits of 20 and 80, a draw of 50 gives 75 * 60 * 0.01 + 20 = 65.
        return RoundHalfAway((v * 0.5 + 50) * (rendering.pressureMax - rendering.pressureMin) * kPercent +
                             rendering.pressureMin);
    }

    SDistortionValues Distortion(const GenerationEngine& e) override {
        progress.StepProgress("Skin distortion", false);
        const auto& d = block.distributions;
        const int dpi = g_Resolution;
        SDistortionValues v;
        v.fxA = static_cast<float>(g_CanvasWidth * static_cast<double>(kContactShareX));
        v.fxB = static_cast<float>(g_CanvasHeight * static_cast<double>(kContactShareY));
        v.fxX = static_cast<float>(e.centerX);
        v.fxY = static_cast<float>(e.centerY);
        // The draw is a percentage of the largest shift, which is scaled in whole pixels first. At
        // 1000 dpi that shift is 12 * 1000 / 500 = 24, so a draw of 50 gives 12 pixels.
        v.distTrX =
            static_cast<float>(d[kDistDistortionX].Sample() * (kDistortionShiftX500 * dpi / 500) * kPercent);
        v.distTrY =
            static_cast<float>(d[kDistDistortionY].Sample() * (kDistortionShiftY500 * dpi / 500) * kPercent);
        v.distAngle = static_cast<float>(d[kDistDistortionAngle].Sample());
        v.elast = static_cast<float>(d[kDistElasticity].Sample());
        // The distortion rotates about the centre of the contact ellipse, so both follow the
        // engine's finger centre.
        v.distRcX = v.fxX;
        v.distRcY = v.fxY;
        return v;
    }

    // Draws nothing: every impression gets the finger's own values, already adjusted by Shape for
    // ring and little fingers.
    SNoiseValues Noise() override {
        progress.StepProgress("Noising and rendering", false);
        return {.probN = rendering.probN,
                .numScr = rendering.numScr,
                .ridgeProm = rendering.ridgeProm,
                .vNoise = rendering.vNoise};
    }

    SRotationValues Rotation() override {
        progress.StepProgress("Rotation/translation", false);
        const auto& d = block.distributions;
        SRotationValues v;
        v.rotRcX = kRotationCentre;
        v.rotRcY = kRotationCentre;
        // Translations are drawn as percentages and passed on as fractions, so a draw of 5 becomes
        // 0.05. The order of the three draws is part of what a seed reproduces.
        v.rotTrX = static_cast<float>(d[kDistTranslationX].Sample() * static_cast<double>(kPercentF));
        v.rotTrY = static_cast<float>(d[kDistTranslationY].Sample() * static_cast<double>(kPercentF));
        v.rotAngle = static_cast<float>(d[kDistRotation].Sample());
        return v;
    }

    SBackgroundValues Background() override {
        progress.StepProgress("Background", false);
        SBackgroundValues v;
        // Contrast and gamma are drawn anew for each impression inside the finger's limits, both
        // ends included. A maximum below its minimum would ask for a choice among zero or fewer
        // values.
        v.ctrLev = rendering.contrastMin + RandomIndex(rendering.contrastMax - rendering.contrastMin + 1);
        v.gamma = rendering.gammaMin + RandomIndex(rendering.gammaMax - rendering.gammaMin + 1);
        v.bkType = block.backgroundType;
        v.bkN = block.backgroundNoise;
        return v;
    }

    std::optional<float> customPeriod;  // a custom finger's ridge period

  private:
    const SBatchParameterBlock& block;
    IBatchProgress& progress;
    const bool tenFingers;
    int finger = kIndexFinger;
    SRenderingParams rendering;
    int personWidth = 0, personHeight = 0;  // the person's index finger
    float personPeriod = 0;
    float ratio = 1;
    int loX = 0, hiX = 0, loY = 0, hiY = 0;  // contact-shift ranges, pixels
};

// The pointer belongs to the given string, which must stay alive and unchanged while the engine
// uses it. Null stands for no file.
const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

void CBatchFingGenParams::GenerateFinger(GenerationEngine& engine, int32_t seed, int32_t fid,
                                         IBatchProgress& progress) {
    SBatchParameterBlock& b = block;
    CFingerDraws draws(b, progress, fid);
    // Seeds the generator and must come before any engine step, since the steps go on drawing from
    // the same sequence.
    draws.DrawFingerValues(*this, seed, fid);
    BeginFingerOutputs(fid);

    SMasterInputs master;
    master.skipPermanentScratches = b.skipPermanentScratches != 0;
    CDirMat customMap;
    if (customInput != nullptr) {
        // The map takes no draws: it is read before the shape's.
        if (!LoadCustomMap(customInput->dirMapFile, customMap))
            return;
        // The engine receives a pointer to this local map, so customMap is declared outside the
        // block to last through GenerateMaster.
        master.directionalMap = &customMap;
        master.frequencyFile = OrNull(customInput->freqMapFile);
        master.seedImageFile = OrNull(customInput->seedImageFile);
        master.growthLimit = customInput->growthLimit;
        master.keepImageFile = OrNull(customInput->keepImageFile);
        draws.customPeriod = static_cast<float>(customInput->ridgePeriod);
    }
    engine.GenerateMaster(draws, master);
    // Set before the loop because the impression file names are built on it. Folder "/out", prefix
    // "fp" and finger 12 give "/out/fp12_"; a custom finger brings its own complete base path.
    basePath = customInput != nullptr
                   ? customInput->basePath
                   : GetFingerFolder(fid) + "/" + b.GetFilePrefix() + std::to_string(fid) + "_";

    SImpressionInputs impression;
    impression.skipContactRegion = b.skipFingerContactRegion != 0;
    impression.skipPressureDryness = b.skipPressureDryness != 0;
    impression.skipSkinDistortion = b.skipSkinDistortion != 0;
    impression.skipNoising = b.skipNoising != 0;
    impression.skipRotTransl = b.skipRotTransl != 0;
    impression.skipBackground = b.skipBackground != 0;
    impression.crop = {
        .cropX = b.cropX, .cropY = b.cropY, .resample = b.resample != 0, .resampleDpi = b.resampleDpi};
    // All impressions come from the one master made above and continue its random sequence.
    // Impression 3 therefore depends on the draws of 1 and 2, and cannot be made alone with the
    // same result.
    for (int k = 1; k <= b.numImpressions; ++k) {
        // The saving step works on the block's current impression, so the number must be set
        // before the files are written.
        b.currentImpression = k;
        engine.GenerateImpression(draws, impression);
        progress.StepProgress("Saving file(s)", true);
        // A failed save still leaves a line in the log, and the loop goes on with the next
        // impression.
        if (SaveImpressionFiles(engine, progress))
            Printf("%d\t%u\t%d\t%s\n", fid, static_cast<uint32_t>(seed), k,
                   engine.GetParameterLogLine().c_str());
        else
            Printf("%d\t%d\t%d\t--SAVE FILE(S) FAILED!\n", fid, seed, k);
    }
}
