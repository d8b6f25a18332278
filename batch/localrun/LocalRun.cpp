/*
 * Runs a database job as one loop over finger numbers. The parameter block is checked before
 * anything is changed, then the geometry is set, the engine is prepared and the log is opened, in
 * that order, so a refused block leaves the geometry, the engine and the log untouched. The log
 * stays open for the whole loop and is closed after the last finger.
 */
#include "batch/localrun/LocalRun.h"

#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "batch/params/IBatchProgress.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "platform/system/SystemServices.h"

std::string LocalRunLogPath(const CBatchFingGenParams& params) {
    return params.GetOutputDirectory() + "/" + params.block.GetFilePrefix() + "log.txt";
}

bool RunLocalDatabase(CBatchFingGenParams& params, GenerationEngine& engine, const SLocalRunOptions& options,
                      IBatchProgress& progress, std::string& error) {
    error = BatchParameterBlockError(params.block, options.areaIndex, options.resolutionIndex);
    if (!error.empty())
        return false;
    if (options.startFinger < 1) {
        error = "The start finger must be 1 or more.";
        return false;
    }
    SetImageGeometry(options.areaIndex, options.resolutionIndex);
    params.ApplyToEngine(engine);
    const std::string log = LocalRunLogPath(params);
    const bool opened =
        options.startFinger == 1
            ? params.OpenLog(log, options.productVersion.empty() ? ProductVersion() : options.productVersion)
            : params.AppendLog(log);
    if (!opened) {
        error = "Cannot create the log file " + log;
        return false;
    }
    progress.BeginRun(options.startFinger);
    // Finger numbers start at 1 and numFingers is included: with numFingers 10 and startFinger 8,
    // fingers 8, 9 and 10 are made. The seed depends only on the block's seed and fid, so a
    // continued run gives a finger the seed it would have had in one full run.
    for (int32_t fid = options.startFinger; fid <= params.block.numFingers; ++fid) {
        progress.BeginFinger(fid);
        params.GenerateFinger(engine, FingerSeed(params.block.seed, fid), fid, progress);
    }
    params.CloseLog();
    return true;
}
