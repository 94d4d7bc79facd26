/*
 * Builds the editor's main window each frame. RunEditorFrame notes play-state changes, submits the
 * full-area dock host and dock space, then the menu bar, every visible panel (most supplied
 * through g_editorHooks), the viewport, the popups and the status bar. The dock host may skip its
 * own background; the main loop then clears that area through g_editorBackdrop and
 * ClearEditorBackdrop. The default layout is rebuilt inside BeginMainEditorDockspace whenever
 * g_useDefaultEditorLayout is set, which Reset Layout and project switches do. Keyboard shortcuts
 * go through ReadShortcutInput and DecideEditorShortcut into RunEditorShortcut, the same
 * dispatcher the menu items call.
 */
#include "editor/ui/frame/EditorFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui_internal.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/shell/LayoutState.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/render/GL.h"
#include "editor/ui/shell/ScenePopups.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/common/EntityPresets.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/hierarchy/HierarchyPanel.h"
#include "editor/ui/viewport/ViewportInput.h"
#include "editor/ui/viewport/ViewportPanel.h"

EditorHooks g_editorHooks;
EditorBackdrop g_editorBackdrop;
DefaultLayoutNodes g_defaultLayoutNodes;

namespace {

// Height kept free below the dock host for the status bar.
constexpr float kStatusBarReserve = 24.0f;

// True only for values with no fractional part: 24.0 passes, 28.5 does not.
bool IsWholePixel(float v) { return v == float(int(v)); }

// No window drawn last frame lies behind the host (its background would
// have covered it; a clear under the whole UI would not).
bool DockHostIsBackmost(const char* hostName) {
    // ImGui keeps its window list ordered back to front, so meeting the host before any top-level
    // window that was active last frame means nothing lay behind it. Child windows are skipped.
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (std::strcmp(w->Name, hostName) == 0) return true;
        if (w->WasActive && !(w->Flags & ImGuiWindowFlags_ChildWindow)) return false;
    }
    return true;  // new: it goes in front of every window there is
}

ImVec2 DockHostSize(const ImGuiViewport* vp) {
    // The work area minus the status bar strip, but never under 120 high. A work height of 800
    // gives 776; 100 gives 120.
    return ImVec2(vp->WorkSize.x, std::max(120.0f, vp->WorkSize.y - kStatusBarReserve));
}

void PanelIf(bool show, void (*panel)()) {
    if (show && panel) panel();
}

// Play brings the Game tab to the front and Stop the Viewport back, while the
// two share a dock node (a user who docked them apart keeps both in view).
enum class FrontTab { None, Game, Viewport };
// Set by NoteFrontTabForPlay, consumed by BringTabForwardIfAsked, and dropped at the end of
// RunEditorFrame.
FrontTab s_frontTabRequest = FrontTab::None;
bool s_wasPlaying = false;

bool GameSharesViewportNode() {
    const ImGuiWindow* game = ImGui::FindWindowByName("Game");
    const ImGuiWindow* view = ImGui::FindWindowByName("Viewport");
    // Not drawn yet: it appears where the layout docked it.
    if (!game) return true;
    // A floating window has DockId 0, so an undocked viewport never counts as sharing.
    return view && view->DockId != 0 && game->DockId == view->DockId;
}

void NoteFrontTabForPlay() {
    // Only a change in play state issues a request, so a user can switch tabs during play without
    // being pulled back each frame.
    if (g_playing != s_wasPlaying) s_frontTabRequest = g_playing ? FrontTab::Game : FrontTab::Viewport;
    s_wasPlaying = g_playing;
}

// Call right before the tab's window begins.
void BringTabForwardIfAsked(FrontTab tab) {
    if (s_frontTabRequest != tab) return;
    // The request is consumed even when the tabs are docked apart, so it cannot act in a later
    // frame.
    s_frontTabRequest = FrontTab::None;
    if (GameSharesViewportNode()) ImGui::SetNextWindowFocus();
}

// For scripted sessions: where the main panels and their dock tabs stand, so
// a test can drag a tab to another dock node.
void ProbeDockedPanels() {
    if (!UiProbeEnabled()) return;
    // Window titles must match the names the panels begin their windows with, or their probes stay
    // at "0".
    static const char* const names[] = {"Hierarchy", "Inspector", "Project Browser", "Console", "Viewport", "Game"};
    for (const char* name : names) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        char shown[64];
        std::snprintf(shown, sizeof shown, "dock.shown.%s", name);
        // In front of its dock node's tabs (or on its own), this frame.
        UiProbeText(shown, w && w->Active && !w->Hidden ? "1" : "0");
        // Rectangles only for windows active last frame, whose Pos and Size are current.
        if (!w || !w->WasActive) continue;
        char probe[64];
        std::snprintf(probe, sizeof probe, "dock.window.%s", name);
        UiProbeRect(probe, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        // Only docked windows have a tab rect.
        if (!w->DockIsActive) continue;
        std::snprintf(probe, sizeof probe, "dock.tab.%s", name);
        UiProbeRect(probe, w->DC.DockTabItemRect.Min, w->DC.DockTabItemRect.Max);
    }
}

} // namespace

void SetDefaultPanelVisibility() {
    g_showHier = true;
    g_showInsp = true;
    g_showAssets = true;
    g_showConsole = true;
    g_showProf = false;
    g_showBuild = false;
    g_showSettings = false;
    g_showGame = false;
    g_showPreviewPanel = false;
    g_previewClosedByUser = false;
    // A script with unsaved edits stays in view: hiding it would hide them.
    g_showScriptEditor = g_unsavedScriptEditsHook && g_unsavedScriptEditsHook();
}

void ResetEditorLayoutToDefault() {
    g_useDefaultEditorLayout = true;
    // The rebuild happens in the next BeginMainEditorDockspace, and the resulting layout is saved
    // once.
    g_forceLayoutSaveOnce = true;
    SetDefaultPanelVisibility();
}

void ResetEditorLayoutForProjectSwitch() {
    // Also marks the new project's layout as not loaded yet.
    g_layoutLoadedForProject = false;
    ResetEditorLayoutToDefault();
}

void SetupDefaultLayout(unsigned dockId) {
    if (dockId == 0) return;
    SetDefaultPanelVisibility();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Removing the node also drops all of its old splits, so the tree always starts from one empty
    // node of the dock host's size.
    ImGui::DockBuilderRemoveNode(dockId);
    ImGui::DockBuilderAddNode(dockId, ImGuiDockNodeFlags_DockSpace);
    ImGui::DockBuilderSetNodePos(dockId, vp->WorkPos);
    ImGui::DockBuilderSetNodeSize(dockId, DockHostSize(vp));

    DefaultLayoutNodes n;
    n.root = dockId;
    ImGuiID a = 0, b = 0;
    // Each split writes the part in the given direction to a and the remainder to b. On a
    // 1600-wide host the left column is 288, the right about 315 and the centre about 997.
    ImGui::DockBuilderSplitNode(dockId, ImGuiDir_Left, 0.18f, &a, &b);
    n.left = a;
    n.rest = b;
    ImGui::DockBuilderSplitNode(n.rest, ImGuiDir_Right, 0.24f, &a, &b);
    n.right = a;
    n.center = b;
    ImGui::DockBuilderSplitNode(n.right, ImGuiDir_Down, 0.34f, &a, &b);
    n.rightBottom = a;
    n.rightTop = b;
    // The centre's bottom 30% holds the project browser and the console column; the latter takes
    // 46% of that strip on the right.
    ImGui::DockBuilderSplitNode(n.center, ImGuiDir_Down, 0.30f, &a, &b);
    n.centerBottom = a;
    n.centerTop = b;
    ImGui::DockBuilderSplitNode(n.centerBottom, ImGuiDir_Right, 0.46f, &a, &b);
    n.centerBottomRight = a;
    n.centerBottomLeft = b;

    // Several windows share one node and appear as tabs there; Viewport, Game and Script Editor
    // all go into the top centre.
    struct Placement {
        const char* window;
        unsigned node;
    } const placements[] = {
        {"Hierarchy", n.left},
        // The game plays as a tab beside the scene view, as wide as it.
        {"Viewport", n.centerTop},
        {"Game", n.centerTop},
        {"Inspector", n.rightTop},
        {"Preview", n.rightBottom},
        {"Project Browser", n.centerBottomLeft},
        {"Script Editor", n.centerTop},
        {"Console", n.centerBottomRight},
        {"Profiler", n.centerBottomRight},
        {"Build", n.centerBottomRight},
        {"Settings", n.centerBottomRight},
    };
    // Placement is by window name, so panels not created yet still land here when they first
    // appear.
    for (const Placement& p : placements) ImGui::DockBuilderDockWindow(p.window, p.node);
    ImGui::DockBuilderFinish(dockId);
    // The new node ids are stored for other code.
    g_defaultLayoutNodes = n;
    g_forceLayoutSaveOnce = true;
}

unsigned BeginMainEditorDockspace(bool allowBackdrop) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(DockHostSize(vp));
    ImGui::SetNextWindowViewport(vp->ID);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                                   ImGuiWindowFlags_NoDocking;
    // The dock space covers the host's whole area with the panels and their
    // nodes; the host's own background shows only where they round their
    // corners, yet costs a window's worth of blended pixels under a software
    // rasteriser. When it is opaque and lies on whole pixels, the main loop
    // clears those pixels to its colour instead (g_editorBackdrop): the same
    // picture.
    const ImU32 bg = ImGui::GetColorU32(ImGuiCol_WindowBg);
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    const ImVec2 size = DockHostSize(vp);
    // Converted to framebuffer pixels from the viewport's origin. At scale 1.5 a 19-point menu bar
    // gives y0 = 28.5, which is not whole, so the backdrop is refused.
    const float x0 = (vp->WorkPos.x - vp->Pos.x) * scale.x, y0 = (vp->WorkPos.y - vp->Pos.y) * scale.y;
    const float x1 = x0 + size.x * scale.x, y1 = y0 + size.y * scale.y;
    const char* const host = "##KorvaneMainDockHost";
    // Requires full alpha, whole-pixel edges, and no window behind the host that a clear would
    // paint over.
    const bool backdrop = allowBackdrop && ((bg >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF && IsWholePixel(x0) &&
                          IsWholePixel(y0) && IsWholePixel(x1) && IsWholePixel(y1) && DockHostIsBackmost(host);
    ImGui::Begin(host, nullptr, flags | (backdrop ? ImGuiWindowFlags_NoBackground : 0));
    // Reset every frame, so a frame that refuses the backdrop leaves no stale rectangle for the
    // main loop.
    g_editorBackdrop = EditorBackdrop{};
    if (backdrop) g_editorBackdrop = {true, int(x0), int(y0), int(x1), int(y1), bg};
    ImGui::PopStyleVar(3);
    const ImGuiID id = ImGui::GetID("KorvaneMainDockSpace");
    // The tree is built before the dock space is submitted, so this frame
    // already lays the panels out in it.
    if (g_useDefaultEditorLayout) {
        SetupDefaultLayout(id);
        g_useDefaultEditorLayout = false;
    }
    ImGui::DockSpace(id, ImVec2(0, 0), ImGuiDockNodeFlags_None);
    ImGui::End();
    return id;
}

// GL scissor coordinates start at the bottom left, so y is flipped. With a framebuffer 900 high,
// y0 24 and y1 900 give scissor y 0 and height 876.
void ClearEditorBackdrop(int framebufferHeight) {
    const EditorBackdrop& b = g_editorBackdrop;
    // An inactive or empty rectangle clears nothing.
    if (!b.active || b.x1 <= b.x0 || b.y1 <= b.y0) return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x0, framebufferHeight - b.y1, b.x1 - b.x0, b.y1 - b.y0);
    const auto channel = [&b](int shift) { return float((b.color >> shift) & 0xFF) / 255.0f; };
    // The clear colour stays set after this; the scissor test is turned back off.
    glClearColor(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

bool EditorModDown() {
    const ImGuiIO& io = ImGui::GetIO();
    // Either Ctrl or Super counts as the modifier.
    return io.KeyCtrl || io.KeySuper;
}

bool EditorShortcutSafe() {
    const ImGuiIO& io = ImGui::GetIO();
    // No shortcut fires while text is being typed, while play has captured the mouse, or while any
    // item is active.
    if (io.WantTextInput) return false;
    if (g_editorHooks.playMouseCaptured && *g_editorHooks.playMouseCaptured) return false;
    return !ImGui::IsAnyItemActive();
}

bool EditorShortcutKey(ImGuiKey key, bool needMod, bool repeat) {
    if (!EditorShortcutSafe()) return false;
    if (needMod && !EditorModDown()) return false;
    return ImGui::IsKeyPressed(key, repeat);
}

// Single dispatcher for both keyboard shortcuts and menu items, so both behave the same.
void RunEditorShortcut(EditorShortcut s) {
    switch (s) {
    case EditorShortcut::None: break;
    case EditorShortcut::Undo: PerformUndo(); break;
    case EditorShortcut::Redo: PerformRedo(); break;
    case EditorShortcut::Save:
        // Save with no scene path falls back to the Save As dialog.
        if (g_scenePath[0]) ShellSaveScene(g_scenePath);
        else SaveSceneDialog();
        break;
    case EditorShortcut::SaveAs: SaveSceneDialog(); break;
    case EditorShortcut::Open: RequestOpenScene(); break;
    case EditorShortcut::New: RequestNewScene(); break;
    case EditorShortcut::BuildAndRun:
        // The build panel is shown before the build starts; without the hook nothing happens.
        if (g_editorHooks.buildAndRun) {
            g_showBuild = true;
            g_editorHooks.buildAndRun();
        }
        break;
    case EditorShortcut::Duplicate: DuplicateSelectedEntity(); break;
    case EditorShortcut::Delete: DeleteSelectedEntity(); break;
    case EditorShortcut::StartPlay:
        if (g_editorHooks.startPlayMode) g_editorHooks.startPlayMode();
        break;
    case EditorShortcut::TogglePause:
        if (g_editorHooks.togglePlayPaused) g_editorHooks.togglePlayPaused();
        break;
    case EditorShortcut::Focus: FocusOnSelection(); break;
    case EditorShortcut::FrameAll: FrameAll(); break;
    case EditorShortcut::GizmoMove: g_gizmoMode = kGizmoMove; break;
    case EditorShortcut::GizmoRotate: g_gizmoMode = kGizmoRotate; break;
    case EditorShortcut::GizmoScale: g_gizmoMode = kGizmoScale; break;
    case EditorShortcut::GizmoNone: g_gizmoMode = kGizmoNone; break;
    case EditorShortcut::ToggleGrid: ToggleViewPreference(&g_showGrid); break;
    case EditorShortcut::ToggleSnap: ToggleViewPreference(&g_snapGrid); break;
    case EditorShortcut::ViewShaded: g_viewMode = 0; break;
    case EditorShortcut::ViewWireframe: g_viewMode = 1; break;
    case EditorShortcut::ViewShadedWire: g_viewMode = 2; break;
    }
}

// Gathers raw key and state facts only; DecideEditorShortcut decides what they mean. Keys count
// only on their first press, not on repeat.
ShortcutInput ReadShortcutInput() {
    const ImGuiIO& io = ImGui::GetIO();
    ShortcutInput in;
    struct KeyMap {
        ShortcutKey k;
        ImGuiKey key;
    } const keys[] = {
        {ShortcutKey::Z, ImGuiKey_Z},         {ShortcutKey::Y, ImGuiKey_Y},
        {ShortcutKey::S, ImGuiKey_S},         {ShortcutKey::O, ImGuiKey_O},
        {ShortcutKey::N, ImGuiKey_N},         {ShortcutKey::B, ImGuiKey_B},
        {ShortcutKey::D, ImGuiKey_D},         {ShortcutKey::Delete, ImGuiKey_Delete},
        {ShortcutKey::Space, ImGuiKey_Space}, {ShortcutKey::F, ImGuiKey_F},
        {ShortcutKey::A, ImGuiKey_A},         {ShortcutKey::W, ImGuiKey_W},
        {ShortcutKey::E, ImGuiKey_E},         {ShortcutKey::R, ImGuiKey_R},
        {ShortcutKey::Q, ImGuiKey_Q},         {ShortcutKey::G, ImGuiKey_G},
        {ShortcutKey::Key1, ImGuiKey_1},      {ShortcutKey::Key2, ImGuiKey_2},
        {ShortcutKey::Key3, ImGuiKey_3},
    };
    for (const KeyMap& k : keys)
        if (ImGui::IsKeyPressed(k.key, false)) in.Press(k.k);
    in.mod = EditorModDown();
    in.shift = io.KeyShift;
    in.textInput = io.WantTextInput;
    in.mouseCaptured = g_editorHooks.playMouseCaptured && *g_editorHooks.playMouseCaptured;
    in.itemActive = ImGui::IsAnyItemActive();
    in.playing = g_playing;
    in.hasScenePath = g_scenePath[0] != '\0';
    in.scriptEditorFocused =
        g_showScriptEditor && g_editorHooks.scriptEditorFocused && *g_editorHooks.scriptEditorFocused;
    return in;
}

void HandleGlobalEditorShortcuts() {
    // Shortcuts are decided only when g_state is 2; the pending-edit cleanup below runs on every
    // frame.
    if (g_state == 2) RunEditorShortcut(DecideEditorShortcut(ReadShortcutInput()));
    CancelOrphanedPendingEdit(ImGui::IsAnyItemActive());
}

void MenuBar() {
    // While the menu bar is not shown, no menu or item is handled.
    if (!ImGui::BeginMainMenuBar()) return;
    const bool playing = g_playing;
    if (ImGui::BeginMenu("File")) {
        // Scene replacement and saving wait until play stops: play mode owns
        // the scene while it runs and restores it afterwards.
        if (ImGui::MenuItem("New Scene", "Ctrl+N", false, !playing)) RunEditorShortcut(EditorShortcut::New);
        ImGui::Separator();
        if (ImGui::MenuItem("Open Scene", "Ctrl+O", false, !playing)) RunEditorShortcut(EditorShortcut::Open);
        if (ImGui::MenuItem("Save Scene", "Ctrl+S", false, !playing && g_scenePath[0] != '\0'))
            RunEditorShortcut(EditorShortcut::Save);
        if (ImGui::MenuItem("Save As...", "Ctrl+Shift+S", false, !playing)) RunEditorShortcut(EditorShortcut::SaveAs);
        ImGui::Separator();
        if (ImGui::MenuItem("Build Settings...", nullptr, false, g_editorHooks.buildPanel != nullptr)) g_showBuild = true;
        if (ImGui::MenuItem("Build & Run", "Ctrl+B", false, g_editorHooks.buildAndRun != nullptr))
            RunEditorShortcut(EditorShortcut::BuildAndRun);
        ImGui::Separator();
        if (ImGui::MenuItem("Exit")) RequestClose();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
        if (ImGui::MenuItem("Undo", "Ctrl+Z", false, !playing && !g_undoStack.empty()))
            RunEditorShortcut(EditorShortcut::Undo);
        if (ImGui::MenuItem("Redo", "Ctrl+Shift+Z", false, !playing && !g_redoStack.empty()))
            RunEditorShortcut(EditorShortcut::Redo);
        ImGui::Separator();
        if (ImGui::MenuItem("Duplicate", "Ctrl+D", false, !playing)) RunEditorShortcut(EditorShortcut::Duplicate);
        if (ImGui::MenuItem("Delete", "Del", false, !playing)) RunEditorShortcut(EditorShortcut::Delete);
        ImGui::Separator();
        // Focus and Frame All only move the camera, so they stay enabled during play.
        if (ImGui::MenuItem("Focus", "F")) FocusOnSelection();
        if (ImGui::MenuItem("Frame All", "A")) FrameAll();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        ImGui::MenuItem("Panels", nullptr, false, false);
        struct PanelItem {
            const char* label;
            bool* flag;
            bool available;
        } const panels[] = {
            {"Hierarchy", &g_showHier, true},
            {"Inspector", &g_showInsp, g_editorHooks.inspectorPanel != nullptr},
            {"Project Browser", &g_showAssets, g_editorHooks.projectBrowserPanel != nullptr},
            {"Preview", &g_showPreviewPanel, g_editorHooks.previewPanel != nullptr},
            {"Script Editor", &g_showScriptEditor, g_editorHooks.scriptEditorPanel != nullptr},
            {"Console", &g_showConsole, g_editorHooks.consolePanel != nullptr},
            {"Game", &g_showGame, g_editorHooks.gamePanel != nullptr},
            {"Profiler", &g_showProf, g_editorHooks.profilerPanel != nullptr},
            {"Build Panel", &g_showBuild, g_editorHooks.buildPanel != nullptr},
            {"Settings", &g_showSettings, g_editorHooks.settingsPanel != nullptr},
        };
        // States before the menu items toggle them, to tell which flags the user just changed.
        const bool scriptShown = g_showScriptEditor;
        const bool previewShown = g_showPreviewPanel;
        for (const PanelItem& p : panels) ImGui::MenuItem(p.label, nullptr, p.flag, p.available);
        NotePreviewPanelToggledByUser(previewShown, g_showPreviewPanel);
        // Hiding the script editor with unsaved edits asks first, as its
        // close button does.
        if (scriptShown && !g_showScriptEditor && g_unsavedScriptEditsHook && g_unsavedScriptEditsHook()) {
            // Re-shown at once so the close request can go through the editor's own prompt.
            g_showScriptEditor = true;
            ScriptEditorRequest(ScriptEditorAction::Close);
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Reset Layout")) {
            // The same steps as ResetEditorLayoutToDefault: the rebuild happens in the next
            // BeginMainEditorDockspace.
            g_useDefaultEditorLayout = true;
            g_forceLayoutSaveOnce = true;
            SetDefaultPanelVisibility();
        }
        ImGui::Separator();
        ImGui::MenuItem("Viewport", nullptr, false, false);
        if (ImGui::MenuItem("Shaded", "1", g_viewMode == 0)) g_viewMode = 0;
        if (ImGui::MenuItem("Wireframe", "2", g_viewMode == 1)) g_viewMode = 1;
        if (ImGui::MenuItem("Shaded+Wire", "3", g_viewMode == 2)) g_viewMode = 2;
        ImGui::Separator();
        if (ImGui::MenuItem("Show Grid", "G", g_showGrid)) ToggleViewPreference(&g_showGrid);
        if (ImGui::MenuItem("Snap to Grid", "Shift+G", g_snapGrid)) ToggleViewPreference(&g_snapGrid);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("gameEntity")) {
        struct CreateItem {
            const char* label;
            EntityPreset preset;
            const char* log;  // info line after creating, or null
            bool separatorBefore;
        } const items[] = {
            {"Create Empty", EntityPreset::Empty, "Created", false},
            {"Cube", EntityPreset::Cube, nullptr, true},
            {"Sphere", EntityPreset::Sphere, nullptr, false},
            {"Cylinder", EntityPreset::Cylinder, nullptr, false},
            {"Cone", EntityPreset::Cone, nullptr, false},
            {"Torus", EntityPreset::Torus, nullptr, false},
            {"Plane", EntityPreset::Plane, nullptr, false},
            {"Directional Light", EntityPreset::DirectionalLight, nullptr, true},
            {"Point Light", EntityPreset::PointLight, nullptr, false},
            {"Spot Light", EntityPreset::SpotLight, nullptr, false},
            {"Camera", EntityPreset::Camera, nullptr, false},
            {"Canvas", EntityPreset::Canvas, "Created Canvas", true},
            {"UI Text", EntityPreset::UIText, "Created UI Text", false},
            {"UI Button", EntityPreset::UIButton, "Created UI Button", false},
            {"UI Image", EntityPreset::UIImage, "Created UI Image", false},
            {"Particle Emitter", EntityPreset::ParticleEmitter, "Created Particle Emitter", false},
            {"Audio Source", EntityPreset::AudioSource, "Created Audio Source", false},
            {"Collider", EntityPreset::Collider, "Created Collider", false},
        };
        for (const CreateItem& it : items) {
            if (it.separatorBefore) ImGui::Separator();
            if (ImGui::MenuItem(it.label)) {
                // The returned id is not used; the optional log line follows the creation.
                CreatePresetEntity(it.preset);
                if (it.log) Log(2, "%s", it.log);
            }
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Release")) {
        if (ImGui::MenuItem("Check for Updates", nullptr, false, g_editorHooks.checkForUpdatesNow != nullptr))
            g_editorHooks.checkForUpdatesNow();
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void RunEditorFrame() {
    // Must run before any tab's window begins, so this frame's request is ready.
    NoteFrontTabForPlay();
    // The dock space comes first so panels can dock into it in this same frame.
    BeginMainEditorDockspace();
    MenuBar();
    if (g_showHier) HierarchyPanel();
    PanelIf(g_showInsp, g_editorHooks.inspectorPanel);
    PanelIf(g_showAssets, g_editorHooks.projectBrowserPanel);
    PanelIf(g_showPreviewPanel, g_editorHooks.previewPanel);
    PanelIf(g_showScriptEditor, g_editorHooks.scriptEditorPanel);
    PanelIf(g_showConsole, g_editorHooks.consolePanel);
    PanelIf(g_showProf, g_editorHooks.profilerPanel);
    PanelIf(g_showBuild, g_editorHooks.buildPanel);
    PanelIf(g_showSettings, g_editorHooks.settingsPanel);
    if (g_showGame && g_editorHooks.gamePanel) {
        // The focus request applies to the window begun next, so it sits right before the game
        // panel.
        BringTabForwardIfAsked(FrontTab::Game);
        g_editorHooks.gamePanel();
    }
    if (g_editorHooks.buildProgressPopup) g_editorHooks.buildProgressPopup();
    // Placed right before ViewportPanel so the request reaches the viewport's window.
    BringTabForwardIfAsked(FrontTab::Viewport);
    ViewportPanel();
    if (g_editorHooks.modelImportProgressPopup) g_editorHooks.modelImportProgressPopup();
    if (g_editorHooks.statusBar) g_editorHooks.statusBar();
    ProbeDockedPanels();
    // Requests for a tab not drawn this frame are dropped rather than kept for when it reappears.
    s_frontTabRequest = FrontTab::None;  // a hidden tab is not brought forward later
}
