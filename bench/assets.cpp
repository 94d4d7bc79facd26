// Image and loading figures, in process on a hidden window:
//
//   decode_32_images_2048_ms          32 PNGs of 2048 x 2048 requested as project
//                                     browser thumbnails (GetThumb) until every one
//                                     is an uploaded texture, pumping 3 uploads per
//                                     frame as the editor does
//   baseline_decode_32_images_2048_sync_ms   the same files decoded one after the
//                                     other on the calling thread (no shrinking,
//                                     no upload): what the worker saves the UI
//   hub_to_editor_ms                  BeginProjectLoading of the sample project to
//                                     the editor state, loading screen drawn and
//                                     frames paced at 120 per second as the main
//                                     loop does (fresh process: all twelve steps)
//   project_switch_ms                 the same for a second opening (steps 8..10)
//   gltf_load_1m_tris_ms              CPU half of loading a generated GLB of
//                                     1,000,000 indexed triangles (parse, checks,
//                                     de-index, tangents, bounds), against
//   gltf_parse_only_1m_tris_ms        parsing that file and loading its buffer alone,
//                                     and against the floor of any de-indexing load:
//   gltf_write_vertex_data_floor_1m_tris_ms   writing its 3,000,000 vertices and
//                                     indices once into fresh memory
//   gltf_peak_rss_1m_tris_mb          resident memory the load adds at its peak,
//                                     against 4 x the file plus the vertex data
//   gltf_load_1m_tris_2000_parts_ms   the same triangles as 2,000 parts (nodes,
//                                     meshes, materials), against the one-part load
//   draw_1000_renderers_one_model_cpu_ms   one lit pass of 1,000 renderers sharing
//                                     one model (CPU side, cache warm), and
//   draw_1000_renderers_two_part_model_cpu_ms   the same with a model of two parts
//                                     and two materials, against
//   draw_1000_cubes_baseline_cpu_ms   the same pass over 1,000 cubes; the models'
//                                     parts are as small as a cube, so the figures are
//                                     the submission cost, not the software
//                                     rasteriser's vertex work on the calling thread
//   import_stub_roundtrip_ms          a background model import with a stand-in
//                                     Blender, job start to the entities built
//                                     (frames polled as the editor does)
//   blender_convert_obj_cube_ms       the real Blender converting an OBJ cube (FAST)
//   blender_startup_only_ms           baseline: Blender starting and quitting with
//                                     an empty script
//   cache_ready_check_us              ModelConversionCacheReady on a valid cache
//   baseline_stat_one_file_us         baseline: one stat() of a file
//
// Each figure is the median of three runs (the glTF loads: five, in thread
// CPU time; the draws: twenty). Needs a
// display (scripts/bench.sh provides Xvfb). "bench_assets gltf" (or "images",
// "project", "import") runs one group only.

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "editor/assets/EditorIcons.h"
#include "editor/assets/gltf/GltfDocument.h"
#include "editor/assets/gltf/GltfLoader.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/platform/Spawn.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/LitPass.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ScenePasses.h"
#include "editor/ui/frame/LoadingSteps.h"
#include "editor/render/GL.h"
#include "editor/render/Meshes.h"
#include "editor/ui/shell/LoadingScreen.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "tools/GltfBuilder.h"
#include "bench/BenchSupport.h"
#include "bench/LitPassTiming.h"
#include "tests/support/ImportFixtures.h"

namespace fs = std::filesystem;
using namespace korvane::bench;

namespace {

class SteadyPaceClock : public PaceClock {
public:
    double Now() override { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
    void Sleep(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

// A 2048 x 2048 image that does not compress to nothing.
std::string WriteTestImage(const std::string& dir) {
    const int n = 2048;
    std::vector<uint8_t> px(size_t(n) * n * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &px[(size_t(y) * n + x) * 4];
            p[0] = uint8_t(x / 8 + (seed >> 28));
            p[1] = uint8_t(y / 8 + (seed >> 29));
            p[2] = uint8_t((x ^ y) + (seed >> 30));
            p[3] = 255;
        }
    }
    std::string path = dir + "/source.png";
    if (!WritePngRGBA(path, n, n, px.data())) return {};
    return path;
}

double DecodeThumbsOnce(const std::vector<std::string>& files) {
    ShutdownFastTextureLoader();
    ReleaseTextureCaches();
    auto t0 = Clock::now();
    for (;;) {
        PumpFastTextureUploads(3);
        size_t ready = 0;
        for (const std::string& f : files) ready += GetThumb(f.c_str()) ? 1 : 0;
        if (ready == files.size()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    glFinish();
    return MsSince(t0);
}

double DecodeSyncOnce(const std::vector<std::string>& files) {
    auto t0 = Clock::now();
    size_t bytes = 0;
    for (const std::string& f : files) {
        DecodedImage img;
        if (img.Load(f.c_str())) bytes += size_t(img.Width()) * size_t(img.Height());
    }
    if (bytes == 0) std::fprintf(stderr, "baseline decoded nothing\n");
    return MsSince(t0);
}

// One main-loop frame of the loading state: uploads, loading screen, present,
// loading work, pacing.
void LoadingFrame(GLFWwindow* win, FramePacer& pacer) {
    PumpFastTextureUploads(4);
    ImGui_ImplOpenGL3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0;
    glfwGetFramebufferSize(win, &w, &h);
    io.DisplaySize = ImVec2(float(w), float(h));
    io.DeltaTime = 1.0f / 120.0f;
    ImGui::NewFrame();
    if (g_state == 1) LoadingScreen();
    ImGui::Render();
    glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(win);
    AdvanceLoadingAfterPresent();
    SteadyPaceClock clock;
    PaceMainLoopWith(pacer, g_state, clock);
}

// ---- glTF ----------------------------------------------------------------------

// A flat grid of nx x nz quads (2 triangles each) per node, with normals,
// UVs and 32-bit indices; each node has its own mesh and material.
std::string GridGlb(int nx, int nz, int nodes) {
    korvane::gltfbuild::Builder b;
    std::vector<int> roots;
    for (int n = 0; n < nodes; ++n) {
        std::vector<float> pos, nrm, uv;
        std::vector<uint32_t> idx;
        for (int z = 0; z <= nz; ++z) {
            for (int x = 0; x <= nx; ++x) {
                pos.insert(pos.end(), {float(x) / float(nx) + float(n), 0.05f * float((x * 7 + z * 3) % 5), float(z) / float(nz)});
                nrm.insert(nrm.end(), {0.0f, 1.0f, 0.0f});
                uv.insert(uv.end(), {float(x) / float(nx), float(z) / float(nz)});
            }
        }
        const uint32_t row = uint32_t(nx + 1);
        for (uint32_t z = 0; z < uint32_t(nz); ++z) {
            for (uint32_t x = 0; x < uint32_t(nx); ++x) {
                const uint32_t a = z * row + x, c = a + row;
                idx.insert(idx.end(), {a, c, a + 1, a + 1, c, c + 1});
            }
        }
        const int mat = b.Add("materials", {{"name", "Part" + std::to_string(n)},
                                            {"pbrMetallicRoughness", {{"metallicFactor", 0.1 * n}, {"roughnessFactor", 0.6}}}});
        const int nrmAcc = b.AddFloats(nrm, 3), uvAcc = b.AddFloats(uv, 2);
        const int mesh = b.AddMesh(b.AddFloats(pos, 3, true), b.AddIndices(idx), mat,
                                   {{"NORMAL", nrmAcc}, {"TEXCOORD_0", uvAcc}});
        roots.push_back(b.Add("nodes", {{"name", "Part" + std::to_string(n)}, {"mesh", mesh}}));
    }
    b.SetScene(roots);
    return b.Glb();
}

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::strtol(line + n + 1, nullptr, 10);
    }
    std::fclose(f);
    return kb;
}

// Starts a new peak: VmHWM drops to the current resident size.
bool ResetPeakRss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Writes bytes to path; false (and a message) when it cannot.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) return false;
    if (!ok) std::fprintf(stderr, "bench_assets: cannot write %s\n", path.c_str());
    return ok;
}

void BenchGltfLoad(const std::string& dir) {
    // 500 x 1000 quads: exactly 1,000,000 triangles over 501,501 vertices.
    const std::string path = dir + "/grid_1m.glb";
    if (!WriteFileBytes(path, GridGlb(500, 1000, 1))) return;
    const double fileMb = double(fs::file_size(path)) / 1048576.0;
    GltfLoadOptions options;
    options.writeProjectAssets = false;

    // Memory first, while the process holds little else.
    size_t vertices = 0, indices = 0;
    long peakKb = -1;
    {
        const long before = StatusKb("VmRSS");
        if (ResetPeakRss() && before >= 0) {
            ImportedModel model;
            GltfMessages messages;
            if (LoadImportedGLTFModelCpu(path.c_str(), model, options, messages)) {
                vertices = model.vertices.size();
                indices = model.indices.size();
                peakKb = StatusKb("VmHWM") - before;
            }
        }
    }
    // Thread CPU time (page faults included): the machine may be shared.
    std::vector<double> load, parse, floor;
    for (int run = 0; run < 5; ++run) {
        double t0 = ThreadCpuMs();
        {
            GltfData data;
            if (ParseGLTFFile(path.c_str(), data).result != kGltfOk) std::fprintf(stderr, "parse failed\n");
        }
        parse.push_back(ThreadCpuMs() - t0);
        t0 = ThreadCpuMs();
        {
            ImportedModel model;
            GltfMessages messages;
            if (!LoadImportedGLTFModelCpu(path.c_str(), model, options, messages)) std::fprintf(stderr, "load failed\n");
        }
        load.push_back(ThreadCpuMs() - t0);
        // The floor of any de-indexing load: the vertex and index lists it
        // must produce, written once into fresh memory.
        t0 = ThreadCpuMs();
        {
            std::vector<V3> v(vertices);
            std::vector<uint32_t> i(indices);
            for (size_t k = 0; k < i.size(); ++k) i[k] = uint32_t(k);
            if (!v.empty() && v[v.size() / 2].tangent[3] != 1.0f) std::fprintf(stderr, "floor\n");
        }
        floor.push_back(ThreadCpuMs() - t0);
    }
    const double loadMs = Median(load), parseMs = Median(parse);
    const double vertexMb = double(vertices * sizeof(V3) + indices * sizeof(uint32_t)) / 1048576.0;
    std::printf("gltf_load_1m_tris_ms %.1f ms\n", loadMs);
    std::printf("gltf_parse_only_1m_tris_ms %.1f ms\n", parseMs);
    std::printf("gltf_load_vs_parse_1m_tris %.2f x\n", loadMs / parseMs);
    std::printf("gltf_write_vertex_data_floor_1m_tris_ms %.1f ms\n", Median(floor));
    std::printf("gltf_load_vs_write_floor_1m_tris %.2f x\n", loadMs / Median(floor));
    if (peakKb >= 0) {
        const double peakMb = double(peakKb) / 1024.0, budgetMb = 4.0 * fileMb + vertexMb;
        std::printf("gltf_peak_rss_1m_tris_mb %.1f MB\n", peakMb);
        std::printf("gltf_file_1m_tris_mb %.1f MB\n", fileMb);
        std::printf("gltf_vertex_data_1m_tris_mb %.1f MB\n", vertexMb);
        std::printf("gltf_peak_rss_vs_budget_1m_tris %.2f x\n", peakMb / budgetMb);
    }
    std::fflush(stdout);

    // The same million triangles as 2,000 parts of 500: what a model of many
    // pieces costs against the one-part load above.
    const std::string parts = dir + "/grid_1m_2000_parts.glb";
    if (!WriteFileBytes(parts, GridGlb(10, 25, 2000))) return;
    std::vector<double> partLoads;
    for (int run = 0; run < 3; ++run) {
        const double t0 = ThreadCpuMs();
        {
            ImportedModel model;
            GltfMessages messages;
            if (!LoadImportedGLTFModelCpu(parts.c_str(), model, options, messages)) std::fprintf(stderr, "load failed\n");
        }
        partLoads.push_back(ThreadCpuMs() - t0);
    }
    std::printf("gltf_load_1m_tris_2000_parts_ms %.1f ms\n", Median(partLoads));
    std::printf("gltf_load_2000_parts_vs_one_part %.2f x\n", Median(partLoads) / loadMs);
    std::fflush(stdout);
}

void BenchModelDraws(const std::string& dir) {
    // Parts as small as a cube: one part (one draw a renderer, as a cube)
    // and two parts with their own materials (two draws, uniforms changing).
    const std::string onePart = dir + "/one_part.glb", twoParts = dir + "/two_parts.glb";
    if (!WriteFileBytes(onePart, GridGlb(2, 3, 1)) || !WriteFileBytes(twoParts, GridGlb(2, 3, 2))) return;
    InitScenePrograms();
    InitShapes();
    InstallImportedModelCache();
    unsigned fbo = 0, tex = 0, rbo = 0;
    InitColorDepthFBO(fbo, tex, rbo, 16, 16, "BenchModels");
    const Vec3 eye(0, 30, 40);
    const Mat4 vp = m_mul(m_perspective(60, 1, 0.1f, 200), m_lookAt(eye, Vec3(0, 0, 0), Vec3(0, 1, 0)));
    // modelPath empty: cubes.
    auto scene = [&](const std::string& modelPath) {
        g_ents.clear();
        RebuildEntityIndex();
        for (int i = 0; i < 1000; ++i) {
            Entity* e = AddEnt(modelPath.empty() ? "Cube" : "Model", -1);
            e->hasMesh = true;
            if (!modelPath.empty()) {
                e->mesh.shape = 6;
                CopyTextField(e->mesh.modelPath, modelPath.c_str());
            }
            e->transform.position = Vec3(float(i % 32) * 1.5f - 24.0f, 0, float(i / 32) * 1.5f - 24.0f);
        }
        Entity* sun = AddEnt("Sun", -1);
        sun->hasLight = true;
        sun->transform.rotation = Vec3(-55, 30, 0);
    };
    std::vector<double> one, two, cubes;
    for (int i = 0; i < 23; ++i) {
        scene(onePart);
        const double a = SubmitLitPassCpuMs(fbo, 16, 16, vp, eye);  // the first pass loads the model
        scene(twoParts);
        const double b = SubmitLitPassCpuMs(fbo, 16, 16, vp, eye);
        scene("");
        const double c = SubmitLitPassCpuMs(fbo, 16, 16, vp, eye);
        if (i >= 3) {
            one.push_back(a);
            two.push_back(b);
            cubes.push_back(c);
        }
    }
    const double m = Median(one), m2 = Median(two), c = Median(cubes);
    std::printf("draw_1000_renderers_one_model_cpu_ms %.3f ms\n", m);
    std::printf("draw_1000_renderers_two_part_model_cpu_ms %.3f ms\n", m2);
    std::printf("draw_1000_cubes_baseline_cpu_ms %.3f ms\n", c);
    std::printf("draw_1000_renderers_one_model_vs_cubes %.2f x\n", m / c);
    std::printf("draw_1000_renderers_two_part_model_vs_cubes %.2f x\n", m2 / c);
    std::fflush(stdout);
    g_ents.clear();
    RebuildEntityIndex();
    ReleaseImportedModels();
    DeleteFramebuffer(fbo);
    DeleteTexture(tex);
    DeleteRenderbuffer(rbo);
    DeleteScenePrograms();
    DeleteDefaultPBRTextures();
}

double OpenProjectOnce(GLFWwindow* win, const std::string& root) {
    SetProjectRoot(root);
    FramePacer pacer;
    auto t0 = Clock::now();
    if (!BeginProjectLoading()) return -1;
    for (int i = 0; i < 5000 && g_state == 1; ++i) LoadingFrame(win, pacer);
    return g_state == 2 ? MsSince(t0) : -1;
}

// ---- Model import ------------------------------------------------------------

double ImportStubRoundtripOnce(const std::string& src) {
    g_ents.clear();
    RebuildEntityIndex();
    auto t0 = Clock::now();
    StartAsyncModelImport(src.c_str(), true);
    while (ModelImportRunning()) {
        UpdateAsyncModelImportJob();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double ms = MsSince(t0);
    return g_ents.empty() ? -1 : ms;
}

double RunBlenderOnce(const std::vector<std::string>& argv) {
    SpawnOptions options;
    options.stdoutFd = kSpawnDevNull;
    options.stderrFd = kSpawnDevNull;
    options.timeoutSeconds = 120;
    auto t0 = Clock::now();
    const ProcessRunResult r = RunProcess(argv, options);
    return r.Succeeded() ? MsSince(t0) : -1;
}

void RunModelImportBenchmarks(const std::string& dir) {
    using namespace korvane::test;
    const std::string root = MakeImportProject(dir + "/ImportProject");
    SetProjectRoot(root);
    const std::string glb = dir + "/stub_model.glb";
    std::ofstream(glb, std::ios::binary) << TwoMaterialCubeGlb();
    {
        EnvGuard blender("KORVANE_BLENDER", WriteStubBlender(dir).c_str());
        EnvGuard stubGlb("KORVANE_STUB_GLB", glb.c_str());
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            const std::string src = root + "/Assets/stub_" + std::to_string(i) + ".obj";
            std::ofstream(src) << "o stub\n";
            runs.push_back(ImportStubRoundtripOnce(src));
        }
        std::printf("import_stub_roundtrip_ms %.1f ms\n", Median(runs));
        std::fflush(stdout);
    }
    ShutdownModelImportJob();
    g_ents.clear();
    RebuildEntityIndex();

    // The cache check: a valid cache, asked the way the drop targets ask.
    const std::string src = root + "/Assets/stub_0.obj";
    char out[1024];
    const int n = 20000;
    auto t0 = Clock::now();
    int ready = 0;
    for (int i = 0; i < n; ++i) ready += ModelConversionCacheReady(src.c_str(), out, sizeof out) ? 1 : 0;
    const double checkUs = MsSince(t0) * 1000.0 / n;
    struct stat st;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i) ready += stat(src.c_str(), &st) == 0 ? 0 : 1;
    const double statUs = MsSince(t0) * 1000.0 / n;
    if (ready != n) std::fprintf(stderr, "cache check: the cache was not valid\n");
    std::printf("cache_ready_check_us %.2f us\n", checkUs);
    std::printf("baseline_stat_one_file_us %.2f us\n", statUs);
    std::fflush(stdout);

    // The real Blender: a cube against Blender's own start-up.
    const std::string empty = dir + "/empty.py";
    std::ofstream(empty) << "\n";
    WriteObjCube(root + "/Assets", "cube");
    std::vector<double> startup, convert;
    for (int i = 0; i < 3; ++i) {
        startup.push_back(RunBlenderOnce({BlenderExecutable(), "-b", "--factory-startup",
                                          "--python-exit-code", "1", "--python", empty}));
        ModelConversionRequest rq = MakeModelConversionRequest(root, root + "/Assets/cube.obj");
        rq.force = true;
        auto c0 = Clock::now();
        const ModelConversionResult r = RunModelConversion(rq);
        convert.push_back(r.ok ? MsSince(c0) : -1);
    }
    if (Median(startup) < 0 || Median(convert) < 0) {
        std::fprintf(stderr, "bench_assets: Blender is not available; no Blender figures\n");
        return;
    }
    std::printf("blender_convert_obj_cube_ms %.1f ms\n", Median(convert));
    std::printf("blender_startup_only_ms %.1f ms\n", Median(startup));
    std::printf("blender_convert_vs_startup_ratio %.2f x\n", Median(convert) / Median(startup));
    std::fflush(stdout);
}

void BenchThumbnails(const std::string& dir) {
    const std::string source = WriteTestImage(dir);
    std::vector<std::string> files;
    for (int i = 0; i < 32; ++i) {
        std::string f = dir + "/image_" + std::to_string(i) + ".png";
        fs::copy_file(source, f);
        files.push_back(f);
    }
    std::vector<double> thumbs, sync;
    for (int run = 0; run < 3; ++run) {
        thumbs.push_back(DecodeThumbsOnce(files));
        sync.push_back(DecodeSyncOnce(files));
    }
    const double thumbMs = Median(thumbs), syncMs = Median(sync);
    std::printf("decode_32_images_2048_ms %.1f ms\n", thumbMs);
    std::printf("baseline_decode_32_images_2048_sync_ms %.1f ms\n", syncMs);
    std::printf("decode_32_images_2048_vs_sync_ratio %.2f x\n", thumbMs / syncMs);
    std::fflush(stdout);
    ShutdownFastTextureLoader();
    ReleaseTextureCaches();
}

void BenchOpenProject(GLFWwindow* win, const std::string& dir, char* argv0) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 150");
    // The asset root next to the build's executables, the sample beside this source.
    SetAssetRootFromArgv(1, &argv0);
    const std::string sample = std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject";
    std::vector<double> fresh, again;
    for (int run = 0; run < 3; ++run) {
        // Each run starts like a fresh process: nothing initialised, nothing cached.
        ShutdownFastTextureLoader();
        ReleaseTextureCaches();
        DestroyShapes();
        g_runtimeCoreInitialized = false;
        g_state = 0;
        const std::string root = dir + "/Sample_" + std::to_string(run);
        fs::copy(sample, root, fs::copy_options::recursive);
        fresh.push_back(OpenProjectOnce(win, root));
        again.push_back(OpenProjectOnce(win, root));
    }
    std::printf("hub_to_editor_ms %.1f ms\n", Median(fresh));
    std::printf("project_switch_ms %.1f ms\n", Median(again));
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace

int main(int argc, char** argv) {
    GLFWwindow* win = OpenHiddenGlWindow(820, 560, "bench_assets");
    if (!win) {
        std::fprintf(stderr, "bench_assets: no display or no OpenGL 3.2 context\n");
        return 1;
    }
    glfwSwapInterval(0);

    char tmpl[] = "/tmp/korvane_bench_assets_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;

    // "bench_assets gltf" (or "images", "project", "import") runs one group only.
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&only](const char* group) { return only.empty() || only == group; };

    // ---- glTF: loading a large model, drawing a shared one --------------------
    if (wanted("gltf")) {
        BenchGltfLoad(dir);
        BenchModelDraws(dir);
    }

    if (wanted("images")) BenchThumbnails(dir);
    if (wanted("project")) BenchOpenProject(win, dir, argv[0]);
    if (wanted("import")) RunModelImportBenchmarks(dir);

    CloseHiddenGlWindow(win, dir);
    return 0;
}
