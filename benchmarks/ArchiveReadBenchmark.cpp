// Reads 2,000 small files through CPFileReader from a mounted archive, beside
// the same files read loose from disk through the reader and by plain stdio.
#include "Core/PFileReader.h"
#include "Core/PackArchive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Twenty groups of 100 files each, the group chosen by i % 20.
constexpr int kFileCount = 2000;

// Two installation folders with the same files: one loose, one packed into
// Data\game1.dat. Made once, removed at exit.
class Fixture {
public:
    Fixture()
    {
        // mkdtemp replaces the XXXXXX with a unique name and makes the folder; the run aborts if
        // it cannot.
        std::string pattern = (fs::temp_directory_path() / "korvanta-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        PackBuilder builder("Data");
        for (int i = 0; i < kFileCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Bench/Group%02d/File%04d.txt", i % 20, i);
            // Each file is 64 to 511 bytes of one letter: file 13 is 64 + 481 % 448 = 97 bytes of
            // 'n'.
            std::string content(64 + (i * 37) % 448, static_cast<char>('a' + i % 26));
            const fs::path loose = m_root / "loose" / "Data" / name;
            fs::create_directories(loose.parent_path());
            std::ofstream(loose, std::ios::binary) << content;
            builder.AddFile(name, std::vector<std::uint8_t>(content.begin(), content.end()));

            // The reader gets the backslash path relative to the working folder, while stdio gets
            // the native loose path.
            std::string systemPath = std::string("Data\\") + name;
            for (char& c : systemPath)
                if (c == '/')
                    c = '\\';
            m_systemPaths.push_back(systemPath);
            m_diskPaths.push_back(loose.string());
        }
        // The packed folder holds only the archive, so its files can be read only through a
        // mounted archive.
        fs::create_directories(m_root / "packed" / "Data");
        if (FAILED(builder.Save((m_root / "packed" / "Data" / "game1.dat").string())))
            std::abort();
    }
    ~Fixture()
    {
        // Errors are ignored so the destructor, run at exit, does not throw; m_previous was
        // captured before any Enter call changed the folder.
        std::error_code error;
        fs::current_path(m_previous, error);
        fs::remove_all(m_root, error);
    }

    void EnterLoose()
    {
        // Unmounting first keeps an archive mounted by an earlier benchmark from answering reads;
        // the working folder then decides where the relative system paths resolve.
        UnmountArchives();
        fs::current_path(m_root / "loose");
    }
    void EnterPacked()
    {
        UnmountArchives();
        fs::current_path(m_root / "packed");
    }

    const std::vector<std::string>& SystemPaths() const { return m_systemPaths; }
    const std::vector<std::string>& DiskPaths() const { return m_diskPaths; }

private:
    fs::path m_previous = fs::current_path();
    fs::path m_root;
    std::vector<std::string> m_systemPaths;
    std::vector<std::string> m_diskPaths;
};

Fixture& SharedFixture()
{
    // Built on first use and destroyed at exit, so every benchmark shares one set of files.
    static Fixture fixture;
    return fixture;
}

void ReadAllThroughReader(benchmark::State& state)
{
    // Bytes add up over all iterations and become a byte rate; files/s counts 2,000 files per
    // iteration over the run time. The first failing load ends the benchmark with an error.
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : SharedFixture().SystemPaths()) {
            CPFileReader reader(path, false);
            if (FAILED(reader.Load())) {
                state.SkipWithError("a file did not load");
                return;
            }
            bytes += reader.GetSize();
            benchmark::DoNotOptimize(reader.GetData());
        }
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFileCount, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void BM_ReadFromArchive(benchmark::State& state)
{
    SharedFixture().EnterPacked();
    // Mounted once, outside the timed loop, so only reads are measured.
    if (FAILED(MountArchives())) {
        state.SkipWithError("the archive did not mount");
        return;
    }
    ReadAllThroughReader(state);
    UnmountArchives();
}

void BM_ReadLooseThroughReader(benchmark::State& state)
{
    SharedFixture().EnterLoose();
    ReadAllThroughReader(state);
}

void BM_ReadLoosePlainStdio(benchmark::State& state)
{
    SharedFixture().EnterLoose();
    // The largest file is 511 bytes, so one fread of up to 1,024 bytes reads each file whole and
    // returns its size.
    std::vector<char> buffer(1024);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : SharedFixture().DiskPaths()) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (!file) {
                state.SkipWithError("a file did not open");
                return;
            }
            bytes += static_cast<std::int64_t>(std::fread(buffer.data(), 1, buffer.size(), file));
            std::fclose(file);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFileCount, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void BM_MountArchive(benchmark::State& state)
{
    SharedFixture().EnterPacked();
    for (auto _ : state) {
        // Each iteration times an unmount and a mount together.
        UnmountArchives();
        if (FAILED(MountArchives())) {
            state.SkipWithError("the archive did not mount");
            return;
        }
    }
    UnmountArchives();
}

} // namespace

BENCHMARK(BM_ReadFromArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLooseThroughReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoosePlainStdio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountArchive)->Unit(benchmark::kMillisecond);

// Supplies main, which runs the four benchmarks registered above with times in milliseconds.
BENCHMARK_MAIN();
