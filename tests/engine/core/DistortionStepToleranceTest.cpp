// The skin distortion step on real fingerprints of every class at 250, 500 and 1000 dpi against
// the plain references computed from the same inputs: the warped impression and clean ridge
// images and the frequency image within the image tolerance, frequency values within 0.5 %, the
// orientation map within 0.1 degree, minutiae within 0.25 pixel and 0.5 degree, singularities
// equal. Each case prints its worst values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/GenerationEngine.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/distortion/DistortionReference.h"
#include "tests/engine/distortion/DistortionTolerance.h"
#include "tests/support/ImageTolerance.h"

namespace {

namespace ref = distortion_reference;

using namespace distortion_tolerance;

// A skin distortion at 500 dpi (translations scale with the resolution), the rotation about the
// centre of the close-contact ellipse as the batch and the wizard place it.
struct SMotion {
    const char* name;
    float elast;
    float trX, trY;  // pixels at 500 dpi
    float angle;     // degrees
};

// From mild over the batch's strongest (elasticity 0.8, translation 12 and 18 pixels, 6 degrees)
// to the strongest the wizard's sliders reach (elasticity 0.3, 10 degrees), where the band folds
// and every pixel takes the global method.
const SMotion kMotions[] = {
    {"mild", 1.6f, 3.0f, -4.0f, 1.5f},          {"typical", 1.2f, -7.0f, 10.0f, -3.0f},
    {"strong", 0.8f, 12.0f, -18.0f, 6.0f},      {"turned", 0.5f, 12.0f, -18.0f, 10.0f},
    {"strongest", 0.3f, -12.0f, 18.0f, -10.0f},
};

// Two fingers a case, sharing the motions.
struct SFingerRun {
    // Fixes the finger: the test seeds the generator with it once, and the motions of the run then
    // all distort that same finger.
    uint32_t seed;
    std::vector<const SMotion*> motions;
};
// Each motion appears once over the two runs, so a case covers all five motions while generating
// only two fingers.
const SFingerRun kRuns[] = {{11, {&kMotions[0], &kMotions[2], &kMotions[3]}},
                            {12, {&kMotions[1], &kMotions[4]}}};

// One finger's values drawn as the batch draws them, for a given class and motion.
struct SFingerValues : IMasterValues, IImpressionValues {
    // The test sets fClass before GenerateMaster() and motion before each Distortion(), since the
    // methods below read them when called.
    int fClass = 0;
    SMotion motion{};

    SShapeValues Shape() override {
        SShapeValues v;
        SampleShapeParameters(2, &v.a1, &v.a2, &v.b1, &v.b2, true);
        return v;
    }
    SOrientationValues Orientation(const GenerationEngine& e) override {
        SOrientationValues v;
        v.classParams.fClass = fClass;
        SetClassParameters(&v.classParams, false, e.rollWidth, e.centerX, e.centerY);
        v.pert = RandomInt(0, g_GridWidth * g_GridHeight);
        return v;
    }
    float AveragePeriod(const GenerationEngine& e) override {
        return AverageRidgePeriodFromRollWidth(e.rollWidth);
    }
    float SeedProbability() override { return static_cast<float>(0.0001 + 0.00015 * RandUniform()); }
    int PermanentScratches() override { return RandomInt(0, 5); }
    SContactValues Contact() override {
        // Ten pixels at 500 dpi, so 5 at 250 and 20 at 1000. The drawn shift is then divided by
        // the canvas size and handed over as a fraction of it.
        const int limit = 10 * g_Resolution / 500;
        return {.sktx = static_cast<float>(RandomInt(-limit, limit)) / static_cast<float>(g_CanvasWidth),
                .skty = static_cast<float>(RandomInt(-limit, limit)) / static_cast<float>(g_CanvasHeight)};
    }
    int PressureLevel() override { return RandomInt(-3, 3); }
    SDistortionValues Distortion(const GenerationEngine& e) override {
        // Only the translation depends on the resolution: 12 pixels at 500 dpi become 6 at 250 and
        // 24 at 1000, the same distance on the finger. The angle and the elasticity are passed on
        // unchanged.
        const float scale = static_cast<float>(g_Resolution) / 500.0f;
        SDistortionValues v;
        v.fxX = static_cast<float>(e.centerX);
        v.fxY = static_cast<float>(e.centerY);
        // The ellipse is sized from the canvas, a tenth of its width and a seventh of its height,
        // so it needs no scaling by the resolution.
        v.fxA = static_cast<float>(g_CanvasWidth * 0.1);
        v.fxB = static_cast<float>(g_CanvasHeight * 0.1428571);
        v.elast = motion.elast;
        v.distTrX = motion.trX * scale;
        v.distTrY = motion.trY * scale;
        v.distAngle = motion.angle;
        // The rotation centre is the ellipse centre, so it must be assigned after fxX and fxY.
        v.distRcX = v.fxX;
        v.distRcY = v.fxY;
        return v;
    }
    // The test itself calls neither this nor Rotation() nor Background(), as its steps end with
    // the distortion; fixed values complete the interface.
    SNoiseValues Noise() override { return {.probN = 0.07, .numScr = 10, .ridgeProm = 2.0, .vNoise = 0.003}; }
    SRotationValues Rotation() override {
        return {.rotRcX = 0.5f, .rotRcY = 0.5f, .rotTrX = 0.01f, .rotTrY = -0.015f, .rotAngle = 6.0f};
    }
    SBackgroundValues Background() override { return {.ctrLev = 20, .gamma = 50, .bkType = 0, .bkN = 0}; }
};

// Indexed by fClass, so the order must follow the class numbers, and AllCases() relies on there
// being five.
const char* const kClassNames[] = {"arch", "left loop", "right loop", "whorl", "tented arch"};

struct SStepCase {
    int fClass;
    int resolutionIndex;
    int areaIndex;  // the smallest area at 1000 dpi keeps the run short
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the spaces are
// replaced: class 4 at 1000 dpi gives tented_arch_1000dpi. The area is not part of the name, so
// two cases that differ only in the area would clash.
std::string CaseName(const SStepCase& c) {
    std::string name = kClassNames[c.fClass];
    for (char& ch : name)
        if (ch == ' ')
            ch = '_';
    return name + "_" + std::to_string(ResolutionTable[c.resolutionIndex]) + "dpi";
}

// GoogleTest finds this by argument lookup and shows the case by name; without it a failure would
// list the raw bytes of the struct.
void PrintTo(const SStepCase& c, std::ostream* os) {
    *os << CaseName(c);
}

std::vector<SStepCase> AllCases() {
    // One case for each pair of class and resolution, 15 with the three resolutions.
    std::vector<SStepCase> cases;
    for (int fClass = 0; fClass < 5; ++fClass)
        for (int res = 0; res < kResolutionCount; ++res)
            cases.push_back({fClass, res, res == 2 ? 0 : 2});
    return cases;
}

struct DistortionStepTolerance : ::testing::TestWithParam<SStepCase> {};

TEST_P(DistortionStepTolerance, OutputsMatchThePlainReferences) {
    const SStepCase c = GetParam();
    // Must come first: the canvas size and resolution that it sets are read by the drawn values
    // and by the reference calls below.
    SetImageGeometry(c.areaIndex, c.resolutionIndex);
    GenerationEngine e;
    // The singularities, direction map, frequency image and clean ridge image are all compared
    // below, so their output is requested before Prepare() and before any step runs.
    e.saveIsoTemplate = true;
    e.saveSingularities = true;
    e.saveDirMap = true;
    e.saveFrequencyImage = true;
    e.saveRidgePattern = true;
    e.generatePores = true;
    e.Prepare();
    for (const SFingerRun& run : kRuns) {
        const uint32_t seed = run.seed;
        SFingerValues values;
        values.fClass = c.fClass;
        // Seeded before the master, so the values drawn for the master, the contact region and the
        // pressure all follow from this one seed, and a failing finger can be reproduced from the
        // printed line.
        RandSeed(seed);
        // The three steps run in the order of the chain and only once a run. They leave the
        // pressure image and the contact stage, the two inputs from which every motion starts.
        e.GenerateMaster(values, SMasterInputs{});
        e.ApplyContactRegion(values.Contact(), false);
        e.ApplyPressureDryness(values.PressureLevel(), false);
        // The stage before the distortion, held by reference. Every motion reads it again, both in
        // the engine and in the references, so the distortion step must not change it.
        const SChainStage& in = e.chains[kChainContact];
        // Without minutiae the comparison of minutiae would pass with nothing compared.
        ASSERT_GT(in.minutiae.GetMinutiaCount(), 0);
        for (const SMotion* motion : run.motions) {
            // On the small area at 1000 dpi the turned band folds (the global method everywhere,
            // as for the strongest): left out there to keep the run short.
            if (motion == &kMotions[3] && g_Resolution == 1000)
                continue;
            const SMotion& m = *motion;
            // Set before Distortion() is called, which reads it. The same v then feeds the engine
            // and the references, so a difference can only come from the computation and not from
            // the inputs.
            values.motion = m;
            const SDistortionValues v = values.Distortion(e);
            e.ApplySkinDistortion(v, false);
            const SChainStage& out = e.chains[kChainDistortion];

            // The references get their parameters from v through the same two functions for all
            // outputs; the engine is given v alone.
            const SContactEllipse ellipse = MakeContactEllipse(v.fxX, v.fxY, v.fxA, v.fxB);
            const SDistortionParams d = MakeDistortionParams(&ellipse, v.elast, v.distTrX, v.distTrY,
                                                             v.distRcX, v.distRcY, v.distAngle, nullptr);
            // Computed once a motion over the whole canvas and shared by the references for the
            // impression, the clean ridge image and the frequency values. Those for the
            // orientations, minutiae and singularities work from d directly.
            const std::vector<SFloatPoint> field = ref::ReferenceField(g_CanvasWidth, g_CanvasHeight, d);

            // The impression is warped from the pressure image, not from an image of the contact
            // stage, and 255 is white.
            const SImageDifference image = MeasureImageDifference(
                e.distortionImage, ref::ReferenceRemapOnField(e.pressureImage, field, 255));
            // A copy, because the contact stage must stay as it is for the next motion. It takes
            // the background value of the engine's output, so that both sides use the same value
            // for background and differ only through the warp.
            CBmpImage ridgeSource = in.cleanRidge;
            ridgeSource.backgroundValue = out.cleanRidge.backgroundValue;
            const SImageDifference ridge =
                MeasureImageDifference(out.cleanRidge, ref::ReferenceRemapOnField(ridgeSource, field, -1));
            // The frequencies are kept as numbers first. They are compared twice: turned into
            // bytes against the stored image, and as values, where the rounding to bytes would
            // hide small errors.
            const std::vector<ref::SReferenceFrequency> freqValues =
                ref::ReferenceFrequencyValuesOnField(in.dirMap, in.frequency, field, d);
            const SImageDifference freqImage =
                MeasureImageDifference(out.frequency, ref::ReferenceFrequencyBytes(in.frequency, freqValues));
            // The comparison also gets the source maps and the distortion, beyond the two results,
            // and sorts the differences into sample moves, unexplained ones and pixels defined on
            // one side only. Each kind has its own limit below.
            const SFrequencyDifference freq =
                CompareFrequencies(out.frequency, freqValues, in.dirMap, in.frequency, d);
            // Compared cell by cell, not pixel by pixel; the worst row and column reported on
            // failure are cells of the direction map.
            const SOrientationDifference orientation =
                CompareOrientations(out.dirMap, ref::ReferenceDirMat(in.dirMap, d));
            const std::vector<ref::SReferenceMinutia> refMinutiae = ref::ReferenceMinutiae(in.minutiae, d);
            const SMinutiaDifference minutiae = CompareMinutiae(out.minutiae, refMinutiae);
            const std::vector<SSingularity> refSingularities = ref::ReferenceSingularities(in.minutiae, d);

            char line[640];
            // The line is built once for both the output and the trace. snprintf cuts a longer
            // text at the buffer size and still ends it properly. The casts make the counters fit
            // %lld whatever integer type they have.
            std::snprintf(
                line, sizeof line,
                "%s %d dpi seed %u %s: image %d (%lld >0, %lld >1 of %lld); ridge %d (%lld, %lld); "
                "freq image %d (%lld, %lld); freq %.4f %% at (%d, %d), %lld sample moves, %lld "
                "unexplained, %lld defined apart; orientation %.2e deg, %d defined apart; minutiae "
                "%zu/%d, %.3f px, %.4f deg, %d unmatched; singularities %s",
                kClassNames[c.fClass], g_Resolution, seed, m.name, image.worst,
                static_cast<long long>(image.differing), static_cast<long long>(image.overOne),
                static_cast<long long>(image.pixels), ridge.worst, static_cast<long long>(ridge.differing),
                static_cast<long long>(ridge.overOne), freqImage.worst,
                static_cast<long long>(freqImage.differing), static_cast<long long>(freqImage.overOne),
                freq.worstShare * 100.0, freq.worstX, freq.worstY, static_cast<long long>(freq.sampleMoved),
                static_cast<long long>(freq.unexplained), static_cast<long long>(freq.definedMismatch),
                orientation.worstDegrees, orientation.definedMismatch, refMinutiae.size(),
                out.minutiae.GetMinutiaCount(), minutiae.worstPixels, minutiae.worstDegrees,
                minutiae.unmatched, out.minutiae.singularities == refSingularities ? "equal" : "DIFFER");
            // Printed before the checks, so the worst values of passing motions are recorded too
            // and show how much of the tolerance is used.
            std::printf("%s\n", line);
            // Attaches the line to every failure until the end of this loop pass, naming the
            // class, resolution, seed and motion that the messages below leave out.
            SCOPED_TRACE(line);

            // Expectations rather than assertions from here on: one output out of tolerance does
            // not hide the state of the others, and the remaining motions still run.
            EXPECT_TRUE(image.WithinTolerance()) << "impression: " << image.Text();
            EXPECT_TRUE(ridge.WithinTolerance()) << "clean ridge: " << ridge.Text();
            EXPECT_TRUE(freqImage.WithinTolerance()) << "frequency image: " << freqImage.Text();
            EXPECT_EQ(freq.unexplained, 0);
            EXPECT_EQ(freq.definedMismatch, 0);
            // At most one pixel in a thousand may have moved to another sample, written as a
            // product to avoid a division: 400000 pixels allow 400.
            EXPECT_LE(freq.sampleMoved * 1000, freq.pixels);
            // A fraction, not a percentage: 0.004 here is printed above as 0.4000 %.
            EXPECT_LE(freq.worstShare, kMaxFrequencyShare);
            EXPECT_LE(orientation.worstDegrees, kMaxOrientationDegrees)
                << "cell row " << orientation.worstRow << " column " << orientation.worstCol;
            EXPECT_EQ(orientation.definedMismatch, 0);
            EXPECT_EQ(out.minutiae.GetMinutiaCount(), static_cast<int>(refMinutiae.size()));
            EXPECT_EQ(minutiae.unmatched, 0);
            EXPECT_LE(minutiae.worstPixels, kMaxMinutiaPixels) << "minutia " << minutiae.worstPixelsId;
            EXPECT_LE(minutiae.worstDegrees, kMaxMinutiaDegrees) << "minutia " << minutiae.worstDegreesId;
            // Compared for exact equality, order included, unlike the minutiae, which have a
            // tolerance in position and angle.
            EXPECT_EQ(out.minutiae.singularities, refSingularities);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClassesAndResolutions, DistortionStepTolerance, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SStepCase>& param) {
                             return CaseName(param.param);
                         });

}  // namespace
