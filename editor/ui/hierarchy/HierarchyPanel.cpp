/*
 * Draws the scene hierarchy as a tree of entity rows. It handles selection, in-place rename,
 * drag-and-drop reparenting, asset drops, context menus and a create menu. Most edits the widgets
 * ask for are queued as PendingOps in g_hierOps while drawing. ApplyOps applies them after the
 * window ends, so drawing does not change the entity store it is walking. The inline rename keeps
 * its state in s_rename across frames and ends when its row is not drawn or its entity is gone.
 * Collapsed roots outside the visible area become one spacer, keeping large scenes cheap.
 */
#include "editor/ui/hierarchy/HierarchyPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"

#include "editor/assets/EditorIcons.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneEdits.h"
#include "editor/ui/common/DragPayload.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EntityPresets.h"

// Lasts one frame: every row is forced open, and HierarchyPanel clears the flag at its end.
bool g_hierarchyExpandAll = false;
// Reset at the start of each HierarchyPanel call; roots skipped as off-screen are not counted.
int g_hierarchyRowsDrawn = 0;

namespace {

enum class HierOp { Delete, DeleteSelected, Duplicate, CreateChild, Reparent, AttachAsset, CreateFromAsset, Rename, SaveAsPrefab };

// a and b are entity ids, with -1 for none; Reparent puts a under b, and b of -1 makes a a root.
// path holds an asset path, or the new name for Rename.
struct PendingOp {
    HierOp op;
    int32_t a = -1, b = -1;
    std::string path;
};

// Filled by the widgets during drawing, then swapped out and emptied by ApplyOps at the end of
// HierarchyPanel.
std::vector<PendingOp> g_hierOps;

// The inline rename: one row at a time, edited in a copy of the name.
struct InlineRename {
    // -1 when no row is being renamed; text is sized like Entity::name, so the copy in either
    // direction fits.
    int32_t id = -1;
    char text[sizeof(Entity::name)] = "";
    bool focus = false;      // give the field the keyboard on its first frame
    bool wasActive = false;  // the field has had the keyboard
    bool drawn = false;      // the row was drawn this frame
};
InlineRename s_rename;

// Resets every field to its default, which also sets id back to -1.
void StopRename() { s_rename = InlineRename(); }

// Draws the edit field over the row's label. Escape discards the name. Enter, or losing the
// keyboard after having had it, keeps the name. wasActive stops a field that has not yet received
// the keyboard from counting as left.
void RenameField(const Entity& e, ImVec2 labelPos) {
    s_rename.drawn = true;
    // On the row's own line, where its label would be.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorScreenPos(labelPos);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, 0.0f));
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x));
    // The focus request is made only once, or the field would take the keyboard back on every
    // frame.
    if (s_rename.focus) {
        ImGui::SetKeyboardFocusHere();
        s_rename.focus = false;
    }
    const bool entered = ImGui::InputText("##hierRename", s_rename.text, sizeof s_rename.text,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleVar();
    if (UiProbeEnabled()) UiProbeLastItem("hierarchy.rename");
    const bool active = ImGui::IsItemActive();
    const bool escaped = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    // The field's own Enter can be taken by keyboard navigation on the frame
    // the keyboard reached it; the key itself always means "done".
    const bool enter = entered || ((active || s_rename.wasActive) && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                                                                      ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)));
    if (active) s_rename.wasActive = true;
    // Escape counts only once the field has had the keyboard, so an earlier Escape does not cancel
    // a rename that is just starting.
    if (escaped && (active || s_rename.wasActive)) {
        StopRename();
    } else if (enter || (s_rename.wasActive && !active)) {
        // Enter, or leaving the field (a click elsewhere, Tab): keep the name.
        if (s_rename.text[0] && std::strcmp(s_rename.text, e.name) != 0)
            g_hierOps.push_back({HierOp::Rename, e.id, -1, s_rename.text});
        // An empty or unchanged name queues nothing, but the rename ends either way.
        StopRename();
    }
}

bool IsRoot(const Entity& e) {
    // A parent that names a missing entity, or the entity itself, counts as
    // none: such rows would otherwise never be listed.
    return e.parent < 0 || e.parent == e.id || !EntityExists(e.parent);
}

// The first component found wins, in this order: light, camera, mesh, script; an entity with none
// of them gets the plain object icon.
uint32_t RowIcon(const Entity& e) {
    if (e.hasLight) return g_icoLight;
    if (e.hasCamera) return g_icoCam;
    if (e.hasMesh) return g_icoMesh;
    if (e.hasScript) return g_icoScript;
    return g_icoObj;
}

// Reads the open flag ImGui's tree node stores under the entity id pushed as a pointer, which is
// the same id TreeNodeEx uses in HierarchyNode. It only matches when called inside the same ID
// stack as the root rows, the "##htree" child. A node never drawn reads 0, meaning closed.
bool NodeOpen(int32_t id) {
    return ImGui::GetStateStorage()->GetInt(ImGui::GetID(reinterpret_cast<void*>(intptr_t(id))), 0) != 0;
}

// Each row is both a source and a target of "ENT" payloads carrying one int32 id; a payload of any
// other size is ignored. A "PROJ_FILE" drop queues AttachAsset with the payload's path.
void RowDragDrop(const Entity& e) {
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
        const int32_t id = e.id;
        ImGui::SetDragDropPayload("ENT", &id, sizeof(id));
        ImGui::TextUnformatted(e.name);
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("ENT")) {
            if (p->DataSize == int(sizeof(int32_t))) {
                int32_t dragged = 0;
                std::memcpy(&dragged, p->Data, sizeof(dragged));
                g_hierOps.push_back({HierOp::Reparent, dragged, e.id, {}});
            }
        }
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PROJ_FILE"))
            g_hierOps.push_back({HierOp::AttachAsset, e.id, -1, PayloadText(p)});
        ImGui::EndDragDropTarget();
    }
}

void RowContextMenu(const Entity& e) {
    if (!ImGui::BeginPopupContextItem()) return;
    if (ImGui::MenuItem("Delete")) g_hierOps.push_back({HierOp::Delete, e.id, -1, {}});
    if (ImGui::MenuItem("Duplicate")) g_hierOps.push_back({HierOp::Duplicate, e.id, -1, {}});
    ImGui::Separator();
    if (ImGui::MenuItem("Create Child")) g_hierOps.push_back({HierOp::CreateChild, e.id, -1, {}});
    if (ImGui::MenuItem("Save as Prefab")) g_hierOps.push_back({HierOp::SaveAsPrefab, e.id, -1, {}});
    UiProbeLastItem("hierarchy.ctx.saveAsPrefab");
    ImGui::EndPopup();
}

// Draws one row and, when it is open, its subtree by recursion. depth is 0 at the roots, and
// iconPad is a count of spaces.
void HierarchyNode(int32_t id, int depth, float iconPad) {
    const Entity* ep = GetEnt(id);
    if (!ep) return;
    const Entity& e = *ep;
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
    if (e.children.empty()) flags |= ImGuiTreeNodeFlags_Leaf;
    if (e.id == g_selId) flags |= ImGuiTreeNodeFlags_Selected;
    const uint32_t icon = RowIcon(e);
    const bool renaming = s_rename.id == e.id;
    if (!e.enabled) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    if (g_hierarchyExpandAll) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    // The label starts with iconPad spaces, printed by "%*s" from an empty string, to leave room
    // for the 16-pixel icon drawn over it afterwards. While renaming, the name is left out so the
    // field covers a blank label.
    const bool open = ImGui::TreeNodeEx(reinterpret_cast<void*>(intptr_t(e.id)), flags, "%*s%s", icon ? int(iconPad) : 0,
                                        "", renaming ? "" : e.name);
    if (!e.enabled) ImGui::PopStyleColor();
    ++g_hierarchyRowsDrawn;
    if (UiProbeEnabled()) {
        char probe[48];
        std::snprintf(probe, sizeof probe, "hierarchy.row.%d", e.id);
        UiProbeLastItem(probe);
        UiProbeText(probe, e.name);
    }
    // A click on the arrow only opens or closes the row; it does not select it.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen()) {
        SelectEntity(e.id);
        ShowPreviewForSelection();
    }
    const bool doubleClicked = !renaming && ImGui::IsItemHovered() && !ImGui::IsItemToggledOpen() &&
                               ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Taken now, while the tree node is still the last item, before the drag, drop and popup calls
    // that follow.
    const ImVec2 rowMin = ImGui::GetItemRectMin();
    const float rowH = ImGui::GetItemRectSize().y;
    RowDragDrop(e);
    RowContextMenu(e);
    if (icon) {
        const float x = rowMin.x + ImGui::GetTreeNodeToLabelSpacing();
        // Centres the 16-pixel icon: a row 20 pixels high puts it at rowMin.y + 2.
        const float y = rowMin.y + (rowH - 16.0f) * 0.5f;
        const ImU32 tint = e.enabled ? EditorPalette().icon : ImGui::GetColorU32(ImGuiCol_TextDisabled);
        ImGui::GetWindowDrawList()->AddImage(ImTextureID(icon), ImVec2(x, y), ImVec2(x + 16, y + 16), ImVec2(0, 0),
                                             ImVec2(1, 1), tint);
    }
    if (renaming) {
        // Converts the pad from spaces to pixels so the field starts where the name text would.
        const float iconW = icon ? iconPad * ImGui::CalcTextSize(" ").x : 0.0f;
        RenameField(e, ImVec2(rowMin.x + ImGui::GetTreeNodeToLabelSpacing() + iconW, rowMin.y));
    } else if (doubleClicked) {
        HierarchyBeginRename(e.id);
    }
    if (!open) return;
    // The row at depth kHierarchyMaxDrawDepth - 1 is the deepest one drawn. Its children are
    // replaced by an ellipsis, which also bounds the recursion.
    if (depth + 1 >= kHierarchyMaxDrawDepth && !e.children.empty()) {
        ImGui::TextDisabled("\xE2\x80\xA6");  // "…": deeper rows are not drawn
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hierarchy too deep to show");
    } else {
        // Children are drawn from a copy: the list lives in the store.
        const std::vector<int32_t> children = e.children;
        // A child listing its own parent's id would recurse forever, so it is skipped. Longer
        // cycles stop at the depth limit.
        for (int32_t c : children)
            if (c != id) HierarchyNode(c, depth + 1, iconPad);
    }
    ImGui::TreePop();
}

// Unlike the row menus, these items create their entity at once through CreatePresetEntity instead
// of queueing it.
void CreatePopup() {
    if (!ImGui::BeginPopup("CreatePopup")) return;
    struct Item {
        const char* label;
        EntityPreset preset;
        bool separatorBefore;
    } const items[] = {
        {"Empty", EntityPreset::Empty, false},
        {"Cube", EntityPreset::Cube, true},
        {"Sphere", EntityPreset::Sphere, false},
        {"Cylinder", EntityPreset::Cylinder, false},
        {"Cone", EntityPreset::Cone, false},
        {"Torus", EntityPreset::Torus, false},
        {"Plane", EntityPreset::Plane, false},
        {"Directional Light", EntityPreset::DirectionalLight, true},
        {"Point Light", EntityPreset::PointLight, false},
        {"Spot Light", EntityPreset::SpotLight, false},
        {"Camera", EntityPreset::Camera, false},
        {"Canvas", EntityPreset::Canvas, true},
        {"UI Text", EntityPreset::UIText, false},
        {"UI Button", EntityPreset::UIButton, false},
        {"UI Image", EntityPreset::UIImage, false},
        {"Particle Emitter", EntityPreset::ParticleEmitter, false},
        {"Water Surface", EntityPreset::WaterSurface, false},
        {"Audio Source", EntityPreset::AudioSource, false},
        {"Collider", EntityPreset::Collider, false},
    };
    for (const Item& it : items) {
        if (it.separatorBefore) ImGui::Separator();
        // Water Surface stays disabled until the liquid-material hook is installed.
        const bool enabled =
            it.preset != EntityPreset::WaterSurface || g_editorHooks.applyLiquidMaterialDefaults != nullptr;
        if (ImGui::MenuItem(it.label, nullptr, false, enabled)) CreatePresetEntity(it.preset);
        if (UiProbeEnabled()) {
            std::string probe = std::string("hierarchy.create.") + it.label;
            // Probe names use underscores: "Point Light" becomes "hierarchy.create.Point_Light".
            std::replace(probe.begin(), probe.end(), ' ', '_');
            UiProbeLastItem(probe.c_str());
        }
    }
    ImGui::EndPopup();
}

void ApplyOps() {
    std::vector<PendingOp> ops;
    // Swapped out first, so ops queued while these run wait for the next frame instead of growing
    // this loop; ops run in the order they were queued.
    ops.swap(g_hierOps);
    for (const PendingOp& op : ops) {
        switch (op.op) {
        case HierOp::Delete: DeleteEntityWithUndo(op.a); break;
        case HierOp::DeleteSelected:
            // Acts on the selection as it is when applied, not as it was when the menu item was
            // clicked.
            if (g_selId >= 0) DeleteEntityWithUndo(g_selId);
            break;
        case HierOp::Duplicate: DuplicateEntityWithUndo(op.a); break;
        case HierOp::CreateChild: CreateChildEntity(op.a); break;
        case HierOp::Reparent: HierarchyDropEntity(op.a, op.b); break;
        case HierOp::Rename:
            // Returns false when the entity is gone or already has this name, and true only after
            // copying the name and marking the scene dirty.
            RecordUndoableEdit("Rename Entity", [&] {
                Entity* e = GetEnt(op.a);
                if (!e || op.path == e->name) return false;
                CopyTextField(e->name, op.path.c_str());
                MarkSceneDirty();
                return true;
            });
            break;
        case HierOp::SaveAsPrefab: SaveEntityAsPrefab(op.a, PrefabTargetFolder()); break;
        case HierOp::AttachAsset: {
            // A prefab dropped on a row is placed under it.
            if (IsPrefabAsset(op.path.c_str())) {
                RecordUndoableEdit("Import Asset To Scene", [&] { return InstantiatePrefab(op.path, op.a, nullptr) >= 0; });
                break;
            }
            if (!AttachAssetWithUndo(op.a, op.path.c_str())) Log(3, "Unsupported hierarchy drop: %s", op.path.empty() ? "<null>" : op.path.c_str());
            break;
        }
        case HierOp::CreateFromAsset: {
            // This op needs the create hook. When an isSceneAsset hook exists it must accept the
            // path; without one, any path passes.
            if (op.path.empty() || !g_editorHooks.createEntityFromAsset) break;
            if (g_editorHooks.isSceneAsset && !g_editorHooks.isSceneAsset(op.path.c_str())) break;
            if (CreateEntityFromAssetWithUndo(op.path.c_str()) >= 0)
                Log(2, "Created from asset: %s", op.path.c_str());
            break;
        }
        }
    }
}

} // namespace

// Ends any rename in progress without saving, copies the entity's name and asks for focus on the
// next draw; returns false for an unknown id.
bool HierarchyBeginRename(int32_t id) {
    const Entity* e = GetEnt(id);
    if (!e) return false;
    StopRename();
    s_rename.id = id;
    CopyTextField(s_rename.text, e->name);
    s_rename.focus = true;
    return true;
}

int32_t HierarchyRenamingId() { return s_rename.id; }

bool HierarchyDropEntity(int32_t dragged, int32_t target) {
    if (!GetEnt(dragged)) return false;
    // With a target set, refuses to drop onto itself, onto a missing entity, or onto one of its
    // own descendants, which would make a cycle. A target of -1 makes the entity a root.
    if (target >= 0 && (dragged == target || !GetEnt(target) || IsDescendant(target, dragged))) return false;
    return ReparentEntityAsUndoStep(dragged, target);
}

void HierarchyPanel() {
    g_hierarchyRowsDrawn = 0;
    if (!ImGui::Begin("Hierarchy", &g_showHier)) {
        ImGui::End();
        return;
    }
    if (ImGui::Button("+ Create", ImVec2(ImGui::GetContentRegionAvail().x, 0))) ImGui::OpenPopup("CreatePopup");
    if (UiProbeEnabled()) UiProbeLastItem("hierarchy.create");
    CreatePopup();
    ImGui::Separator();

    // F2 renames the selected row in place, unless a text field has the keys.
    if (s_rename.id < 0 && g_selId >= 0 && !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
        ImGui::IsKeyPressed(ImGuiKey_F2, false)) {
        // Starts only when no rename is already running.
        HierarchyBeginRename(g_selId);
    }
    // Cleared before the rows are drawn; RenameField sets it again if the renamed row is drawn.
    s_rename.drawn = false;
    ImGui::BeginChild("##htree", ImVec2(0, 0));
    const float spaceW = ImGui::CalcTextSize(" ").x;
    // The number of spaces needed to cover 20 pixels, rounded up. A 7-pixel space gives int(2.857
    // + 0.99) = 3 spaces, or 21 pixels. A zero-width font falls back to 4.
    const float iconPad = spaceW > 0.0f ? float(int(20.0f / spaceW + 0.99f)) : 4.0f;
    const float rowH = ImGui::GetTextLineHeightWithSpacing();
    const float spacingY = ImGui::GetStyle().ItemSpacing.y;
    const float width = ImGui::GetContentRegionAvail().x;
    // Rows of closed roots outside the visible area are only counted, so a
    // scene with many thousands of entities costs a few visible rows.
    float skipped = 0.0f;
    auto flush = [&] {
        // The Dummy adds its own item spacing, so spacingY is taken off. Three 21-pixel rows with
        // 4-pixel spacing give a 59-pixel dummy, which takes 63 pixels like the rows.
        if (skipped > 0.0f) ImGui::Dummy(ImVec2(1.0f, skipped - spacingY));
        skipped = 0.0f;
    };
    for (size_t i = 0; i < g_ents.size(); ++i) {
        const Entity& e = g_ents[i];
        if (!IsRoot(e)) continue;
        // Only roots that draw as a single row can be skipped; an open subtree's height is unknown
        // until it is drawn.
        const bool oneRow = e.children.empty() || (!g_hierarchyExpandAll && !NodeOpen(e.id));
        if (oneRow) {
            ImVec2 p = ImGui::GetCursorScreenPos();
            // The cursor has not moved for rows already skipped, so their height is added to find
            // this row's true position.
            p.y += skipped;
            if (!ImGui::IsRectVisible(p, ImVec2(p.x + width, p.y + rowH))) {
                skipped += rowH;
                continue;
            }
        }
        flush();
        HierarchyNode(e.id, 0, iconPad);
    }
    flush();
    // A row that scrolled away, collapsed or vanished ends its rename unsaved.
    if (s_rename.id >= 0 && !s_rename.drawn && !s_rename.focus) StopRename();
    if (s_rename.id >= 0 && !GetEnt(s_rename.id)) StopRename();
    // Opens only on a right-click over empty space; right-clicks on rows open their own menu.
    if (ImGui::BeginPopupContextWindow("HierCtx", ImGuiPopupFlags_MouseButtonRight | ImGuiPopupFlags_NoOpenOverItems)) {
        if (ImGui::MenuItem("Delete")) g_hierOps.push_back({HierOp::DeleteSelected, -1, -1, {}});
        if (ImGui::MenuItem("Duplicate") && g_selId >= 0)
            g_hierOps.push_back({HierOp::Duplicate, g_selId, -1, {}});
        ImGui::EndPopup();
    }
    ImGui::EndChild();
    // Drops on the free area of the tree: a project file becomes an entity,
    // a dragged row becomes a root.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PROJ_FILE"))
            g_hierOps.push_back({HierOp::CreateFromAsset, -1, -1, PayloadText(p)});
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("ENT")) {
            if (p->DataSize == int(sizeof(int32_t))) {
                int32_t dragged = 0;
                std::memcpy(&dragged, p->Data, sizeof(dragged));
                g_hierOps.push_back({HierOp::Reparent, dragged, -1, {}});
            }
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::End();
    // Expand-all lasts one frame only.
    g_hierarchyExpandAll = false;
    // Runs after End, so every queued edit lands once the whole tree has been drawn.
    ApplyOps();
}
