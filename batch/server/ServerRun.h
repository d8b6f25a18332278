#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "batch/protocol/JobProtocol.h"
#include "batch/server/CJobServer.h"

class CBatchFingGenParams;

struct SServerRunOptions {
    SGeometryIndices geometry;
    int32_t startFinger = 1;
    uint16_t port = kDefaultJobPort;
    std::string productVersion;
    int clientTimeoutMs = SJobServerSettings().clientTimeoutMs;
    bool loopbackOnly = false;
    int pollMs = 200;
};

// Called while the run goes on, with the state and the progress window's client line; pumps the
// user interface. False ends the run early.
using ServerRunPoll = std::function<bool(const SJobServerStatus& status, const std::string& clientsText)>;

// The server connection log of a run: "<output folder>/<prefix>connections.txt", beside the
// run's log.
std::string ConnectionLogPath(const CBatchFingGenParams& params);

// Runs the parameter set's block as the server of the job protocol: the run's log (created with
// its header when the run starts at finger 1, appended to otherwise), the server connection log
// beside it, the fingers from the start finger to the last with their finger seeds, until every
// finger is stored or failed. False with the reason in *error when the run cannot start.
bool RunServerMode(CBatchFingGenParams& params, const SServerRunOptions& options, const ServerRunPoll& poll,
                   std::string* error = nullptr);
