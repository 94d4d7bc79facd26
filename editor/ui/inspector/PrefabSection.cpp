/*
 * Draws the Prefab section for an entity inside a prefab instance and defers its buttons' actions.
 * A button stores one pending action and the instance root's id in file statics.
 * RunPendingPrefabAction, called separately, takes and clears that request, looks the entity up
 * again by id and dispatches. Only one request is held, so a later click before the run replaces
 * an earlier one.
 */
#include "editor/ui/inspector/PrefabSection.h"

#include <string>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/PrefabFields.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/common/UiProbe.h"
#include "imgui.h"

namespace {

enum class PrefabAction { None, Open, Apply, Revert, Unpack };
PrefabAction s_action = PrefabAction::None;
// -1 stands for no target while no action is pending.
int32_t s_target = -1;

void Ask(PrefabAction a, int32_t id) {
    s_action = a;
    s_target = id;
}

}  // namespace

void DrawPrefabSection(const Entity& e) {
    const EntitySpace space = OpenSceneSpace();
    // Negative means the entity is in no instance. Every action targets the root, even when a
    // child part is selected.
    const int32_t root = PrefabInstanceRootOf(space, e.id);
    if (root < 0) return;
    const Entity* r = GetEnt(root);
    if (!r) return;
    if (!ImGui::CollapsingHeader("Prefab", ImGuiTreeNodeFlags_DefaultOpen)) return;
    ImGui::TextUnformatted(r->prefab.path);
    UiProbeLastItem("inspector.prefab.path");
    UiProbeText("inspector.prefab.path", r->prefab.path);
    if (root != e.id) ImGui::TextDisabled("Part of the instance \"%s\"", r->name);
    if (e.prefab.overrides) {
        const std::string kept = PrefabFieldsText(e.prefab.overrides);
        ImGui::TextDisabled("Overrides: %s", kept.c_str());
    }
    // All four buttons are disabled while g_playing is set.
    ImGui::BeginDisabled(g_playing);
    if (ImGui::Button("Open")) Ask(PrefabAction::Open, root);
    UiProbeLastItem("inspector.prefab.open");
    ImGui::SameLine();
    if (ImGui::Button("Apply Overrides to Prefab")) Ask(PrefabAction::Apply, root);
    UiProbeLastItem("inspector.prefab.apply");
    if (ImGui::Button("Revert Overrides")) Ask(PrefabAction::Revert, root);
    UiProbeLastItem("inspector.prefab.revert");
    ImGui::SameLine();
    if (ImGui::Button("Unpack")) Ask(PrefabAction::Unpack, root);
    UiProbeLastItem("inspector.prefab.unpack");
    ImGui::EndDisabled();
    ImGui::Separator();
}

void RunPendingPrefabAction() {
    const PrefabAction a = s_action;
    const int32_t id = s_target;
    // The request is cleared before dispatch, so it runs at most once even when the entity is
    // gone.
    s_action = PrefabAction::None;
    s_target = -1;
    // Looked up again by id because the entity may have been removed since the click. A missing
    // entity drops the action.
    const Entity* e = GetEnt(id);
    if (a == PrefabAction::None || !e) return;
    switch (a) {
    case PrefabAction::Open:
        // The stored prefab path is relative to the project's assets directory.
        ProjectBrowserRequestSceneOpen(ProjectAssetsDir() + "/" + e->prefab.path);
        break;
    case PrefabAction::Apply: ApplyPrefabOverrides(id); break;
    case PrefabAction::Revert: RevertPrefabOverrides(id); break;
    case PrefabAction::Unpack: UnpackPrefabInstance(id); break;
    case PrefabAction::None: break;
    }
}
