// Whole fingers along the batch road: every output file, ground truth, reproducibility.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/params/CBatchFingGenParams.h"
#include "engine/core/GenerationEngine.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/IsoFmr.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/WsqWrapper.h"
#include "tests/batch/endtoend/GroundTruth.h"
#include "tests/support/BatchFixtures.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::CScriptedProgress;
using corvel::test::ReadFileBytes;
using corvel::test::SStats;

// Generates one finger of two impressions for each case in kFingerCases, then reads the written
// files back and compares them with the data still in GenerationEngine. SetUpParams fills the
// parameters, PrepareBatchEngine readies the engine and GenerateFinger does the run. The engine
// holds one impression at a time, so the first is checked from a progress callback as the second
// begins, and the last after GenerateFinger returns. CheckImpressionFiles matches the files
// against the engine, MeasureGroundTruth measures how well template, maps and image agree, and the
// log is parsed last, once it is closed.
constexpr int kImpressions = 2;

// Returns 0 when the build names no program folder; SetUpParams then falls back to background type
// 0.
int ModelsLoaded() {
#ifdef CORVEL_PROGRAM_DIR
    return corvel::test::LoadBackgroundModelsOnce(CORVEL_PROGRAM_DIR);
#else
    return 0;
#endif
}

// An empty output folder of the build tree.
std::string FreshFolder(const std::string& name) {
    const std::string folder = corvel::test::OutputPath("endtoend/" + name + "/x");
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    // Files left by an earlier run would satisfy the existence checks even if this run wrote
    // nothing.
    std::filesystem::remove_all(parent);
    std::filesystem::create_directories(parent);
    return parent;
}

// A parameter set of realistic fingers writing into folder.
void SetUpParams(CBatchFingGenParams& params, const std::string& folder, int classDistribution, int fileType,
                 int backgroundType) {
    corvel::test::SetRealisticBlock(params.block);
    params.block.numImpressions = kImpressions;
    params.block.classDistribution = classDistribution;
    params.block.fileType = fileType;
    // Type 3 needs at least three loaded models; with two or fewer the case runs with type 0.
    params.block.backgroundType = ModelsLoaded() >= backgroundType ? backgroundType : 0;
    ASSERT_TRUE(params.block.SetFilePrefix("fp"));
    ASSERT_TRUE(params.SetOutputDirectory(folder));
}

// Builds the number from its highest byte down: 2A 00 gives 0 * 256 + 42 = 42. The result holds at
// most 4 bytes, and there is no bounds check, so at + bytes must not pass the end of b.
uint32_t ReadLE(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// The pixels of an uncompressed 8-bit little-endian TIFF of one strip; empty when it is not one.
CBmpImage ReadTiff(const std::string& path) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    CBmpImage image;
    // A little-endian TIFF starts with II, then 42 in two bytes, then the offset of the tag
    // directory in four, hence the minimum of 8 bytes.
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I' || ReadLE(b, 2, 2) != 42)
        return image;
    const size_t ifd = ReadLE(b, 4, 4);
    if (ifd + 2 > b.size())
        return image;
    std::map<int, uint32_t> tags;
    const int count = static_cast<int>(ReadLE(b, ifd, 2));
    // The directory is a two-byte count followed by 12-byte entries; the second condition stops at
    // the end of a file cut short.
    for (int i = 0; i < count && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const int type = static_cast<int>(ReadLE(b, e + 2, 2));
        // Type 3 is a 16-bit value, stored in the first two bytes of the four-byte value field.
        tags[static_cast<int>(ReadLE(b, e, 2))] = ReadLE(b, e + 8, type == 3 ? 2 : 4);
    }
    // Indexing the map gives 0 for a tag the file lacks, so a missing bit depth, compression or
    // sample count fails the test below.
    const int w = static_cast<int>(tags[256]), h = static_cast<int>(tags[257]);
    const size_t offset = tags[273];
    if (tags[258] != 8 || tags[259] != 1 || tags[277] != 1 || tags[279] != static_cast<uint32_t>(w * h) ||
        offset + static_cast<size_t>(w) * h > b.size())
        return image;
    image.Create(w, h, 0);
    std::copy(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset) + w * h,
              image.pixels);
    return image;
}

// The saved image file read back, with the largest pixel difference a lossy format may show.
CBmpImage ReadImageFile(const std::string& path, int fileType) {
    CBmpImage image;
    // In the cases below 0 is BMP, 1 TIFF, 2 WSQ and 3 PNG. TIFF or WSQ data that do not decode
    // leave the image as constructed, for the caller's size checks to judge.
    if (fileType == 0 || fileType == 3) {
        EXPECT_TRUE(image.LoadFromFile(path.c_str())) << path;
    } else if (fileType == 1) {
        image = ReadTiff(path);
    } else {
        const std::vector<uint8_t> b = ReadFileBytes(path);
        int w = 0, h = 0;
        uint8_t* pixels = nullptr;
        if (WsqDecode(b.data(), static_cast<int>(b.size()), &w, &h, &pixels) == 0) {
            image.Create(w, h, 0);
            std::copy(pixels, pixels + w * h, image.pixels);
            // The decoder hands over a buffer of its own making, so it is freed here once copied.
            std::free(pixels);
        }
    }
    return image;
}

// Runs over a.pixelCount for both images, so they must have the same size and hold at least one
// pixel; CheckImpressionFiles asserts the size first.
double MeanAbsoluteDifference(const CBmpImage& a, const CBmpImage& b) {
    double sum = 0;
    for (int i = 0; i < a.pixelCount; ++i)
        sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / a.pixelCount;
}

// Every file of the impression just made parses back and matches what the engine holds.
void CheckImpressionFiles(const CBatchFingGenParams& params, GenerationEngine& e, int k, int fileType,
                          int outWidth, int outHeight) {
    const CBatchFingGenParams::SImpressionFileNames n = params.GetImpressionFileNames(k);
    ASSERT_EQ(e.finalImage.width, outWidth);
    ASSERT_EQ(e.finalImage.height, outHeight);

    const CBmpImage image = ReadImageFile(n.image, fileType);
    ASSERT_EQ(image.width, outWidth) << n.image;
    ASSERT_EQ(image.height, outHeight) << n.image;
    // WSQ is lossy, so the mean difference may reach just under 6 grey levels; the other formats
    // must return each pixel unchanged.
    if (fileType == 2)
        EXPECT_LT(MeanAbsoluteDifference(image, e.finalImage), 6.0) << n.image;
    else
        EXPECT_EQ(MeanAbsoluteDifference(image, e.finalImage), 0.0) << n.image;

    // ISO/IEC 19794-2 record: the final template's size, resolution and minutiae.
    ASSERT_EQ(IsoFmrRead(n.isoTemplate.c_str()), 0) << n.isoTemplate;
    uint16_t w = 0, h = 0, xr = 0, yr = 0;
    uint8_t views = 0;
    // The IsoFmr calls take no handle: they work on the record IsoFmrRead loaded, until IsoFmrFree
    // releases it.
    IsoFmrGetHeader(&w, &h, &xr, &yr, &views);
    EXPECT_EQ(w, outWidth);
    EXPECT_EQ(h, outHeight);
    // The record counts pixels per centimetre: 500 / 2.54 = 196.85, stored as 197.
    EXPECT_EQ(xr, static_cast<uint16_t>(std::lround(g_Resolution / 2.54)));
    EXPECT_EQ(views, 1);
    uint8_t position = 0, number = 0, impression = 0, quality = 0, count = 0;
    ASSERT_EQ(IsoFmrGetView(0, &position, &number, &impression, &quality, &count), 0);
    // The record's minutia count is one byte, hence the cap of 255.
    ASSERT_EQ(count, std::min(e.finalTemplate.GetMinutiaCount(), 255));
    EXPECT_GT(count, 10) << "a finished fingerprint shows minutiae";
    for (int i = 0; i < count; ++i) {
        uint8_t type = 0, angle = 0;
        uint16_t x = 0, y = 0;
        ASSERT_EQ(IsoFmrGetMinutia(0, static_cast<uint8_t>(i), &type, &x, &y, &angle), 0);
        const SMinutia& m = e.finalTemplate.minutiae[i];
        EXPECT_EQ(x, m.x);
        EXPECT_EQ(y, m.y);
        EXPECT_EQ(type, m.type == kMinutiaBifurcation ? 2 : 1);
    }
    IsoFmrFree();

    // DIRIMG00: the final orientation map on the grid of the output.
    CDirMat dirMap;
    ASSERT_TRUE(CDirMat::LoadDirImg(n.dirMap.c_str(), &dirMap)) << n.dirMap;
    ASSERT_EQ(dirMap.GetWidth(), e.dirMapFinal.GetWidth());
    ASSERT_EQ(dirMap.GetHeight(), e.dirMapFinal.GetHeight());
    // The map has 125 cells per inch: 2 pixels a cell at 250 dpi, 4 at 500 and 8 at 1000.
    const int cell = g_Resolution / 125;
    EXPECT_EQ(dirMap.GetWidth(), outWidth / cell);
    EXPECT_EQ(dirMap.GetHeight(), outHeight / cell);
    int defined = 0;
    for (int r = 0; r < dirMap.GetHeight(); ++r)
        for (int c = 0; c < dirMap.GetWidth(); ++c) {
            const double saved = dirMap.GetAt(c, r), held = e.dirMapFinal.GetAt(c, r);
            ASSERT_EQ(saved == kUndefinedAngle, held == kUndefinedAngle) << c << "," << r;
            if (saved != kUndefinedAngle) {
                ++defined;
                // The file keeps an angle as one byte, so the engine's angle takes the same
                // rounding before the two are compared for equality.
                EXPECT_EQ(ByteToAngle(static_cast<uint8_t>(AngleToByte(held))), saved);
            }
        }
    EXPECT_GT(defined, dirMap.GetWidth() * dirMap.GetHeight() / 5) << "the fingerprint fills the map";

    // FRQIMG00: header, grid and ten times the ridge period at each cell's sample point.
    const std::vector<uint8_t> frq = ReadFileBytes(n.frequencyMap);
    ASSERT_EQ(frq.size(), kMapHeaderSize + static_cast<size_t>(dirMap.GetWidth() * dirMap.GetHeight()));
    EXPECT_EQ(std::string(frq.begin(), frq.begin() + 8), "FRQIMG00");
    EXPECT_EQ(ReadLE(frq, 16, 4), static_cast<uint32_t>(cell));
    EXPECT_EQ(ReadLE(frq, 24, 4), static_cast<uint32_t>(dirMap.GetWidth()));
    EXPECT_EQ(ReadLE(frq, 28, 4), static_cast<uint32_t>(dirMap.GetHeight()));
    const CBmpImage& freq = e.chains[kChainFinal].frequency;
    double periodSum = 0;
    int periods = 0;
    for (int r = 0; r < dirMap.GetHeight(); ++r)
        for (int c = 0; c < dirMap.GetWidth(); ++c) {
            const uint8_t v = frq[kMapHeaderSize + static_cast<size_t>(r * dirMap.GetWidth() + c)];
            // GetPixel takes row then column, GetAt column then row. With cells of 4 pixels, map
            // row 3 samples pixel row 3 * 4 + 2 = 14.
            ASSERT_EQ(v, freq.GetPixel(r * cell + cell / 2, c * cell + cell / 2));
            // A byte holds ten times the period, so 90 adds 9.0 pixels; cells with no direction or
            // a zero byte stay out of the mean.
            if (dirMap.GetAt(c, r) != kUndefinedAngle && v > 0)
                periodSum += v / 10.0, ++periods;
        }
    // The finger's ridge period, 0.01 to 0.03 inch, give or take the distortion's stretch.
    ASSERT_GT(periods, 0);
    // Dividing by the dpi gives inches: 9 pixels at 500 dpi are 0.018 inch.
    const double meanPeriodInch = periodSum / periods / g_Resolution;
    EXPECT_GT(meanPeriodInch, 0.009);
    EXPECT_LT(meanPeriodInch, 0.033);
    EXPECT_NEAR(meanPeriodInch * g_Resolution, e.avgPeriod, 0.15 * e.avgPeriod);

    // Ridge pattern: the final clean ridge image.
    CBmpImage ridge;
    ASSERT_TRUE(ridge.LoadFromFile(n.ridgePattern.c_str())) << n.ridgePattern;
    EXPECT_EQ(ridge, e.chains[kChainFinal].cleanRidge);
    EXPECT_EQ(ridge.width, outWidth);
    EXPECT_EQ(ridge.height, outHeight);
}

// Ground truth against the saved files: minutiae on the ridge pattern's skeleton, singularities
// where the orientation map turns, the map along the image's ridges.
struct SGroundTruth {
    SStats minutiae;                    // pixels
    SStats orientation;                 // degrees
    std::vector<double> singularities;  // cells
};

// Takes the ridge pattern and orientation map from the saved files, but the template and final
// image from the engine, so it has to run while the engine still holds impression k.
SGroundTruth MeasureGroundTruth(const CBatchFingGenParams& params, const GenerationEngine& e, int k) {
    const CBatchFingGenParams::SImpressionFileNames n = params.GetImpressionFileNames(k);
    const int dpi = g_Resolution;
    const int cell = dpi / 125;
    SGroundTruth g;
    CBmpImage ridge;
    EXPECT_TRUE(ridge.LoadFromFile(n.ridgePattern.c_str()));
    // The limits are set for 500 dpi and scaled: lengths linearly, 8 pixels becoming 4 at 250 dpi
    // and 16 at 1000.
    const int margin = 8 * dpi / 500;
    // An area scales with the square of the resolution: 40 pixels become 10 at 250 dpi and 160 at
    // 1000.
    const int maxPore = 40 * dpi / 500 * dpi / 500;
    const int valleyReach = static_cast<int>(e.avgPeriod);
    g.minutiae = corvel::test::MinutiaDistances(e.finalTemplate, ridge, margin, maxPore, valleyReach);
    CDirMat map;
    EXPECT_TRUE(CDirMat::LoadDirImg(n.dirMap.c_str(), &map));
    // A window of about two and a half ridge periods, never under 17 pixels.
    g.orientation =
        corvel::test::OrientationDifferences(map, e.finalImage, cell, std::max(8, 12 * dpi / 500));
    // The ring runs clockwise on screen while angles grow counter-clockwise: cores turn by -1.
    const std::vector<int> indices = corvel::test::PoincareIndices(map, 2);
    // Gives distances in cells for the template's singularities; a negative one means no turn of
    // the right sign was found nearby, which the test rejects.
    g.singularities = corvel::test::SingularityDistances(e.finalTemplate, indices, map, cell, 4, -1, 1);
    return g;
}

struct SFingerCase {
    const char* name;
    int classDistribution;  // 2 arch .. 6 tented arch
    int area;
    int resolutionIndex;
    int fileType;
    int backgroundType;
    int cropX, cropY;
    uint32_t seed;
    int tenFingersMode = 0;
    int fingersPerSubfolder = 0;  // 0: no subfolders
};

// Every class, sensor area, resolution and image format at least once; the costly cases
// (1000 dpi, the largest area at 500 dpi) once each. Finger 4 is a ring finger in ten-fingers
// mode: smaller, noisier and with fainter ridges, it comes close to the orientation bound.
const SFingerCase kFingerCases[] = {
    {"Arch_SmallArea_250dpi_Bmp", 2, 0, 0, 0, 1, 0, 0, 11},
    {"LeftLoop_MiddleArea_500dpi_Tiff_Cropped", 3, 1, 1, 1, 2, 6, 3, 12},
    {"RightLoop_LargestArea_500dpi_Wsq", 4, 2, 1, 2, 3, 0, 0, 13},
    {"Whorl_LargestArea_250dpi_Png", 5, 2, 0, 3, 1, 0, 0, 14},
    {"TentedArch_SmallArea_1000dpi_Png", 6, 0, 2, 3, 2, 0, 0, 15},
    {"LeftLoop_TenFingers_Subfolders_SmallArea_500dpi_Bmp", 3, 0, 1, 0, 1, 0, 0, 19, 1, 3},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SFingerCase; without it a case would be printed as raw bytes.
void PrintTo(const SFingerCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEndFinger : public testing::TestWithParam<SFingerCase> {};

TEST_P(EndToEndFinger, WritesEveryFileWithTruthfulGroundTruth) {
    const SFingerCase& c = GetParam();
    CBatchFingGenParams params;
    const std::string folder = FreshFolder(c.name);
    SetUpParams(params, folder, c.classDistribution, c.fileType, c.backgroundType);
    params.block.cropX = c.cropX;
    params.block.cropY = c.cropY;
    params.block.tenFingersMode = c.tenFingersMode;
    params.block.useSubfolders = c.fingersPerSubfolder > 0 ? 1 : 0;
    params.block.fingersPerSubfolder = c.fingersPerSubfolder;
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, c.area, c.resolutionIndex);
    // An odd crop loses its last pixel in the integer division: 6 takes 6 columns away, but 3
    // takes 3 / 2 * 2 = 2 rows.
    const int outWidth = g_OutputWidth - c.cropX / 2 * 2, outHeight = g_OutputHeight - c.cropY / 2 * 2;

    const int fid = 4;
    const std::string logPath = folder + "/fplog.txt";
    ASSERT_TRUE(params.OpenLog(logPath, "1.0"));
    std::vector<std::string> expectedFiles;
    // The engine holds impression k until impression k + 1 begins.
    const auto checkImpression = [&](int k) {
        SCOPED_TRACE("impression " + std::to_string(k));
        const CBatchFingGenParams::SImpressionFileNames n = params.GetImpressionFileNames(k);
        // The order counts, because the list is later compared whole with GetWrittenFiles.
        expectedFiles.insert(expectedFiles.end(),
                             {n.image, n.isoTemplate, n.dirMap, n.frequencyMap, n.ridgePattern});
        CheckImpressionFiles(params, e, k, c.fileType, outWidth, outHeight);
        // A copy to look at, whatever the format.
        CBmpImage look(e.finalImage);
        look.SavePng(corvel::test::OutputPath("endtoend/look/" + std::string(c.name) + "_" +
                                              std::to_string(k) + ".png")
                         .c_str());

        const SGroundTruth g = MeasureGroundTruth(params, e, k);
        // Allows 3 pixels at 250 dpi, where the scaled value would be 2, then 4 at 500 and 8 at
        // 1000.
        const double fewPixels = std::max(3.0, 4.0 * g_Resolution / 500);
        std::printf(
            "[ %s #%d ] minutiae %d: distance to the skeleton's median %.1f, 90%% %.1f px, %.0f%% within "
            "%.0f px; orientation %d cells: median %.1f, 90%% %.1f deg; singularities",
            c.name, k, g.minutiae.count, g.minutiae.median, g.minutiae.p90,
            100 * g.minutiae.ShareAtMost(fewPixels), fewPixels, g.orientation.count, g.orientation.median,
            g.orientation.p90);
        for (double d : g.singularities)
            std::printf(" %.1f", d);
        std::printf(" cells\n");
        EXPECT_GT(g.minutiae.count, 10);
        EXPECT_LE(g.minutiae.median, std::max(2.0, fewPixels / 2));
        EXPECT_GE(g.minutiae.ShareAtMost(fewPixels), 0.9);
        EXPECT_LE(g.orientation.median, 6.0);
        EXPECT_LE(g.orientation.p90, 20.0);
        for (double d : g.singularities) {
            EXPECT_GE(d, 0) << "no singularity of the right kind in the map near the template's";
            EXPECT_LE(d, 2.5);
        }
    };
    CScriptedProgress progress;
    progress.onStep = [&](const std::string& step) {
        // This step marks the start of an impression, when currentImpression is already the new
        // number, so the one to check is one less. Impression 1 has nothing before it, and the
        // last one is checked after the run.
        if (step == "Skin contact region" && params.block.currentImpression > 1)
            checkImpression(params.block.currentImpression - 1);
    };
    params.GenerateFinger(e, static_cast<int32_t>(c.seed), fid, progress);
    checkImpression(kImpressions);
    // Closed before the file is read below, so that buffered lines are on disk.
    params.CloseLog();

    // Settings 2 to 6 map to engine classes 0 to 4: whorl, 5, gives 3.
    EXPECT_EQ(e.classParams.fClass, c.classDistribution - 2);
    // Finger 4 opens the group of fingers 4 to 6.
    EXPECT_EQ(params.GetBasePath(),
              folder + (c.fingersPerSubfolder == 3 ? "/0000000004-0000000006" : "") + "/fp4_");
    EXPECT_TRUE(progress.questions.empty());
    EXPECT_EQ(params.GetWrittenFiles(), expectedFiles);
    for (const std::string& f : expectedFiles)
        EXPECT_TRUE(std::filesystem::is_regular_file(f)) << f;

    // The header, then one log line per impression: finger, seed, impression, the engine's columns.
    const std::vector<uint8_t> bytes = ReadFileBytes(logPath);
    const std::string file(bytes.begin(), bytes.end());
    const std::string header = params.GetLogHeader("1.0");
    ASSERT_EQ(file.compare(0, header.size(), header), 0) << file;
    const std::string log = file.substr(header.size());
    const std::string columns = GenerationEngine::GetParameterLogHeader();
    size_t at = 0;
    for (int k = 1; k <= kImpressions; ++k) {
        const std::string prefix =
            std::to_string(fid) + "\t" + std::to_string(c.seed) + "\t" + std::to_string(k) + "\t";
        ASSERT_EQ(log.compare(at, prefix.size(), prefix), 0) << log;
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        // Three tabs come from the prefix, the rest from the header of the engine's columns, so a
        // value missing from a line shows up as a wrong count.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'),
                  3 + std::count(columns.begin(), columns.end(), '\t'));
        at = end + 1;
    }
    EXPECT_EQ(at, log.size());
}

INSTANTIATE_TEST_SUITE_P(ClassesAreasResolutions, EndToEndFinger, testing::ValuesIn(kFingerCases),
                         [](const testing::TestParamInfo<SFingerCase>& p) {
                             // Becomes the suffix of the test name, so case names must be unique
                             // and use just letters, digits and underscores; FreshFolder also
                             // names the output folder after them.
                             return std::string(p.param.name);
                         });

}  // namespace
