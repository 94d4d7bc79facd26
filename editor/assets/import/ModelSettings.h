#pragma once
// The inspector's view of a model file and its import settings, without a
// window: how big it arrives (in metres, with the scale it will get), and
// saving edited settings (the sidecar written, then the model converted
// again in the background or reloaded). Main thread.
//
//   ModelFactsFor(path)                 size in metres once the model can be had
//   LoadModelSettingsForEdit(path)      the sidecar as it stands (defaults when none)
//   SaveModelSettings(path, settings)   refused settings are not written

#include <string>

#include "editor/legacy/files/ImportSettings.h"
#include "editor/legacy/scene/KorvaneMath.h"

struct ModelFacts {
    bool known = false;      // the model is converted (or needs no conversion) and loads
    bool converting = false; // its conversion runs or waits
    Vec3 sizeMetres;         // box of all parts times the scale an import gets
    double scale = 1.0;      // that scale (the user's, else the file's units)
    double unitScale = 1.0;  // what the file's units ask for (1 without units)
};
// path: the model as the browser lists it (absolute or Assets-relative).
ModelFacts ModelFactsFor(const std::string& path);

ImportSettings LoadModelSettingsForEdit(const std::string& path);
// Writes "<path>.import" and applies it: a model Blender converts is
// converted again in the background; a glTF model reloads. False (logged)
// when the settings are refused or cannot be written.
bool SaveModelSettings(const std::string& path, const ImportSettings& settings);
