/*
 * Tests how background models are read from .cvb files and turned into random grey images. Model
 * files are built from editable parts, written to a fresh folder and loaded one by one or as a
 * folder; the damaged variants must be refused with a reason while their neighbours still load.
 * The generation tests reseed the shared random generator right before drawing, because their
 * expected values depend on the exact number and order of draws. Statistical and randomly damaged
 * inputs cover what single known answers cannot.
 */
#include "engine/background/CCorvelBackgroundGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/background/BackgroundTestModels.h"

namespace {

// One way to spoil a valid model. The function receives the parts and the bytes already built from
// them: a case that cuts the file edits the bytes directly, while one that changes a field must
// call Rebuild afterwards, or the file on disk stays valid.
struct DamageCase {
    const char* name;
    void (*damage)(SCvbParts& p, std::vector<uint8_t>& bytes);
};

void Rebuild(SCvbParts& p, std::vector<uint8_t>& bytes) {
    bytes = p.Bytes();
}

const DamageCase kDamagedFiles[] = {
    {"empty", [](SCvbParts&, std::vector<uint8_t>& b) { b.clear(); }},
    {"cut-in-header", [](SCvbParts&, std::vector<uint8_t>& b) { b.resize(10); }},
    {"cut-in-basis", [](SCvbParts&, std::vector<uint8_t>& b) { b.resize(50); }},
    {"cut-in-mean", [](SCvbParts&, std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
    {"trailing-bytes",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.trailing = {1, 2, 3};
         Rebuild(p, b);
     }},
    {"version-2",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.version = 2;
         Rebuild(p, b);
     }},
    {"k-zero",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.k = 0;
         // The basis is emptied along with k, so the file agrees with itself and the zero count is
         // what must be refused.
         p.basisRows = 0;
         p.basis.clear();
         Rebuild(p, b);
     }},
    {"k-differs-from-basis-rows",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.k = 3;
         // Three eigenvalues match the new k, which leaves the two basis rows as the one
         // disagreement.
         p.eigenvalues = {3, 2, 1};
         Rebuild(p, b);
     }},
    {"dim-differs-from-size",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         // 2 x 2 gives 4 pixels while dim still says 6.
         p.width = 2;
         Rebuild(p, b);
     }},
    {"basis-cols-differ",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.basisCols = 4;
         // 4 columns x 2 rows is 8, so the basis matches its own header and differs only from dim.
         p.basis.resize(8);
         Rebuild(p, b);
     }},
    {"zero-width",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.width = 0;
         p.height = 0;
         p.dim = 0;
         Rebuild(p, b);
     }},
    {"negative-size",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         // -3 x -2 is 6 and so equals dim: comparing the product alone would let this file pass,
         // and the signs need a check of their own.
         p.width = -3;
         p.height = -2;
         Rebuild(p, b);
     }},
    {"fewer-eigenvalues-than-k",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.eigenvalues = {5};
         Rebuild(p, b);
     }},
    {"mean-too-short",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.mean.resize(5);
         Rebuild(p, b);
     }},
    {"negative-eigenvalue",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.eigenvalues = {400, -1};
         Rebuild(p, b);
     }},
    {"nan-eigenvalue",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         // A test for values below zero does not catch NaN, because comparisons with NaN are
         // false.
         p.eigenvalues = {std::numeric_limits<float>::quiet_NaN(), 0};
         Rebuild(p, b);
     }},
    {"infinite-eigenvalue",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         p.eigenvalues = {std::numeric_limits<float>::infinity(), 0};
         Rebuild(p, b);
     }},
    {"hostile-basis-count",
     [](SCvbParts& p, std::vector<uint8_t>& b) {
         // 0x10000000 x 7 is 0x70000000, which fits a signed 32-bit integer, but four times that
         // does not. A size computed in 32 bits would wrap, and the file holds nowhere near that
         // many values.
         p.basisCols = 0x10000000;
         p.basisRows = 0x7;
         Rebuild(p, b);
     }},
};

}  // namespace

TEST(BackgroundLoader, EveryDamagedFileIsSkippedWithAMessageAndTheOthersLoad) {
    for (const DamageCase& c : kDamagedFiles) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder(std::string("damaged/") + c.name);
        WriteFile(folder + "/a-good.cvb", SCvbParts().Bytes());
        SCvbParts parts;
        std::vector<uint8_t> bytes = parts.Bytes();
        c.damage(parts, bytes);
        // The damaged file sorts between two good ones, so the loader has to carry on after the
        // failure and not merely keep what came before it.
        WriteFile(folder + "/b-bad.cvb", bytes);
        WriteFile(folder + "/c-good.cvb", SCvbParts().Bytes());

        CCorvelBackgroundGeneratorArray array;
        testing::internal::CaptureStderr();
        const int added = array.LoadFolder(folder.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(added, 2);
        ASSERT_EQ(array.GetSize(), 2);
        EXPECT_EQ(array.GetAt(0)->GetName(), "A-good");
        EXPECT_EQ(array.GetAt(1)->GetName(), "C-good");
        EXPECT_NE(err.find("b-bad.cvb\" skipped: "), std::string::npos) << err;
        // The good files must not be mentioned at all. The case name is part of the folder path,
        // so a case with "good" in its name could trip this check.
        EXPECT_EQ(err.find("good"), std::string::npos) << err;

        CCorvelBackgroundGenerator generator;
        std::string why;
        EXPECT_FALSE(generator.Load((folder + "/b-bad.cvb").c_str(), &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(generator.width, -1);
    }
}

TEST(BackgroundLoader, FolderInNameOrderWithDisplayNames) {
    const std::string folder = FreshFolder("names");
    WriteFile(folder + "/alpha.cvb", SCvbParts().Bytes());
    WriteFile(folder + "/FOAM.cvb", SCvbParts().Bytes());
    WriteFile(folder + "/Zeta.CVB", SCvbParts().Bytes());
    WriteFile(folder + "/notes.txt", SCvbParts().Bytes());
    WriteFile(folder + "/model.cvb.bak", SCvbParts().Bytes());
    // A folder with the right extension must be passed over without a message, as must the .txt
    // and .bak files above; the empty error output below confirms it.
    std::filesystem::create_directories(folder + "/folder.cvb");

    CCorvelBackgroundGeneratorArray array;
    testing::internal::CaptureStderr();
    EXPECT_EQ(array.LoadFolder(folder.c_str()), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(array.GetSize(), 3);
    // The order is that of the file names with capitals before small letters: FOAM, Zeta, alpha.
    // Sorting by display name would put Alpha first.
    EXPECT_EQ(array.GetAt(0)->GetName(), "Foam");
    EXPECT_EQ(array.GetAt(1)->GetName(), "Zeta");
    EXPECT_EQ(array.GetAt(2)->GetName(), "Alpha");
    EXPECT_EQ(array.GetAt(0)->width, 3);
    EXPECT_EQ(array.GetAt(0)->height, 2);
    EXPECT_THROW(array.GetAt(3), std::invalid_argument);
    EXPECT_THROW(array.GetAt(-1), std::invalid_argument);
}

TEST(BackgroundLoader, MissingOrEmptyFolderLoadsNothing) {
    CCorvelBackgroundGeneratorArray array;
    EXPECT_EQ(array.LoadFolder(FreshFolder("empty").c_str()), 0);
    EXPECT_EQ(array.LoadFolder("/nonexistent/corvel/folder"), 0);
    EXPECT_EQ(array.GetSize(), 0);
}

TEST(BackgroundLoader, DisplayNames) {
    EXPECT_EQ(BackgroundNameFromPath("/x/y/FOAM.cvb"), "Foam");
    EXPECT_EQ(BackgroundNameFromPath("glass.cvb"), "Glass");
    // Just the last extension is removed. The first letter is raised and the rest lowered, as FOAM
    // shows, and a name with nothing before the extension gets a placeholder.
    EXPECT_EQ(BackgroundNameFromPath("/x/dusty.v2.cvb"), "Dusty.v2");
    EXPECT_EQ(BackgroundNameFromPath("/x/.cvb"), "(unnamed)");
}

TEST(BackgroundLoader, ProgramFolderIsTheFolderOfThisExecutable) {
    const std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    // This relies on the test executable's file name, so renaming the build target breaks the
    // test.
    EXPECT_TRUE(std::filesystem::exists(folder + "/corvel_background_tests"));
}

// ---- Generation ----

namespace {

CCorvelBackgroundGenerator LoadParts(const SCvbParts& parts, const char* name) {
    const std::string path = FreshFolder(name) + "/model.cvb";
    WriteFile(path, parts.Bytes());
    CCorvelBackgroundGenerator g;
    std::string why;
    // A fatal assertion needs a function returning void, so a failed load is recorded here and the
    // test goes on with the generator as it is.
    EXPECT_TRUE(g.Load(path.c_str(), &why)) << why;
    return g;
}

}  // namespace

TEST(BackgroundGenerate, CoefficientsMeetTheirBasisRows) {
    // Row 0 (pixel 0) pairs with eigenvalue entry 1 = 0 and never moves; row 1 (pixel 1)
    // pairs with entry 0 = 400.
    CCorvelBackgroundGenerator g = LoadParts(SCvbParts(), "pairing");
    RandSeed(5);
    CBmpImage out;
    int moved = 0;
    for (int t = 0; t < 200; ++t) {
        g.Generate(3.0f, &out);
        ASSERT_EQ(out.width, 3);
        ASSERT_EQ(out.height, 2);
        // With eigenvalue 0 the coefficient's limits are both 0, so this pixel would move only if
        // the rows were paired with the wrong entries.
        EXPECT_EQ(out.pixels[0], 128);
        for (int i = 2; i < 6; ++i)
            EXPECT_EQ(out.pixels[i], 128);
        moved += out.pixels[1] != 128;
    }
    // At level 3 the deviation is 60 / 3 = 20, and a draw between 0 and 1 is truncated back to
    // 128. That happens about 2 times in 100, so 150 of 200 is a loose bound.
    EXPECT_GT(moved, 150);
}

TEST(BackgroundGenerate, KnownAnswerFromTheDrawsInOrder) {
    // Two rows with eigenvalues (400, 100): coefficient 1 is drawn first (eigenvalue 0),
    // then coefficient 0.
    SCvbParts parts;
    parts.eigenvalues = {400, 100};
    parts.mean = {100.5f, 100.5f, 7, 0, 255, 300};
    CCorvelBackgroundGenerator g = LoadParts(parts, "known");
    for (float level : {1.0f, 2.0f, 5.0f}) {
        SCOPED_TRACE(level);
        RandSeed(77);
        // The limits are three times the root of the eigenvalue: 3 x 20 = 60 here and 3 x 10 = 30
        // below. Both draws are made first and the seed is then set again, so Generate has to use
        // the same values in the same order.
        const float c1 = RandTruncatedGaussian(-60.0f, 60.0f, 6.0f - level);
        const float c0 = RandTruncatedGaussian(-30.0f, 30.0f, 6.0f - level);
        RandSeed(77);
        CBmpImage out;
        g.Generate(level, &out);
        // Truncates toward zero and holds the result to 0..255: 99.8 becomes 99, and the mean of
        // 300 becomes 255.
        const auto grey = [](float v) { return v >= 255 ? 255 : (v > 0 ? static_cast<int>(v) : 0); };
        EXPECT_EQ(out.pixels[0], grey(100.5f + c0));
        EXPECT_EQ(out.pixels[1], grey(100.5f + c1));
        EXPECT_EQ(out.pixels[2], 7);
        EXPECT_EQ(out.pixels[3], 0);
        EXPECT_EQ(out.pixels[4], 255);
        EXPECT_EQ(out.pixels[5], 255);  // held to 255
    }
}

TEST(BackgroundGenerate, DeviationGrowsWithTheLevel) {
    // One row on pixel 0 with eigenvalue 100: the coefficient's deviation is 30 / (6 - level)
    // cut at +-30, so the pixel's deviation is 6, 9.87 and 16.2 at levels 1, 3 and 5.
    CCorvelBackgroundGenerator g = LoadParts(MakeCvb(2, 2, {100}, {128, 128, 128, 128}), "levels");
    struct Case {
        float level;
        double deviation;
    };
    for (const Case& c : {Case{1, 6.0}, Case{3, 9.866}, Case{5, 16.19}}) {
        SCOPED_TRACE(c.level);
        RandSeed(9);
        // The seed is fixed, so the outcome is repeatable. With this many draws the deviation is
        // known to about one percent, well inside the five percent allowed below.
        const int draws = 4000;
        double sum = 0;
        double sumSq = 0;
        int low = 255;
        int high = 0;
        CBmpImage out;
        for (int t = 0; t < draws; ++t) {
            g.Generate(c.level, &out);
            const int v = out.pixels[0];
            sum += v;
            sumSq += static_cast<double>(v) * v;
            low = std::min(low, v);
            high = std::max(high, v);
            // The single basis row touches pixel 0, so this one has to stay at its mean.
            ASSERT_EQ(out.pixels[3], 128);
        }
        const double mean = sum / draws;
        const double sd = std::sqrt(sumSq / draws - mean * mean);
        EXPECT_NEAR(mean, 127.5, 0.6);  // truncation toward zero lowers by half a level
        EXPECT_NEAR(sd, c.deviation, 0.05 * c.deviation);
        EXPECT_GE(low, 128 - 30);
        EXPECT_LE(high, 128 + 30);
    }
}

TEST(BackgroundGenerate, LevelsOutsideTheRangeAreHeldToIt) {
    CCorvelBackgroundGenerator g = LoadParts(MakeCvb(2, 2, {100}, {128, 128, 128, 128}), "held");
    struct Case {
        float level;
        float heldTo;
    };
    // The level enters as 6 - level, which would be negative for 9. NaN has a case of its own
    // because a clamp built on comparisons can let it through. The last of 20 images is compared,
    // so a difference in the number of draws would show as well.
    for (const Case& c : {Case{0.0f, 1.0f}, Case{-4.0f, 1.0f}, Case{9.0f, 5.0f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 1.0f}}) {
        SCOPED_TRACE(c.level);
        CBmpImage out;
        CBmpImage expected;
        RandSeed(3);
        for (int t = 0; t < 20; ++t)
            g.Generate(c.level, &out);
        RandSeed(3);
        for (int t = 0; t < 20; ++t)
            g.Generate(c.heldTo, &expected);
        EXPECT_EQ(out, expected);
    }
}

TEST(BackgroundLoader, RandomlyDamagedFilesNeverCrash) {
    // Values that make sizes and counts go wrong, beside random bytes.
    const uint8_t nasty[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xC0};
    SCvbParts parts;
    parts.mean[3] = std::numeric_limits<float>::quiet_NaN();  // a NaN pixel must give 0, not garbage
    const std::vector<uint8_t> valid = parts.Bytes();
    const std::string path = FreshFolder("fuzz") + "/model.cvb";
    uint32_t state = 12345;
    const auto next = [&state] {
        // A small generator with a fixed start makes the same damage in each run, separate from
        // the random source under test. The low bits of such a sequence repeat quickly, so they
        // are shifted out.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    RandSeed(1);
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int flips = 1 + static_cast<int>(next() % 3);
        for (int f = 0; f < flips; ++f)
            bytes[next() % bytes.size()] = next() % 2 ? nasty[next() % 6] : static_cast<uint8_t>(next());
        // About one file in five is also cut, to a length from 0 up to one byte less than the full
        // size.
        if (next() % 5 == 0)
            bytes.resize(next() % bytes.size());
        WriteFile(path, bytes);
        CCorvelBackgroundGenerator g;
        std::string why;
        if (!g.Load(path.c_str(), &why)) {
            EXPECT_FALSE(why.empty());
            // A refused file is a valid outcome as long as a reason is given; damage to a mean or
            // an eigenvalue can still leave a loadable model, which then has to generate.
            continue;
        }
        ++loaded;
        CBmpImage out;
        g.Generate(3.0f, &out);
        ASSERT_EQ(out.pixelCount, g.width * g.height);
    }
    // If nothing loaded, Generate would not have been exercised and the test would pass without
    // meaning.
    EXPECT_GT(loaded, 0);
}
