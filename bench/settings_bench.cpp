// The settings store at the program's ends: the quit's commit of its values
// against writing the hive file once, and a start of the real program over a
// usual hive and over one holding a 10 MB value.
//
// BM_QuitCommit/N: the values a real quit writes (taken from the hive a real
// start and quit of the program left), each written into the store, then
// committed, over a hive that also holds an N-byte value; "ratio" is that
// against one write of the same hive file through the writer just after it,
// the middle of the iterations' ratios (at most 1.5 expected). BM_QuitCommitEachWrite is the same writes committed one by one,
// as a store without bursts would.
// BM_ProgramStart/N/A: the main program's start (InitInstance) over the hive
// of its last quit, with an N-byte value beside its own, written a while ago
// (A 1) or just now (A 0); "hive_reads" is the times the start read the user
// hive file whole (1 expected either way).
#include "app/program_parts.h"
#include "app/zun_app.h"
#include "platform/registry.h"
#include "platform/replace_file.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Workspace {
    fs::path root;
    fs::path reg;
    RegHive quitValues; // what one real quit wrote

    Workspace()
    {
        char pattern[] = "/tmp/qr-settings-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        reg = root / "reg";
        fs::create_directories(reg);
        fs::create_directories(root / "rt");
        fs::permissions(root / "rt", fs::perms::owner_all, fs::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", (root / "rt").c_str(), 1);
        // No commit from the idle delay: the quit's one commit is what is measured.
        setenv("QR_SETTINGS_COMMIT_DELAY_MS", "86400000", 1);
    }
    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace* g_space = nullptr;

// One start of the real program over the store of folder; the start's own
// time when asked.
double StartAndQuit(const fs::path& folder, bool quit = true, uint64_t* hiveReads = nullptr)
{
    CRegistryStore store(folder, folder);
    SetRegistryStore(&store);
    double seconds = 0;
    {
        CZunApp app(MakeProgramParts());
        app.SetArguments({"-Embedding"});
        app.m_showMessageBox = [](const std::string&, UINT) { return IDOK; };
        const auto start = Clock::now();
        if (!app.InitInstance())
            std::abort();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (hiveReads)
            *hiveReads = store.ReadCount(HKEY_CURRENT_USER);
        app.CloseAllDocuments(FALSE);
        if (quit)
            app.ExitInstance();
    }
    SetRegistryStore(nullptr);
    return seconds;
}

std::vector<uint8_t> FileBytes(const fs::path& file)
{
    std::vector<uint8_t> bytes(size_t(fs::file_size(file)));
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    return bytes;
}

// Written by a quit a while ago, as a start finds it.
void AgeHive(const fs::path& folder)
{
    fs::last_write_time(folder / "user.hive", fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A hive of the quit's values and a value of padBytes bytes, in folder.
void WriteHive(const fs::path& folder, const RegHive& values, size_t padBytes)
{
    RegHive hive = values;
    if (padBytes)
        hive.Set("SOFTWARE\\Quiram\\Bench", "Large", RegValue{REG_BINARY, std::vector<uint8_t>(padBytes, 0x5A)});
    fs::create_directories(folder);
    ReplaceFileContents((folder / "user.hive").string(), hive.Serialize());
    AgeHive(folder);
}

void QuitWrites(CRegistryStore& store, bool commitEach)
{
    for (const auto& [folded, key] : g_space->quitValues.Keys())
        for (const auto& [vfolded, v] : key.values) {
            store.SetValue(HKEY_CURRENT_USER, key.path, v.name, v.value.type, v.value.data.data(), v.value.data.size());
            if (commitEach)
                store.Commit();
        }
    store.Commit();
}

void QuitCommit(benchmark::State& state, bool commitEach)
{
    const fs::path folder = g_space->root / ("quit-" + std::to_string(state.range(0)));
    WriteHive(folder, g_space->quitValues, size_t(state.range(0)));
    const std::vector<uint8_t> once = FileBytes(folder / "user.hive");
    double onceSeconds = 0;
    std::vector<double> ratios;
    uint64_t commits = 0;
    for (auto _ : state) {
        // The hive as the last quit left it, a while ago; the store has read
        // it at the start, as the program's has.
        AgeHive(folder);
        CRegistryStore store(folder, folder);
        (void)store.QueryValue(HKEY_CURRENT_USER, "x", "x");
        auto t0 = Clock::now();
        QuitWrites(store, commitEach);
        auto t1 = Clock::now();
        ReplaceFileContents((folder / "user.hive.once").string(), once);
        auto t2 = Clock::now();
        onceSeconds += std::chrono::duration<double>(t2 - t1).count();
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count());
        commits += store.CommitCount();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["hive_bytes"] = double(once.size());
    state.counters["write_once_ms"] = onceSeconds * 1000 / double(state.iterations());
    // Each commit against the write beside it, the middle one: a busy
    // disk's slow flush now and then does not decide the figure.
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["commits"] = double(commits) / double(state.iterations());
}

void BM_QuitCommit(benchmark::State& state) { QuitCommit(state, false); }
void BM_QuitCommitEachWrite(benchmark::State& state) { QuitCommit(state, true); }

void BM_ProgramStart(benchmark::State& state)
{
    const fs::path folder = g_space->root / ("start-" + std::to_string(state.range(0)));
    for (auto _ : state) {
        // The hive as a quit left it: its own values and the large one, a
        // while ago (second argument 1) or just now (0).
        WriteHive(folder, g_space->quitValues, size_t(state.range(0)));
        if (state.range(1) == 0)
            fs::last_write_time(folder / "user.hive", fs::file_time_type::clock::now());
        uint64_t reads = 0;
        state.SetIterationTime(StartAndQuit(folder, false, &reads));
        state.counters["hive_reads"] = double(reads);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Workspace space;
    g_space = &space;
    // One real start and quit: the values its quit writes.
    StartAndQuit(space.reg);
    const std::vector<uint8_t> bytes = FileBytes(space.reg / "user.hive");
    RegHive::Parse(bytes.data(), bytes.size(), space.quitValues);
    constexpr int64_t k10MB = 10 << 20;
    benchmark::RegisterBenchmark("BM_QuitCommit", BM_QuitCommit)
        ->Arg(0)->Arg(k10MB)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_QuitCommitEachWrite", BM_QuitCommitEachWrite)
        ->Arg(0)->Arg(k10MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_ProgramStart", BM_ProgramStart)
        ->Args({0, 1})->Args({k10MB, 1})->Args({k10MB, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_space = nullptr;
    return 0;
}
