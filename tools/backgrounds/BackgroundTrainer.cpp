// Trains the program's background models from synthetic sensor surfaces and writes them as
// .cvb files into the folder given on the command line.
#include <cstdio>
#include <string>

#include "foundation/kl/CKLSubSpace.h"
#include "foundation/linalg/CNFloatVectorSet.h"
#include "foundation/random/Random.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CException.h"
#include "platform/io/CByteSink.h"
#include "tools/backgrounds/SensorSurface.h"

namespace {

// A modest resolution: step 10 resizes the background to the output.
constexpr int kWidth = 96;
constexpr int kHeight = 128;
constexpr int kSampleCount = 48;
constexpr int kKeptComponents = 12;
constexpr int32_t kFileVersion = 1;

// Each style draws from its own fixed seed, so the models are the same after every build.
const SSurfaceStyle kStyles[] = {
    // Optical glass: clean and shaded, with dark corners and a few stains.
    {"glass.cvb", 1001, 222.0f, 242.0f, 6.0f, 12.0f, 30.0f, 2, 2, 12.0f, 30.0f, 10.0f, 12, 5, 50.0f, 1.5f},
    // Coated film: mottled by many soft blotches.
    {"film.cvb", 2002, 210.0f, 232.0f, 10.0f, 4.0f, 10.0f, 10, 8, 6.0f, 18.0f, 14.0f, 20, 10, 35.0f, 3.0f},
    // Dusty platen: specks and small smudges.
    {"dusty.cvb", 3003, 220.0f, 240.0f, 5.0f, 6.0f, 12.0f, 6, 4, 3.0f, 8.0f, 18.0f, 150, 30, 80.0f, 2.0f},
};

bool WriteModel(const std::string& path, CKLSubSpace& model) {
    CFileSink sink;
    if (!sink.Open(path.c_str()))
        return false;
    try {
        CArchive ar(sink, CArchive::kDefaultBufferSize, path);
        ar << kFileVersion << static_cast<int32_t>(kWidth) << static_cast<int32_t>(kHeight);
        model.Serialize(ar);
        ar.Close();
    } catch (const CException&) {
        return false;
    }
    return sink.Close();
}

bool TrainStyle(const SSurfaceStyle& style, const std::string& folder) {
    RandSeed(style.seed);
    CNFloatVectorSet samples;
    samples.SetCapacity(kSampleCount);
    const std::vector<SSurfaceSpot> fixedSpots = DrawFixedSpots(style, kWidth, kHeight);
    CNFloatVector surface;
    for (int s = 0; s < kSampleCount; ++s) {
        SynthesizeSurface(style, fixedSpots, kWidth, kHeight, surface);
        samples.Add(surface, 0);
    }
    CKLSubSpace model;
    model.ComputeFromSet(samples, kKeptComponents);
    const std::string path = folder + "/" + style.fileName;
    if (!WriteModel(path, model)) {
        std::remove(path.c_str());
        std::fprintf(stderr, "Cannot write the background model \"%s\"\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argc > 0 ? argv[0] : "corvel_background_trainer");
        return 2;
    }
    for (const SSurfaceStyle& style : kStyles)
        if (!TrainStyle(style, argv[1]))
            return 1;
    return 0;
}
