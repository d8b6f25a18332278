// The files of an impression, the finger folders and the debug images.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/IBatchProgress.h"
#include "batch/serverlog/CServerConnectionLog.h"
#include "engine/core/GenerationEngine.h"
#include "foundation/image/CBmpImage.h"
#include "platform/archive/CFileException.h"

namespace {

// Indexed by the block's fileType in the same order as the cases of SaveImage. The two must change
// together, or a file gets an extension that does not match its content.
constexpr const char* kImageExtensions[] = {"bmp", "tif", "wsq", "png"};
constexpr int kFileTypeCount = 4;

bool SaveImage(CBmpImage& image, int fileType, const char* path) {
    switch (fileType) {
        case 0:
            return image.SaveBmp(path);
        case 1:
            return image.SaveTiff(path);
        case 2:
            return image.SaveWsq(path);
        default:
            return image.SavePng(path);
    }
}

// Removes path; a file that cannot be removed raises the file exception.
void RemoveFile(const std::string& path) {
    if (std::remove(path.c_str()) != 0) {
        // errno is copied first, because building the exception may call library functions that
        // overwrite it.
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
}

}  // namespace

// Only builds names and does not touch the disk. With basePath "out/f", k = 3 and file type 2 the
// image is "out/f3.wsq", the template "out/f3.ist" and the ridge pattern "out/f3_R.png". A type
// outside 0..3 gives an image name ending in a bare dot instead of an index past the table.
CBatchFingGenParams::SImpressionFileNames CBatchFingGenParams::GetImpressionFileNames(int k) const {
    const int type = block.fileType;
    const std::string base = basePath + std::to_string(k);
    SImpressionFileNames names;
    names.image = base + "." + (type >= 0 && type < kFileTypeCount ? kImageExtensions[type] : "");
    names.isoTemplate = base + ".ist";
    names.dirMap = base + ".dirmap";
    names.frequencyMap = base + ".frqmap";
    names.ridgePattern = base + "_R.png";
    return names;
}

// Returns true only when every wanted file of the current impression was written. A file type
// outside the table, a refused overwrite, a failed save in client mode and the answer Ignore all
// give false; Abort does not return.
bool CBatchFingGenParams::SaveImpressionFiles(GenerationEngine& e, IBatchProgress& progress) {
    const SBatchParameterBlock& b = block;
    if (b.fileType < 0 || b.fileType >= kFileTypeCount)
        return false;
    const SImpressionFileNames n = GetImpressionFileNames(b.currentImpression);
    // Only the image is looked up on disk. A nonzero overwrite skips both the lookup and the
    // question.
    if (b.overwrite == 0 && std::filesystem::exists(n.image) &&
        !progress.AskYesNo("Overwrite " + n.image + " ?"))
        return false;

    for (;;) {
        // Starts empty on each attempt, so a retry cannot enter the same path twice into
        // writtenFiles.
        std::vector<std::string> written;
        // A file that is not wanted counts as success, which lets the && chain below go on to the
        // next one. A path enters the list only after its write has succeeded.
        const auto save = [&](bool wanted, const std::string& path, auto&& write) {
            if (!wanted)
                return true;
            if (!write(path.c_str()))
                return false;
            written.push_back(path);
            return true;
        };
        // The chain stops at the first failure, so the files after it are not attempted.
        const bool ok =
            save(true, n.image, [&](const char* p) { return SaveImage(e.finalImage, b.fileType, p); }) &&
            save(b.saveIsoTemplate != 0, n.isoTemplate,
                 [&](const char* p) { return e.finalTemplate.SaveISO(p); }) &&
            save(b.saveDirMap != 0, n.dirMap, [&](const char* p) { return e.dirMapFinal.SaveDirImg(p); }) &&
            save(b.saveFrequencyImage != 0, n.frequencyMap,
                 [&](const char* p) {
                     return e.dirMapFinal.SaveFrqImg(e.chains[kChainFinal].frequency, p);
                 }) &&
            save(b.saveRidgePattern != 0, n.ridgePattern,
                 [&](const char* p) { return e.chains[kChainFinal].cleanRidge.SavePng(p); });
        if (ok) {
            writtenFiles.insert(writtenFiles.end(), written.begin(), written.end());
            return true;
        }
        if (clientMode) {
            SetError("Error saving temporary file(s) on disk");
            for (const std::string& path : writtenFiles)
                RemoveFile(path);
            return false;
        }
        switch (progress.AskAbortRetryIgnore("Error saving " + n.image + "\nIs the disk full?")) {
            case IBatchProgress::ESaveFailureAnswer::kRetry:
                // Goes to the next pass of the for loop, which writes the whole set again from the
                // image on. The overwrite question stands above the loop and is not repeated.
                continue;
            case IBatchProgress::ESaveFailureAnswer::kIgnore:
                // The impression is logged as failed: none of its files stays.
                for (const std::string& path : written)
                    std::remove(path.c_str());
                return false;
            case IBatchProgress::ESaveFailureAnswer::kAbort:
                // std::exit does not destroy local objects of the calling functions, so the logs
                // are finished by hand, the last line before the close.
                WriteLog("\n***Aborted by user***\n");
                CloseLog();
                g_ServerConnectionLog.Close();
                std::exit(0);
        }
    }
}

std::string CBatchFingGenParams::GetFingerFolder(int32_t fid) const {
    if (block.useSubfolders == 0)
        return outputDirectory;
    // A group size of zero or less counts as 1, which keeps the division and the remainder below
    // defined and gives each finger its own folder.
    const int64_t g = block.fingersPerSubfolder > 0 ? block.fingersPerSubfolder : 1;
    // Fingers are numbered from 1, hence the shift by one. With g = 100, finger 250 gives 100 *
    // (249 / 100) + 1 = 201 and the folder "/0000000201-0000000300". The 64-bit type keeps the end
    // of the last group from overflowing.
    const int64_t first = g * ((static_cast<int64_t>(fid) - 1) / g) + 1;
    char name[48];
    std::snprintf(name, sizeof name, "/%010lld-%010lld", static_cast<long long>(first),
                  static_cast<long long>(first + g - 1));
    const std::string folder = outputDirectory + name;
    // Only the first finger of a group creates the folder, with g = 100 fingers 1, 101 and 201.
    // The others get the name without touching the disk.
    if ((fid - 1) % g == 0) {
        std::error_code ignored;  // an existing folder or a failure is not reported
        std::filesystem::create_directory(folder, ignored);
    }
    return folder;
}

// Writes a BMP whatever the block's fileType is. For the name "x" at impression 3 the long form
// appends "3_x.bmp" to basePath and the short form "x.bmp", so short-form images of different
// impressions share one path.
bool CBatchFingGenParams::SaveDebugImage(CBmpImage& image, const std::string& name, bool shortForm) const {
    const std::string path = shortForm
                                 ? basePath + name + ".bmp"
                                 : basePath + std::to_string(block.currentImpression) + "_" + name + ".bmp";
    return image.SaveBmp(path.c_str());
}
