// Scripts: any bytes as the script of entities in a small scene, played for a
// few frames inside the sandbox. Every frame returns, nothing outside the
// scene changes (the project folder holds only what this target wrote), and
// Stop brings the scene back exactly.

#include <dirent.h>

#include <cstring>
#include <set>
#include <string>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/play/ScriptRuntime.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

namespace {

// Gathers every name readdir reports, "." and ".." included, into a sorted set, so two listings
// compare equal whatever order the folder returns them in; a folder that cannot be opened gives an
// empty set.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

// Clears the entity lists and script metadata and resets the id counter to 1, so every run starts
// from the same four entities with the same ids. Player and its Child both point at
// Scripts/Fuzz.fs, which holds the fuzz bytes, so the input runs twice per frame, once on an
// entity that has a parent.
void BuildScene() {
    g_ents.clear();
    g_entIdx.clear();
    g_scriptMeta.clear();
    g_nextId = 1;
    Entity* cam = AddEnt("Camera", -1);
    cam->hasCamera = true;
    Entity* a = AddEnt("Player", -1);
    a->hasScript = a->hasRigidBody = a->hasLight = a->hasUI = true;
    CopyTextField(a->script.scriptPath, "Scripts/Fuzz.fs");
    const int32_t parent = a->id;
    Entity* child = AddEnt("Child", parent);
    child->hasScript = true;
    CopyTextField(child->script.scriptPath, "Scripts/Fuzz.fs");
    AddEnt("Target", -1)->transform.position = Vec3(1, 2, 3);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    const std::string project = ScratchPath("project");
    // mkdir does not create parents, so the three folders are made top-down.
    mkdir(project.c_str(), 0755);
    mkdir((project + "/Assets").c_str(), 0755);
    mkdir((project + "/Assets/Scripts").c_str(), 0755);
    SetProjectRoot(project);
    g_assetRoot = ScratchPath("engine");
    SetupDefaultInputs();
    // Loops run into the budget quickly; the cap is the real one.
    g_scriptRuntimeLimits.instructionBudget = 200000;
    g_scriptReloadCheckSeconds = 0.0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietLog();
    const std::string scripts = std::string(g_projectRoot) + "/Assets/Scripts";
    // The input is written before the scene is built and play starts, so the runtime loads these
    // bytes and not the previous run's.
    WriteBytes(scripts + "/Fuzz.fs", data, size);
    BuildScene();
    const SceneSnapshot before = CaptureSceneSnapshot();
    // The set already contains Fuzz.fs, so only files a script adds or removes make the listing
    // differ.
    const std::set<std::string> filesBefore = FilesIn(scripts);

    StartPlayMode();
    for (int i = 0; i < 3; ++i) {
        InputBeginFrame();
        TickPlayMode(1.0f / 60.0f);
        for (const Entity& e : g_ents)
            KORVANE_FUZZ_CHECK(AllFinite(&e.transform.position.x, 3) && AllFinite(&e.transform.rotation.x, 3) &&
                                   AllFinite(&e.transform.scale.x, 3),
                               e.name);
    }
    // Memory is measured while play is still running, before Stop releases the runtime.
    KORVANE_FUZZ_CHECK(ScriptRuntimeMemoryBytes() <= g_scriptRuntimeLimits.memoryCap);
    StopPlayMode();

    KORVANE_FUZZ_CHECK(FilesIn(scripts) == filesBefore, "a script wrote a file");
    // The scratch folder may hold only the project folder, so a file written anywhere at its top
    // level fails the run.
    KORVANE_FUZZ_CHECK(FilesIn(ScratchDir()) == (std::set<std::string>{".", "..", "project"}), "a script wrote a file");
    KORVANE_FUZZ_CHECK(g_ents.size() == before.ents.size(), "Stop did not restore the scene");
    for (size_t i = 0; i < g_ents.size(); ++i) {
        KORVANE_FUZZ_CHECK(g_ents[i].id == before.ents[i].id);
        // A byte comparison demands an exact restore: a value that is merely close, or a zero
        // whose sign flipped, counts as a change.
        KORVANE_FUZZ_CHECK(std::memcmp(&g_ents[i].transform, &before.ents[i].transform, sizeof(Transform)) == 0);
        KORVANE_FUZZ_CHECK(std::strcmp(g_ents[i].name, before.ents[i].name) == 0);
    }
    return 0;
}
