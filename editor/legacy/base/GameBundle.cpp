/*
 * Decides whether the running executable sits inside a built game bundle, using its folder layout
 * and a marker key in the bundle's Info.plist. When it does, the process environment is switched
 * to the game's settings. The test-seam switch is stripped from the command line, and test seams
 * are turned on only outside a bundle.
 */
#include "editor/legacy/base/GameBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/legacy/base/ProjectPaths.h"
#include "engine/platform/FileSystem.h"

bool g_testSeams = false;

namespace {

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string RunningExecutable() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink does not terminate the name, so exactly n bytes are taken; a failure gives "",
    // which the bundle test rejects.
    if (n <= 0) return std::string();
    return std::string(buf.data(), size_t(n));
}

}  // namespace

bool ExecutableInGameBundle(const std::string& exePath) {
    const std::string macos = PathDirname(exePath);
    // E.g. /x/Game.app/Contents/MacOS/game: its folder ends in /Contents/MacOS, so the list read
    // is /x/Game.app/Contents/Info.plist.
    if (!EndsWith(macos, "/Contents/MacOS")) return false;
    const std::string plist = PathDirname(macos) + "/Info.plist";
    std::string text;
    // Any read failure (the read is capped at 65536 bytes) means no bundle.
    if (korvane::platform::ReadRegularFile(plist, 65536, text) != korvane::platform::FileReadError::None) return false;
    return text.find("<key>KORVANE_GAME_BUILD</key>") != std::string::npos;
}

bool ApplyGameBundleEnvironment() {
    if (!ExecutableInGameBundle(RunningExecutable())) return false;
    setenv("KORVANE_GAME_BUILD", "1", 1);
    setenv("KORVANE_PROJECT_ROOT", "../Resources", 1);
    // The editor's own files would win over the bundle's resources.
    unsetenv("KORVANE_ASSET_DIR");
    return true;
}

void TakeTestSeamSwitch(int& argc, char** argv, bool gameBundle) {
    g_testSeams = false;
    if (argc < 2 || !argv || !argv[1] || std::strcmp(argv[1], kTestSeamSwitch) != 0) return;
    // Shifts each later argument down one place; the last step copies the terminating null into
    // argv[argc - 1].
    for (int i = 1; i + 1 <= argc; ++i) argv[i] = argv[i + 1];  // argv[argc] is null
    --argc;
    // In a game bundle the switch is still removed from argv, but seams stay off.
    g_testSeams = !gameBundle;
}
