#pragma once

#include <cstdint>
#include <string>

class CBatchFingGenParams;
class GenerationEngine;
class IBatchProgress;

// A database run on this machine.
struct SLocalRunOptions {
    int areaIndex = 0;           // sensor area, 0 .. 2
    int resolutionIndex = 1;     // 250, 500 or 1000 dpi
    int32_t startFinger = 1;     // a larger one goes on with an earlier run
    std::string productVersion;  // empty: this program's
};

// The log of a run: "<output folder>/<prefix>log.txt".
std::string LocalRunLogPath(const CBatchFingGenParams& params);

// Checks the block for the geometry, sets the geometry, prepares the engine once, opens the log
// (a new one with its header from finger 1, else the earlier run's, appended to), then generates
// the fingers from startFinger to numFingers, finger fid with FingerSeed(seed, fid). False with
// the reason in error, generating nothing, when the block is refused or the log cannot be opened.
bool RunLocalDatabase(CBatchFingGenParams& params, GenerationEngine& engine, const SLocalRunOptions& options,
                      IBatchProgress& progress, std::string& error);
