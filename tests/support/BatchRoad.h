#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/params/SRenderingParams.h"
#include "engine/core/GenerationEngine.h"

class CBatchFingGenParams;
struct SBatchParameterBlock;

namespace corvel::test {

// The batch road of one database finger, outside ten-fingers mode and without custom input:
// the master fingerprint once, then every impression with its own draws, the final crop, its
// files and its log line. The engine must have been set up by PrepareBatchEngine (or by
// SetImageGeometry and CBatchFingGenParams::ApplyToEngine) for the current geometry.
class CBatchRoad : public IMasterValues, public IImpressionValues {
  public:
    // Files go into the parameter set's output directory (or its subfolders), which must exist.
    CBatchRoad(CBatchFingGenParams& params, GenerationEngine& engine);

    // The whole finger: BeginFinger, then every impression of the block.
    void GenerateFinger(uint32_t seed, int fid);

    // Seeds the generator with the finger's seed and makes the master fingerprint (shape,
    // orientation field, frequency map, seeds, ridges, pores, permanent scratches). Empties
    // the finger's log and file list.
    void BeginFinger(uint32_t seed, int fid);
    // Impression k of the finger begun last: its draws, steps 5 to 10, the crop, its files and
    // its log line. False when a file could not be written (the failure line is logged).
    bool GenerateImpression(int k);

    // The five file names of impression k of the current finger, whatever is written.
    struct SImpressionNames {
        std::string image, isoTemplate, dirMap, frequencyMap, ridgePattern;
    };
    SImpressionNames NamesOf(int k) const;
    // The output directory, or with useSubfolders the subfolder of the finger's group, which
    // is created for the first finger of the group.
    std::string GetFingerFolder(int fid) const;

    const std::string& BasePath() const { return basePath; }
    // Log lines of the current finger, without the file header.
    const std::string& LogText() const { return logText; }
    // Paths written for the current finger, in the order of writing.
    const std::vector<std::string>& WrittenFiles() const { return writtenFiles; }
    const SRenderingParams& RenderingParams() const { return rendering; }

    // The finger's draws, step by step.
    SShapeValues Shape() override;
    SOrientationValues Orientation(const GenerationEngine& e) override;
    float AveragePeriod(const GenerationEngine& e) override;
    float SeedProbability() override;
    int PermanentScratches() override;
    SContactValues Contact() override;
    int PressureLevel() override;
    SDistortionValues Distortion(const GenerationEngine& e) override;
    SNoiseValues Noise() override;
    SRotationValues Rotation() override;
    SBackgroundValues Background() override;

  private:
    bool SaveImpressionFiles();

    CBatchFingGenParams& params;
    GenerationEngine& engine;
    SRenderingParams rendering;
    uint32_t seed = 0;
    int loX = 0, hiX = 0, loY = 0, hiY = 0;  // contact-shift ranges of the finger, pixels
    std::string basePath;
    std::string logText;
    std::vector<std::string> writtenFiles;
};

// A block for realistic fingers: every distribution a plausible law inside its parameter's
// range (moderate translation and rotation, some distortion, noise and scratches), pores,
// background generator 1 at noise level 2, every output file on, overwriting.
void SetRealisticBlock(SBatchParameterBlock& block);

// Loads the models of folder into the global background array unless it holds some already;
// the number of models it holds.
int LoadBackgroundModelsOnce(const char* folder);

// Sets the image geometry (sensor-area and resolution indices) and prepares the engine with
// the block's output switches.
void PrepareBatchEngine(const CBatchFingGenParams& params, GenerationEngine& engine, int areaIndex,
                        int resolutionIndex);

}  // namespace corvel::test
