/*
 * Runs a whole batch in server mode and returns when it is finished or the poll callback ends it.
 * It prepares the run log and the connection log, copies the options and parameters into the
 * settings of a CJobServer, and then waits in slices of pollMs, reporting the status after each.
 */
#include "batch/server/ServerRun.h"

#include <chrono>
#include <thread>

#include "batch/localrun/LocalRun.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "batch/serverlog/CServerConnectionLog.h"
#include "platform/archive/CException.h"

std::string ConnectionLogPath(const CBatchFingGenParams& params) {
    return params.GetOutputDirectory() + "/" + params.block.GetFilePrefix() + "connections.txt";
}

bool RunServerMode(CBatchFingGenParams& params, const SServerRunOptions& options, const ServerRunPoll& poll,
                   std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    const std::string logPath = LocalRunLogPath(params);
    // A run from the first finger begins its log here; a later start finger leaves the existing
    // one for the server to append to. It is closed again because the server opens the same path
    // itself.
    if (options.startFinger <= 1) {
        if (!params.OpenLog(logPath, options.productVersion))
            return fail("Cannot create the log file " + logPath);
        params.CloseLog();
    }
    try {
        g_ServerConnectionLog.Open(ConnectionLogPath(params).c_str());
    } catch (const CException&) {
        return fail("Cannot create the connection log " + ConnectionLogPath(params));
    }

    SJobServerSettings settings;
    settings.port = options.port;
    settings.loopbackOnly = options.loopbackOnly;
    settings.productVersion = options.productVersion;
    settings.geometry = options.geometry;
    settings.block = params.block;
    settings.outputDirectory = params.GetOutputDirectory();
    settings.logPath = logPath;
    settings.startFinger = options.startFinger;
    settings.fingerSeed = FingerSeed;
    settings.clientTimeoutMs = options.clientTimeoutMs;
    CJobServer server(settings, [](const std::string& text) { g_ServerConnectionLog.Write(text.c_str()); });
    std::string reason;
    if (!server.Start(&reason)) {
        g_ServerConnectionLog.Write(reason.c_str());
        g_ServerConnectionLog.Close();
        return fail(reason);
    }
    // A poll that returns false ends the run early; the result is still true, as only a failed
    // start counts as an error.
    while (!server.WaitUntilFinished(options.pollMs)) {
        if (poll && !poll(server.Status(), server.ClientsText()))
            break;
    }
    // Stop joins the client threads, so the last poll reports final counts and the connection log
    // can be closed after it.
    server.Stop();
    if (poll)
        poll(server.Status(), server.ClientsText());
    g_ServerConnectionLog.Close();
    return true;
}
