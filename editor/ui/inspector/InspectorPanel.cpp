/*
 * Draws the Inspector window. Each frame it settles any pending edit, runs a pending prefab
 * action, then shows the selected entity's view, or else the selected project file's view, and
 * settles edits again after the window closes. The entity view stacks, in this order: the
 * add-component popup, the name and enabled fields, component pills, and a drop zone that attaches
 * dragged project files with a snapshot undo; below them come the prefab, transform, component and
 * scene lighting sections. The file view stats the resolved path and then offers a material editor
 * or a model import. The material editor works on a loaded copy kept in g_inspectorEditMat, keyed
 * by g_inspectorMatPath. The popup's search text and highlight are file-static and reset each time
 * the popup opens.
 */
#include "editor/ui/inspector/InspectorPanel.h"
#include "editor/ui/inspector/PrefabSection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/common/DragPayload.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/inspector/AssetPickers.h"
#include "editor/ui/inspector/InspectorLogic.h"
#include "editor/ui/inspector/ModelSettingsView.h"

namespace {

// Search text for the add-component popup, bounded by sizeof, so it holds at most 95 characters.
// Cleared whenever the button reopens the popup.
char s_componentSearch[96] = "";
// Position in the listed order, not an index into kAddComponentEntries. Clamped every frame to the
// current list.
int s_componentHighlight = 0;  // among the listed entries; Enter adds it

void DrawEntityView(Entity& e);

} // namespace

// Paints the pill with the draw list, then claims the same rectangle with an invisible button so
// the layout advances. Size is text width + 18: the dot sits at x+8 with radius 3, the text starts
// at x+15, and 3 px are left on the right. A height of 22 with corner radius 11 gives fully round
// ends. SameLine(0, 6) leaves the cursor beside the pill, so the caller must end the row.
void InspectorComponentPill(const char* name, ImU32 colour) {
    ImVec2 ts = ImGui::CalcTextSize(name);
    ImVec2 size(ts.x + 18.0f, 22.0f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const EditorColors& pal = EditorPalette();
    // The fill leans 28% from the card base toward the accent. For example, channel 40 mixed
    // toward 240 gives 40 + 200 * 0.28 = 96.
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), MixImU32(pal.nameCardBase, colour, 0.28f), 11.0f);
    dl->AddCircleFilled(ImVec2(p.x + 8, p.y + 11), 3.0f, colour);
    dl->AddText(ImVec2(p.x + 15, p.y + 3), pal.nameCardText, name);
    // Keys the button by name so that several pills in one window get distinct ids.
    ImGui::PushID(name);
    ImGui::InvisibleButton("##componentPill", size);
    ImGui::PopID();
    ImGui::SameLine(0, 6);
}

// Wraps CollapsingHeader with two style vars and four colours, popped in the same counts.
// DefaultOpen is always added, so sections start expanded. The accent tint grows from 24% to 34%
// to 46% as the header goes from rest to hovered to active. Callers skip their body when this
// returns false.
bool InspectorComponentHeader(const char* text, ImU32 colour, int flags) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9, 6));
    const EditorColors& pal = EditorPalette();
    ImGui::PushStyleColor(ImGuiCol_Header, MixImU32(ImGui::GetColorU32(pal.sectionBase), colour, 0.24f));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, MixImU32(ImGui::GetColorU32(pal.sectionHovered), colour, 0.34f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, MixImU32(ImGui::GetColorU32(pal.sectionActive), colour, 0.46f));
    ImGui::PushStyleColor(ImGuiCol_Text, pal.sectionText);
    bool open = ImGui::CollapsingHeader(text, flags | ImGuiTreeNodeFlags_DefaultOpen);
    // The item rect is the header just submitted. The accent bar spans x+1 to x+5 and is inset 3
    // px top and bottom.
    ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(mn.x + 1, mn.y + 3), ImVec2(mn.x + 5, mx.y - 3), colour, 3.0f);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    return open;
}

// Targets the item submitted just before the call. Only PROJ_FILE payloads are taken. An undo step
// is pushed only when InspectorAttachAsset accepts the file; any other file is logged at level 3.
void InspectorDropTarget(Entity& e) {
    if (!ImGui::BeginDragDropTarget()) return;
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PROJ_FILE")) {
        std::string path = PayloadText(p);
        // Captured before attaching, because the attach changes the entity in place and the undo
        // step needs the prior state.
        SceneSnapshot before = CaptureEditSnapshot();
        if (InspectorAttachAsset(e, path.c_str())) UndoPushSnapshot(before, "Assign Asset From Inspector");
        else Log(3, "Unsupported inspector drop: %s", path.empty() ? "<null>" : path.c_str());
    }
    // Reached only when BeginDragDropTarget returned true, which is when ImGui requires the
    // matching End.
    ImGui::EndDragDropTarget();
}

void DrawInspectorAddComponentMenu(Entity& e) {
    const bool clicked = ImGui::Button("+ Add Component", ImVec2(-FLT_MIN, 0));
    UiProbeLastItem("inspector.addComponent");
    // Each opening starts with an empty search and the first entry highlighted.
    if (clicked) {
        s_componentSearch[0] = '\0';
        s_componentHighlight = 0;
        ImGui::OpenPopup("AddComponentPopup");
    }
    if (!ImGui::BeginPopup("AddComponentPopup")) return;
    // IsWindowAppearing holds only on the popup's first frame, so the search field takes focus
    // once and can be left with the mouse afterwards.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    const bool entered = ImGui::InputTextWithHint("##componentSearch", "Search components...", s_componentSearch,
                                                  sizeof(s_componentSearch), ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) s_componentHighlight = 0;  // a new search starts at its first match
    UiProbeLastItem("inspector.componentSearch");
    ImGui::Separator();
    // Rebuilt every frame from the entity's current components and the search, so an entry
    // disappears once its component is present.
    const std::vector<int> listed = AddComponentListedOrder(e, s_componentSearch);
    const int count = int(listed.size());
    // Arrows step the highlight, and the clamp stops it at the ends without wrapping. With three
    // entries listed, Up from 0 gives -1, which clamps back to 0, and Down from 2 gives 3, which
    // clamps to 2.
    if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) ++s_componentHighlight;
    if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) --s_componentHighlight;
    s_componentHighlight = count > 0 ? std::clamp(s_componentHighlight, 0, count - 1) : 0;
    // Enter reuses the clamped highlight. The result is a table index, or -1 when nothing is
    // listed.
    int chosen = entered ? AddComponentEnterChoice(e, s_componentSearch, s_componentHighlight) : -1;
    // Since listed is grouped by category, each heading is printed once, with a separator between
    // groups but not before the first.
    int shownCategory = -1;
    for (int n = 0; n < count; ++n) {
        const AddComponentEntry& entry = kAddComponentEntries[listed[size_t(n)]];
        if (entry.category != shownCategory) {
            if (shownCategory >= 0) ImGui::Separator();
            ImGui::TextDisabled("%s", kAddComponentCategories[entry.category]);
            shownCategory = entry.category;
        }
        // A click stores the table index, not the list position. It overrides an Enter choice made
        // in the same frame.
        if (ImGui::Selectable(entry.label, n == s_componentHighlight)) chosen = listed[size_t(n)];
        ProbeEditItem("inspector.add", entry.label);
    }
    if (count == 0) ImGui::TextDisabled("No matching components left to add.");
    // The undo step is recorded before the change because AddComponentToEntity records none
    // itself. One add closes the popup.
    if (chosen >= 0) {
        const AddComponentEntry& entry = kAddComponentEntries[chosen];
        RecordDiscreteEdit(entry.undoLabel);
        AddComponentToEntity(e, entry.kind);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

namespace {

// Transform always shows. The other pills follow their presence flags, in the same order as the
// component sections.
void DrawPills(const Entity& e) {
    struct Pill {
        bool shown;
        const char* name;
        ImU32 colour;
    } pills[] = {
        {true, "Transform", kAccentTransform},    {e.hasMesh, "Mesh", kAccentMesh},
        {e.hasMaterial, "Material", kAccentMaterial}, {e.hasRigidBody, "Rigid Body", kAccentRigidBody},
        {e.hasCollider, "Collider", kAccentCollider}, {e.hasScript, "Script", kAccentScript},
        {e.hasLight, "Light", kAccentLight},       {e.hasCamera, "Camera", kAccentCamera},
        {e.hasParticles, "Particles", kAccentParticles}, {e.hasAudio, "Audio", kAccentAudio},
        {e.hasCanvas, "Canvas", kAccentCanvas},    {e.hasUI, "UI", kAccentUI},
        {e.hasLiquid, "Liquid", kAccentLiquid},
    };
    // The right edge is taken once, before any pill moves the cursor.
    float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool first = true;
    for (const Pill& p : pills) {
        if (!p.shown) continue;
        // Wrap a pill that would run past the window's edge.
        float width = ImGui::CalcTextSize(p.name).x + 18.0f;
        // The first pill never wraps, so an over-wide pill does not leave an empty row. The width
        // matches InspectorComponentPill's text + 18, without the 6 px gap.
        if (!first && ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        InspectorComponentPill(p.name, p.colour);
        first = false;
    }
    // Closes the row that the last pill's SameLine left open.
    ImGui::NewLine();
}

// Position and rotation are unbounded. Scale is held between kMinEditScale and kMaxEditScale.
void DrawTransformSection(Entity& e) {
    if (!InspectorComponentHeader("Transform", kAccentTransform, 0)) return;
    EditVec3("Position", &e.transform.position, 0.1f, -FLT_MAX, FLT_MAX, "Change Position", false);
    EditVec3("Rotation", &e.transform.rotation, 1.0f, -FLT_MAX, FLT_MAX, "Change Rotation", false);
    // Imported models often need a hundredth or less (centimetre files).
    EditVec3("Scale", &e.transform.scale, 0.01f, kMinEditScale, kMaxEditScale, "Change Scale", true);
    if (ImGui::Button("Reset Transform", ImVec2(130, 0))) {
        // Recorded once before all three writes, so one undo restores position, rotation and scale
        // together.
        RecordDiscreteEdit("Reset Transform");
        e.transform.position = Vec3(0, 0, 0);
        e.transform.rotation = Vec3(0, 0, 0);
        e.transform.scale = Vec3(1, 1, 1);
    }
    // The Focus button goes beside the 130 px Reset button only when more than 100 px remain;
    // otherwise it is left out rather than wrapped.
    if (ImGui::GetContentRegionAvail().x - 130.0f > 100.0f) {
        ImGui::SameLine();
        ImGui::BeginDisabled(g_editorHooks.focusOnSelection == nullptr);
        // Checked again at the call, since the button could be pressed in the frame the hook is
        // removed.
        if (ImGui::Button("Focus", ImVec2(90, 0)) && g_editorHooks.focusOnSelection) g_editorHooks.focusOnSelection();
        ImGui::EndDisabled();
    }
}

void DrawEntityView(Entity& e) {
    const int32_t id = e.id;
    // Two wrap positions are pushed: 0 wraps at the window edge, and the inner one wraps 4 px
    // inside the child's content. They are popped after EndChild in reverse order.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::BeginChild("##inspScroll", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 4.0f);
    // Each entity's fields are their own widgets: a field still being typed
    // into when the selection changes lets go, instead of writing its text
    // into the newly selected entity.
    ImGui::PushID(id);
    ImGui::TextUnformatted("Entity");
    DrawInspectorAddComponentMenu(e);
    ImGui::Separator();

    ImGui::TextUnformatted("Name");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // A rename request for this entity focuses the name field once, then clears the request to -1
    // so focus is not forced on later frames.
    if (g_renameEntId == id) {
        ImGui::SetKeyboardFocusHere();
        g_renameEntId = -1;
    }
    EditText("##name", e.name, sizeof(e.name), "Rename Entity");
    UiProbeLastItem("inspector.name");
    EditCheckbox("Enabled", &e.enabled, "Toggle Entity Enabled");
    UiProbeLastItem("inspector.enabled");
    ImGui::SameLine();
    ImGui::TextDisabled("Entity ID: %d", id);

    DrawPills(e);
    ImGui::PushStyleColor(ImGuiCol_Button, ThemePick(ImVec4(0.14f, 0.14f, 0.17f, 1.0f), ImVec4(0.90f, 0.90f, 0.93f, 1.0f)));
    // Clicking this button does nothing; it exists as the drop zone that the following
    // InspectorDropTarget attaches to.
    ImGui::Button("Drop scripts, materials, or models here to link them", ImVec2(-FLT_MIN, 28));
    UiProbeLastItem("inspector.drop");
    ImGui::PopStyleColor();
    InspectorDropTarget(e);
    ImGui::Separator();

    DrawPrefabSection(e);
    DrawTransformSection(e);
    DrawInspectorComponentSections(e);
    // Popped before scene lighting, so those scene-wide widgets keep the same ids whatever entity
    // is selected.
    ImGui::PopID();
    DrawSceneLightingSection();

    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    UiProbeLastItem("inspector.scroll");
    ImGui::PopTextWrapPos();
}

// Formats the modification time in local time as "YYYY-MM-DD HH:MM". Returns "" when localtime_r
// fails, because buf starts empty.
std::string ModifiedText(const struct stat& st) {
    char buf[64] = "";
    struct tm local;
    time_t t = st.st_mtime;
    if (localtime_r(&t, &local)) std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M", &local);
    return buf;
}

void DrawMaterialAssetEditor(const std::string& file) {
    // The file is reloaded only when the shown path changes. Edits stay on the copy across frames
    // until Save, and switching files drops unsaved edits.
    if (std::strcmp(g_inspectorMatPath, file.c_str()) != 0) {
        // A fresh record: nothing of the previously shown material stays.
        g_inspectorEditMat = Material();
        LoadMaterialAsset(file.c_str(), g_inspectorEditMat);
        EnsureMaterialDefaults(g_inspectorEditMat);
        CopyPathField(g_inspectorMatPath, file);
    }
    Material& m = g_inspectorEditMat;
    ImGui::PushID(file.c_str());  // each file's fields are their own (see DrawEntityView)
    ImGui::TextUnformatted("Material Asset");
    ImGui::TextUnformatted("Base Color");
    ImGui::SetNextItemWidth(-FLT_MIN);
    EditColor4("##fim_bc", &m.baseColor.x, "Change Material Asset Base Color");
    ImGui::TextUnformatted("Metallic");
    ImGui::SetNextItemWidth(-FLT_MIN);
    EditFloat("##fim_mt", &m.metallic, 0.01f, 0.0f, 1.0f, "Change Material Asset Metallic");
    ImGui::TextUnformatted("Roughness");
    ImGui::SetNextItemWidth(-FLT_MIN);
    EditFloat("##fim_rg", &m.roughness, 0.01f, 0.02f, 1.0f, "Change Material Asset Roughness");
    TextureSlot("Albedo Texture", "fim_albedo", m.albedoTexture, sizeof(m.albedoTexture),
                "Change Material Asset Albedo Texture");
    TextureSlot("Normal Texture", "fim_normal", m.normalTexture, sizeof(m.normalTexture),
                "Change Material Asset Normal Texture");
    TextureSlot("Metallic/Roughness Texture", "fim_mr", m.metallicRoughnessTexture,
                sizeof(m.metallicRoughnessTexture), "Change Material Asset Metallic/Roughness Texture");
    TextureSlot("Ambient Occlusion Texture", "fim_ao", m.aoTexture, sizeof(m.aoTexture),
                "Change Material Asset AO Texture");
    TextureSlot("Emissive Texture", "fim_emissive", m.emissiveTexture, sizeof(m.emissiveTexture),
                "Change Material Asset Emissive Texture");
    TextureSlot("Height/Displacement Texture", "fim_height", m.heightTexture, sizeof(m.heightTexture),
                "Change Material Asset Height Texture");
    ImGui::TextDisabled("New materials default to white and can be dragged onto any object.");
    const bool save = ImGui::Button("Save Material", ImVec2(-FLT_MIN, 0));
    UiProbeLastItem("inspector.file.save");
    if (save) SaveMaterialAsset(m, file.c_str());
    const bool assign = ImGui::Button("Assign To Selected Object", ImVec2(-FLT_MIN, 0));
    UiProbeLastItem("inspector.file.assign");
    if (assign) {
        // The header's rule applies: the selected entity, else the last selected one if it still
        // exists.
        if (Entity* target = GetAssignableEntity()) {
            SceneSnapshot before = CaptureEditSnapshot();
            // An undo step is pushed only when the attach accepts the file.
            if (InspectorAttachAsset(*target, file.c_str())) UndoPushSnapshot(before, "Assign Material Asset");
        } else {
            Log(3, "Select an object first or drag the material onto one.");
        }
    }
    ImGui::PopID();
}

void DrawModelAssetButton(const std::string& file) {
    ImGui::TextUnformatted("Model Asset");
    if (Ext(file) == ".blend")
        ImGui::TextWrapped(
            "Dropping this into the scene converts it through Blender headless into cached GLB with exported "
            "textures/materials/lights/cameras/animations where supported. The cache avoids relaunching Blender "
            "unless the source or import settings changed.");
    // Without the import hook the button stays visible but disabled.
    bool available = g_editorHooks.createEntityFromAsset != nullptr;
    ImGui::BeginDisabled(!available);
    if (ImGui::Button("Import To Scene", ImVec2(-FLT_MIN, 0)) && available) {
        SceneSnapshot before = CaptureEditSnapshot();
        // A negative result counts as failure, so no undo step is pushed and nothing is logged.
        if (g_editorHooks.createEntityFromAsset(file.c_str()) >= 0) {
            UndoPushSnapshot(before, "Import Model Asset");
            Log(2, "Imported asset: %s", file.c_str());
        }
    }
    ImGui::EndDisabled();
    // This refers to the disabled button. AllowWhenDisabled is needed for the hover to register at
    // all.
    if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Model import is not available in this build yet.");
    DrawModelImportSettings(file);
}

} // namespace

void DrawInspectorFileView(const char* selected) {
    // A null selection becomes "", which is reported as not found.
    std::string file = selected ? selected : "";
    // A path starting with "/" is used as given; any other is resolved under the project's assets.
    if (!file.empty() && file[0] != '/') file = ResolveProjectAssetPath(file.c_str());
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0) {
        ImGui::TextDisabled("File not found");
        return;
    }
    // The title is the last path component, or the whole path when there is no slash.
    size_t slash = file.find_last_of('/');
    ImGui::TextUnformatted(slash == std::string::npos ? file.c_str() : file.c_str() + slash + 1);
    ImGui::Separator();
    ImGui::BeginChild("##fileInspScroll", ImVec2(0, 0), ImGuiChildFlags_None,
                      ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // Folders get no size and never open the material or model views.
    const bool isDir = S_ISDIR(st.st_mode);
    ImGui::TextWrapped("Path: %s", file.c_str());
    ImGui::Text("Type: %s", isDir ? "Folder" : Ext(file).c_str());
    if (!isDir) ImGui::TextUnformatted(FormatFileSize(static_cast<long long>(st.st_size)).c_str());
    ImGui::Text("Modified: %s", ModifiedText(st).c_str());
    ImGui::Separator();
    if (!isDir && IsMaterialAsset(file.c_str())) DrawMaterialAssetEditor(file);
    else if (!isDir && IsMeshAsset(file.c_str())) DrawModelAssetButton(file);
    ImGui::Separator();
    if (ImGui::Button("Open", ImVec2(90, 0))) OpenPath(file.c_str(), false);
    // Show in Folder is placed beside the 90 px Open button only when more than 130 px remain.
    if (ImGui::GetContentRegionAvail().x - 90.0f > 130.0f) {
        ImGui::SameLine();
        if (ImGui::Button("Show in Folder##fi", ImVec2(130, 0))) OpenPath(file.c_str(), true);
    }
    ImGui::EndChild();
}

void InspectorPanel() {
    // Settled before drawing and again after End, so an edit left pending in the previous frame or
    // this one is closed out on either side of the widgets.
    SettlePendingEdit();
    RunPendingPrefabAction();
    if (ImGui::Begin("Inspector", &g_showInsp)) {
        // A selected entity takes precedence over a selected file.
        if (Entity* e = GetSel()) DrawEntityView(*e);
        else if (g_selFilePath[0]) DrawInspectorFileView(g_selFilePath);
        else ImGui::TextDisabled("No selection");
    }
    // Called whether or not Begin returned true, as ImGui requires.
    ImGui::End();
    SettlePendingEdit();
}

// Registers the panel in g_editorHooks; it draws nothing until some caller invokes the hook.
void InstallInspectorPanel() { g_editorHooks.inspectorPanel = InspectorPanel; }
