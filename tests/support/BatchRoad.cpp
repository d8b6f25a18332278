/*
 * Takes one finger from a seed and a parameter block to saved files: it seeds the random
 * generator, samples the rendering parameters, has the engine build the master print and then each
 * impression, and writes the outputs. CBatchRoad hands itself to the engine as the source of
 * values, so its small methods turn the block's distributions into the numbers of each stage.
 * BeginFinger must run before GenerateImpression, because it sets the shift ranges, rendering
 * limits and base path used there. The free functions at the end prepare a block, the background
 * models and the engine.
 */
#include "tests/support/BatchRoad.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "batch/params/CBatchFingGenParams.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace corvel::test {

namespace {

constexpr int kIndexFinger = 2;  // the finger type outside ten-fingers mode
constexpr int kGrowthLimit = 12;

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
constexpr float kPercentF = 0.01f;
constexpr float kRotationCentre = 0.5f;

// Seed probability per pixel at 500 dpi: 0.0001 .. 0.00025.
constexpr float kSeedProbSpan = 0.00015f;
constexpr float kSeedProbMin = 0.0001f;

// Indexed by the block's fileType, so the order must match the switch in SaveImpressionFiles, and
// kFileTypeCount the number of entries.
constexpr const char* kImageExtensions[] = {"bmp", "tif", "wsq", "png"};
constexpr int kFileTypeCount = 4;

// The finger's contact-shift range on one axis of a canvas of the given size.
void ShiftRange(int canvasSize, int axis500, double share, int* lo, int* hi) {
    const int dpi = g_Resolution;
    // At 500 dpi a canvas 600 wide leaves 300 - 280 - 4 - 1 = 15 pixels on each side; a share of
    // 0.4 then gives a range of -6 to 6.
    const int room = canvasSize / 2 - axis500 * dpi / 500 - kShiftRim500 * dpi / 500 - 1;
    // A canvas too small for the largest finger has negative room, which becomes a shift of 0.
    const int limit = std::clamp(room, 0, kMaxShift500 * dpi / 500);
    *lo = RoundHalfAway(-limit * share);
    *hi = RoundHalfAway(limit * share);
}

}  // namespace

CBatchRoad::CBatchRoad(CBatchFingGenParams& params_, GenerationEngine& engine_)
    : params(params_), engine(engine_) {}

void CBatchRoad::GenerateFinger(uint32_t fingerSeed, int fid) {
    BeginFinger(fingerSeed, fid);
    // Impressions count from 1, as the file names do. The result is not looked at, so a failed
    // save does not stop the following impressions.
    for (int k = 1; k <= params.block.numImpressions; ++k)
        GenerateImpression(k);
}

void CBatchRoad::BeginFinger(uint32_t fingerSeed, int fid) {
    SBatchParameterBlock& b = params.block;
    seed = fingerSeed;

    // Starting from a fresh struct keeps values of the previous finger out of this one.
    rendering = SRenderingParams{};
    // Seeding comes before the first draw, so that the sampled parameters follow from the finger's
    // seed.
    RandSeed(fingerSeed);
    params.SampleRenderParams(rendering);

    // Drawn once per finger, as a share of the possible shift: a sample of 50 gives 0.5. The
    // impressions then pick their positions within the same range.
    const double maxShift = b.distributions[kDistMaxSkinTranslation].Sample() * kPercent;
    ShiftRange(g_CanvasWidth, kWidestSideAxis500, maxShift, &loX, &hiX);
    ShiftRange(g_CanvasHeight, kTallestTopAxis500, maxShift, &loY, &hiY);

    b.currentFinger = fid;
    b.currentImpression = 0;
    logText.clear();
    writtenFiles.clear();

    SMasterInputs inputs;
    inputs.skipPermanentScratches = b.skipPermanentScratches != 0;
    // Passing this object lets the engine take its values from the methods below. The shift ranges
    // and rendering parameters are already set by now.
    engine.GenerateMaster(*this, inputs);

    // The impression number and extension are added later: finger 7 gives a name ending in 7_, and
    // its third impression 7_3.png. GetFingerFolder may also create the subfolder here.
    basePath = GetFingerFolder(fid) + "/" + b.GetFilePrefix() + std::to_string(fid) + "_";
}

SShapeValues CBatchRoad::Shape() {
    SShapeValues v;  // symmetric horizontal semi-axes
    SampleShapeParameters(kIndexFinger, &v.a1, &v.a2, &v.b1, &v.b2, true);
    return v;
}

SOrientationValues CBatchRoad::Orientation(const GenerationEngine& e) {
    const SBatchParameterBlock& b = params.block;
    SOrientationValues v;
    SDirMapParams& c = v.classParams;
    c.fClass = DrawFingerClass(b.classDistribution, false, kIndexFinger);
    // With forced singularities the block's core and delta positions go in first, and the flag
    // tells SetClassParameters that they were given.
    const bool forced = b.forceSingularities != 0;
    if (forced) {
        c.cx1 = b.core1X, c.cy1 = b.core1Y, c.cx2 = b.core2X, c.cy2 = b.core2Y;
        c.dx1 = b.delta1X, c.dy1 = b.delta1Y, c.dx2 = b.delta2X, c.dy2 = b.delta2Y;
    }
    SetClassParameters(&c, forced, e.rollWidth, e.centerX, e.centerY);
    // With perturbations switched off the value is 0 and no number is drawn for it.
    v.pert = b.noDirMapPerturbations != 0 ? 0 : RandomInt(0, g_GridWidth * g_GridHeight);
    return v;
}

float CBatchRoad::AveragePeriod(const GenerationEngine& e) {
    return AverageRidgePeriodFromRollWidth(e.rollWidth);
}

float CBatchRoad::SeedProbability() {
    // A uniform draw of 0.5 gives 0.0001 + 0.000075 = 0.000175.
    float p = static_cast<float>(RandUniform() * static_cast<double>(kSeedProbSpan) +
                                 static_cast<double>(kSeedProbMin));
    // highSeedProb is a factor on the drawn value and not a replacement, and the draw is made in
    // either case.
    if (params.block.useHighSeedProb != 0)
        p *= static_cast<float>(params.block.highSeedProb);
    return p;
}

int CBatchRoad::PermanentScratches() {
    return RoundHalfAway(params.block.distributions[kDistPermanentScratches].Sample());
}

SContactValues CBatchRoad::Contact() {
    // The + 1 makes the upper end reachable: -6 to 6 has 13 positions. An empty shift range leaves
    // one position, 0.
    const int x = loX + RandomIndex(hiX - loX + 1);
    const int y = loY + RandomIndex(hiY - loY + 1);
    // The shift is drawn in whole pixels and handed over as a fraction of the canvas: 6 pixels of
    // 600 become 0.01.
    return {.sktx = static_cast<float>(x) / static_cast<float>(g_CanvasWidth),
            .skty = static_cast<float>(y) / static_cast<float>(g_CanvasHeight)};
}

int CBatchRoad::PressureLevel() {
    const double v = params.block.distributions[kDistPressureIntraclass].Sample();
    // Maps -100 to 100 onto the finger's pressure range. With limits 20 and 60 a sample of -50 is
    // 25 per cent of the way, so 20 + 10 = 30.
    return RoundHalfAway((v * 0.5 + 50) * (rendering.pressureMax - rendering.pressureMin) * kPercent +
                         rendering.pressureMin);
}

SDistortionValues CBatchRoad::Distortion(const GenerationEngine& e) {
    const auto& d = params.block.distributions;
    const int dpi = g_Resolution;
    SDistortionValues v;
    // The semi-axes of the contact ellipse grow with the canvas, while its centre is the finger's
    // own.
    v.fxA = static_cast<float>(g_CanvasWidth * static_cast<double>(kContactShareX));
    v.fxB = static_cast<float>(g_CanvasHeight * static_cast<double>(kContactShareY));
    v.fxX = static_cast<float>(e.centerX);
    v.fxY = static_cast<float>(e.centerY);
    // A sample of 100 means 12 pixels at 500 dpi and 24 at 1000 dpi, so 50 at 500 dpi shifts by 6.
    // The scaled pixel count is a whole number, because that division is done in integers.
    v.distTrX =
        static_cast<float>(d[kDistDistortionX].Sample() * (kDistortionShiftX500 * dpi / 500) * kPercent);
    v.distTrY =
        static_cast<float>(d[kDistDistortionY].Sample() * (kDistortionShiftY500 * dpi / 500) * kPercent);
    v.distAngle = static_cast<float>(d[kDistDistortionAngle].Sample());
    v.elast = static_cast<float>(d[kDistElasticity].Sample());
    // The distortion turns about the centre of the contact ellipse.
    v.distRcX = v.fxX;
    v.distRcY = v.fxY;
    return v;
}

SNoiseValues CBatchRoad::Noise() {
    // These values were sampled in BeginFinger, so nothing is drawn here and the impressions of a
    // finger share them.
    return {.probN = rendering.probN,
            .numScr = rendering.numScr,
            .ridgeProm = rendering.ridgeProm,
            .vNoise = rendering.vNoise};
}

SRotationValues CBatchRoad::Rotation() {
    const auto& d = params.block.distributions;
    SRotationValues v;
    v.rotRcX = kRotationCentre;
    v.rotRcY = kRotationCentre;
    // Translations are sampled in per cent and passed as fractions, so 5 becomes 0.05; the angle
    // keeps its sampled unit.
    v.rotTrX = static_cast<float>(d[kDistTranslationX].Sample() * static_cast<double>(kPercentF));
    v.rotTrY = static_cast<float>(d[kDistTranslationY].Sample() * static_cast<double>(kPercentF));
    v.rotAngle = static_cast<float>(d[kDistRotation].Sample());
    return v;
}

SBackgroundValues CBatchRoad::Background() {
    SBackgroundValues v;
    // Both limits can be drawn, and equal limits give that one value. The limits belong to the
    // finger, the choice between them to the impression.
    v.ctrLev = rendering.contrastMin + RandomIndex(rendering.contrastMax - rendering.contrastMin + 1);
    v.gamma = rendering.gammaMin + RandomIndex(rendering.gammaMax - rendering.gammaMin + 1);
    v.bkType = params.block.backgroundType;
    v.bkN = params.block.backgroundNoise;
    return v;
}

bool CBatchRoad::GenerateImpression(int k) {
    SBatchParameterBlock& b = params.block;
    // Must be set before saving, as SaveImpressionFiles builds the file names from it.
    b.currentImpression = k;
    SImpressionInputs inputs;
    inputs.skipContactRegion = b.skipFingerContactRegion != 0;
    inputs.skipPressureDryness = b.skipPressureDryness != 0;
    inputs.skipSkinDistortion = b.skipSkinDistortion != 0;
    inputs.skipNoising = b.skipNoising != 0;
    inputs.skipRotTransl = b.skipRotTransl != 0;
    inputs.skipBackground = b.skipBackground != 0;
    inputs.crop = {
        .cropX = b.cropX, .cropY = b.cropY, .resample = b.resample != 0, .resampleDpi = b.resampleDpi};
    engine.GenerateImpression(*this, inputs);

    // Long enough for the longest case, the failure line: three numbers of up to 11 characters,
    // three tabs and 23 characters of text make 59, plus the terminator.
    char line[64];
    // Each impression adds one line to the log, whether its files were saved or not; the engine's
    // parameters appear on success alone.
    if (SaveImpressionFiles()) {
        std::snprintf(line, sizeof line, "%d\t%u\t%d\t", b.currentFinger, seed, k);
        logText += line + engine.GetParameterLogLine() + "\n";
        return true;
    }
    std::snprintf(line, sizeof line, "%d\t%d\t%d\t--SAVE FILE(S) FAILED!\n", b.currentFinger,
                  static_cast<int>(seed), k);
    logText += line;
    return false;
}

CBatchRoad::SImpressionNames CBatchRoad::NamesOf(int k) const {
    const int type = params.block.fileType;
    const std::string base = basePath + std::to_string(k);
    SImpressionNames names;
    // A type outside the table leaves the name ending in a dot; SaveImpressionFiles turns such a
    // type down before it asks for names. The ridge pattern is a PNG whatever the image type.
    names.image = base + "." + (type >= 0 && type < kFileTypeCount ? kImageExtensions[type] : "");
    names.isoTemplate = base + ".ist";
    names.dirMap = base + ".dirmap";
    names.frequencyMap = base + ".frqmap";
    names.ridgePattern = base + "_R.png";
    return names;
}

std::string CBatchRoad::GetFingerFolder(int fid) const {
    const SBatchParameterBlock& b = params.block;
    const std::string& out = params.GetOutputDirectory();
    if (b.useSubfolders == 0)
        return out;
    const int g = b.fingersPerSubfolder;
    // Groups start at finger 1. With 100 fingers per folder, finger 250 gives 100 * (249 / 100) +
    // 1 = 201 and the folder 0000000201-0000000300. The group size must not be 0.
    const int first = g * ((fid - 1) / g) + 1;
    char name[32];
    std::snprintf(name, sizeof name, "/%010d-%010d", first, first + g - 1);
    const std::string folder = out + name;
    // The folder is made when the first finger of a group comes by, here 201; the others of the
    // group expect it to exist.
    if ((fid - 1) % g == 0) {
        std::error_code ignored;  // an existing folder or a failure is not reported
        std::filesystem::create_directory(folder, ignored);
    }
    return folder;
}

bool CBatchRoad::SaveImpressionFiles() {
    const SBatchParameterBlock& b = params.block;
    if (b.fileType < 0 || b.fileType >= kFileTypeCount)
        return false;
    GenerationEngine& e = engine;
    const SImpressionNames n = NamesOf(b.currentImpression);
    // Names are collected locally and join writtenFiles at the end, so that list gains either the
    // full set of an impression or nothing.
    std::vector<std::string> written;
    bool ok = false;
    switch (b.fileType) {
        case 0:
            ok = e.finalImage.SaveBmp(n.image.c_str());
            break;
        case 1:
            ok = e.finalImage.SaveTiff(n.image.c_str());
            break;
        case 2:
            ok = e.finalImage.SaveWsq(n.image.c_str());
            break;
        default:
            ok = e.finalImage.SavePng(n.image.c_str());
            break;
    }
    if (ok)
        written.push_back(n.image);
    // The assignment inside the condition carries the result on: the first failed save clears ok
    // and the later ones are skipped. An output that is switched off leaves ok as it was, because
    // its save call is not reached.
    if (ok && b.saveIsoTemplate != 0 && (ok = e.finalTemplate.SaveISO(n.isoTemplate.c_str())))
        written.push_back(n.isoTemplate);
    if (ok && b.saveDirMap != 0 && (ok = e.dirMapFinal.SaveDirImg(n.dirMap.c_str())))
        written.push_back(n.dirMap);
    if (ok && b.saveFrequencyImage != 0 &&
        (ok = e.dirMapFinal.SaveFrqImg(e.chains[kChainFinal].frequency, n.frequencyMap.c_str())))
        written.push_back(n.frequencyMap);
    if (ok && b.saveRidgePattern != 0 &&
        (ok = e.chains[kChainFinal].cleanRidge.SavePng(n.ridgePattern.c_str())))
        written.push_back(n.ridgePattern);
    if (ok)
        writtenFiles.insert(writtenFiles.end(), written.begin(), written.end());
    return ok;
}

void SetRealisticBlock(SBatchParameterBlock& block) {
    const auto uniform = [](double lo, double hi) { return SDistribution(kDistUniform, lo, hi, 1.0); };
    // Gaussian: shape standard deviations in the half range.
    const auto gaussian = [](double lo, double hi, double shape) {
        return SDistribution(kDistGaussian, lo, hi, shape);
    };
    // The file type and the number of impressions are not set here and stay as the caller chose
    // them.
    auto& d = block.distributions;
    d[kDistTranslationX] = gaussian(-5, 5, 2);  // per cent of the canvas
    d[kDistTranslationY] = gaussian(-5, 5, 2);
    d[kDistRotation] = gaussian(-20, 20, 2);  // degrees
    // In Distortion 100 per cent is 12 pixels at 500 dpi, so with two deviations in the half range
    // the standard deviation is 6 pixels.
    d[kDistDistortionX] = gaussian(-100, 100, 2);
    d[kDistDistortionY] = gaussian(-100, 100, 2);
    d[kDistDistortionAngle] = gaussian(-6, 6, 2);
    d[kDistElasticity] = uniform(0.8, 1.6);
    // Rounded to a count in PermanentScratches, so 0 and 5 come up about half as often as 1 to 4.
    d[kDistPermanentScratches] = uniform(0, 5);
    d[kDistRidgeLineNoise] = uniform(10, 40);  // per cent
    d[kDistRidgeProminence] = uniform(0, 50);
    d[kDistValleyNoise] = uniform(0, 40);
    d[kDistNoiseScratches] = uniform(0, 4);
    // Read in BeginFinger as a share, so the contact shift covers at most half of the room
    // ShiftRange finds.
    d[kDistMaxSkinTranslation] = uniform(0, 50);
    d[kDistPressureDryness] = gaussian(-60, 60, 2);
    // The full span lets PressureLevel reach both ends of the finger's pressure range.
    d[kDistPressureIntraclass] = uniform(-100, 100);
    d[kDistContrast] = uniform(0, 30);
    d[kDistGamma] = uniform(-40, 0);
    block.backgroundType = 1;
    block.backgroundNoise = 2;
    block.generatePores = 1;
    // With the switches for template, direction map, frequency image and ridge pattern on, an
    // impression saves five files, the image included.
    block.saveIsoTemplate = 1;
    block.saveSingularities = 1;
    block.saveDirMap = 1;
    block.saveFrequencyImage = 1;
    block.saveRidgePattern = 1;
    block.overwrite = 1;
}

int LoadBackgroundModelsOnce(const char* folder) {
    CCorvelBackgroundGeneratorArray& models = *GetBackgroundGenerators();
    // Models already in the global array are kept and the folder is then not read.
    if (models.GetSize() == 0)
        models.LoadFolder(folder);
    return models.GetSize();
}

void PrepareBatchEngine(const CBatchFingGenParams& params, GenerationEngine& engine, int areaIndex,
                        int resolutionIndex) {
    // Sets the canvas size and resolution that BeginFinger and the value methods read, so it has
    // to come before a finger is generated.
    SetImageGeometry(areaIndex, resolutionIndex);
    params.ApplyToEngine(engine);
}

}  // namespace corvel::test
