// Scenes that grow: the figures of the large shared scene (bench/LargeScene.h,
// 100,000 entities unless named otherwise). Each has a baseline measured in
// the same run:
//   scene_save_load_100k_ms      save + load of the scene file, and the peak
//                                resident memory of the process while doing it;
//                                baseline: writing and reading the same bytes
//   snapshot_capture_100k_ms     the capture an undo step of one moved entity
//                                takes; undo_step_memory_100k_kb what one such
//                                step adds to the history (resident and as the
//                                history counts it); baseline: one pass reading
//                                every entity's position
//   play_start_stop_100k_ms      Start + Stop with one physics frame between;
//                                baseline: every entity copied out and back
//   pick_100k_entities_us        one viewport pick; baseline: the box test alone
//   hierarchy_frame_100k_flat_ms one headless frame of 100,000 root rows;
//                                baseline: the frame of an empty scene
//   viewport_frame_cpu_10k_ms    CPU side of one viewport frame with 10,000
//                                renderers; baseline: an empty scene's frame
//                                (and, for comparison, the same frame with
//                                batching switched off)
// The peak memory figure comes first, before any other figure grows the heap.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imgui.h"

#include "bench/BenchScene.h"
#include "bench/BenchSupport.h"
#include "bench/LargeScene.h"
#include "bench/PanelFrames.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/render/DrawBatches.h"
#include "editor/render/GL.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ShadowMap.h"
#include "editor/ui/hierarchy/HierarchyPanel.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/viewport/Picking.h"
#include "editor/ui/viewport/ViewportPanel.h"

using namespace korvane::bench;

namespace {

constexpr int kLarge = 100000;
volatile float g_sink;

double PeakResidentMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double ResidentKb() {
    malloc_trim(0);
    return double(StatmResidentBytes()) / 1024.0;
}

void BenchSaveLoad(const std::string& dir) {
    BuildLargeScene(kLarge);
    const std::string path = dir + "/large.korvane";
    std::vector<double> runs;
    for (int r = 0; r < 3; ++r) {
        const auto a = Clock::now();
        if (!SaveScene(path.c_str())) std::exit(2);
        ResetScene();
        if (!LoadScene(path.c_str()) || g_ents.size() != size_t(kLarge)) std::exit(3);
        runs.push_back(MsSince(a));
        LogClear();
    }
    const double peak = PeakResidentMb();
    // The same bytes written and read back without any scene work.
    std::string bytes;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) std::exit(4);
        char buf[1 << 16];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    std::vector<double> raw;
    const std::string copy = dir + "/raw.bin";
    for (int r = 0; r < 3; ++r) {
        const auto a = Clock::now();
        FILE* f = std::fopen(copy.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(5);
        std::fclose(f);
        std::string back;
        f = std::fopen(copy.c_str(), "rb");
        if (!f) std::exit(6);
        char buf[1 << 16];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) back.append(buf, n);
        std::fclose(f);
        g_sink = float(back.size());
        raw.push_back(MsSince(a));
    }
    std::printf("scene_save_load_100k_ms %.1f ms (file %.1f MB)\n", Median(runs), double(bytes.size()) / 1048576.0);
    std::printf("scene_save_load_100k_peak_rss_mb %.1f MB\n", peak);
    std::printf("scene_save_load_100k_raw_io_baseline_ms %.1f ms\n", Median(raw));
    ResetScene();
}

// Undo steps as a gizmo move makes them: capture, move one entity, push.
void BenchUndoStep() {
    BuildLargeScene(kLarge);
    UndoPushSnapshot(CaptureSceneSnapshot(), "Load");  // the history holds the scene once
    std::vector<double> capture;
    const int steps = 40;
    const double kbBefore = ResidentKb();
    const size_t accountedBefore = UndoHistoryBytes();
    // As the editor runs: a new edit frame each step, the moved entity
    // reached through GetEnt (which marks it).
    BeginEntityEditFrame();
    for (int i = 0; i < steps; ++i) {
        BeginEntityEditFrame();
        const auto a = Clock::now();
        SceneSnapshot s = CaptureSceneSnapshot();
        capture.push_back(MsSince(a));
        GetEnt(g_ents[size_t(i * 7919) % g_ents.size()].id)->transform.position.x += 0.25f;
        UndoPushSnapshot(s, "Move");
    }
    StopEntityEditFrames();
    const double kbAfter = ResidentKb();
    const double accounted = double(UndoHistoryBytes() - accountedBefore) / 1024.0 / steps;
    const double walk = MedianMicros(20, [] {
        float acc = 0;
        for (const Entity& e : g_ents) acc += e.transform.position.x;
        g_sink = acc;
    });
    std::printf("snapshot_capture_100k_ms %.2f ms\n", Median(capture));
    std::printf("snapshot_capture_100k_read_positions_baseline_ms %.2f ms\n", walk / 1000.0);
    std::printf("undo_step_memory_100k_kb %.1f KB (resident, mean of %d steps)\n", (kbAfter - kbBefore) / steps,
                steps);
    std::printf("undo_step_accounted_100k_kb %.1f KB\n", accounted);
    UndoClearHistory();
    ResetScene();
}

void BenchPlay() {
    LogSetStderrMirror(false);
    SetupDefaultInputs();
    BuildLargeScene(kLarge);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto a = Clock::now();
        StartPlayMode();
        const double start = MsSince(a);
        TickPlayMode(1.0f / 60.0f);
        const auto c = Clock::now();
        StopPlayMode("Stop");
        runs.push_back(start + MsSince(c));
        LogClear();
    }
    const double copy = MedianMicros(5, [] {
        std::vector<Entity> out;
        out.reserve(g_ents.size());
        for (const Entity& e : g_ents) out.push_back(e);
        for (size_t i = 0; i < out.size(); ++i) g_ents[i] = out[i];
        g_sink = g_ents.back().transform.position.x;
    });
    std::printf("play_start_stop_100k_ms %.1f ms\n", Median(runs));
    std::printf("play_start_stop_100k_copy_loop_baseline_ms %.1f ms\n", copy / 1000.0);
    ResetScene();
}

void BenchPick() {
    BuildLargeScene(kLarge);
    SetPickCamera(120.0f);
    std::vector<double> pick, box;
    int hits = 0;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const float px = 128.0f + float(x) * 256.0f, py = 120.0f + float(y) * 240.0f;
            auto a = Clock::now();
            int id = -1;
            float t = 0;
            hits += PickEntityAtViewportPoint(px, py, id, t) ? 1 : 0;
            pick.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            a = Clock::now();
            const Ray r = ScreenToRay(px, py);
            int boxHits = 0;
            for (const Entity& e : g_ents) {
                float bt = 0;
                boxHits += RayEntity(r, e, bt) ? 1 : 0;
            }
            box.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            g_sink = float(boxHits);
        }
    }
    std::printf("pick_100k_entities_us %.1f us (%d of %zu picks hit)\n", Median(pick), hits, pick.size());
    std::printf("pick_100k_box_only_baseline_us %.1f us\n", Median(box));
    ResetScene();
}

void BenchHierarchy() {
    ImGuiContext* ctx = CreateHeadlessImGuiContext(ImVec2(1600, 1000), true);
    ResetScene();
    g_showHier = true;
    const double empty = HierarchyFrameMs(30, 5);
    g_ents.reserve(kLarge);
    for (int i = 0; i < kLarge; ++i) AddEnt("Entity", -1);
    g_renameEntId = -1;
    const double full = HierarchyFrameMs(30, 5);
    std::printf("hierarchy_frame_100k_flat_ms %.3f ms (%d rows drawn)\n", full, g_hierarchyRowsDrawn);
    std::printf("hierarchy_frame_100k_empty_baseline_ms %.3f ms\n", empty);
    ImGui::DestroyContext(ctx);
    ResetScene();
}

void BenchViewport() {
    ImGuiContext* ctx = CreateHeadlessImGuiContext(ImVec2(1600, 1000), true);
    ResetScene();
    ResetGizmoState();
    ResetEditorCamera();
    g_camDist = 60.0f;
    const double empty = ViewportFrameCpuMs(15, 3);
    BuildLargeScene(10000, true);
    g_selId = g_ents[500].id;
    const double full = ViewportFrameCpuMs(15, 3);
    g_batchSceneDraws = false;
    const double unbatched = ViewportFrameCpuMs(9, 2);
    g_batchSceneDraws = true;
    std::printf("viewport_frame_cpu_10k_ms %.3f ms (render %dx%d)\n", full, g_vpW, g_vpH);
    std::printf("viewport_frame_cpu_10k_empty_baseline_ms %.3f ms\n", empty);
    std::printf("viewport_frame_cpu_10k_unbatched_ms %.3f ms\n", unbatched);
    ImGui::DestroyContext(ctx);
    ResetScene();
}

}  // namespace

int main(int argc, char** argv) {
    // A figure's name part ("save", "undo", "play", "pick", "hierarchy",
    // "viewport") runs only that one (for profiling).
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* part) { return only.empty() || only == part; };
    LogSetStderrMirror(false);
    char tmpl[] = "/tmp/korvane_bench_scale_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    if (wanted("save")) BenchSaveLoad(dir);
    if (wanted("undo")) BenchUndoStep();
    if (wanted("play")) BenchPlay();
    if (wanted("pick")) BenchPick();
    if (wanted("hierarchy")) BenchHierarchy();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!wanted("viewport")) return 0;
    WithViewportGl("bench-scale", BenchViewport);
    return 0;
}
