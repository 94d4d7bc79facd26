#pragma once
// A model's import settings sidecar ("<model>.import") goes where its model
// goes: renamed or moved with it, into the trash with it. A sidecar already
// at the new place is never replaced (it stays where it was, with a warning).
//
//   MoveImportSidecarAlong(from, to)   after the model moved from -> to
//   TrashImportSidecarAlong(path)      after the model went to the trash

#include <string>

void MoveImportSidecarAlong(const std::string& from, const std::string& to);
void TrashImportSidecarAlong(const std::string& path);
