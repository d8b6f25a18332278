// Writes the files delivered beside the program: the fallback default parameter file, holding
// the settings a new database dialog starts with, and the distribution configurations that the
// "Set all distributions..." dialog offers.
#include <cstdio>
#include <filesystem>
#include <string>

#include "batch/paramfiles/DistributionConfig.h"
#include "batch/paramfiles/ParameterFile.h"

namespace {

// The name also becomes the file name, so two entries with the same name would write to the same
// path.
struct SConfiguration {
    const char* name;
    const char* description;
    DistributionSet records;
};

// Index order of the distribution table.
enum : int {
    // These values index a DistributionSet directly, so a moved or inserted entry would give
    // parameters each other's laws without a compile error.
    kTranslationX,
    kTranslationY,
    kRotation,
    kDistortionX,
    kDistortionY,
    kDistortionRotation,
    kElasticity,
    kPermanentScratches,
    kNoiseRidgeLines,
    kNoiseProminence,
    kNoiseValleys,
    kNoiseScratches,
    kSkinTranslation,
    kPressure,
    kPressureIntraclass,
    kContrast,
    kGamma,
};

// Starts from the full-range set and replaces the entry of each index above; an index added there
// without a line here would keep its full-range law.
DistributionSet Quality(bool good) {
    DistributionSet d = FullRangeDistributions();
    // Halves the symmetric displacement, rotation and distortion limits for good impressions:
    // rotation spans -22.5 to 22.5 instead of -45 to 45. The later entries choose their limits one
    // by one.
    const double spread = good ? 0.5 : 1.0;
    d[kTranslationX] = SDistribution(kDistGaussian, -20 * spread, 20 * spread, 2.0);
    d[kTranslationY] = SDistribution(kDistGaussian, -20 * spread, 20 * spread, 2.0);
    d[kRotation] = SDistribution(kDistGaussian, -45 * spread, 45 * spread, 2.0);
    d[kDistortionX] = SDistribution(kDistSymmetricPareto, -100 * spread, 100 * spread, 1.0);
    d[kDistortionY] = SDistribution(kDistSymmetricPareto, -100 * spread, 100 * spread, 1.0);
    d[kDistortionRotation] = SDistribution(kDistGaussian, -10 * spread, 10 * spread, 2.0);
    // The lower limit is the float 0.3 widened to double. A plain 0.3 is slightly smaller and
    // would not compare equal to it. Both qualities use the same law.
    d[kElasticity] = SDistribution(kDistUniform, 0.30000001192092896, 2.5, 1.0);
    d[kPermanentScratches] = SDistribution(kDistPareto, 0, good ? 10 : 60, 1.0);
    // For the three noise entries good changes the last argument as well as the upper limit: 40
    // with 0.5 against 100 with 1.5. Scratches and contrast change the upper limit alone.
    d[kNoiseRidgeLines] = SDistribution(kDistPareto, 0, good ? 40 : 100, good ? 0.5 : 1.5);
    d[kNoiseProminence] = SDistribution(kDistPareto, 0, good ? 40 : 100, good ? 0.5 : 1.5);
    d[kNoiseValleys] = SDistribution(kDistPareto, 0, good ? 40 : 100, good ? 0.5 : 1.5);
    d[kNoiseScratches] = SDistribution(kDistPareto, 0, good ? 20 : 100, 1.0);
    d[kSkinTranslation] = SDistribution(kDistUniform, 0, good ? 50 : 100, 1.0);
    d[kPressure] = SDistribution(kDistGaussian, good ? -50 : -100, good ? 50 : 100, 2.0);
    d[kPressureIntraclass] = SDistribution(kDistGaussian, good ? -50 : -100, good ? 50 : 100, 2.0);
    d[kContrast] = SDistribution(kDistPareto, 0, good ? 30 : 100, 1.0);
    d[kGamma] = SDistribution(kDistGaussian, good ? -50 : -100, good ? 50 : 100, 2.0);
    return d;
}

// The save has already run when this is called; it reports a failure and passes the result on, so
// calls can be chained into one status.
bool Write(const std::filesystem::path& path, bool ok) {
    if (!ok) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path configFolder = folder / kDistributionConfigFolderName;
    std::error_code error;
    // The error_code overload does not throw on a file system error; the exit code rests on the
    // results of the saves below. Missing parents are created too, including the program folder
    // itself.
    std::filesystem::create_directories(configFolder, error);

    const SConfiguration configurations[] = {
        {"Full range", "Every parameter uniform over its whole range.", FullRangeDistributions()},
        {"Good quality",
         "Good impressions: small displacements and rotations, little noise and few scratches, moderate "
         "pressure and contrast changes.",
         Quality(true)},
        {"Varied quality",
         "Impressions of every quality: displacements, rotations, distortion and noise over their whole "
         "range, most values near the mild end.",
         Quality(false)},
    };
    const std::filesystem::path fallback = FallbackParametersPath(folder.string());
    bool ok = Write(fallback, SaveParameterFile(fallback.string(), SDatabaseSettings()));
    for (const SConfiguration& c : configurations) {
        const std::filesystem::path path =
            configFolder / (std::string(c.name) + kDistributionConfigExtension);
        // Write stands left of && so that it runs even after a failure; with ok first, one failed
        // file would skip all the later ones.
        ok = Write(path, SaveDistributionConfig(path.string(), c.description, c.records)) && ok;
    }
    // Exit code 1 means that at least one save failed, as distinct from 2 for a wrong argument
    // count.
    return ok ? 0 : 1;
}
