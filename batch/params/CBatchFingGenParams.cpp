/*
 * Holds the parameter block and the run-time state for generating fingers, and moves the block to
 * and from an archive. Copying takes the block and the output directory but not the run-time
 * state, while ResetRuntime keeps the block and empties the output directory. A caller sets an
 * output folder or client mode, hands the block's switches to the engine, and each finger then
 * starts with BeginFingerOutputs. The client-mode flag decides whether log text collects in memory
 * or goes to the file. An owned temporary folder outlasts resets and copies; it goes when replaced
 * or on destruction.
 */
#include "batch/params/CBatchFingGenParams.h"

#include <unistd.h>

#include <cstdlib>

#include "engine/core/GenerationEngine.h"
#include "platform/archive/CArchive.h"

namespace {

constexpr char kTemporaryFolderTemplate[] = "/corvel-client-XXXXXX";

// A folder text as kept: one trailing '/' removed (a bare "/" stays).
std::string_view WithoutTrailingSeparator(std::string_view folder) {
    // The size test also guards back(), which must not be called on an empty view. "/tmp/" becomes
    // "/tmp", but "/tmp//" only becomes "/tmp/".
    if (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    return folder;
}

}  // namespace

CBatchFingGenParams::CBatchFingGenParams(SCustomFingerInput* customInput_) : customInput(customInput_) {}

CBatchFingGenParams::CBatchFingGenParams(const CBatchFingGenParams& other) {
    CopyFrom(other);
}

CBatchFingGenParams& CBatchFingGenParams::operator=(const CBatchFingGenParams& other) {
    CopyFrom(other);
    return *this;
}

CBatchFingGenParams::~CBatchFingGenParams() {
    CloseLog();
    RemoveOwnedTemporaryFolder();
}

void CBatchFingGenParams::ResetRuntimeState() {
    logFile.reset();
    basePath.clear();
    logText.clear();
    clientMode = false;
    errorFlag = false;
    errorText.clear();
    writtenFiles.clear();
    customInput = nullptr;
}

void CBatchFingGenParams::CopyFrom(const CBatchFingGenParams& other) {
    // Without this test a self-assignment would wipe the object's own run-time state, customInput
    // included.
    if (&other == this) {
        return;
    }
    ResetRuntimeState();
    block = other.block;
    outputDirectory = other.outputDirectory;
}

void CBatchFingGenParams::ResetRuntime() {
    ResetRuntimeState();
    outputDirectory.clear();
}

void CBatchFingGenParams::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        const BatchParameterBytes bytes = EncodeBatchParameterBlock(block);
        ar.Write(bytes.data(), bytes.size());
        return;
    }
    // A local buffer takes the read, so the block is replaced only after all its bytes have
    // arrived.
    BatchParameterBytes bytes{};
    if (ar.Read(bytes.data(), bytes.size()) != bytes.size()) {
        AfxThrowArchiveException(CArchiveException::genericException, ar.GetFileName(),
                                 "parameter block shorter than 980 bytes");
    }
    block = DecodeBatchParameterBlock(bytes);
}

void CBatchFingGenParams::LoadCheckedBlock(CArchive& ar, int areaIndex, int resolutionIndex) {
    // Serialize overwrites the block before it can be checked, so the old one is kept here to be
    // put back.
    const SBatchParameterBlock previous = block;
    Serialize(ar);
    const std::string error = BatchParameterBlockError(block, areaIndex, resolutionIndex);
    if (!error.empty()) {
        block = previous;
        AfxThrowArchiveException(CArchiveException::genericException, ar.GetFileName(),
                                 "bad parameter block: " + error);
    }
}

bool CBatchFingGenParams::SetupClientMode() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty or relative TMPDIR falls back to /tmp.
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    folder = std::string(WithoutTrailingSeparator(folder)) + kTemporaryFolderTemplate;
    // The length is tested first, so a path that is too long creates nothing. mkdtemp replaces the
    // six X characters in place, after which the text holds the real name.
    if (folder.size() > kMaxPathText || mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    if (!SetupClientMode(folder)) {
        rmdir(folder.c_str());
        return false;
    }
    // The earlier folder goes only once the new one is in use; a failed call leaves it and its
    // ownership alone.
    RemoveOwnedTemporaryFolder();
    ownedTemporaryFolder = folder;
    return true;
}

bool CBatchFingGenParams::SetupClientMode(std::string_view temporaryFolder) {
    const std::string_view folder = WithoutTrailingSeparator(temporaryFolder);
    if (folder.empty() || folder.size() > kMaxPathText) {
        return false;
    }
    clientMode = true;
    outputDirectory = folder;
    // These two values are set in the block itself, so a block loaded afterwards replaces them.
    block.overwrite = 1;
    block.useSubfolders = 0;
    return true;
}

void CBatchFingGenParams::RemoveOwnedTemporaryFolder() {
    if (!ownedTemporaryFolder.empty()) {
        rmdir(ownedTemporaryFolder.c_str());  // only an empty folder goes
        ownedTemporaryFolder.clear();
    }
}

bool CBatchFingGenParams::SetOutputDirectory(std::string_view folder) {
    const std::string_view kept = WithoutTrailingSeparator(folder);
    // The limit applies after trimming: 261 characters ending in '/' still pass.
    if (kept.size() > kMaxPathText) {
        return false;
    }
    outputDirectory = kept;
    return true;
}

void CBatchFingGenParams::ApplyToEngine(GenerationEngine& engine) const {
    engine.Prepare();
    engine.saveDirMap = block.saveDirMap != 0;
    engine.saveFrequencyImage = block.saveFrequencyImage != 0;
    engine.saveRidgePattern = block.saveRidgePattern != 0;
    engine.saveIsoTemplate = block.saveIsoTemplate != 0;
    engine.saveSingularities = block.saveSingularities != 0;
    engine.generatePores = block.generatePores != 0;
    engine.noExternalMinutiaeRemoval = block.noExternalMinutiaeRemoval != 0;
}

bool CBatchFingGenParams::GetCancelInfo(std::string& text) const {
    text = errorText;
    return errorFlag;
}

void CBatchFingGenParams::WriteLog(std::string_view text) {
    if (clientMode) {
        logText += text;
        return;
    }
    if (logFile) {
        std::fwrite(text.data(), 1, text.size(), logFile.get());
        // Flushing each text keeps finished lines in the file even if the process ends abruptly.
        std::fflush(logFile.get());
    }
}

void CBatchFingGenParams::BeginFingerOutputs(int finger) {
    // A recorded error is not cleared here; it lasts until the run-time state is reset.
    block.currentFinger = finger;
    block.currentImpression = 0;
    logText.clear();
    writtenFiles.clear();
}

void CBatchFingGenParams::SetError(std::string_view text) {
    errorText = text;
    errorFlag = true;
}

void CBatchFingGenParams::CloseLog() {
    logFile.reset();
}
