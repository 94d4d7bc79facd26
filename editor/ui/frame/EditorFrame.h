#pragma once
// The editor screen's skeleton: the full-window dock host, the default panel
// arrangement, the main menu bar and the shortcuts that work anywhere.
//
// The main loop calls, in the editor state (editor mode only):
//   RunEditorFrame()               dock space (+ default layout), menu bar,
//                                  the panels in order, viewport, popups
//   ... its scene dialogs ...
//   HandleGlobalEditorShortcuts()  shortcuts, then drops pending edits whose
//                                  widget vanished
//
//   BeginMainEditorDockspace  SetupDefaultLayout  SetDefaultPanelVisibility
//   ResetEditorLayoutToDefault  ResetEditorLayoutForProjectSwitch  MenuBar
//   EditorModDown  EditorShortcutSafe  EditorShortcutKey  RunEditorShortcut

#include "imgui.h"

#include "editor/ui/frame/EditorShortcuts.h"

extern bool g_layoutLoadedForProject;

// Draws "##KorvaneMainDockHost" and its dock space; when
// g_useDefaultEditorLayout is set, builds the default layout first (before
// the dock space is submitted) and clears the flag. Returns the dock id.
// The host's opaque background, which the dock space hides but for the
// panels' rounded corners, is left to ClearEditorBackdrop when it lies on
// whole pixels (allowBackdrop false: drawn as any window's, the picture the
// backdrop gives too).
unsigned BeginMainEditorDockspace(bool allowBackdrop = true);
// The dock host's background as the last BeginMainEditorDockspace left it
// to the clear: the framebuffer pixels [x0, x1) x [y0, y1) (rows from the
// top) in color (RGBA8); inactive when the host drew it.
struct EditorBackdrop {
    bool active = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ImU32 color = 0;
};
extern EditorBackdrop g_editorBackdrop;
// Clears the backdrop's pixels to its colour (nothing when inactive); after
// the frame's clear and before the UI is drawn into the bound framebuffer.
void ClearEditorBackdrop(int framebufferHeight);
// Rebuilds the dock tree under dockId (nothing for 0); forces a layout save.
void SetupDefaultLayout(unsigned dockId);
void SetDefaultPanelVisibility();
// The default dock layout and panel visibility, rebuilt next frame and saved
// at its end ("Reset Responsive Layout"). The project's layout stays loaded,
// so later saves keep going to its files.
void ResetEditorLayoutToDefault();
// The same, and the next project's layout is read afresh by the loader.
void ResetEditorLayoutForProjectSwitch();
void MenuBar();

void RunEditorFrame();
void HandleGlobalEditorShortcuts();

bool EditorModDown();
bool EditorShortcutSafe();
bool EditorShortcutKey(ImGuiKey key, bool needMod, bool repeat);
// This frame's keys and context as the shortcut table reads them.
ShortcutInput ReadShortcutInput();
// Carries out a shortcut's action (also used by the menus).
void RunEditorShortcut(EditorShortcut s);

// Dock node ids of the last default layout (0 before one was built), for
// tests and the layout state file.
struct DefaultLayoutNodes {
    unsigned root = 0, left = 0, rest = 0, right = 0, center = 0;
    unsigned rightBottom = 0, rightTop = 0, centerBottom = 0, centerTop = 0;
    unsigned centerBottomRight = 0, centerBottomLeft = 0;
};
extern DefaultLayoutNodes g_defaultLayoutNodes;
