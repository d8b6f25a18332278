// Writes the seed inputs of the fuzz targets with the project's own writers:
// corvel_fuzz_seeds <folder> makes <folder>/<target>/seed-*.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/paramfiles/DistributionConfig.h"
#include "batch/paramfiles/ParameterFile.h"
#include "batch/params/SBatchParameterBlock.h"
#include "batch/protocol/JobProtocol.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/IsoFmr.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/kl/CKLSubSpace.h"
#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CNFloatVectorSet.h"
#include "platform/archive/CArchive.h"
#include "platform/io/CByteSink.h"
#include "platform/wsq/WsqCodec.h"

namespace {

namespace fs = std::filesystem;

// Set once in main before the first seed function runs; Put builds each output path from it.
fs::path g_Folder;

// Files the bytes under a subfolder named after the target and overwrites a seed of the same name.
// A failed write ends the whole program with status 1, so seeds written before it stay on disk.
void Put(const char* target, const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path folder = g_Folder / target;
    fs::create_directories(folder);
    const fs::path path = folder / (std::string("seed-") + name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The order matters: fwrite runs only on an open file, and fclose is checked too because
    // buffered data may fail to reach the disk only then. An empty vector passes, as 0 bytes
    // written equals size 0.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Ridge-like stripes: a distinct, compressible pattern.
CBmpImage Stripes(int width, int height) {
    CBmpImage image;
    image.Create(width, height, 255);
    // The sine keeps levels within 28 to 228, so the cast cannot wrap. The phase grows by 0.7 per
    // column and 0.3 per row, which gives a period of about 9 pixels across and 21 down.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>(128 + 100 * std::sin(0.7 * x + 0.3 * y)));
    return image;
}

void WsqSeeds() {
    const CBmpImage image = Stripes(64, 48);
    const struct {
        const char* name;
        float bitrate;
        const char* comment;
    } seeds[] = {{"stripes-075", 0.75f, ""}, {"stripes-225-comment", 2.25f, "fuzz seed"}};
    for (const auto& s : seeds) {
        uint8_t* stream = nullptr;
        int length = 0;
        // The 8 is the pixel depth in bits and the 500 the resolution in pixels per inch.
        if (wsq_encode_mem(&stream, &length, s.bitrate, image.pixels, image.width, image.height, 8, 500,
                           s.comment) != 0) {
            std::fprintf(stderr, "WSQ encoding failed\n");
            std::exit(1);
        }
        Put("WsqDecode", s.name, std::vector<uint8_t>(stream, stream + length));
        // The encoder hands over a malloc'ed buffer. It can go now because the vector passed to
        // Put held its own copy.
        std::free(stream);
    }
}

void ImageSeeds() {
    CBmpImage bmp = Stripes(32, 20);
    CMemorySink bmpBytes;
    bmp.SaveBmp(bmpBytes);
    Put("ImageLoad", "stripes.bmp", bmpBytes.Bytes());
    CBmpImage png = Stripes(37, 23);
    CMemorySink pngBytes;
    png.SavePng(pngBytes);
    Put("ImageLoad", "stripes.png", pngBytes.Bytes());

    // Bottom-up 8-bit files of widths that need no row padding; levels from 128 up leave
    // orientation cells undefined.
    for (const int width : {16, 20}) {
        // BMP rows are padded to a multiple of four bytes, which 16 and 20 already are. The
        // stripes swing between 28 and 228, so each map mixes levels below and above 128.
        CBmpImage map = Stripes(width, 12);
        CMemorySink mapBytes;
        map.SaveBmp(mapBytes);
        Put("CustomInputBmp", ("stripes-" + std::to_string(width) + ".bmp").c_str(), mapBytes.Bytes());
    }
}

// A field of 9 x 7 cells with a few undefined ones.
CDirMat Field() {
    CDirMat field;
    field.Alloc(9, 7);
    // Undefined cells lie on diagonals, such as (0,0), (1,4) and (0,5). The others follow the
    // formula: row 2, column 4 gives 1.6 - 0.4 = 1.2, and row 6, column 0 gives -1.2, so negative
    // angles occur too.
    for (int row = 0; row < field.GetHeight(); ++row)
        for (int col = 0; col < field.GetWidth(); ++col)
            *field.At(row, col) = (row + col) % 5 == 0 ? kUndefinedAngle : 0.4 * col - 0.2 * row;
    return field;
}

void MapSeeds() {
    // A global that is not restored here, so the seed functions called later start with it as
    // well.
    g_Resolution = 500;
    const CDirMat field = Field();
    CMemorySink dir;
    field.WriteDirImg(dir);
    Put("DirImg", "field.dirmap", dir.Bytes());
    // Ten times the ridge period per pixel, sampled at the cells (4-pixel steps).
    CBmpImage periods;
    // Nine columns and seven rows at 4-pixel steps span 36 by 28 pixels, which fits inside 40 x
    // 32.
    periods.Create(40, 32, 0);
    // The modulus equals the image width, so the level depends on the column alone: 80 to 119,
    // meaning periods of 8.0 to 11.9 pixels.
    for (int i = 0; i < periods.pixelCount; ++i)
        periods.pixels[i] = static_cast<uint8_t>(80 + i % 40);
    CMemorySink frq;
    field.WriteFrqImg(periods, frq);
    Put("FrqImg", "field.frqmap", frq.Bytes());
}

// Takes no record argument: it writes whatever the IsoFmr calls have built up so far.
std::vector<uint8_t> WriteIso() {
    CMemorySink sink;
    IsoFmrWriteTo(sink);
    return sink.Bytes();
}

// Builds a single record step by step and writes it twice, so the extended seed holds the same
// three minutiae as the plain one. The IsoFmrFree calls at both ends keep state from leaking in or
// out.
void IsoSeeds() {
    IsoFmrFree();
    IsoFmrInit(300, 400, 197, 197, 1);
    IsoFmrSetView(0, 2, 0, 0, 60, 3);
    IsoFmrSetMinutia(0, 0, 1, 10, 20, 30, 40);
    IsoFmrSetMinutia(0, 1, 2, 150, 160, 70, 80);
    // An extreme case: 299 and 399 are one less than the 300 and 400 given to IsoFmrInit, and 255
    // is the largest value of a byte.
    IsoFmrSetMinutia(0, 2, 1, 299, 399, 255, 100);
    Put("IsoRecord", "plain.iso", WriteIso());

    // Two extended blocks are reserved: the core and delta data is stored at index 0 and the ridge
    // counts at index 1. Each block is filled before its Store call.
    IsoFmrAllocExtData(0, 2);
    IsoFmrInitCoreDelta(1, 1);
    IsoFmrSetCore(0, 1, 120, 140, 64);
    IsoFmrSetDelta(0, 1, 80, 300, 10, 90, 170);
    IsoFmrStoreCoreDelta(0, 0);
    IsoFmrInitRidgeCounts(0, 2);
    IsoFmrSetRidgeCount(0, 0, 1, 5);
    IsoFmrSetRidgeCount(1, 1, 2, 7);
    IsoFmrStoreRidgeCounts(0, 1);
    Put("IsoRecord", "extended.iso", WriteIso());
    IsoFmrFree();
}

// A model of 8 x 6 pixel images with three basis rows.
CKLSubSpace Model(float scale) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 6;
    constexpr int kDim = kWidth * kHeight;
    constexpr int kKept = 3;
    CKLSubSpace model;
    model.SetDim(kDim);
    model.SetK(kKept);
    model.SetN(20);
    model.GetBasis().SetSize(kDim, kKept);
    // The loop below sets just one element per row, so the rest must be zero first.
    model.GetBasis().Fill(0.0f);
    // Row i gets its single 1 at column 5 * i, that is 0, 5 and 10, which makes the rows
    // orthogonal and of unit length.
    for (int i = 0; i < kKept; ++i)
        model.GetBasis().GetData()[i * kDim + 5 * i] = 1.0f;
    model.GetEigenvalues().SetSize(kKept);
    // Eigenvalues fall from the first to the last: a scale of 400 gives 1200, 800 and 400.
    for (int i = 0; i < kKept; ++i)
        model.GetEigenvalues()[i] = scale * static_cast<float>(kKept - i);
    model.GetMean().SetSize(kDim);
    for (int i = 0; i < kDim; ++i)
        model.GetMean()[i] = static_cast<float>(100 + i);
    return model;
}

template <class Write>
std::vector<uint8_t> Archived(uint8_t form, Write write) {
    // The form byte goes straight into the sink before the archive exists, so it precedes all
    // archive data. 0xFF means no form byte and so cannot serve as one. The archive is closed
    // before the bytes are taken.
    CMemorySink sink;
    if (form != 0xFF)
        sink.WriteU8(form);
    CArchive ar(sink);
    write(ar);
    ar.Close();
    return sink.Bytes();
}

void ModelSeeds() {
    CKLSubSpace model = Model(400.0f);
    // The 8 and 6 must multiply to the model's dimension of 48.
    Put("BackgroundModel", "small.cvb", Archived(0xFF, [&](CArchive& ar) {
            ar << int32_t{1} << int32_t{8} << int32_t{6};
            model.Serialize(ar);
        }));

    // Forms: 0 class-tagged object, 1 matrix, 2 vector, 3 model, 4 vector set.
    Put("ArchiveObject", "tagged-model", Archived(0, [&](CArchive& ar) { ar << &model; }));
    // Two models that differ in their eigenvalues, then a null entry, so the array seed also
    // covers an empty slot.
    CKLSubSpaceArray models;
    models.Add(std::make_unique<CKLSubSpace>(Model(1.0f)));
    models.Add(std::make_unique<CKLSubSpace>(Model(2.0f)));
    models.Add(nullptr);
    Put("ArchiveObject", "tagged-model-array", Archived(0, [&](CArchive& ar) { ar << &models; }));
    CNFloatVectorSet set;
    // Labels are enabled before the first Add, and i % 2 keeps them at 0 or 1, within the two
    // declared. Vector 2, for example, holds 6, 7, 8 with label 0.
    set.EnableLabels(2);
    for (int i = 0; i < 4; ++i) {
        CNFloatVector v(3);
        for (int j = 0; j < 3; ++j)
            v[j] = static_cast<float>(i * 3 + j);
        set.Add(v, i % 2);
    }
    Put("ArchiveObject", "tagged-vector-set", Archived(0, [&](CArchive& ar) { ar << &set; }));
    CNFloatMatrix matrix(4, 3);
    for (int i = 0; i < 12; ++i)
        matrix.GetData()[i] = 0.5f * static_cast<float>(i);
    // From here on Serialize writes the contents without a class tag, so the form byte alone tells
    // which type follows.
    Put("ArchiveObject", "matrix", Archived(1, [&](CArchive& ar) { matrix.Serialize(ar); }));
    CNFloatVector vector(5);
    vector.Fill(-1.5f);
    Put("ArchiveObject", "vector", Archived(2, [&](CArchive& ar) { vector.Serialize(ar); }));
    Put("ArchiveObject", "model", Archived(3, [&](CArchive& ar) { model.Serialize(ar); }));
    Put("ArchiveObject", "vector-set", Archived(4, [&](CArchive& ar) { set.Serialize(ar); }));
}

// A block as the database dialog sends it.
SBatchParameterBlock DialogBlock() {
    // Shared by the parameter block seed and the server message seeds. A rejected prefix ends the
    // program.
    SBatchParameterBlock block;
    block.numFingers = 10;
    block.numImpressions = 4;
    block.backgroundType = 1;
    block.backgroundNoise = 3;
    block.useSubfolders = 1;
    block.fingersPerSubfolder = 10000;
    if (!block.SetFilePrefix("fp"))
        std::exit(1);
    return block;
}

void BlockSeeds() {
    // The first byte picks the indices: area + 1 + 5 (resolution + 1); here area 2, 500 dpi.
    const BatchParameterBytes bytes = EncodeBatchParameterBlock(DialogBlock());
    // The braces make a vector of one byte with the value 13; parentheses would make thirteen zero
    // bytes.
    std::vector<uint8_t> seed{2 + 1 + 5 * (1 + 1)};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    Put("ParameterBlock", "dialog-block", seed);
}

void ParameterFileSeeds() {
    Put("ParameterFile", "defaults.cvp", EncodeParameters(SDatabaseSettings{}));
    SDatabaseSettings settings;
    settings.seed = 77;
    settings.baseFileName = "finger";
    Put("ParameterFile", "changed.cvp", EncodeParameters(settings));
    Put("DistributionConfig", "full-range.cvdc",
        EncodeDistributionConfig("Full range", FullRangeDistributions()));
}

// The first byte of a message seed picks the source: 0 memory, odd a peer handing out pieces.
void MessageSeeds() {
    // The second value is 15, an odd one. Neither equals 0xFF, so Archived writes the source byte
    // in both rounds.
    for (const uint8_t source : {uint8_t{0}, uint8_t{2 * 7 + 1}}) {
        const std::string suffix = source == 0 ? "-memory" : "-pieces";
        Put("ServerMessages", ("geometry-block-jobs" + suffix).c_str(), Archived(source, [](CArchive& ar) {
                WriteGeometry(ar, {2, 1});
                WriteParameterBlock(ar, DialogBlock());
                WriteJob(ar, {5, 1234});
                WriteJob(ar, {6, -7});
                WriteJob(ar, {0, 0});
            }));
        // Finger 7, seed -99 of a block with two impressions and their templates: four files.
        Put("ClientMessages", ("one-job" + suffix).c_str(), Archived(source, [](CArchive& ar) {
                WriteVersion(ar, "0.1.0");
                WriteReady(ar);
                // Must match the number of names in the loop below.
                WriteFileCount(ar, 4);
                for (const char* name : {"fp7_1.bmp", "fp7_1.ist", "fp7_2.bmp", "fp7_2.ist"}) {
                    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
                    // The header announces the size, and exactly that many bytes follow it.
                    WriteFileHeader(ar, name, sizeof bytes);
                    ar.Write(bytes, sizeof bytes);
                }
                // One line per impression. The seed appears as an unsigned 32-bit number:
                // 4294967296 - 99 = 4294967197.
                WriteJobLog(ar, "7\t4294967197\t1\tarch\n7\t4294967197\t2\tarch\n");
            }));
    }
}

}  // namespace

// Returns 2 for a wrong argument count and 0 once all seeds are written; failures inside the seed
// functions exit with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvel_fuzz_seeds <folder>\n");
        return 2;
    }
    g_Folder = argv[1];
    WsqSeeds();
    ImageSeeds();
    MapSeeds();
    IsoSeeds();
    ModelSeeds();
    BlockSeeds();
    ParameterFileSeeds();
    MessageSeeds();
    return 0;
}
