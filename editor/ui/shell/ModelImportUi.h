#pragma once
// The window side of model imports and asset drops: the "Model Import"
// progress popup, the hooks that let the viewport, hierarchy and inspector
// create entities from project files and attach files to entities, and the
// per-frame hand-over of files dropped on the window.
//
//   DrawModelImportProgressPopup()   every editor frame (through g_editorHooks)
//   InstallModelImport()             the hooks; called once at start-up
//   HandleWindowFileDrops()          main loop, once per frame: queued desktop drops
//
// Test seam (end-to-end tests only, started with "--test-seams"):
// KORVANE_TEST_DROP names files (one per line) that are dropped on the
// window at the first editor frame, as if dragged from the desktop. A game
// never handles drops.

void DrawModelImportProgressPopup();
void InstallModelImport();
void HandleWindowFileDrops();
