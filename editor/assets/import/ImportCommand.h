#pragma once
// The headless conversion for pipelines and large projects:
//   korvane --import <projectDir> [file ...]
// Converts every .blend, .fbx and .obj file under the project's "Assets"
// (or only the files named) into the conversion cache without opening a
// window: one line per model and stage on standard output, models whose
// cache is valid skipped. Exit 0 when every model converted (or was up to
// date), 1 when any failed (they are listed with their logs on standard
// error), 2 on a usage error. Ctrl+C stops Blender and ends the run.

#include <cstdio>
#include <string>
#include <vector>

extern const char* const kImportCommandUsage;
extern const char* const kImportCommandSummary;

struct ImportCommandArgs {
    std::string projectDir;
    std::vector<std::string> files;
    bool help = false;
};
// args are what follows "--import". False with *error for a usage error.
bool ParseImportCommand(const std::vector<std::string>& args, ImportCommandArgs* out, std::string* error);

// Every convertible model under assetsDir (hidden names and symbolic links
// skipped), sorted, as full paths.
std::vector<std::string> FindConvertibleModels(const std::string& assetsDir);

// The command on already split arguments (what follows "--import").
int RunImportCommandArgs(const std::vector<std::string>& args, FILE* out, FILE* err);
// argv[0] is "--import".
int RunImportCommand(int argc, char** argv);
