// How fast models arrive in the editor, in process on a hidden window, on the
// sample project:
//
//   thumbnail_model_ms            one browser thumbnail of the sample barrel:
//                                 its 128 x 128 off-screen render, read back and
//                                 written as PNG (model loaded, textures there)
//   baseline_lit_pass_barrel_128_ms   the same draw into a 128 x 128 target
//                                 alone: what the picture itself costs
//   drop_to_entity_ms             a converted model dropped into the viewport:
//                                 the point under the mouse (picking over the
//                                 sample scene), the undo snapshot, the entity
//                                 hierarchy and the undo step
//   baseline_drop_material_ms     the same drop of a material file (one plain
//                                 entity): the drop's fixed costs
//
// Each figure is the median of 21 runs after 3 warm-up runs.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/BenchSupport.h"
#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/AssetDrops.h"
#include "editor/assets/thumbnails/ThumbnailRender.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/render/LitPass.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ScenePasses.h"
#include "editor/ui/frame/ImportedModelHooks.h"
#include "editor/ui/viewport/DropPlacement.h"
#include "editor/ui/viewport/EditorCamera.h"

using namespace korvane::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kWarmup = 3, kRuns = 21;

template <class F>
double MedianMs(F once) {
    std::vector<double> times;
    for (int i = 0; i < kWarmup + kRuns; ++i) {
        const auto t0 = Clock::now();
        once();
        const double ms = MsSince(t0);
        if (i >= kWarmup) times.push_back(ms);
    }
    return Median(times);
}

void BenchThumbnail(const std::string& dir) {
    const std::string model = "Models/Barrel.glb";
    if (!GetOrLoadImportedModel(model.c_str())) {
        std::fprintf(stderr, "bench_asset_arrival: the sample barrel does not load\n");
        return;
    }
    // Its textures decoded and uploaded, as a thumbnail waits for them.
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> rgba;
        RenderModelThumbnail(model.c_str(), rgba);
        if (!ThumbnailTexturesPending()) break;
        PumpFastTextureUploads(8);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string png = dir + "/barrel.png";
    const double thumb = MedianMs([&] {
        std::vector<uint8_t> rgba;
        RenderModelThumbnail(model.c_str(), rgba);
        WritePngRGBA(png, kThumbnailSize, kThumbnailSize, rgba.data());
    });
    unsigned fbo = 0, tex = 0, rbo = 0;
    InitColorDepthFBO(fbo, tex, rbo, kThumbnailSize, kThumbnailSize, "BenchThumb");
    const Vec3 eye(1.6f, 1.4f, 2.2f);
    const Mat4 vp = m_mul(m_perspective(35, 1, 0.05f, 20), m_lookAt(eye, Vec3(0, 0.6f, 0), Vec3(0, 1, 0)));
    const double pass = MedianMs([&] {
        BeginLitPass(fbo, kThumbnailSize, kThumbnailSize, eye, vp);
        DrawImportedModelWhole(model.c_str(), Mat4(), vp);
        EndLitPass();
        glFinish();  // the same work the read-back waits for
    });
    DeleteFramebuffer(fbo);
    DeleteTexture(tex);
    DeleteRenderbuffer(rbo);
    std::printf("thumbnail_model_ms %.2f ms\n", thumb);
    std::printf("baseline_lit_pass_barrel_128_ms %.2f ms\n", pass);
    std::printf("thumbnail_model_vs_lit_pass %.2f x\n", thumb / pass);
    std::fflush(stdout);
}

void BenchDrop() {
    const std::string model = "Models/Barrel.glb";
    Material m;
    EnsureMaterialDefaults(m);
    const std::string mat = std::string(g_projectRoot) + "/Assets/BenchMat.mat";
    SaveMaterialAsset(m, mat.c_str());
    const std::string scene = std::string(g_projectRoot) + "/Assets/Scenes/Default.korvane";
    auto drop = [&](const std::string& path) {
        // What the viewport does with a drop under the mouse.
        const Vec3 at = PlacementPointAtViewportPoint(float(g_vpDispW) * 0.6f, float(g_vpDispH) * 0.7f);
        SceneSnapshot before = CaptureSceneSnapshot();
        if (CreateEntityFromAssetAt(path.c_str(), &at)) UndoPushSnapshot(before, "Import Asset To Scene");
        else std::fprintf(stderr, "bench_asset_arrival: the drop of %s made nothing\n", path.c_str());
    };
    // Each run drops onto the sample scene as it opened.
    auto fresh = [&] {
        LoadScene(scene.c_str());
        RecomputeViewMatrices();
    };
    std::vector<double> model3d, plain;
    for (int i = 0; i < kWarmup + kRuns; ++i) {
        fresh();
        auto t0 = Clock::now();
        drop(model);
        const double a = MsSince(t0);
        fresh();
        t0 = Clock::now();
        drop(mat);
        const double b = MsSince(t0);
        if (i >= kWarmup) {
            model3d.push_back(a);
            plain.push_back(b);
        }
    }
    fresh();
    const size_t before = g_ents.size();
    drop(model);
    // The barrel's root and its two nodes.
    if (g_ents.size() != before + 3)
        std::fprintf(stderr, "bench_asset_arrival: %zu entities added\n", g_ents.size() - before);
    const double a = Median(model3d), b = Median(plain);
    std::printf("drop_to_entity_ms %.2f ms\n", a);
    std::printf("baseline_drop_material_ms %.2f ms\n", b);
    std::printf("drop_to_entity_vs_material %.2f x\n", a / b);
    std::fflush(stdout);
}

}  // namespace

int main() {
    GLFWwindow* win = OpenHiddenGlWindow(320, 240, "bench_asset_arrival");
    if (!win) {
        std::fprintf(stderr, "bench_asset_arrival: no display or no OpenGL 3.2 context\n");
        return 1;
    }
    LogSetStderrMirror(false);
    char tmpl[] = "/tmp/korvane_bench_arrival_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string root = dir + "/Sample";
    fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root, fs::copy_options::recursive);
    SetProjectRoot(root);
    InitScenePrograms();
    InitShapes();
    InstallImportedModelHooks();
    ResetEditorCamera();
    RecomputeViewMatrices();

    BenchThumbnail(dir);
    BenchDrop();

    ReleaseImportedModels();
    ReleaseThumbnailRenderer();
    CloseHiddenGlWindow(win, dir);
    return 0;
}
