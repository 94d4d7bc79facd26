// Editor layout state: any bytes as "Library/editor_state.ini" (and as the
// toolkit's "editor_layout.ini") of a scratch project, loaded the way the
// loading sequence does it, and as text through the state reader. Values
// land clamped and finite, at most eight recent scripts are kept, and the
// text a save writes reads back to the same text.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RecentScripts.h"
#include "editor/legacy/shell/LayoutState.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

namespace {

void CheckValues(const EditorLayoutValues& v) {
    const float f[] = {v.camYaw, v.camPitch, v.camDist, v.camTarg[0], v.camTarg[1], v.camTarg[2],
                       v.pvPos[0], v.pvPos[1], v.fontScale, v.navSpeed};
    KORVANE_FUZZ_CHECK(AllFinite(f, sizeof f / sizeof f[0]));
    KORVANE_FUZZ_CHECK(v.camPitch >= -1.5f && v.camPitch <= 1.5f);
    KORVANE_FUZZ_CHECK(v.camDist >= 0.5f && v.camDist <= 200.0f);
    KORVANE_FUZZ_CHECK(v.fontScale >= 0.5f && v.fontScale <= 2.0f);
    KORVANE_FUZZ_CHECK(v.navSpeed >= 0.1f && v.navSpeed <= 10.0f);
    KORVANE_FUZZ_CHECK(v.viewMode >= 0 && v.viewMode <= 2);
    KORVANE_FUZZ_CHECK(v.theme >= 0 && v.theme <= 2);
    KORVANE_FUZZ_CHECK(v.resScale >= 0 && v.resScale <= 2);
    KORVANE_FUZZ_CHECK(v.buildPlatform >= 0 && v.buildPlatform <= 2);
    KORVANE_FUZZ_CHECK(v.buildConfig >= 0 && v.buildConfig <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    MkdirP(ScratchPath("project/Library"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietLog();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // As files of a project being opened.
    static const std::string project = ScratchPath("project");
    SetProjectRoot(project);
    WriteBytes(EditorStatePath(), data, size);
    WriteBytes(EditorIniPath(), data, size);
    g_layoutLoadedForProject = false;
    g_recentScriptFiles.clear();
    LoadEditorLayoutState();
    KORVANE_FUZZ_CHECK(g_layoutLoadedForProject);
    KORVANE_FUZZ_CHECK(g_recentScriptFiles.size() <= kRecentScriptFilesMax);
    for (const std::string& p : g_recentScriptFiles) KORVANE_FUZZ_CHECK(!p.empty());
    CheckValues(CaptureEditorLayoutValues());
    (void)EditorIniTextLooksDocked(text);

    // As text: read, written, read and written again to the same text. The
    // file lists recent scripts oldest first; the editor keeps them newest
    // first, the way the loader adds them.
    const auto newestFirst = [](const std::vector<std::string>& fileOrder) {
        g_recentScriptFiles.clear();
        for (const std::string& p : fileOrder) AddRecentScriptFile(p);
        return g_recentScriptFiles;
    };
    for (bool panelsUsable : {true, false}) {
        EditorLayoutValues v;
        std::vector<std::string> recent;
        ApplyEditorStateText(text, panelsUsable, v, recent);
        CheckValues(v);
        const std::vector<std::string> kept = newestFirst(recent);
        const std::string first = BuildEditorStateText(v, kept);
        EditorLayoutValues again;
        std::vector<std::string> recentAgain;
        ApplyEditorStateText(first, true, again, recentAgain);
        CheckValues(again);
        KORVANE_FUZZ_CHECK(newestFirst(recentAgain) == kept, "recent scripts read back different");
        const std::string second = BuildEditorStateText(again, kept);
        KORVANE_FUZZ_CHECK(first == second, FirstDifference(first, second));
    }
    return 0;
}
