// Prefab figures, one "name value unit" line each, the median of a few
// repetitions, each beside its baseline from the same run:
//   prefab_instantiate_100_ms         100 instances of a 20-entity prefab
//     subtree_copy_100_ms             the same 100 placed as plain subtree copies
//   prefab_propagate_1k_instances_ms  a changed file reaching 1,000 instances
//     scene_copy_20k_entities_ms      copying those 20,000 entities once
//   scene_load_1k_instances_ms        a scene of 1,000 instances, loaded
//     scene_load_1k_unpacked_ms       the same scene unpacked, loaded

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/StoreReset.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SubtreeCopy.h"
#include "editor/legacy/scene/Undo.h"

namespace {

namespace fs = std::filesystem;

using korvane::bench::Clock;
using korvane::bench::Median;
using korvane::bench::MsSince;

using korvane::bench::ClearStore;
using korvane::bench::Print;

// A lamp post of 20 entities: meshes, materials, lights, a canvas with text.
int32_t BuildPost() {
    // Builds a 20-entity tree and returns the root's id. Each part hangs under the part before it,
    // except parts 4, 8, 12 and 16, which go back under the root. So part 3 sits under part 2, and
    // part 5 sits under part 4. Lights go on parts 5, 10 and 15, with intensities 7, 12 and 17.
    const int32_t root = AddEnt("Post", -1)->id;
    int32_t parent = root;
    for (int i = 1; i < 20; ++i) {
        Entity* e = AddEnt(("Part " + std::to_string(i)).c_str(), i % 4 == 0 ? root : parent);
        e->transform.position = Vec3{0.1f * i, 0.5f * i, 0.0f};
        e->hasMesh = true;
        // Shapes cycle 0, 1, 2. The first colour channel cycles in tenths.
        e->mesh.shape = i % 3;
        e->hasMaterial = true;
        e->material.baseColor = Vec4{0.1f * (i % 10), 0.5f, 0.2f, 1.0f};
        if (i % 5 == 0) {
            e->hasLight = true;
            e->light.intensity = 2.0f + i;
        }
        // The next part chains under this one unless it is a multiple of four.
        parent = e->id;
    }
    return root;
}

// Calls f `runs` times and returns the median of its results. Each call must return its own
// elapsed milliseconds.
template <class F>
double MedianOf(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(f());
    return Median(t);
}

}  // namespace

int main() {
    LogSetStderrMirror(false);
    // Set before any scene is saved. The third argument overwrites a value the environment already
    // holds.
    setenv("KORVANE_SCENE_BACKUP", "0", 1);
    // The process id in the name keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("korvane_prefab_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "Assets");
    // Must come before ProjectAssetsDir, which is derived from the project root.
    SetProjectRoot(dir.string());
    const std::string assets = ProjectAssetsDir();

    ClearStore();
    const int32_t post = BuildPost();
    std::string file;
    // `file` receives the saved prefab's path. A failed save ends the run with status 1.
    if (!SaveEntityAsPrefab(post, assets, &file)) return 1;
    // Every prefab call below takes this relative form, not the absolute path.
    const std::string rel = PrefabRelativePath(file);

    // Instantiate against plain copies of the same subtree.
    const double instantiate = MedianOf(5, [&] {
        ClearStore();
        // Loading the prefab before the clock starts keeps the file read out of the instantiate
        // figure.
        LoadPrefabContent(rel, nullptr);
        const Clock::time_point t = Clock::now();
        for (int i = 0; i < 100; ++i) {
            // Instances step one unit along x so that none of them overlap.
            const Vec3 at{float(i), 0.0f, 0.0f};
            InstantiatePrefab(rel, -1, &at);
        }
        return MsSince(t);
    });
    const double copies = MedianOf(5, [&] {
        ClearStore();
        // The source subtree is built outside the timed region, so only the 100 copies are
        // measured.
        const int32_t src = BuildPost();
        const Clock::time_point t = Clock::now();
        for (int i = 0; i < 100; ++i) CopyEntitySubtree(src, -1);
        return MsSince(t);
    });
    Print("prefab_instantiate_100_ms", instantiate, "ms");
    Print("subtree_copy_100_ms", copies, "ms");

    // 1,000 instances; the file changes (one light), read and propagated.
    ClearStore();
    for (int i = 0; i < 1000; ++i) {
        // A grid 40 wide and 25 deep. Instance 85, for example, lands at x 5, z 2. With 20
        // entities each, the store ends up holding the 20,000 entities that the copy baseline
        // measures.
        const Vec3 at{float(i % 40), 0.0f, float(i / 40)};
        InstantiatePrefab(rel, -1, &at);
    }
    std::string text;
    {
        // Reads the saved prefab whole, in 64 KiB chunks, so each round can edit a fresh copy of
        // it.
        FILE* f = std::fopen(file.c_str(), "rb");
        char buf[65536];
        size_t n;
        while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        if (f) std::fclose(f);
    }
    // Captured by reference, so each round writes a different intensity: 8, then 9, and so on.
    int round = 0;
    const double propagate = MedianOf(5, [&] {
        // Each round starts from the original text, so the search below finds the same match every
        // time. The file still changes on every round.
        std::string changed = text;
        // The number ends in 7, which is the intensity BuildPost gives part 5.
        const std::string from = "light 0 1 1 1 1 7 ";
        const size_t at = changed.find(from);
        if (at != std::string::npos) changed.replace(at, from.size(), "light 0 1 1 1 1 " + std::to_string(8 + round++) + " ");
        // The write stays outside the timed region. Finding stale prefabs and propagating to them
        // are both timed.
        WritePrefabText(file, changed, nullptr);
        const Clock::time_point t = Clock::now();
        PropagatePrefabChanges(StalePrefabPaths());
        return MsSince(t);
    });
    const double copy20k = MedianOf(5, [&] {
        const Clock::time_point t = Clock::now();
        std::vector<Entity> copy = g_ents;
        const double ms = MsSince(t);
        // Adding to the result when the copy is empty makes the figure depend on the copy. With
        // 20,000 entities present it adds nothing.
        return ms + (copy.empty() ? 1.0 : 0.0);
    });
    Print("prefab_propagate_1k_instances_ms", propagate, "ms");
    Print("scene_copy_20k_entities_ms", copy20k, "ms");

    // The same scene with instances, and unpacked.
    const std::string withInstances = (dir / "Assets/Instances.korvane").string();
    const std::string unpacked = (dir / "Assets/Unpacked.korvane").string();
    SaveScene(withInstances.c_str());
    // Clearing every prefab link makes the second file hold the same entities as plain data. The
    // two loads then differ only in instance handling.
    for (Entity& e : g_ents) {
        e.hasPrefab = false;
        e.prefab = PrefabRef{};
    }
    SaveScene(unpacked.c_str());
    const double loadInstances = MedianOf(5, [&] {
        const Clock::time_point t = Clock::now();
        LoadScene(withInstances.c_str());
        return MsSince(t);
    });
    const double loadUnpacked = MedianOf(5, [&] {
        const Clock::time_point t = Clock::now();
        LoadScene(unpacked.c_str());
        return MsSince(t);
    });
    Print("scene_load_1k_instances_ms", loadInstances, "ms");
    Print("scene_load_1k_unpacked_ms", loadUnpacked, "ms");

    std::error_code ec;
    // The error_code overload reports a failed cleanup instead of throwing, and its result is
    // ignored.
    fs::remove_all(dir, ec);
    return 0;
}
