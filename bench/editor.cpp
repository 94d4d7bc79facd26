// Editor costs: one viewport pick among 10,000 primitive entities, one
// headless frame of the hierarchy listing 10,000 root entities, one headless
// inspector frame over an entity with every component in a scene of 1,000
// (with the snapshots it takes and the file-system calls it makes over an
// Assets folder of 5,000 files), and the CPU side of one viewport frame
// (panel, shadow and lit pass submission, gizmo) with 1,000 entities, still
// (the shadow map is kept) and with one of them moving (it is drawn again).
// Baselines measured in the same run: the local box test alone over the same
// entities, the hierarchy frame of an empty scene, the inspector frame with
// nothing selected, and the viewport frame of an empty scene. The 30-second
// layout autosave with nothing changed, against reading the two files it
// compares with.
//
// The project browser: scanning a folder of 10,000 files against a plain
// readdir + stat of the same folder, one headless panel frame showing it
// (table and grid) against an empty folder, and the resident memory after
// browsing 1,000 PNGs in the grid with the thumbnail cache's limits.
//
// File-system calls are counted at the C library: this program is linked
// with --wrap for the calls below, so every one made by the editor's code
// passes through a counter.

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

#include "bench/BenchScene.h"
#include "bench/BenchSupport.h"
#include "bench/PanelFrames.h"
#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/ui/browser/ProjectBrowserPanel.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/shell/LayoutState.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/inspector/InspectorPanel.h"
#include "editor/render/GL.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ShadowMap.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/hierarchy/HierarchyPanel.h"
#include "editor/ui/viewport/Picking.h"
#include "editor/ui/viewport/ViewportPanel.h"

// Only differences of this counter are reported: InspectorFrames reads it before and after its
// timed frames and divides by the frame count.
static uint64_t s_fsCalls = 0;

extern "C" {
// With the linker's --wrap=name option, calls to name reach __wrap_name, and __real_name reaches
// the C library's own function, so these declarations are how each wrapper reaches the real call.
DIR* __real_opendir(const char* path);
struct dirent* __real_readdir(DIR* d);
struct dirent64* __real_readdir64(DIR* d);
int __real_stat(const char* path, struct stat* st);
int __real_lstat(const char* path, struct stat* st);
int __real_stat64(const char* path, struct stat64* st);
int __real_lstat64(const char* path, struct stat64* st);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fopen64(const char* path, const char* mode);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_access(const char* path, int mode);

// The comma operator bumps the counter first and then returns whatever the real call returns, so
// callers see the same result.
DIR* __wrap_opendir(const char* path) { return ++s_fsCalls, __real_opendir(path); }
struct dirent* __wrap_readdir(DIR* d) { return ++s_fsCalls, __real_readdir(d); }
struct dirent64* __wrap_readdir64(DIR* d) { return ++s_fsCalls, __real_readdir64(d); }
int __wrap_stat(const char* path, struct stat* st) { return ++s_fsCalls, __real_stat(path, st); }
int __wrap_lstat(const char* path, struct stat* st) { return ++s_fsCalls, __real_lstat(path, st); }
int __wrap_stat64(const char* path, struct stat64* st) { return ++s_fsCalls, __real_stat64(path, st); }
int __wrap_lstat64(const char* path, struct stat64* st) { return ++s_fsCalls, __real_lstat64(path, st); }
FILE* __wrap_fopen(const char* path, const char* mode) { return ++s_fsCalls, __real_fopen(path, mode); }
FILE* __wrap_fopen64(const char* path, const char* mode) { return ++s_fsCalls, __real_fopen64(path, mode); }
// open's mode argument is there only with O_CREAT.
static int OpenCounted(int (*real)(const char*, int, ...), const char* path, int flags, va_list ap) {
    // Varargs carry the mode as a promoted int, so it is read as int. Without O_CREAT nothing is
    // read and 0 is passed, so no argument that was never supplied is read.
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    return ++s_fsCalls, real(path, flags, mode);
}
// The variadic tail is collected here and handed on as a va_list, so open and open64 share
// OpenCounted; va_end runs after the call.
int __wrap_open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int fd = OpenCounted(__real_open, path, flags, ap);
    va_end(ap);
    return fd;
}
int __wrap_open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int fd = OpenCounted(__real_open64, path, flags, ap);
    va_end(ap);
    return fd;
}
int __wrap_access(const char* path, int mode) { return ++s_fsCalls, __real_access(path, mode); }
}

using namespace korvane::bench;

namespace {

// A square grid of primitives of every shape, spaced so that many overlap
// along a pick ray.
void PrimitiveGrid(int count, float spacing, bool cubesOnly = false) {
    // The scene is cleared first, so the grid holds exactly count entities.
    ResetScene();
    g_ents.reserve(count);
    // perRow ends as the smallest integer whose square is at least count: 10,000 gives 100, and
    // 1,000 gives 32 (31² is 961).
    int perRow = 1;
    while (perRow * perRow < count) ++perRow;
    for (int i = 0; i < count; ++i) {
        Entity* e = AddEnt("Prim", -1);
        e->hasMesh = true;
        // Without cubesOnly, i % 6 cycles through six shape values, so neighbouring entities
        // differ in shape.
        e->mesh.shape = cubesOnly ? 0 : i % 6;
        if (e->mesh.shape == MeshShape_Plane) e->transform.scale = Vec3(0.1f, 1, 0.1f);
        // Rows and columns are centred on the origin: with 100 a row and spacing 1.5, x and z run
        // from -75 to 73.5.
        e->transform.position =
            Vec3((float(i % perRow) - perRow * 0.5f) * spacing, 0.5f, (float(i / perRow) - perRow * 0.5f) * spacing);
        // i * 13 % 360 gives each entity a different yaw, so the boxes being tested are not all
        // axis-aligned.
        e->transform.rotation = Vec3(0, float(i * 13 % 360), 0);
    }
}

// Fifty viewport points on a 10 by 5 grid, each tested three times, give 150 timed picks and 150
// timed baseline sweeps, in microseconds.
void BenchPick() {
    PrimitiveGrid(10000, 1.5f);
    SetPickCamera(90.0f);
    std::vector<ImVec2> points;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) points.push_back(ImVec2(64.0f + x * 128.0f, 72.0f + y * 144.0f));
    std::vector<double> pick, box;
    int hits = 0;
    for (int round = 0; round < 3; ++round) {
        for (ImVec2 p : points) {
            auto a = Clock::now();
            int id = -1;
            float t = 0;
            hits += PickEntityAtViewportPoint(p.x, p.y, id, t) ? 1 : 0;
            auto b = Clock::now();
            pick.push_back(std::chrono::duration<double, std::micro>(b - a).count());

            a = Clock::now();
            // The baseline builds the same ray and runs RayEntity over every entity, with no other
            // work, so the ratio shows what picking adds.
            Ray r = ScreenToRay(p.x, p.y);
            int boxHits = 0;
            for (const Entity& e : g_ents) {
                float bt = 0;
                boxHits += RayEntity(r, e, bt) ? 1 : 0;
            }
            b = Clock::now();
            box.push_back(std::chrono::duration<double, std::micro>(b - a).count());
            // Using boxHits keeps the baseline loop's result observable; the message is never
            // printed, because boxHits is a count.
            if (boxHits < 0) std::printf("unreachable\n");
        }
    }
    const double p = Median(pick), bl = Median(box);
    std::printf("pick_10k_entities_us %.1f us (%d of %zu picks hit)\n", p, hits, pick.size());
    std::printf("pick_10k_box_only_baseline_us %.1f us\n", bl);
    std::printf("pick_10k_vs_baseline %.2f x\n", p / bl);
}

ImGuiContext* HeadlessUi() { return CreateHeadlessImGuiContext(ImVec2(1600, 1000), true); }

// The empty-scene frame is timed before any entity exists. Then 10,000 entities with parent -1 are
// added, all at the root.
void BenchHierarchy() {
    ImGuiContext* ctx = HeadlessUi();
    ResetScene();
    g_showHier = true;
    const double empty = HierarchyFrameMs(40, 5);
    for (int i = 0; i < 10000; ++i) AddEnt("Entity", -1);
    const double full = HierarchyFrameMs(40, 5);
    // g_hierarchyRowsDrawn is printed beside the time, so the figure shows how many of the 10,000
    // rows the frame actually drew.
    std::printf("hierarchy_frame_10k_flat_ms %.3f ms (%d rows drawn)\n", full, g_hierarchyRowsDrawn);
    std::printf("hierarchy_frame_empty_baseline_ms %.3f ms\n", empty);
    ImGui::DestroyContext(ctx);
}

// An Assets folder of `files` files in folders of 100 (models, materials,
// images, clips and scripts, so every picker has entries), plus a script
// declaring one field of every kind.
std::string MakeInspectorProject(int files) {
    char tmpl[] = "/tmp/korvane_bench_inspector_XXXXXX";
    // An empty string tells BenchInspector that no project could be made, and it skips its
    // figures.
    if (!mkdtemp(tmpl)) return std::string();
    const std::string root = tmpl;
    static const char* const exts[] = {".glb", ".mat", ".png", ".wav", ".fs"};
    for (int i = 0; i < files; ++i) {
        // Folder index i / 100 puts files 0 to 99 in Folder0 and so on: 5,000 files make 50
        // folders, each created at its first file.
        const std::string dir = root + "/Assets/Folder" + std::to_string(i / 100);
        if (i % 100 == 0) std::filesystem::create_directories(dir);
        // Files are created empty. Extension i % 5 gives each of the five kinds 1,000 files.
        FILE* f = std::fopen((dir + "/file" + std::to_string(i) + exts[i % 5]).c_str(), "w");
        if (f) std::fclose(f);
    }
    std::filesystem::create_directories(root + "/Assets/Scripts");
    if (FILE* f = std::fopen((root + "/Assets/Scripts/every_kind.fs").c_str(), "w")) {
        // The script declares eight exported fields, one of each kind. Its file name is the one
        // the selected entity's scriptPath names below.
        std::fputs("-- @export float moveSpeed 4.0\n-- @export int lives 3\n-- @export string title \"Hero\"\n"
                   "-- @export bool canJump true\n-- @export color tint 1 0 0\n-- @export vec3 offset 0 1 2\n"
                   "-- @export enum mode \"Walk;Run;Fly\" 1\n-- @export entityref target camera\n"
                   "return function(self, dt) end\n",
                   f);
        std::fclose(f);
    }
    return root;
}

// Per-frame figures from one InspectorFrames call: the median time, and the snapshot and
// file-system call counts averaged over its timed frames.
struct InspectorFrameFigures {
    double ms = 0;
    double snapshotsPerFrame = 0;
    double fsCallsPerFrame = 0;
};

InspectorFrameFigures InspectorFrames(int frames) {
    auto frame = [] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // A window this tall, inside the 1600 by 4000 display set by BenchInspector, leaves room
        // to lay out every component section at once.
        ImGui::SetNextWindowSize(ImVec2(520, 3900));
        InspectorPanel();
        ImGui::Render();
    };
    for (int i = 0; i < 5; ++i) frame();  // layout settles, script exports parsed once
    std::vector<double> t;
    // Both counters are read after the warm-up, so snapshots and file calls made while the layout
    // settles are not counted.
    const uint64_t snapshots = g_editSnapshotCount, calls = s_fsCalls;
    for (int i = 0; i < frames; ++i) {
        auto a = Clock::now();
        frame();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    InspectorFrameFigures f;
    f.ms = Median(t);
    // Example: 30 snapshots over 200 frames gives 0.15 a frame.
    f.snapshotsPerFrame = double(g_editSnapshotCount - snapshots) / frames;
    f.fsCallsPerFrame = double(s_fsCalls - calls) / frames;
    return f;
}

void BenchInspector() {
    const std::string project = MakeInspectorProject(5000);
    if (project.empty() || !SetProjectRoot(project)) {
        std::fprintf(stderr, "no temporary project: inspector figures skipped\n");
        return;
    }
    ImGuiContext* ctx = HeadlessUi();
    // The display must be taller than the 3900-pixel inspector window, or the window would not fit
    // on screen.
    ImGui::GetIO().DisplaySize = ImVec2(1600, 4000);
    ResetScene();
    g_showInsp = true;
    // Nothing is selected yet, so this is the empty-inspector baseline.
    const InspectorFrameFigures empty = InspectorFrames(200);

    // 999 plain entities plus the one below make 1,000. i % 100 == 0 gives cameras to i = 0, 100,
    // ..., 900, which is ten.
    for (int i = 0; i < 999; ++i) {
        Entity* e = AddEnt("Entity", -1);
        e->hasMesh = true;
        e->hasCamera = i % 100 == 0;
    }
    Entity* e = AddEnt("Everything", -1);
    // Every has-flag is set. A spot light and a mesh collider pick those variants of their
    // sections.
    e->hasMesh = e->hasMaterial = e->hasRigidBody = e->hasCollider = e->hasScript = e->hasLight = true;
    e->hasCamera = e->hasParticles = e->hasAudio = e->hasCanvas = e->hasUI = e->hasLiquid = true;
    e->light.type = LightType_Spot;
    e->collider.shape = ColliderShape_Mesh;
    // snprintf bounds the copy by the field's size and always ends it with a terminator.
    std::snprintf(e->script.scriptPath, sizeof(e->script.scriptPath), "every_kind.fs");
    g_selId = e->id;
    const InspectorFrameFigures full = InspectorFrames(200);

    // The same frame with the model picker's list open: it reads the folder
    // when it opens and again once a second.
    float x = 0, y = 0, w = 0, h = 0;
    InspectorFrameFigures open;
    // If the probe does not find the picker, open keeps its zero values and the open-picker line
    // prints 0.
    if (UiProbeFind("picker.model", &x, &y, &w, &h)) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x + w / 2, y + h / 2);
        // Each InspectorFrames(1) call runs five warm-up frames and one timed frame. The mouse
        // move, the press and the release therefore each reach the UI in separate frames, making
        // one click.
        InspectorFrames(1);
        io.AddMouseButtonEvent(0, true);
        InspectorFrames(1);
        io.AddMouseButtonEvent(0, false);
        // 120 frames at 60 a second covers two seconds, so the once-a-second rereads fall inside
        // the count.
        open = InspectorFrames(120);
    }
    // If no script metadata is recorded for the selection, the field count prints as 0.
    const auto meta = g_scriptMeta.find(g_selId);
    std::printf("inspector_frame_1k_ms %.3f ms (every component, %d exported fields, %zu entities)\n", full.ms,
                meta == g_scriptMeta.end() ? 0 : meta->second.fieldCount, g_ents.size());
    std::printf("inspector_frame_empty_baseline_ms %.3f ms\n", empty.ms);
    // A zero baseline prints 0 instead of dividing by zero.
    std::printf("inspector_frame_1k_vs_baseline %.2f x\n", empty.ms > 0 ? full.ms / empty.ms : 0.0);
    std::printf("inspector_idle_snapshots_per_frame %.3f snapshots (empty inspector %.3f)\n", full.snapshotsPerFrame,
                empty.snapshotsPerFrame);
    std::printf("inspector_closed_picker_fs_calls_per_frame %.3f calls (Assets of 5000 files; empty inspector %.3f)\n",
                full.fsCallsPerFrame, empty.fsCallsPerFrame);
    std::printf("inspector_open_picker_fs_calls_per_frame %.1f calls (one picker open, 120 frames at 60 per second)\n",
                open.fsCallsPerFrame);
    ImGui::DestroyContext(ctx);
    ResetScene();
    std::error_code ec;
    std::filesystem::remove_all(project, ec);
}

// Raised to 400 by main when run with "viewport".
int g_viewportFrames = 25;  // more when profiling

void BenchViewport() {
    ImGuiContext* ctx = HeadlessUi();
    ResetScene();
    ResetGizmoState();
    ResetEditorCamera();
    g_camDist = 60.0f;
    // The empty-scene baseline is timed before any entity exists.
    const double empty = ViewportFrameCpuMs(25, 5);
    // Cubes: with the software rasteriser, vertex work runs on the calling
    // thread and would swamp the editor's own cost with sphere and torus
    // vertices.
    PrimitiveGrid(1000, 2.0f, true);
    Entity* sun = AddEnt("Sun", -1);
    sun->hasLight = true;
    sun->transform.rotation = Vec3(-55, 30, 0);
    // Entity 500 sits in the middle of the grid. Selecting it makes the viewport frame include the
    // gizmo.
    g_selId = g_ents[500].id;
    // The shadow-map draw count is read before and after the still frames. The difference is the
    // number of those frames that drew the map again.
    const uint64_t shadowDraws = ShadowMapDrawCount();
    const double full = ViewportFrameCpuMs(g_viewportFrames, 5);
    const uint64_t stillShadowDraws = ShadowMapDrawCount() - shadowDraws;
    // The same frames while one cube moves: its shadow is drawn again each
    // frame.
    const double moving = ViewportFrameCpuMs(g_viewportFrames, 5, [] {
        // phase is static, so it keeps growing across calls. y = sin(phase) then changes every
        // frame, within -1 to 1.
        static float phase = 0;
        phase += 0.1f;
        GetEnt(g_ents[10].id)->transform.position.y = std::sin(phase);
    });
    std::printf("viewport_frame_cpu_1k_ms %.3f ms (render %dx%d; shadow map drawn in %llu of %d still frames)\n",
                full, g_vpW, g_vpH, static_cast<unsigned long long>(stillShadowDraws), g_viewportFrames);
    std::printf("viewport_frame_cpu_1k_one_moving_ms %.3f ms\n", moving);
    std::printf("viewport_frame_cpu_empty_baseline_ms %.3f ms\n", empty);
    ImGui::DestroyContext(ctx);
}

// A docked layout's toolkit text of typical size (about 6 KB).
std::string TypicalLayoutText() {
    std::string t;
    // Seven window sections of the toolkit's ini form, each docked under the same id.
    for (const char* w : {"Viewport", "Hierarchy", "Inspector", "Project Browser", "Console", "Preview", "Game"}) {
        t += std::string("[Window][") + w + "]\nPos=0,0\nSize=400,300\nCollapsed=0\nDockId=0x00000001,0\n\n";
    }
    t += "[Docking][Data]\n";
    // The ids are built from decimal text, so they run from 0x00000010 to 0x00000069. Sixty node
    // lines make up most of the text's size.
    for (int i = 0; i < 60; ++i)
        t += "  DockNode ID=0x000000" + std::to_string(10 + i) + " Parent=0x00000001 SizeRef=400,300 Selected=0x1\n";
    return t;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The state is saved once first, so both files exist and their inode and modification time can be
// compared before and after the 400 ticks.
void BenchLayoutAutosave() {
    char tmpl[] = "/tmp/korvane_bench_layout_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    const std::string root = tmpl;
    MkdirP((root + "/Library").c_str());
    if (!SetProjectRoot(root)) return;
    // A lambda with no captures can use a static local. The hook then returns the same text on
    // every tick, so the layout never changes.
    static const std::string layout = TypicalLayoutText();
    g_layoutStateHooks.uiSettingsText = [] { return layout; };
    g_layoutLoadedForProject = true;
    SaveEditorLayoutState();
    struct stat before[2];
    stat(EditorIniPath().c_str(), &before[0]);
    stat(EditorStatePath().c_str(), &before[1]);

    std::vector<double> save, read;
    double now = 1000.0;
    // now starts at 1000 and goes 1031, 1062, and so on. Each tick is more than 30 seconds after
    // the one before it.
    for (int i = 0; i < 400; ++i) {
        now += 31.0;  // past the deadline: every tick saves
        auto t0 = Clock::now();
        TickEditorLayoutAutosave(now);
        save.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        t0 = Clock::now();
        // The baseline reads both files whole, which is the least any check that compares against
        // them must do.
        size_t bytes = ReadWhole(EditorIniPath()).size() + ReadWhole(EditorStatePath()).size();
        read.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // Using bytes keeps the reads' result observable. Both files were written above, so this
        // never prints.
        if (bytes == 0) std::printf("unreachable\n");
    }
    struct stat after[2];
    stat(EditorIniPath().c_str(), &after[0]);
    stat(EditorStatePath().c_str(), &after[1]);
    int written = 0;
    // A file counts as written if it was replaced (a new inode) or its modification time moved.
    // The result runs from 0 to 2.
    for (int k = 0; k < 2; ++k)
        written += after[k].st_ino != before[k].st_ino || after[k].st_mtim.tv_nsec != before[k].st_mtim.tv_nsec ||
                   after[k].st_mtim.tv_sec != before[k].st_mtim.tv_sec;
    const double s = Median(save), r = Median(read);
    std::printf("layout_autosave_unchanged_us %.1f us (%d files written)\n", s, written);
    std::printf("layout_read_both_files_baseline_us %.1f us\n", r);
    std::printf("layout_autosave_vs_baseline %.2f x\n", s / r);
    // The hooks, the loaded flag and the project root are reset, so later benchmarks do not
    // inherit this state.
    g_layoutStateHooks = LayoutStateHooks();
    g_layoutLoadedForProject = false;
    SetProjectRoot("");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// ---- Project browser ---------------------------------------------------------

std::string MakeTempDir(const char* prefix) {
    // mkdtemp rewrites the XXXXXX in place, so the returned string is the real folder name. It
    // returns an empty string on failure.
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

void MakeFiles(const std::string& dir, int count, const char* ext) {
    std::filesystem::create_directories(dir);
    char name[64];
    for (int i = 0; i < count; ++i) {
        // Names are zero-padded to five digits (file00000.txt and on), so each file gets the first
        // 8 bytes of its own name.
        std::snprintf(name, sizeof name, "/file%05d%s", i, ext);
        const int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (write(fd, name, 8) != 8) std::fprintf(stderr, "short write\n");
            close(fd);
        }
    }
}

// What any listing has to do at least: read the folder and stat every entry.
size_t ReaddirStat(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    struct stat st;
    while (dirent* de = readdir(d)) {
        if (de->d_name[0] == '.') continue;
        // Every entry that stats successfully is counted, directories included. For a folder of
        // plain files this equals the file count.
        if (fstatat(dirfd(d), de->d_name, &st, 0) == 0) ++n;
    }
    closedir(d);
    return n;
}

void RemoveTree(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void BenchBrowserScan(const std::string& dir) {
    std::vector<double> scan, base;
    std::vector<ProjectBrowserFileEntry> dirs, files;
    // Twenty-one rounds, with the first dropped, give 20 samples each. Within each round the
    // baseline runs just before the scan, so both meet the folder in similar cache state.
    for (int i = 0; i < 21; ++i) {
        auto a = Clock::now();
        const size_t n = ReaddirStat(dir);
        auto b = Clock::now();
        ScanProjectBrowserDirectory(dir.c_str(), dirs, files);
        auto c = Clock::now();
        // The check runs every round, the dropped first round included.
        if (n != files.size()) std::fprintf(stderr, "scan listed %zu of %zu\n", files.size(), n);
        if (i == 0) continue;  // cold caches
        base.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        scan.push_back(std::chrono::duration<double, std::milli>(c - b).count());
    }
    const double s = Median(scan), bl = Median(base);
    std::printf("browser_scan_10k_entries_ms %.3f ms (%zu files)\n", s, files.size());
    std::printf("readdir_stat_10k_baseline_ms %.3f ms\n", bl);
    std::printf("browser_scan_10k_vs_baseline %.2f x\n", s / bl);
}

void BrowserPanelFrame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // The same 1000 by 500 window is used for every frame, so the empty, table and grid figures
    // are comparable.
    ImGui::SetNextWindowSize(ImVec2(1000, 500));
    ProjectBrowserPanel();
    ImGui::Render();
}

// Median of 120 frames (the one-second rescan lands in two of them).
double BrowserFrameMs() {
    std::vector<double> t;
    for (int i = 0; i < 125; ++i) {
        auto a = Clock::now();
        BrowserPanelFrame();
        auto b = Clock::now();
        // The first five frames are left out of the median.
        if (i >= 5) t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    return Median(t);
}

void BenchBrowserFrame(const std::string& project) {
    ImGuiContext* ctx = HeadlessUi();
    // snprintf truncates a path longer than g_projectRoot and always ends it with a terminator.
    std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", project.c_str());
    g_showAssets = true;
    g_projectBrowser = ProjectBrowserState();
    g_projectBrowser.curDir = project + "/Assets/Empty";
    const double empty = BrowserFrameMs();
    g_projectBrowser.curDir = project + "/Assets/Many";
    const double table = BrowserFrameMs();
    // The row count is copied before switching views, because the grid frames overwrite the same
    // global.
    const int tableDrawn = g_projectBrowserTilesDrawn;
    g_projectBrowser.gridView = true;
    const double grid = BrowserFrameMs();
    std::printf("browser_frame_10k_entries_ms %.3f ms (table, %d rows drawn)\n", table, tableDrawn);
    std::printf("browser_frame_10k_entries_grid_ms %.3f ms (%d tiles drawn)\n", grid, g_projectBrowserTilesDrawn);
    std::printf("browser_frame_empty_baseline_ms %.3f ms\n", empty);
    g_projectRoot[0] = '\0';
    g_projectBrowser = ProjectBrowserState();
    ImGui::DestroyContext(ctx);
}

double ResidentMb() { return double(StatmResidentBytes()) / (1024.0 * 1024.0); }

size_t LiveTextureCount() {
    std::unordered_set<uint32_t> names;
    // A set gathers the texture names, so a texture held by more than one cache counts once.
    for (auto* cache : {&g_textureCache, &g_fastTexGpu, &g_thumbCache})
        for (const auto& [key, tex] : *cache) names.insert(tex);
    return names.size();
}

bool ThumbnailWorkPending() {
    // The queue and the ready list are read under the loader's mutex. Work counts as pending while
    // either one is non-empty.
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    return !g_fastTexQueue.empty() || !g_fastTexReady.empty();
}

void BenchBrowser() {
    const std::string project = MakeTempDir("korvane_bench_browser_");
    MakeFiles(project + "/Assets/Many", 10000, ".txt");
    std::filesystem::create_directories(project + "/Assets/Empty");
    BenchBrowserScan(project + "/Assets/Many");
    BenchBrowserFrame(project);
    RemoveTree(project);
}

// Scrolls the grid one row at a time through 1,000 PNGs, each step running
// editor frames (uploads, cache trim, panel) until its thumbnails are in.
void BenchThumbnails() {
    const std::string project = MakeTempDir("korvane_bench_thumbs_");
    const std::string dir = project + "/Assets/Pictures";
    std::filesystem::create_directories(dir);
    // One 256 by 256 RGBA buffer is reused. Its bytes depend on i, so each of the 1,000 images
    // differs.
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int i = 0; i < 1000; ++i) {
        for (size_t k = 0; k < px.size(); ++k) px[k] = uint8_t((k * 7 + size_t(i) * 13 + (k >> 10)) & 0xFF);
        char name[64];
        std::snprintf(name, sizeof name, "/pic%04d.png", i);
        WritePngRGBA(dir + name, 256, 256, px.data());
    }
    ImGuiContext* ctx = HeadlessUi();
    std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", project.c_str());
    g_projectBrowser = ProjectBrowserState();
    g_projectBrowser.curDir = dir;
    g_projectBrowser.gridView = true;
    // Resident memory is read before any browser frame runs, so the baseline holds no thumbnails.
    const double before = ResidentMb();
    auto frame = [] {
        PumpFastTextureUploads(3);
        TrimThumbnailCache();
        BrowserPanelFrame();
    };
    frame();
    int steps = 0;
    for (float y = 0;; y += 100.0f, ++steps) {
        ImGuiWindow* files = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "##pbFiles")) files = w;
        // Scrolling goes one step past ScrollMax, so the last rows are shown. Example: with
        // ScrollMax 950, offsets 0 to 1000 are used (11 steps), and 1100 stops the loop.
        if (!files || y > files->ScrollMax.y + 100.0f) break;
        ImGui::SetScrollY(files, y);
        // Each step runs at most 400 frames with 0.5 ms sleeps between them, and stops as soon as
        // no decode or upload is pending.
        for (int i = 0; i < 400; ++i) {
            frame();
            if (!ThumbnailWorkPending()) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    for (int i = 0; i < 3; ++i) frame();
    // glFinish waits for the GL commands issued so far before memory is read.
    glFinish();
    const double after = ResidentMb();
    std::printf("thumbnails_1000_pngs_rss_mb %.1f MB (%zu live textures, %zu thumbnails, %.1f MB of thumbnail "
                "pixels; limits %zu thumbnails / %zu MB; %d scroll steps)\n",
                after, LiveTextureCount(), g_thumbLru.Count(), double(g_thumbLru.Bytes()) / 1048576.0,
                g_thumbCacheLimits.maxCount, g_thumbCacheLimits.maxBytes >> 20, steps);
    std::printf("thumbnails_rss_before_browsing_baseline_mb %.1f MB\n", before);
    // Freed decode buffers stay in the allocator's arenas until trimmed.
    malloc_trim(0);
    std::printf("thumbnails_1000_pngs_rss_trimmed_mb %.1f MB (after malloc_trim)\n", ResidentMb());
    // Globals are reset, the context is destroyed, the loader is shut down, the texture caches are
    // released, and only then is the folder removed.
    g_projectRoot[0] = '\0';
    g_projectBrowser = ProjectBrowserState();
    ImGui::DestroyContext(ctx);
    ShutdownFastTextureLoader();
    ReleaseTextureCaches();
    RemoveTree(project);
}

} // namespace

int main(int argc, char** argv) {
    // "viewport" runs only the viewport figure (for profiling).
    const bool viewportOnly = argc > 1 && std::string(argv[1]) == "viewport";
    // 400 frames instead of 25 gives a profiler a longer run of viewport frames.
    if (viewportOnly) g_viewportFrames = 400;
    if (!viewportOnly) {
        BenchPick();
        BenchHierarchy();
        BenchLayoutAutosave();
        BenchInspector();
        BenchBrowser();
    }
    // The viewport and thumbnail figures are the ones that call GL, and they run inside
    // WithViewportGl's callback. The benchmarks above run before it.
    WithViewportGl("bench-editor", [&] {
        BenchViewport();
        if (!viewportOnly) BenchThumbnails();
    });
    return 0;
}
