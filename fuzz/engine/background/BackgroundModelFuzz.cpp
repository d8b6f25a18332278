// Background model files (.cvb).
#include <string>

#include "engine/background/CCorvelBackgroundGenerator.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"

CORVEL_FUZZ_TARGET(BackgroundModel) {
    static CMemoryFile file;
    file.Assign(data, size);
    CCorvelBackgroundGenerator generator;
    std::string error;
    if (!generator.Load(file.Path(), &error)) {
        // A refusal must give a reason and leave no half-loaded model behind. The generator is new
        // in each run, so an earlier input cannot affect these checks.
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(generator.width == -1 && generator.height == -1 && generator.name.empty());
        FUZZ_CHECK(generator.model.GetDim() == 0 && generator.model.GetK() == 0);
        return false;
    }
    // The model has one dimension per pixel: 4 x 3 pixels need 12.
    FUZZ_CHECK(generator.model.GetDim() == generator.width * generator.height);
    // A model that loads can make an image of its size.
    CBmpImage image;
    // Seeded alike in each run, so a failing input can be replayed.
    RandSeed(1);
    generator.Generate(3.0f, &image);
    FUZZ_CHECK(image.width == generator.width && image.height == generator.height);
    return true;
}
