// corvel_test_console_client <port> <product version> <background model folder or ->
// Connects to the server on the loopback, works until the end of the jobs (retrying a failed
// connection after a short pause) and exits with 0; status lines go to the standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "batch/client/ClientSession.h"
#include "batch/localrun/CConsoleProgress.h"
#include "batch/params/CBatchFingGenParams.h"
#include "tests/support/BatchFixtures.h"

namespace {

class CConsoleHost : public IClientModeHost {
  public:
    void SetStatusText(const std::string& text) override { std::printf("status: %s\n", text.c_str()); }
    void ShowErrorBox(const std::string& text) override { std::printf("box: %s\n", text.c_str()); }
    void ShowPlainBox(const std::string& text) override { std::printf("box: %s\n", text.c_str()); }
    void WriteConsoleLine(const std::string& text) override { std::printf("%s\n", text.c_str()); }
    void BeginJob(CBatchFingGenParams&, int32_t) override {}
    void GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine, int32_t seed,
                        int32_t finger) override {
        CConsoleProgress progress(params);
        params.GenerateFinger(engine, seed, finger, progress);
    }
    void EndJobs() override {}
    void StartReconnectTimer(int) override {}
    void StopReconnectTimer() override {}
    void PostConnect() override {}
    void EndProcess(int) override {}
    bool ReadSettings(SClientSessionSettings&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    if (std::string(argv[3]) != "-")
        corvel::test::LoadBackgroundModelsOnce(argv[3]);
    SClientSessionSettings settings;
    settings.port = static_cast<uint16_t>(std::atoi(argv[1]));
    settings.productVersion = argv[2];
    settings.autoConnect = true;
    CConsoleHost host;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (RunClientSession(settings, host) == EClientSessionEnd::jobsEnded)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 1;
}
