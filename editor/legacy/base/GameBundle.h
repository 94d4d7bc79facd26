#pragma once
// A built game's executable knows its bundle: started from
// "<bundle>/Contents/MacOS/" beside the "Contents/Info.plist" a build writes,
// it runs as the game, whatever its environment or command line says, and
// never as the editor with a project's files in reach.
//
//   ExecutableInGameBundle(exePath)    the bundle test, for any path
//   ApplyGameBundleEnvironment()       the running executable: sets the game's
//                                      environment when it is in a bundle
//   g_testSeams, TakeTestSeamSwitch    the switch that enables test seams

#include <string>

// exePath's folder is ".../Contents/MacOS" and ".../Contents/Info.plist" is
// a regular file (of at most 64 KiB) naming KORVANE_GAME_BUILD in its
// environment, as the build writes it.
bool ExecutableInGameBundle(const std::string& exePath);

// When /proc/self/exe lies in a game bundle: KORVANE_GAME_BUILD=1,
// KORVANE_PROJECT_ROOT=../Resources and no KORVANE_ASSET_DIR, as the launch
// script sets them. True when it did.
bool ApplyGameBundleEnvironment();

// Test seams (a drop named in the environment, ...) are live only when the
// process was started with "--test-seams" as its first argument: something
// neither a project nor a bundle's property list can set. Never in a game.
extern bool g_testSeams;
constexpr const char* kTestSeamSwitch = "--test-seams";
// Takes the switch out of argv (argc shrinks) and sets g_testSeams, unless
// gameBundle.
void TakeTestSeamSwitch(int& argc, char** argv, bool gameBundle);
