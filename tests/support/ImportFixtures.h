#pragma once
// Fixtures of the model-import tests (header only): a small project tree, a
// stand-in Blender, the models it hands back, and an OBJ cube.
//
//   MakeImportProject(dir)      dir/Assets, dir/Library; returns dir
//   WriteStubBlender(dir)       an executable shell script standing in for Blender
//   TwoMaterialCubeGlb()        one node "Cube" drawing two material slots ("Red", "Blue")
//   WriteObjCube(dir, name)     name.obj + name.mtl: a cube with materials Red and Blue
//   LogHas(text)                the editor log holds exactly this line
//   ResetModelImportJob()       stops and forgets the background job between tests
//
// The stub reads its behaviour from the environment:
//   KORVANE_STUB_MODE    ok (default) | exit1 | noglb | badglb | hang | stubborn
//   KORVANE_STUB_GLB     the file "ok" copies to the output path
//   KORVANE_STUB_DELAY   seconds to wait after the first progress line
//   KORVANE_STUB_COUNT   a file that gets one line per run
//   KORVANE_STUB_RECORD  a file that gets the last run's arguments, each ended by a NUL
//   KORVANE_STUB_ENV     a file that gets the last run's KORVANE_ environment lines
// It writes the progress file beside the output like the real script.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/EditorLog.h"
#include "tests/support/TempTree.h"
#include "tools/GltfBuilder.h"

namespace korvane::test {

inline std::string MakeImportProject(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir + "/Assets", ec);
    std::filesystem::create_directories(dir + "/Library", ec);
    return dir;
}

inline std::string WriteStubBlender(const std::string& dir) {
    const std::string path = dir + "/stub-blender.sh";
    std::ofstream(path, std::ios::binary) << R"STUB(#!/bin/sh
# Stand-in for Blender: the editor's arguments, then "--", the source and the output.
[ -n "$KORVANE_STUB_COUNT" ] && echo run >> "$KORVANE_STUB_COUNT"
[ -n "$KORVANE_STUB_RECORD" ] && printf '%s\0' "$@" > "$KORVANE_STUB_RECORD"
[ -n "$KORVANE_STUB_ENV" ] && env | grep '^KORVANE_' | sort > "$KORVANE_STUB_ENV"
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do shift; done
shift
out="$2"
dir=$(dirname -- "$out")
progress() {
  printf '{"stage": "%s", "progress": %s, "source": "stub"}' "$1" "$2" > "$dir/progress.stub.tmp" &&
    mv -f -- "$dir/progress.stub.tmp" "$dir/blender_import_progress.json"
}
progress "Opening Blender source" 0.02
[ -n "$KORVANE_STUB_DELAY" ] && sleep "$KORVANE_STUB_DELAY"
case "${KORVANE_STUB_MODE:-ok}" in
  ok) progress "Exporting canonical GLB" 0.92
      cp -- "$KORVANE_STUB_GLB" "$out" || exit 3
      progress "Complete" 1.0
      exit 0 ;;
  exit1) progress "Failed" 1.0
      echo '{"warnings": []}' > "$dir/blender_import_crash_report.json"
      echo "stub failure" >&2
      exit 1 ;;
  noglb) exit 0 ;;
  badglb) printf 'not a model' > "$out"; exit 0 ;;
  hang) exec sleep 600 ;;
  stubborn) trap '' TERM; while :; do sleep 0.2; done ;;
esac
exit 4
)STUB";
    chmod(path.c_str(), 0755);
    return path;
}

// One node "Cube" (a quad per material) drawing slots 1 "Red" and 2 "Blue".
inline std::string TwoMaterialCubeGlb() {
    using namespace korvane::gltfbuild;
    Builder b;
    const std::vector<float> quadA = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> quadB = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1};
    b.Add("materials", {{"name", "Red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.1, 0.1, 1.0}}}}});
    b.Add("materials", {{"name", "Blue"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.1, 0.1, 0.8, 1.0}}}}});
    const int a = b.AddFloats(quadA, 3, true);
    const int c = b.AddFloats(quadB, 3, true);
    json prims = json::array({{{"attributes", {{"POSITION", a}}}, {"material", 0}},
                              {{"attributes", {{"POSITION", c}}}, {"material", 1}}});
    const int mesh = b.Add("meshes", {{"name", "Cube"}, {"primitives", prims}});
    const int node = b.Add("nodes", {{"name", "Cube"}, {"mesh", mesh}, {"translation", {0.0, 1.0, 0.0}}});
    b.SetScene({node});
    return b.Glb();
}

inline void WriteObjCube(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir + "/" + name + ".mtl", std::ios::binary) << "newmtl Red\nKd 0.8 0.1 0.1\n"
                                                                  "newmtl Blue\nKd 0.1 0.1 0.8\n";
    std::ofstream(dir + "/" + name + ".obj", std::ios::binary)
        << "mtllib " << name << ".mtl\no Cube\n"
        << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
        << "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n"
        << "usemtl Red\nf 1//1 4//1 3//1 2//1\nf 5//2 6//2 7//2 8//2\nf 1//3 2//3 6//3 5//3\n"
        << "usemtl Blue\nf 4//4 8//4 7//4 3//4\nf 1//5 5//5 8//5 4//5\nf 2//6 3//6 7//6 6//6\n";
}

inline bool LogHas(const std::string& text) {
    for (const LogEntry& e : LogSnapshot())
        if (e.text == text) return true;
    return false;
}

inline void ResetModelImportJob() {
    ShutdownModelImportJob();
    g_modelImportJob.running.store(false);
    g_modelImportJob.done.store(false);
    g_modelImportJob.cancel.store(false);
    g_modelImportPopupOpen = false;
}

// The NUL-ended arguments the stub recorded.
inline std::vector<std::string> ReadStubRecord(const std::string& path) {
    const std::string text = ReadAll(path);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') continue;
        args.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return args;
}

inline int CountLinesOf(const std::string& path) {
    const std::string text = ReadAll(path);
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace korvane::test
