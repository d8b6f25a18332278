// One block, finger and seed give one set of files, whatever the engine made before.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/params/CBatchFingGenParams.h"
#include "engine/core/GenerationEngine.h"
#include "engine/dirmat/CDirMat.h"
#include "foundation/image/CBmpImage.h"
#include "tests/batch/endtoend/GroundTruth.h"
#include "tests/support/BatchFixtures.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::CScriptedProgress;

constexpr int kAreaSmallest = 0;
constexpr int kResolution500 = 1;
// Appears in the file names after the prefix, as in fp7_1.png, so changing it also means changing
// the names spelled out below.
constexpr int kFid = 7;
// The golden hashes hold for this seed together with kFid.
constexpr uint32_t kSeed = 20261218;

// The files of one finger by name (without the folder), and its log lines.
struct SFingerFiles {
    // Keyed by bare name, so runs into different folders can be compared with ==, names and
    // contents at once.
    std::map<std::string, std::vector<uint8_t>> files;
    std::string log;
};

// parent_path strips the trailing x and leaves the folder. Whatever an earlier call with the same
// name left there is deleted, so files must be read into memory before the name is used again, as
// RunFinger does.
std::string FreshFolder(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::path(corvel::test::OutputPath("endtoend/repro/" + name + "/x")).parent_path();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// The overrides come after SetRealisticBlock so that they have the last word. A failing ASSERT in
// here leaves only this function, and the calling test goes on.
void SetUpBlock(CBatchFingGenParams& params) {
    corvel::test::SetRealisticBlock(params.block);
    params.block.numImpressions = 2;
    params.block.classDistribution = 0;  // natural
    params.block.fileType = 3;           // PNG
#ifdef CORVEL_PROGRAM_DIR
    // Without loaded models the block falls back to background type 0. The reproducibility tests
    // run either way, while the golden test insists on type 1.
    if (corvel::test::LoadBackgroundModelsOnce(CORVEL_PROGRAM_DIR) == 0)
        params.block.backgroundType = 0;
#else
    params.block.backgroundType = 0;
#endif
    ASSERT_TRUE(params.block.SetFilePrefix("fp"));
}

// The finger as a client makes it: files in folder, log lines in the set.
SFingerFiles RunFinger(CBatchFingGenParams& params, GenerationEngine& engine, const std::string& folder,
                       uint32_t seed, int fid) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(params.SetupClientMode(folder));
    CScriptedProgress progress;
    params.GenerateFinger(engine, static_cast<int32_t>(seed), fid, progress);
    SFingerFiles out;
    // Reads the files back at once, so the result no longer depends on the folder.
    for (const std::string& path : params.GetWrittenFiles())
        out.files[std::filesystem::path(path).filename().string()] = corvel::test::ReadFileBytes(path);
    out.log = params.GetLog();
    return out;
}

// 64-bit FNV-1a.
uint64_t Hash(const std::vector<uint8_t>& bytes) {
    // Each byte is mixed in before the multiplication, which makes the result depend on the byte
    // order. The product wraps modulo 2^64, as unsigned arithmetic defines. Empty input returns
    // the start value.
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(EndToEndReproducibility, SameFingerAndSeedGiveIdenticalFilesAfterOtherFingers) {
    CBatchFingGenParams params;
    SetUpBlock(params);
    GenerationEngine engine;
    corvel::test::PrepareBatchEngine(params, engine, kAreaSmallest, kResolution500);

    const SFingerFiles first = RunFinger(params, engine, FreshFolder("first"), kSeed, kFid);
    // Two impressions with five files each: image, ISO record, direction map, frequency image and
    // ridge pattern.
    ASSERT_EQ(first.files.size(), 10u);
    // Other fingers, of other classes and sizes, on the same engine.
    RunFinger(params, engine, FreshFolder("other"), 101, 1);
    RunFinger(params, engine, FreshFolder("other"), 102, 2);
    // Same params object and engine as the first run, so anything the two fingers in between left
    // behind would show up as a difference.
    const SFingerFiles again = RunFinger(params, engine, FreshFolder("again"), kSeed, kFid);

    ASSERT_EQ(again.files.size(), first.files.size());
    for (const auto& [name, bytes] : first.files) {
        ASSERT_TRUE(again.files.count(name)) << name;
        EXPECT_TRUE(again.files.at(name) == bytes) << name << " differs after other fingers";
    }
    EXPECT_EQ(again.log, first.log);

    // A fresh engine gives the same again; a different seed does not.
    GenerationEngine fresh;
    // The params were already prepared with the first engine; only the new engine still has to
    // receive the settings.
    params.ApplyToEngine(fresh);
    const SFingerFiles freshRun = RunFinger(params, fresh, FreshFolder("fresh"), kSeed, kFid);
    EXPECT_TRUE(freshRun.files == first.files);
    // The seed does not enter the file names, so the two images can be looked up under the same
    // name.
    const SFingerFiles otherSeed = RunFinger(params, fresh, FreshFolder("seed"), kSeed + 1, kFid);
    EXPECT_FALSE(otherSeed.files.at("fp7_1.png") == first.files.at("fp7_1.png"));
}

// The engine carries only the chains whose files are written: turning the others off must not
// touch the image or the ISO record.
TEST(EndToEndReproducibility, ImageAndIsoRecordDoNotDependOnTheOtherOutputs) {
    CBatchFingGenParams params;
    SetUpBlock(params);
    GenerationEngine engine;
    corvel::test::PrepareBatchEngine(params, engine, kAreaSmallest, kResolution500);
    const SFingerFiles all = RunFinger(params, engine, FreshFolder("outputs"), kSeed, kFid);

    using Switch = int32_t SBatchParameterBlock::*;
    // Pointers to members let one loop clear any combination of switches. Each listed switch must
    // control exactly one file per impression, as the file count below relies on that.
    const struct {
        const char* name;
        std::vector<Switch> off;
    } cases[] = {
        {"no direction map", {&SBatchParameterBlock::saveDirMap}},
        {"no frequency image", {&SBatchParameterBlock::saveFrequencyImage}},
        {"no ridge pattern", {&SBatchParameterBlock::saveRidgePattern}},
        {"image and ISO record only",
         {&SBatchParameterBlock::saveDirMap, &SBatchParameterBlock::saveFrequencyImage,
          &SBatchParameterBlock::saveRidgePattern}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new block for each case, so that switches cleared for one case are on again in the
        // next.
        CBatchFingGenParams fewer;
        SetUpBlock(fewer);
        for (Switch s : c.off)
            fewer.block.*s = 0;
        // Called after the switches are cleared, so that the engine is prepared for the reduced
        // set. The engine itself is the one that made the full set.
        corvel::test::PrepareBatchEngine(fewer, engine, kAreaSmallest, kResolution500);
        const SFingerFiles run = RunFinger(fewer, engine, FreshFolder("outputs"), kSeed, kFid);
        // One file per impression disappears for each switch: 10 - 2 = 8 with one switch off, 10 -
        // 6 = 4 with all three off.
        EXPECT_EQ(run.files.size(), all.files.size() - 2 * c.off.size());
        for (const char* name : {"fp7_1.png", "fp7_1.ist", "fp7_2.png", "fp7_2.ist"}) {
            ASSERT_TRUE(run.files.count(name)) << name;
            EXPECT_TRUE(run.files.at(name) == all.files.at(name)) << name << " differs";
        }
        EXPECT_EQ(run.log, all.log);
    }
}

// The files of one finger at 500 dpi for this build configuration, with the trained background
// models. A change that moves an output on purpose updates this table: run the test, copy the
// printed table here and say in the commit message why the files changed.
struct SGoldenFile {
    // Must equal a key of the actual map: a bare file name, the word log, or a step label from
    // HashSteps.
    const char* name;
    uint64_t hash;
};
const SGoldenFile kGoldenFiles[] = {
    {"fp7_1.dirmap", 0xe84d5e3f2089c211ull}, {"fp7_1.frqmap", 0x2f660128a6757932ull},
    {"fp7_1.ist", 0xd541571f3170c6b2ull},    {"fp7_1.png", 0x921e69e3d4640021ull},
    {"fp7_1_R.png", 0x81dec991e3eb0677ull},  {"fp7_2.dirmap", 0x90887aa72a97fe18ull},
    {"fp7_2.frqmap", 0x24aa0787377c29c6ull}, {"fp7_2.ist", 0xcaf4c0451f121a09ull},
    {"fp7_2.png", 0x4988991fff7f5d1bull},    {"fp7_2_R.png", 0xce098ced237270caull},
    {"log", 0x1cde730e87859b36ull},
};

// The image of every step of the finger's last impression (and of its master), so that a moved
// file names the step that moved it.
const SGoldenFile kGoldenSteps[] = {
    {"1 mask", 0x4fe0e3d37a7337f2ull},        {"10 background", 0xdc22685b090c5da4ull},
    {"2 orientation", 0x04a2aeeefad0a44dull}, {"3 ridges", 0xecaaac3e8a9c586full},
    {"3 seeds", 0xbc014d4a16549ca7ull},       {"4 scratches", 0x44fd34caf63767e1ull},
    {"5 contact", 0x44fd34caf63767e1ull},     {"6 pressure", 0x45c8ebf52fd40347ull},
    {"7 distortion", 0x29736f4b6195b6a6ull},  {"8 rendering", 0x198e9478fe4bb6d2ull},
    {"9 rotation", 0x17faa8ab6b62f1afull},    {"final", 0xf5f56f115d93dc9bull},
};

// Width and height go in front of the pixels, so the same pixels in another shape, such as 2 by 8
// instead of 4 by 4, hash differently. They are copied as 4 bytes each in the machine's own byte
// order.
uint64_t HashImage(const CBmpImage& image) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &image.width, 4);
    std::memcpy(bytes.data() + 4, &image.height, 4);
    bytes.insert(bytes.end(), image.pixels, image.pixels + image.pixelCount);
    return Hash(bytes);
}

uint64_t HashMap(const CDirMat& map) {
    std::vector<uint8_t> bytes;
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c) {
            // Hashes the exact bit pattern, so even a change in the last bit of an angle counts,
            // and 0.0 differs from -0.0. The shifts fix the byte order to low byte first.
            const uint64_t bits = std::bit_cast<uint64_t>(map.GetAt(c, r));
            for (int i = 0; i < 8; ++i)
                bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
    return Hash(bytes);
}

// Reads the images the engine still holds, so it has to run after the finger and before the engine
// makes another. Two steps with the same hash, such as 4 scratches and 5 contact in the table,
// mean that the later one left the image unchanged.
std::map<std::string, uint64_t> HashSteps(const GenerationEngine& e) {
    return {{"1 mask", HashImage(e.maskImage)},
            {"2 orientation", HashMap(e.dirMap)},
            {"3 seeds", HashImage(e.seedImage)},
            {"3 ridges", HashImage(e.ridgeImage)},
            {"4 scratches", HashImage(e.scratchImage)},
            {"5 contact", HashImage(e.contactImage)},
            {"6 pressure", HashImage(e.pressureImage)},
            {"7 distortion", HashImage(e.distortionImage)},
            {"8 rendering", HashImage(e.renderImage)},
            {"9 rotation", HashImage(e.rotationImage)},
            {"10 background", HashImage(e.backgroundImage)},
            {"final", HashImage(e.finalImage)}};
}

// Compares a table of hashes, printing the actual one when they differ.
void ExpectHashes(const char* table, const std::map<std::string, uint64_t>& actual, const SGoldenFile* golden,
                  size_t count) {
    // Going through a map makes the order of the golden table irrelevant; the printed table comes
    // out sorted by name.
    std::map<std::string, uint64_t> expected;
    for (size_t i = 0; i < count; ++i)
        expected[golden[i].name] = golden[i].hash;
    // Prints the complete table and not just the changed rows, so it can replace the old one as a
    // whole.
    if (actual != expected) {
        std::printf("const SGoldenFile %s[] = {\n", table);
        for (const auto& [name, hash] : actual)
            std::printf("    {\"%s\", 0x%016" PRIx64 "ull},\n", name.c_str(), hash);
        std::printf("};\n");
    }
    for (const auto& [name, hash] : expected) {
        // A missing name ends the comparison here, since at() below would throw. Names that are in
        // actual but not in the table are caught by the size check at the end.
        ASSERT_TRUE(actual.count(name)) << name;
        EXPECT_EQ(actual.at(name), hash) << name << " moved";
    }
    EXPECT_EQ(actual.size(), expected.size());
}

TEST(EndToEndGolden, OneFingerAt500DpiHasPinnedFiles) {
    CBatchFingGenParams params;
    SetUpBlock(params);
    // Stops before any finger is made, because with background type 0 the hashes could not be
    // expected to match.
    ASSERT_EQ(params.block.backgroundType, 1) << "the pinned files need the trained background models";
    GenerationEngine engine;
    corvel::test::PrepareBatchEngine(params, engine, kAreaSmallest, kResolution500);
    const SFingerFiles run = RunFinger(params, engine, FreshFolder("golden"), kSeed, kFid);

    std::map<std::string, uint64_t> actual;
    for (const auto& [name, bytes] : run.files)
        actual[name] = Hash(bytes);
    // The log is hashed like a file under its own key, so moved log lines are reported too.
    actual["log"] = Hash(std::vector<uint8_t>(run.log.begin(), run.log.end()));
    ExpectHashes("kGoldenFiles", actual, kGoldenFiles, std::size(kGoldenFiles));
    // Runs even when the files differ, as a failure inside ExpectHashes does not leave the test.
    // That way a moved file and the step behind it are reported together.
    ExpectHashes("kGoldenSteps", HashSteps(engine), kGoldenSteps, std::size(kGoldenSteps));
}

}  // namespace
