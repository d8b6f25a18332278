#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/params/SBatchParameterBlock.h"
#include "batch/params/SRenderingParams.h"

class CArchive;
class CBmpImage;
class GenerationEngine;
class IBatchProgress;
struct SCustomFingerInput;

// Everything the generation of database fingers needs apart from the engine: the parameter
// block and the run-time state of the finger being generated.
class CBatchFingGenParams {
  public:
    // Longest folder or base-path text.
    static constexpr size_t kMaxPathText = 260;

    explicit CBatchFingGenParams(SCustomFingerInput* customInput = nullptr);
    // Copies the block and the output directory; the run-time state starts afresh.
    CBatchFingGenParams(const CBatchFingGenParams& other);
    CBatchFingGenParams& operator=(const CBatchFingGenParams& other);
    virtual ~CBatchFingGenParams();

    void CopyFrom(const CBatchFingGenParams& other);
    // Resets the run-time state and empties the output directory.
    void ResetRuntime();

    // Storing writes the 980 bytes of the block; loading reads 980 bytes into it, and a
    // shorter stream raises the generic archive exception with the block unchanged.
    void Serialize(CArchive& ar);
    // Loads the block like Serialize, then checks it for the sensor area and resolution of
    // the run; a bad block raises the generic archive exception with the reason, leaving the
    // block unchanged.
    void LoadCheckedBlock(CArchive& ar, int areaIndex, int resolutionIndex);

    // Client mode: outputs go to a private folder made in the system's temporary folder
    // ($TMPDIR, else /tmp), which the set removes again when it is destroyed (if empty).
    // False when no folder can be made or its path is too long.
    [[nodiscard]] bool SetupClientMode();
    // The same with a given folder: one trailing '/' is removed; false, changing nothing,
    // for an empty folder or one longer than kMaxPathText characters.
    [[nodiscard]] bool SetupClientMode(std::string_view temporaryFolder);

    // Prepares the engine and sets its output switches from the block.
    void ApplyToEngine(GenerationEngine& engine) const;
    // Draws the rendering values of a finger from the process-wide generator.
    void SampleRenderParams(SRenderingParams& params) const;

    // Client mode: appends the text to the finger's log text; otherwise writes it to the log
    // file, when one is open, and flushes it.
    void WriteLog(std::string_view text);
    // Records the job error of a failed save (client mode).
    void SetError(std::string_view text);
    // The start of a finger: its number, impression 0, and an empty log text and file list.
    void BeginFingerOutputs(int finger);
    // Client mode: a file written for the current finger, to be sent.
    void AddWrittenFile(std::string path) { writtenFiles.push_back(std::move(path)); }

    // One database finger: its master fingerprint, then every impression with its files and its
    // log line, the progress shown at every step. The engine must be prepared by ApplyToEngine
    // for the current geometry. Save failures are logged (client mode: recorded as the error);
    // in a local run the user decides them (Abort ends the process).
    void GenerateFinger(GenerationEngine& engine, int32_t seed, int32_t fid, IBatchProgress& progress);

    // The names of impression k's five files under the current base path, whatever is written.
    struct SImpressionFileNames {
        std::string image, isoTemplate, dirMap, frequencyMap, ridgePattern;
    };
    SImpressionFileNames GetImpressionFileNames(int k) const;
    // Writes the current impression's files; true when all were written.
    bool SaveImpressionFiles(GenerationEngine& engine, IBatchProgress& progress);
    // The output folder, or with subfolders the group's folder, created for its first finger.
    std::string GetFingerFolder(int32_t fid) const;
    // "<base path><name>.bmp" in the short form, else "<base path><impression>_<name>.bmp".
    bool SaveDebugImage(CBmpImage& image, const std::string& name, bool shortForm) const;

    // Creates (or truncates) the log file and writes the header; false when it cannot be created.
    bool OpenLog(const std::string& path, const std::string& productVersion);
    // Opens an existing log to go on with it (a new file without the header); false on failure.
    bool AppendLog(const std::string& path);
    // The log's header: run parameters and the column keys.
    std::string GetLogHeader(const std::string& productVersion) const;
    // Formats (C locale numbers) and writes the text with WriteLog.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsClientMode() const { return clientMode; }
    std::string GetLog() const { return logText; }
    // The recorded job error into text; true when one was recorded.
    bool GetCancelInfo(std::string& text) const;
    void CloseLog();

    // The output folder, without a trailing '/'; false, changing nothing, for a text longer
    // than kMaxPathText characters.
    [[nodiscard]] bool SetOutputDirectory(std::string_view folder);
    const std::string& GetOutputDirectory() const { return outputDirectory; }
    const std::string& GetBasePath() const { return basePath; }
    const std::vector<std::string>& GetWrittenFiles() const { return writtenFiles; }
    SCustomFingerInput* GetCustomInput() const { return customInput; }

    SBatchParameterBlock block;

  private:
    struct SFileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void ResetRuntimeState();
    void RemoveOwnedTemporaryFolder();

    std::string basePath;         // folder, '/', prefix, finger number and '_'
    std::string outputDirectory;  // without a trailing '/'
    std::unique_ptr<std::FILE, SFileCloser> logFile;
    std::string logText;  // client mode: the log lines of the current finger
    bool clientMode = false;
    bool errorFlag = false;
    std::string errorText;
    std::vector<std::string> writtenFiles;      // client mode: paths written for the current finger
    SCustomFingerInput* customInput = nullptr;  // borrowed
    std::string ownedTemporaryFolder;           // made by SetupClientMode()
};
