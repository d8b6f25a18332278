// The job server with console clients of the real program on the loopback: impressions per
// second against the number of clients, and the server's share of one core.
//
// By default a short run (one finger of two impressions per client on the smallest area);
// CORVEL_BENCH_NET_FULL=1 runs 500 fingers of 4 impressions at 500 dpi on the largest area
// with the image and the ISO record; CORVEL_BENCH_NET_FINGERS sets another number of fingers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch/paramfiles/SDatabaseSettings.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/server/CJobServer.h"
#include "platform/system/SystemServices.h"

// POSIX leaves the declaration of environ to the program; StartClient copies the list to pass it
// on to each client.
extern char** environ;

namespace {

constexpr auto kClientDeadline = std::chrono::hours(4);

bool FullRun() {
    const char* full = std::getenv("CORVEL_BENCH_NET_FULL");
    return full != nullptr && std::string(full) == "1";
}

// User plus system time of this process over all its threads. RUSAGE_SELF leaves out child
// processes, so the clients' work does not count, but the benchmark's own polling loop does.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Returns the pid of a child that the caller has to reap, or -1 when the spawn fails. The strings
// are local variables because argv needs writable char pointers.
pid_t StartClient(uint16_t port) {
    std::string program = CORVEL_PROGRAM;
    std::string line = "/C:127.0.0.1:" + std::to_string(port);
    char* argv[] = {program.data(), line.data(), nullptr};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    // Pointers are taken only once environment is complete: a later emplace_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void BM_JobServerClients(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    SDatabaseSettings database;
    database.sensorArea = FullRun() ? 2 : 0;
    database.resolutionIndex = 1;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("corvel-server-bench-" + std::to_string(getpid())))
            .string();
    database.outputDirectory = folder;
    CBatchFingGenParams params;
    if (const std::string error = FillBatchParams(database, params); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The short run grows with the clients: 4 clients make 4 fingers of 2 impressions, 8 in all.
    // The full run keeps 500 * 4 = 2000 impressions for every client count, so its rates compare
    // the same work.
    params.block.numFingers = FullRun() ? 500 : clients;
    // atoi gives 0 for text that is not a number, so such a value leaves the default in place.
    if (const char* fingers = std::getenv("CORVEL_BENCH_NET_FINGERS");
        fingers != nullptr && std::atoi(fingers) > 0)
        params.block.numFingers = std::atoi(fingers);
    params.block.numImpressions = FullRun() ? 4 : 2;
    params.block.fileType = 0;
    params.block.saveIsoTemplate = 1;
    params.block.overwrite = 1;
    params.block.useSubfolders = 0;
    const int impressions = params.block.numFingers * params.block.numImpressions;

    double serverCpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        SJobServerSettings settings;
        // Port 0 asks the system for a free port; the clients get the actual one from
        // server.Port(), which is why they start after Start.
        settings.port = 0;
        settings.loopbackOnly = true;
        settings.productVersion = ProductVersion();
        settings.geometry = {database.sensorArea, database.resolutionIndex};
        settings.block = params.block;
        settings.outputDirectory = folder;
        settings.logPath = folder + "/benchlog.txt";
        // The seed depends only on the run seed and the finger, not on the client that does the
        // work: run seed 1 and finger 3 give 7922.
        settings.fingerSeed = [](int32_t runSeed, int32_t finger) { return runSeed * 7919 + finger; };
        CJobServer server(settings);
        std::string error;
        if (!server.Start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        // Both readings come after Start, so the server's setup is not measured, while launching
        // the clients is.
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> pids;
        for (int i = 0; i < clients; ++i)
            pids.push_back(StartClient(server.Port()));
        bool failed = false;
        // Clients are awaited in launch order against one deadline counted from the common start.
        // WNOHANG lets the loop check that deadline, at the price of noticing an exit up to about
        // 10 ms late. The pid > 0 test matters: waitpid and kill take -1 to mean any child and
        // every process they may signal.
        for (const pid_t pid : pids) {
            int status = 0;
            while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() - start > kClientDeadline) {
                    kill(pid, SIGKILL);
                    // Reaps the killed child; its status then reports a signal, so WIFEXITED is
                    // false and the run counts as failed.
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            failed = failed || pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
        const bool finished = server.WaitUntilFinished(0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Read before Stop, so that shutdown stays out of the CPU figure, as it does out of the
        // wall time.
        serverCpu += CpuSeconds() - cpuBefore;
        server.Stop();
        if (failed || !finished) {
            state.SkipWithError("a client failed or the run did not finish");
            break;
        }
    }
    std::filesystem::remove_all(folder);
    // Wall stays 0 if the server never started, and the division is skipped. With 8 impressions in
    // 4 s of wall time and 2 s of CPU, the counters are 2 per second and 0.5 of a core.
    if (wall > 0.0) {
        state.counters["impressions_per_s"] = static_cast<double>(impressions) * state.iterations() / wall;
        state.counters["server_cpu_share"] = serverCpu / wall;
    }
}

// The strict comparison keeps the core count from being registered twice: 4 cores give 1, 2, 4 and
// 6 give 1, 2, 4, 6. hardware_concurrency may return 0, which becomes a single client.
void ClientCounts(benchmark::internal::Benchmark* bench) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (const int n : {1, 2, 4, 8})
        if (n < cores)
            bench->Arg(n);
    bench->Arg(cores > 0 ? cores : 1);
}

// One iteration is a whole server run. Real time is used because the work happens in other
// processes and threads, which the CPU time of the benchmark thread would miss.
BENCHMARK(BM_JobServerClients)->Apply(ClientCounts)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
