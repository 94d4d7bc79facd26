/*
 * Maps one frame's ShortcutInput to at most one EditorShortcut. DecideEditorShortcut returns None
 * outright while a text field, the game or an active item holds the input. Otherwise it asks
 * Decide, which walks an ordered table and returns on the first matching row. It then drops that
 * answer when play mode blocks it. ShortcutBlockedWhilePlaying is public, so other code can ask
 * the same question of any action.
 */
#include "editor/ui/frame/EditorShortcuts.h"

bool ShortcutBlockedWhilePlaying(EditorShortcut s) {
    switch (s) {
    case EditorShortcut::Undo:
    case EditorShortcut::Redo:
    case EditorShortcut::Save:
    case EditorShortcut::SaveAs:
    case EditorShortcut::Open:
    case EditorShortcut::New:
    case EditorShortcut::Duplicate:
    case EditorShortcut::Delete:
    case EditorShortcut::GizmoMove:
    case EditorShortcut::GizmoRotate:
    case EditorShortcut::GizmoScale:
    case EditorShortcut::GizmoNone:
    case EditorShortcut::ToggleGrid:
    case EditorShortcut::ToggleSnap: return true;
    default: return false;
    }
}

namespace {

EditorShortcut Decide(const ShortcutInput& in) {
    using K = ShortcutKey;
    using S = EditorShortcut;
    // With Cmd/Ctrl held, only these rows are tried, so Ctrl+W yields None rather than GizmoMove.
    if (in.mod) {
        if (in.Pressed(K::Z) && !in.shift) return S::Undo;
        // Unshifted Z was taken by the row above, so only Shift+Z or Y reach Redo here.
        if ((in.Pressed(K::Z) && in.shift) || in.Pressed(K::Y)) return S::Redo;
        if (in.Pressed(K::S)) {
            // The script editor saves on its own key, so the scene is not saved, and the rows
            // after S are not tried.
            if (in.scriptEditorFocused) return S::None;
            // Ctrl+S on a scene that has no path yet gives SaveAs, and Ctrl+Shift+S always does.
            return (in.shift || !in.hasScenePath) ? S::SaveAs : S::Save;
        }
        if (in.Pressed(K::O)) return S::Open;
        if (in.Pressed(K::N)) return S::New;
        if (in.Pressed(K::B)) return S::BuildAndRun;
        if (in.Pressed(K::D)) return S::Duplicate;
        return S::None;  // Cmd/Ctrl with any other key: nothing more is tested
    }
    // Backspace is a text key: it never deletes entities.
    if (in.Pressed(K::Delete)) return S::Delete;
    // One key, chosen by state: Space starts play when stopped and toggles pause while playing.
    if (in.Pressed(K::Space)) return in.playing ? S::TogglePause : S::StartPlay;
    if (in.Pressed(K::F)) return S::Focus;
    if (in.Pressed(K::A)) return S::FrameAll;
    if (in.Pressed(K::W)) return S::GizmoMove;
    if (in.Pressed(K::E)) return S::GizmoRotate;
    if (in.Pressed(K::R)) return S::GizmoScale;
    if (in.Pressed(K::Q)) return S::GizmoNone;
    if (in.Pressed(K::G)) return in.shift ? S::ToggleSnap : S::ToggleGrid;
    if (in.Pressed(K::Key1)) return S::ViewShaded;
    if (in.Pressed(K::Key2)) return S::ViewWireframe;
    if (in.Pressed(K::Key3)) return S::ViewShadedWire;
    return S::None;
}

} // namespace

EditorShortcut DecideEditorShortcut(const ShortcutInput& in) {
    // Checked before the table, so no key at all fires while one of these holds.
    if (in.textInput || in.mouseCaptured || in.itemActive) return EditorShortcut::None;
    EditorShortcut s = Decide(in);
    // The first matching row decides; a row blocked by play mode does not
    // fall through to a later one.
    if (in.playing && ShortcutBlockedWhilePlaying(s)) return EditorShortcut::None;
    return s;
}
