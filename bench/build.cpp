// The incremental game build on generated projects (no display needed):
//
//   build_noop_1k_files_ms        a rebuild of an unchanged 1,000-file project (cache hit)
//   build_noop_10k_files_ms       the same at 10,000 files, against
//   walk_stat_10k_baseline_ms     walking the same tree and stating every file: the
//                                 floor of any build that notices a changed file
//   build_noop_10k_files_written  files whose modification time a no-op build changed
//   build_full_1k_files_ms        the first build of the 1,000-file project, against
//   cp_r_1k_files_ms              "cp -r" of the same files into a fresh folder
//   build_config_change_10k_ms    Release to Debug at 10,000 files: a full pass that
//                                 copies nothing
//
// Files are 1 to 8 KiB in folders of 100. The bundle's runtime binary is this
// program. Each figure is the median of five runs (the full build: three,
// each into a fresh output folder), in wall time; the no-op builds and the
// walks take turns.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/legacy/build/BuildGame.h"
#include "editor/legacy/build/BuildJob.h"
#include "editor/legacy/platform/Spawn.h"

namespace fs = std::filesystem;
using namespace korvane::bench;

namespace {

// A project with `files` files under Assets (100 a folder) and an engine
// asset root holding the 40 engine files.
void MakeProject(const std::string& root, const std::string& engine, int files) {
    fs::create_directories(root + "/Assets/Scenes");
    std::ofstream(root + "/Assets/Scenes/Default.korvane") << "# Korvane Scene v3\n";
    std::string bytes;
    uint32_t seed = 99;
    for (int i = 1; i < files; ++i) {
        const std::string dir = root + "/Assets/Data" + std::to_string(i / 100);
        if (i % 100 == 0 || i == 1) fs::create_directories(dir);
        seed = seed * 1664525u + 1013904223u;
        bytes.assign(1024 + (seed >> 19) % 7168, char('a' + i % 26));
        std::ofstream(dir + "/file" + std::to_string(i) + ".dat", std::ios::binary) << bytes;
    }
    for (const std::string& rel : EngineFileNames()) {
        fs::create_directories(fs::path(engine + "/" + rel).parent_path());
        std::ofstream(engine + "/" + rel, std::ios::binary) << std::string(4096, 'e');
    }
}

BuildContext Context(const std::string& root, const std::string& engine) {
    BuildContext c;
    c.projectRoot = root;
    c.projectName = "Bench Game";
    c.assetRoot = engine;
    c.executablePath = "/proc/self/exe";
    c.homeDir = root;
    c.launch = [](const std::string&, const std::string&) { return true; };
    c.reveal = [](const std::string&) { return true; };
    return c;
}

double TimedBuild(const BuildContext& ctx, const BuildSettings& s, bool* cacheHit) {
    static char log[kBuildLogCapacity];
    log[0] = '\0';
    BuildReport report;
    const auto t0 = Clock::now();
    const bool ok = DoBuildGame(ctx, s, log, kBuildLogCapacity, &report);
    const double ms = MsSince(t0);
    if (!ok) std::fprintf(stderr, "bench_build: build failed: %s\n", report.failure.c_str());
    if (cacheHit) *cacheHit = report.cacheHit;
    return ms;
}

// Every regular file under dir, stated (relative to its open folder): the
// least a build must do to see a change.
size_t WalkAndStat(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode)) n += WalkAndStat(dir + "/" + e->d_name);
        else if (S_ISREG(st.st_mode)) ++n;
    }
    closedir(d);
    return n;
}

// Modification times (ns) of every file under dir, for the "nothing written" check.
std::vector<std::pair<std::string, int64_t>> Stamps(const std::string& dir) {
    std::vector<std::pair<std::string, int64_t>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) == 0) {
            out.emplace_back(it->path().string(), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

size_t Changed(const std::vector<std::pair<std::string, int64_t>>& a,
               const std::vector<std::pair<std::string, int64_t>>& b) {
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

void NoopBuilds(const std::string& base, int files, const char* name) {
    const std::string root = base + "/p" + std::to_string(files), engine = base + "/e" + std::to_string(files);
    MakeProject(root, engine, files);
    const BuildContext ctx = Context(root, engine);
    BuildSettings s;
    TimedBuild(ctx, s, nullptr);
    // The first build's writes reach the disk before anything is timed.
    sync();
    const auto before = Stamps(root + "/Build");
    // The no-op builds and the walks take turns (each going first in every
    // other round), so neither always meets the file system in the state
    // the other left it in.
    const bool withWalk = files == 10000;
    std::vector<double> runs, walk;
    bool allHits = true;
    size_t seen = 0;
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0) {
                bool hit = false;
                runs.push_back(TimedBuild(ctx, s, &hit));
                allHits = allHits && hit;
            } else if (withWalk) {
                const auto t0 = Clock::now();
                seen = WalkAndStat(root + "/Assets");
                walk.push_back(MsSince(t0));
            }
        }
    }
    if (!allHits) std::fprintf(stderr, "bench_build: a rebuild of %d unchanged files was not a cache hit\n", files);
    std::printf("%s %.1f ms\n", name, Median(runs));
    if (withWalk) {
        if (seen != size_t(files)) std::fprintf(stderr, "bench_build: walked %zu files\n", seen);
        std::printf("walk_stat_10k_baseline_ms %.1f ms\n", Median(walk));
        std::printf("build_noop_10k_vs_walk_stat %.2f x\n", Median(runs) / Median(walk));
        std::printf("build_noop_10k_files_written %zu files\n", Changed(before, Stamps(root + "/Build")));

        // Release -> Debug -> Release ...: every run misses the cache, copies nothing.
        std::vector<double> config;
        for (int i = 0; i < 5; ++i) {
            s.config = s.config == 1 ? 0 : 1;
            bool hit = true;
            config.push_back(TimedBuild(ctx, s, &hit));
            if (hit) std::fprintf(stderr, "bench_build: a configuration change was a cache hit\n");
        }
        std::printf("build_config_change_10k_ms %.1f ms\n", Median(config));
    }
    std::fflush(stdout);
}

void FullBuilds(const std::string& base) {
    const std::string root = base + "/full", engine = base + "/full_engine";
    MakeProject(root, engine, 1000);
    std::vector<double> build, copy;
    for (int i = 0; i < 3; ++i) {
        const BuildContext ctx = Context(root, engine);
        BuildSettings s;
        s.outputName = base + "/out" + std::to_string(i);
        bool hit = true;
        build.push_back(TimedBuild(ctx, s, &hit));
        if (hit) std::fprintf(stderr, "bench_build: a first build was a cache hit\n");

        // The same bytes by cp: the assets, the engine files and the binary.
        const std::string dst = base + "/cp" + std::to_string(i);
        fs::create_directories(dst);
        const auto t0 = Clock::now();
        bool ok = RunProcess({"cp", "-r", root + "/Assets", dst + "/Assets"}).Succeeded();
        ok = RunProcess({"cp", "-r", engine, dst + "/Engine"}).Succeeded() && ok;
        ok = RunProcess({"cp", fs::read_symlink("/proc/self/exe").string(), dst + "/binary"}).Succeeded() && ok;
        copy.push_back(MsSince(t0));
        if (!ok) std::fprintf(stderr, "bench_build: cp failed\n");
    }
    std::printf("build_full_1k_files_ms %.1f ms\n", Median(build));
    std::printf("cp_r_1k_files_ms %.1f ms\n", Median(copy));
    std::printf("build_full_1k_vs_cp_r %.2f x\n", Median(build) / Median(copy));
    std::fflush(stdout);
}

// The 10,000-file no-op build alone, many times over (for profiling).
void NoopLoop(const std::string& base) {
    const std::string root = base + "/p", engine = base + "/e";
    MakeProject(root, engine, 10000);
    const BuildContext ctx = Context(root, engine);
    BuildSettings s;
    TimedBuild(ctx, s, nullptr);
    std::vector<double> runs, walk;
    for (int i = 0; i < 40; ++i) {
        runs.push_back(TimedBuild(ctx, s, nullptr));
        const auto t0 = Clock::now();
        WalkAndStat(root + "/Assets");
        walk.push_back(MsSince(t0));
    }
    std::printf("build_noop_10k_files_ms %.1f ms\n", Median(runs));
    std::printf("walk_stat_10k_baseline_ms %.1f ms\n", Median(walk));
}

}  // namespace

// "noop" runs only the 10,000-file no-op build and the walk (for profiling).
int main(int argc, char** argv) {
    char tmpl[] = "/tmp/korvane_bench_build_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string base = tmpl;
    if (argc > 1 && std::string(argv[1]) == "noop") {
        NoopLoop(base);
        std::error_code ec;
        fs::remove_all(base, ec);
        return 0;
    }
    NoopBuilds(base, 1000, "build_noop_1k_files_ms");
    NoopBuilds(base, 10000, "build_noop_10k_files_ms");
    FullBuilds(base);
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
