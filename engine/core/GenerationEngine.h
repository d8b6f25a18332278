#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/CDistortionSolver.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/models/SDirMapParams.h"
#include "engine/render/SSpeckleShape.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/SStructElement.h"

// The engine's fields, grouped by what they hold. Every field keeps the name that the wizard,
// the batch driver and the parameter log use.

// Step parameters, written by the caller before a step runs (and step 1's results).
struct SEngineParameters {
    // Step 1: shape.
    int a1 = 0;  // right horizontal semi-axis, canvas pixels
    int a2 = 0;  // left horizontal semi-axis
    int b1 = 0;  // top vertical semi-axis
    int b2 = 0;  // bottom vertical semi-axis
    double rollWidth = 0.0;
    int centerX = 0;
    int centerY = 0;
    // Step 2: orientation field.
    int pert = 0;
    SDirMapParams classParams;
    // Step 3: ridges and pores.
    float seedProb = 0;  // per pixel, defined at 500 dpi
    bool generatePores = false;
    double poreDiameter = 0.0;        // millimetres
    double poreSpacingDivisor = 0.0;  // pore spacing = res / divisor pixels
    float avgPeriod = 0;              // average ridge period in pixels (steps 3, 8 and pores)
    // Steps 4 to 6.
    int numPermScr = 0;
    float sktx = 0;  // contact shift, fractions of the canvas
    float skty = 0;
    int pdLev = 0;
    // Step 7: close-contact ellipse (pixels), elasticity, translation and rotation.
    float fxX = 0, fxY = 0, fxA = 0, fxB = 0, elast = 0;
    float distTrX = 0, distTrY = 0, distRcX = 0, distRcY = 0, distAngle = 0;
    // Step 8.
    double probN = 0.0;
    int numScr = 0;
    double ridgeProm = 0.0;
    double vNoise = 0.0;
    // Step 9: fractions of the canvas, degrees.
    float rotRcX = 0, rotRcY = 0, rotTrX = 0, rotTrY = 0;
    float rotAngle = 0;
    // Step 10.
    int ctrLev = 0;
    int gamma = 50;
    int bkType = 0;  // background generator, 1-based; 0 none
    int bkN = 0;
    // Final crop and resampling.
    int cropX = 0;
    int cropY = 0;
    bool resample = false;
    int resampleDpi = 0;
};

// Switches of the four chains that follow the geometric steps.
struct SEngineSwitches {
    bool saveDirMap = false;
    bool saveFrequencyImage = false;  // also runs the orientation-map chain
    bool saveRidgePattern = false;
    bool saveIsoTemplate = false;
    bool saveSingularities = false;
    bool noExternalMinutiaeRemoval = false;
};

// One image per step.
struct SEngineImages {
    CBmpImage maskImage;  // 0 inside the fingerprint, 255 outside
    CBmpImage seedImage;
    CBmpImage ridgeImage;  // 0 ridge, 255 background
    CBmpImage scratchImage, contactImage, pressureImage, distortionImage, renderImage, rotationImage,
        backgroundImage;
    CBmpImage finalImage;
    CBmpImage gridMask;  // the mask on the orientation grid, one pixel per cell
};

// Chain stages: [0] steps 2 and 3, [1] step 5, [2] step 7, [3] step 8, [4] step 9, [5] final.
enum EChainStage {
    kChainStart = 0,
    kChainContact,
    kChainDistortion,
    kChainRender,
    kChainRotation,
    kChainFinal,
    kChainStageCount
};

// One stage of the four chains that follow the geometric steps.
struct SChainStage {
    CDirMat dirMap;              // the orientation map
    CBmpImage frequency;         // ten times the ridge period of each pixel
    CBmpImage cleanRidge;        // the ridge pattern without noise
    CMinutiaeTemplate minutiae;  // the template
};

// A step's operation on each chain member; an empty one leaves that member as it is.
struct SChainOps {
    std::function<void(CMinutiaeTemplate&)> minutiae;
    std::function<void(CDirMat&)> dirMap;
    std::function<void(CBmpImage&)> cleanRidge;
    std::function<void(CBmpImage&)> frequency;
};

struct SEngineChains {
    std::array<SChainStage, kChainStageCount> chains;
    // The members that the wizard and the files name.
    CDirMat& dirMap = chains[kChainStart].dirMap;
    CDirMat& dirMapFinal = chains[kChainFinal].dirMap;
    CMinutiaeTemplate& extractedTemplate = chains[kChainStart].minutiae;
    CMinutiaeTemplate& finalTemplate = chains[kChainFinal].minutiae;
};

// The values of the steps, each record written into the engine fields of the same names just
// before its step runs.
struct SShapeValues {
    int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
};
struct SOrientationValues {
    SDirMapParams classParams;
    int pert = 0;
};
struct SContactValues {
    float sktx = 0, skty = 0;
};
struct SDistortionValues {
    float fxX = 0, fxY = 0, fxA = 0, fxB = 0, elast = 0;
    float distTrX = 0, distTrY = 0, distRcX = 0, distRcY = 0, distAngle = 0;
};
struct SNoiseValues {
    double probN = 0.0;
    int numScr = 0;
    double ridgeProm = 0.0;
    double vNoise = 0.0;
};
struct SRotationValues {
    float rotRcX = 0, rotRcY = 0, rotTrX = 0, rotTrY = 0;
    float rotAngle = 0;
};
struct SBackgroundValues {
    int ctrLev = 0;
    int gamma = 50;
    int bkType = 0;
    int bkN = 0;
};
struct SCropValues {
    int cropX = 0, cropY = 0;
    bool resample = false;
    int resampleDpi = 0;
};

class GenerationEngine;

// The values of a finger's master fingerprint (steps 1 to 4). Each is asked for when its step
// begins, after the steps before it have run, so the draws that make it keep the pipeline's order.
class IMasterValues {
  public:
    virtual ~IMasterValues() = default;
    virtual SShapeValues Shape() = 0;
    // After the shape: reads the roll width and the centre.
    virtual SOrientationValues Orientation(const GenerationEngine& engine) = 0;
    virtual float AveragePeriod(const GenerationEngine& engine) = 0;
    virtual float SeedProbability() = 0;
    virtual int PermanentScratches() = 0;
};

// What a master fingerprint takes besides its values: a custom finger's files, and whether
// its step 4 is passed through.
struct SMasterInputs {
    static constexpr int kGrowthLimit = 12;
    const CDirMat* directionalMap = nullptr;  // shape and orientation field from this map
    const char* frequencyFile = nullptr;
    const char* seedImageFile = nullptr;
    int growthLimit = kGrowthLimit;
    const char* keepImageFile = nullptr;
    bool skipPermanentScratches = false;
};

// The values of one impression (steps 5 to 10), asked for like those of the master.
class IImpressionValues {
  public:
    virtual ~IImpressionValues() = default;
    virtual SContactValues Contact() = 0;
    virtual int PressureLevel() = 0;
    // Reads the shape's centre.
    virtual SDistortionValues Distortion(const GenerationEngine& engine) = 0;
    virtual SNoiseValues Noise() = 0;
    virtual SRotationValues Rotation() = 0;
    virtual SBackgroundValues Background() = 0;
};

// Pass-through flags of steps 5 to 10 and the final crop of every impression.
struct SImpressionInputs {
    bool skipContactRegion = false;
    bool skipPressureDryness = false;
    bool skipSkinDistortion = false;
    bool skipNoising = false;
    bool skipRotTransl = false;
    bool skipBackground = false;
    SCropValues crop;
};

// Per-fingerprint buffers, made by Prepare (or on first use) and freed by ReleaseBuffers.
struct SEngineBuffers {
    std::unique_ptr<RidgePatternGenerator> ridgeGenerator;
    CBmpImage unmovedPoreMask;                  // the ridge step's pore mask; step 5 moves a copy of it
    std::unique_ptr<int[]> structElementIndex;  // one disc index per canvas pixel (step 6)
    std::array<std::unique_ptr<SStructElement>, 24> structElements;
    std::unique_ptr<int[]> borderDistance;     // g_CanvasArea distances from the mask border
    std::vector<SSpeckleShape> speckleShapes;  // step 8's blobs; freed by FreeSpeckleShapes
    int speckleShapeCount = 0;
    std::vector<int> speckleCumulativeWeights;  // speckleShapeCount + 1 entries, from 0
    int speckleTotalWeight = 0;
    std::unique_ptr<CDistortionSolver> distortionSolver;
    bool distortionSolverReady = false;
};

class GenerationEngine : public SEngineParameters,
                         public SEngineSwitches,
                         public SEngineImages,
                         public SEngineChains,
                         public SEngineBuffers {
  public:
    GenerationEngine();
    virtual ~GenerationEngine();
    GenerationEngine(const GenerationEngine&) = delete;
    GenerationEngine& operator=(const GenerationEngine&) = delete;

    // Every step below throws std::logic_error when the engine has not been prepared.
    void Prepare();
    void ReleaseBuffers();
    bool IsPrepared() const { return borderDistance != nullptr; }

    // The master fingerprint of a finger (steps 1 to 4), then each of its impressions
    // (steps 5 to 10 and the final crop).
    void GenerateMaster(IMasterValues& values, const SMasterInputs& inputs);
    void GenerateImpression(IImpressionValues& values, const SImpressionInputs& inputs);

    // Steps 1 to 3.
    void GenerateShape();
    void GenerateShapeFromDirectionalMap(const CDirMat& map);
    void GenerateOrientationField();
    void SetOrientationField(const CDirMat& map);
    void GenerateFrequencyImage(const char* frequencyFile);
    void InitRidgeSeeds(const char* seedImageFile);
    void SetPoreParameters();
    bool GenerateRidgePattern(RidgeProgressCallback callback, void* userData, int maxExtra,
                              const char* keepImageFile);

    // Steps 4 to 10: skip passes the step's image through.
    void AddPermanentScratches(bool skip);
    void ApplyContactRegion(bool skip);
    void ApplyPressureDryness(bool skip);
    void ApplySkinDistortion(bool skip);
    void ApplyNoiseAndRendering(bool skip);
    void ApplyRotationTranslation(bool skip);
    void ApplyBackgroundAndContrast(bool skip);
    void CropToOutput();

    // The steps with their values.
    void SetShape(const SShapeValues& v);
    void SetOrientation(const SOrientationValues& v);
    void ApplyContactRegion(const SContactValues& v, bool skip);
    void ApplyPressureDryness(int level, bool skip);
    void ApplySkinDistortion(const SDistortionValues& v, bool skip);
    void ApplyNoiseAndRendering(const SNoiseValues& v, bool skip);
    void ApplyRotationTranslation(const SRotationValues& v, bool skip);
    void ApplyBackgroundAndContrast(const SBackgroundValues& v, bool skip);
    void SetCrop(const SCropValues& v);

    // Copies each chain that is on from the stage before into stage, then, unless skip,
    // applies the step's operation to it; in the order template, orientation map, clean ridge
    // image, frequency image.
    void AdvanceChains(EChainStage stage, bool skip, const SChainOps& ops);
    // The operations on the members of stage in place, for the chains that are on.
    void ApplyToChains(EChainStage stage, const SChainOps& ops);
    // Throws std::logic_error naming the step unless the engine is prepared.
    void RequirePrepared(const char* step) const;

    // Per-fingerprint shapes of steps 6 and 8.
    void CreateStructuringElements();
    void FreeStructuringElements();
    void CreateSpeckleShapes();
    void FreeSpeckleShapes();

    // Step 8's image work and its speckles (one shape draw each).
    void RenderNoise(const CBmpImage& in, CBmpImage& out);
    void PaintRandomSpeckle(CBmpImage* image, int pixelIndex, int value);
    void BlendRandomSpeckle(CBmpImage* image, int pixelIndex, int value, const CBmpImage* weightImage,
                            int factor);

    // The engine's columns of the generation log: header and the current parameters.
    static std::string GetParameterLogHeader();
    std::string GetParameterLogLine() const;

    // Which chains run.
    bool OrientationChainOn() const { return saveDirMap || saveFrequencyImage; }
};

// A per-pixel probability given at 500 dpi, converted for the working resolution.
double ProbabilityForResolution(double p);

// The engine of the wizard.
extern GenerationEngine g_Engine;
