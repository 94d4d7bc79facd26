#pragma once
// The inspector's file view of a model: its size in metres and its import
// settings (scale, up axis, cameras and lights, one entity or a hierarchy,
// the conversion profile, and the whole sidecar as text), saved with
// "Apply", which converts the model again or reloads it.
//
//   DrawModelImportSettings(file)   file: the selected model (absolute)

#include <string>

void DrawModelImportSettings(const std::string& file);
