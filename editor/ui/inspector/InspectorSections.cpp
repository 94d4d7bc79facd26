// The inspector's component sections, in the order the entity view draws
// them, and the scene lighting section below them.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/play/AudioClipCheck.h"
#include "editor/legacy/play/Liquids.h"
#include "editor/legacy/play/ScriptRuntime.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/inspector/AssetPickers.h"
#include "editor/ui/inspector/InspectorLogic.h"
#include "editor/ui/inspector/InspectorPanel.h"

namespace {

// Puts the label on its own line above the next widget. -FLT_MIN stretches that widget to the
// right edge.
void Labeled(const char* label) {
    ImGui::TextUnformatted(label);
    ImGui::SetNextItemWidth(-FLT_MIN);
}

void DragRow(const char* label, const char* id, float* v, float speed, float vmin, float vmax, const char* undo) {
    Labeled(label);
    EditFloat(id, v, speed, vmin, vmax, undo);
}

// A checkbox placed after the previous one when more than 150 pixels remain.
void SameLineIfRoom() {
    ImGui::SameLine();
    // SameLine comes first so that the available width measures the space right of the previous
    // checkbox; with 150 px or less, the checkbox drops to its own line.
    if (ImGui::GetContentRegionAvail().x <= 150.0f) ImGui::NewLine();
}

// Records the undo step before clearing the flag. Only the presence flag changes here; the
// component's fields are left as they are. Returns true on the frame of removal so callers can
// drop related state.
bool RemoveButton(const char* label, const char* undo, bool& flag) {
    if (!ImGui::SmallButton(label)) return false;
    RecordDiscreteEdit(undo);
    flag = false;
    return true;
}

void MeshSection(Entity& e) {
    if (!InspectorComponentHeader("Mesh Renderer", kAccentMesh, 0)) return;
    MeshRenderer& m = e.mesh;
    Labeled("Shape");
    EditCombo("##shape", &m.shape, g_meshNames, MeshShape_COUNT, "Change Mesh Shape");
    Labeled("Model");
    // Picking a non-empty model switches the shape to Custom and sets importedNode to -1. Clearing
    // the picker leaves the shape unchanged.
    if (AssetPickerEdit("##model", m.modelPath, sizeof(m.modelPath), "Assets",
                        [](const char* n) { return IsMeshAsset(n); }, "Change Mesh Model") &&
        m.modelPath[0]) {
        m.shape = MeshShape_Custom;
        m.importedNode = -1;
    }
    InspectorDropTarget(e);
    // Import details appear only for a Custom mesh tied to an imported node.
    if (m.shape == MeshShape_Custom && m.importedNode >= 0) {
        ImGui::TextDisabled("Imported scene node: %d", m.importedNode);
        if (m.importedMaterialSlot >= 0) ImGui::TextDisabled("Imported material slot: %d", m.importedMaterialSlot);
    }
    EditCheckbox("Visible", &m.visible, "Toggle Mesh Visibility");
    SameLineIfRoom();
    EditCheckbox("Cast Shadows", &m.castShadows, "Toggle Mesh Cast Shadows");
    RemoveButton("Remove Mesh Renderer##mesh", "Remove Mesh Renderer", e.hasMesh);
}

void MaterialSection(Entity& e) {
    if (!InspectorComponentHeader("Material", kAccentMaterial, 0)) return;
    Material& m = e.material;
    // Applied every frame the section is open, before any field is drawn.
    EnsureMaterialDefaults(m);
    Labeled("Material Asset");
    {
        // The combo edits a copy, so m.path keeps its old value until a different choice is
        // applied. Choosing the current file again reloads nothing.
        char choice[sizeof(m.path)];
        std::memcpy(choice, m.path, sizeof(choice));
        if (AssetCombo("##mat_asset", choice, sizeof(choice), g_projectRoot, "Assets",
                       [](const char* n) { return IsMaterialAsset(n); }) &&
            std::strcmp(choice, m.path) != 0) {
            // Recorded before ApplyMaterialAssetChoice replaces the whole record, path included.
            RecordDiscreteEdit("Change Material");
            ApplyMaterialAssetChoice(m, choice);
        }
    }
    MissingFileLine("##mat_asset", m.path, false);
    InspectorDropTarget(e);
    Labeled("Base Color");
    EditColor4("##mat_bc", &m.baseColor.x, "Change Material Base Color");
    DragRow("Metallic", "##mat_mt", &m.metallic, 0.01f, 0.0f, 1.0f, "Change Material Metallic");
    DragRow("Roughness", "##mat_rg", &m.roughness, 0.01f, 0.02f, 1.0f, "Change Material Roughness");
    TextureSlot("Albedo Texture", "mat_albedo", m.albedoTexture, sizeof(m.albedoTexture),
                "Change Material Albedo Texture");
    TextureSlot("Normal Texture", "mat_normal", m.normalTexture, sizeof(m.normalTexture),
                "Change Material Normal Texture");
    TextureSlot("Metallic/Roughness Texture", "mat_mr", m.metallicRoughnessTexture, sizeof(m.metallicRoughnessTexture),
                "Change Material Metallic/Roughness Texture");
    TextureSlot("Ambient Occlusion Texture", "mat_ao", m.aoTexture, sizeof(m.aoTexture), "Change Material AO Texture");
    TextureSlot("Emissive Texture", "mat_emissive", m.emissiveTexture, sizeof(m.emissiveTexture),
                "Change Material Emissive Texture");
    TextureSlot("Height/Displacement Texture", "mat_height", m.heightTexture, sizeof(m.heightTexture),
                "Change Material Height Texture");
    // Saving and reloading are offered only when the material names a file.
    if (m.path[0]) {
        const bool save = ImGui::Button("Save Material File", ImVec2(150, 0));
        UiProbeLastItem("inspector.material.saveFile");
        if (save) {
            std::string target;
            // MaterialSaveTarget validates and resolves the path; a refusal is logged at level 4.
            // The scene is marked dirty only after a successful write.
            if (!MaterialSaveTarget(m.path, target))
                Log(4, "Material save failed: %s (not a material file in the project)", m.path);
            else if (SaveMaterialAsset(m, target.c_str())) MarkSceneDirty();
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Reload Material")) {
            // Copied first because ApplyMaterialAssetChoice rebuilds m as a fresh record; passing
            // m.path itself would read from storage being overwritten.
            char path[sizeof(m.path)];
            std::memcpy(path, m.path, sizeof(path));
            RecordDiscreteEdit("Reload Material");
            ApplyMaterialAssetChoice(m, path);
        }
    }
    ImGui::TextDisabled("Drop a .mat file here from the Project Browser. Empty/new materials render white.");
    RemoveButton("Remove Material", "Remove Material", e.hasMaterial);
}

void RigidBodySection(Entity& e) {
    if (!InspectorComponentHeader("Rigid Body", kAccentRigidBody, 0)) return;
    RigidBody& r = e.rigidBody;
    // Mass is held between 0.01 and 10000, and drag has no upper bound.
    DragRow("Mass", "##rb_mass", &r.mass, 0.1f, 0.01f, 10000.0f, "Change Rigid Body Mass");
    DragRow("Linear Drag", "##rb_ld", &r.linearDrag, 0.01f, 0.0f, FLT_MAX, "Change Linear Drag");
    DragRow("Angular Drag", "##rb_ad", &r.angularDrag, 0.01f, 0.0f, FLT_MAX, "Change Angular Drag");
    EditCheckbox("Use Gravity", &r.useGravity, "Toggle Use Gravity");
    SameLineIfRoom();
    EditCheckbox("Is Kinematic", &r.isKinematic, "Toggle Is Kinematic");
    RemoveButton("Remove Rigid Body##rb", "Remove Rigid Body", e.hasRigidBody);
}

void ColliderSection(Entity& e) {
    if (!InspectorComponentHeader("Collider", kAccentCollider, 0)) return;
    Collider& c = e.collider;
    Labeled("Shape");
    EditCombo("##col_shape", &c.shape, g_colliderShapeNames, ColliderShape_COUNT, "Change Collider Shape");
    EditVec3Plain("Size", &c.size, 0.05f, 0.01f, 100.0f, "Change Collider Size");
    EditVec3Plain("Center", &c.center, 0.05f, -50.0f, 50.0f, "Change Collider Center");
    EditCheckbox("Is Trigger", &c.isTrigger, "Toggle Is Trigger");
    DragRow("Bounciness", "##col_rest", &c.bounciness, 0.01f, 0.0f, 1.0f, "Change Bounciness");
    DragRow("Friction", "##col_fric", &c.friction, 0.01f, 0.0f, 1.0f, "Change Friction");
    // Convex Hull appears only for the mesh collider shape. The stored value stays when the shape
    // changes.
    if (ShowConvexHull(c)) EditCheckbox("Convex Hull", &c.convexHull, "Toggle Convex Hull");
    RemoveButton("Remove Collider##col", "Remove Collider", e.hasCollider);
}

// One shared label, so every script field edit appears under the same undo name.
constexpr const char* kScriptFieldUndo = "Change Script Field";

// Disabled entities never match. An empty filter, or a string other than camera, light or mesh,
// matches any enabled entity.
bool EntityMatchesFilter(const Entity& e, const char* filter) {
    if (!e.enabled) return false;
    if (!filter || !filter[0]) return true;
    if (std::strcmp(filter, "camera") == 0) return e.hasCamera;
    if (std::strcmp(filter, "light") == 0) return e.hasLight;
    if (std::strcmp(filter, "mesh") == 0) return e.hasMesh;
    return true;
}

void ScriptFieldWidget(ScriptField& f, int i) {
    char id[16];
    // The id depends only on the field's index, unique within the section. 16 bytes fit "##sf",
    // the longest int text and the terminator (4 + 11 + 1).
    std::snprintf(id, sizeof(id), "##sf%d", i);
    std::string name = ScriptFieldDisplayName(f.fieldName);
    ImGui::TextUnformatted(name.c_str());
    ImGui::SetNextItemWidth(-FLT_MIN);
    switch (f.fieldType) {
    case ScriptFieldType_Float:
        EditFloat(id, &f.fieldValue, 0.1f, -FLT_MAX, FLT_MAX, kScriptFieldUndo);
        break;
    case ScriptFieldType_Int: {
        // Int fields live in a float. The shown value is clamped to ±99999 and truncated, and a
        // non-finite value shows as 0.
        float v = f.fieldValue;
        int32_t whole = std::isfinite(v) ? int32_t(std::fmin(std::fmax(v, -99999.0f), 99999.0f)) : 0;
        int32_t before = whole;
        // Written back only when the whole number changes. A stored 2.7 shows as 2 and stays 2.7
        // until the user picks another number.
        if (EditInt(id, &whole, 0.5f, -99999, 99999, kScriptFieldUndo) && whole != before) f.fieldValue = float(whole);
        break;
    }
    case ScriptFieldType_Text:
        EditText(id, f.stringValue, sizeof(f.stringValue), kScriptFieldUndo);
        break;
    case ScriptFieldType_Bool: {
        // Any value above 0.5 reads as on. A toggle writes exactly 1 or 0.
        bool on = f.fieldValue > 0.5f;
        if (EditCheckbox(id, &on, kScriptFieldUndo)) f.fieldValue = on ? 1.0f : 0.0f;
        break;
    }
    case ScriptFieldType_Color:
        EditColor4(id, f.vectorValue, kScriptFieldUndo);
        break;
    case ScriptFieldType_Vector: {
        // Three boxes share the row, each at least 40 px. For example, 300 px available gives 300
        // / 3 - 8 = 92 px each.
        float w = std::fmax(40.0f, ImGui::GetContentRegionAvail().x / 3.0f - 8.0f);
        static const char* const axes[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k) {
            if (k > 0) ImGui::SameLine(0, 4);
            char axisId[24];
            // The axis letter before the ## part becomes the visible label and makes each axis's
            // id distinct, as in "Y##sf3".
            std::snprintf(axisId, sizeof(axisId), "%s%s", axes[k], id);
            ImGui::SetNextItemWidth(w);
            EditFloat(axisId, &f.vectorValue[k], 0.1f, -FLT_MAX, FLT_MAX, kScriptFieldUndo);
        }
        break;
    }
    case ScriptFieldType_Choice: {
        // The options are reparsed from extraText every frame. The stored value is the chosen
        // option's index, written as float(k).
        std::vector<std::string> options = ScriptChoiceOptions(f.extraText);
        int current = ScriptFieldChoiceIndex(f);
        const char* preview = options.empty() ? "" : options[size_t(current)].c_str();
        if (ImGui::BeginCombo(id, preview)) {
            for (size_t k = 0; k < options.size(); ++k) {
                ImGui::PushID(int(k));
                bool selected = int(k) == current;
                // Clicking the already chosen option records no undo step.
                if (ImGui::Selectable(options[k].c_str(), selected) && !selected) {
                    RecordDiscreteEdit(kScriptFieldUndo);
                    f.fieldValue = float(k);
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case ScriptFieldType_Entity: {
        // The referenced entity is shown only if it exists and still passes the filter; otherwise
        // the combo reads "None". The stored id stays until another pick, so a reference to a
        // now-disabled camera displays None.
        int32_t current = ScriptFieldEntityId(f);
        const Entity* target = current >= 0 ? GetEnt(current) : nullptr;
        if (target && !EntityMatchesFilter(*target, f.extraText)) target = nullptr;
        if (ImGui::BeginCombo(id, target ? target->name : "None")) {
            // Candidates are built only while the combo is open, not every frame.
            std::vector<EntityRefCandidate> candidates = EntityRefCandidates(f.extraText);
            for (size_t k = 0; k < candidates.size(); ++k) {
                ImGui::PushID(int(k));
                // With no valid target, the "None" entry (id -1) is the highlighted one.
                bool selected = candidates[k].id == (target ? current : -1);
                if (ImGui::Selectable(candidates[k].name.c_str(), selected) && !selected) {
                    RecordDiscreteEdit(kScriptFieldUndo);
                    f.fieldValue = float(candidates[k].id);
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    default:
        ImGui::TextDisabled("(unknown field kind %d)", f.fieldType);
        break;
    }
    ProbeEditItem("inspector.field", id);
}

void ScriptSection(Entity& e) {
    if (!InspectorComponentHeader("Script", kAccentScript, 0)) return;
    Script& s = e.script;
    const int32_t id = e.id;
    Labeled("Script Asset");
    // A different script drops this entity's cached field metadata, so EnsureScriptMeta below
    // rebuilds it for the new file.
    if (ScriptPickerEdit("##script_asset", s.scriptPath, sizeof(s.scriptPath), "Change Script")) g_scriptMeta.erase(id);
    InspectorDropTarget(e);
    // Why the script stopped during play (kept after Stop until the next Play).
    const std::string error = ScriptRuntimeErrorFor(id);
    if (!error.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ImVec4(1.0f, 0.34f, 0.3f, 1.0f), "%s", error.c_str());
        ImGui::PopTextWrapPos();
        UiProbeLastItem("inspector.script.error");
    }
    if (s.scriptPath[0]) {
        // The fields are kept in g_scriptMeta keyed by entity id, and the widgets edit those
        // entries in place.
        EnsureScriptMeta(id);
        auto it = g_scriptMeta.find(id);
        if (it != g_scriptMeta.end() && it->second.fieldCount > 0) {
            ImGui::Spacing();
            ImGui::TextColored(ReadableTextColor(ImVec4(0.55f, 0.78f, 1.0f, 1.0f)), "Exported Fields");
            ImGui::Separator();
            // Capped at kMaxScriptFields so the loop stays inside the fields array.
            int n = std::min(it->second.fieldCount, kMaxScriptFields);
            for (int i = 0; i < n; ++i) ScriptFieldWidget(it->second.fields[i], i);
        }
    }
    EditCheckbox("Hot Reload", &s.hotReload, "Toggle Script Hot Reload");
    if (s.scriptPath[0]) {
        bool available = g_editorHooks.openScriptInEditor != nullptr;
        ImGui::BeginDisabled(!available);
        if (ImGui::Button("Open in Script Editor", ImVec2(-FLT_MIN, 0)) && available)
            g_editorHooks.openScriptInEditor(s.scriptPath);
        ImGui::EndDisabled();
    }
    ImGui::TextDisabled("Choose a script from the dropdown or drag one from the Project Browser.");
    // The metadata is dropped with the component, so adding a script again starts from fresh
    // fields.
    if (RemoveButton("Remove Script##script", "Remove Script", e.hasScript)) g_scriptMeta.erase(id);
}

void LightSection(Entity& e) {
    if (!InspectorComponentHeader("Light", kAccentLight, 0)) return;
    Light& l = e.light;
    Labeled("Light Type");
    EditCombo("##lt_type", &l.type, g_lightTypeNames, LightType_COUNT, "Change Light Type");
    Labeled("Light Color");
    EditColor4("##lt_color", &l.color.x, "Change Light Color");
    DragRow("Intensity", "##lt_int", &l.intensity, 0.05f, 0.0f, 250.0f, "Change Light Intensity");
    DragRow("Range", "##lt_rng", &l.range, 0.1f, 0.1f, 500.0f, "Change Light Range");
    // Angle and softness are shown only for spot lights; other types keep their stored values.
    if (ShowSpotLightFields(l)) {
        DragRow("Spot Angle", "##lt_sa", &l.spotAngle, 0.5f, 1.0f, 179.0f, "Change Spot Angle");
        DragRow("Spot Softness", "##lt_ss", &l.spotSoftness, 0.01f, 0.001f, 1.0f, "Change Spot Softness");
    }
    EditCheckbox("Shadows", &l.shadows, "Toggle Light Shadows");
    RemoveButton("Remove Light##light", "Remove Light", e.hasLight);
}

void CameraSection(Entity& e) {
    if (!InspectorComponentHeader("Camera", kAccentCamera, 0)) return;
    Camera& c = e.camera;
    // Near is capped at 10 and far starts at 10, so these widgets alone can never set the near
    // plane beyond the far plane.
    DragRow("Field of View", "##cam_fov", &c.fov, 0.5f, 1.0f, 179.0f, "Change Camera Field of View");
    DragRow("Near Plane", "##cam_np", &c.nearPlane, 0.01f, 0.001f, 10.0f, "Change Camera Near Plane");
    DragRow("Far Plane", "##cam_fp", &c.farPlane, 1.0f, 10.0f, 10000.0f, "Change Camera Far Plane");
    RemoveButton("Remove Camera##cam", "Remove Camera", e.hasCamera);
}

void ParticleSection(Entity& e) {
    if (!InspectorComponentHeader("Particle Emitter", kAccentParticles, 0)) return;
    ParticleEmitter& p = e.emitter;
    EditCheckbox("Playing", &p.playing, "Toggle Particles Playing");
    DragRow("Rate", "##pe_rate", &p.rate, 1.0f, 1.0f, 500.0f, "Change Particle Rate");
    DragRow("Lifetime", "##pe_life", &p.lifetime, 0.1f, 0.1f, 20.0f, "Change Particle Lifetime");
    DragRow("Speed", "##pe_spd", &p.speed, 0.5f, 0.0f, 100.0f, "Change Particle Speed");
    DragRow("Start Size", "##pe_ss", &p.startSize, 0.05f, 0.001f, 5.0f, "Change Start Size");
    DragRow("End Size", "##pe_es", &p.endSize, 0.05f, 0.0f, 5.0f, "Change End Size");
    DragRow("Gravity", "##pe_grav", &p.gravity, 0.5f, -50.0f, 50.0f, "Change Particle Gravity");
    DragRow("Cone Angle", "##pe_cone", &p.coneAngle, 1.0f, 0.0f, 180.0f, "Change Cone Angle");
    Labeled("Max Particles");
    // Max Particles is a whole number kept in a float, between 1 and 10000.
    EditIntAsFloat("##pe_max", &p.maxParticles, 10.0f, 1.0f, 10000.0f, "Change Max Particles");
    Labeled("Start Color");
    EditColor4("##pe_sc", &p.startColor.x, "Change Particle Start Color");
    Labeled("End Color");
    EditColor4("##pe_ec", &p.endColor.x, "Change Particle End Color");
    Labeled("Emitter Shape");
    EditCombo("##pe_shape", &p.shape, g_emitterShapeNames, EmitterShape_COUNT, "Change Particle Shape");
    Labeled("Blend Mode");
    EditCombo("##pe_blend", &p.blendMode, g_particleBlendModeNames, ParticleBlendMode_COUNT, "Change Particle Blend");
    DragRow("Emission Radius", "##pe_radius", &p.emissionRadius, 0.01f, 0.0f, 25.0f, "Change Particle Radius");
    DragRow("Turbulence", "##pe_turb", &p.turbulence, 0.01f, 0.0f, 25.0f, "Change Particle Turbulence");
    DragRow("Drag", "##pe_drag", &p.drag, 0.01f, 0.0f, 25.0f, "Change Particle Drag");
    DragRow("Size Randomness", "##pe_srand", &p.sizeRandomness, 0.01f, 0.0f, 2.0f, "Change Particle Size Randomness");
    DragRow("Velocity Randomness", "##pe_vrand", &p.velocityRandomness, 0.01f, 0.0f, 3.0f,
            "Change Particle Velocity Randomness");
    DragRow("Orbital Velocity", "##pe_orbit", &p.orbitalVelocity, 0.01f, -20.0f, 20.0f,
            "Change Particle Orbital Velocity");
    EditCheckbox("Collision", &p.collision, "Toggle Particle Collision");
    EditCheckbox("Prewarm", &p.prewarm, "Toggle Particle Prewarm");
    EditCheckbox("Align To Velocity", &p.alignToVelocity, "Toggle Particle Velocity Alignment");
    TextureSlot("Particle Texture", "pe_tex", p.texture, sizeof(p.texture), "Change Particle Texture");
    RemoveButton("Remove Particle Emitter##pe", "Remove Particle Emitter", e.hasParticles);
}

void AudioSection(Entity& e) {
    if (!InspectorComponentHeader("Audio Source", kAccentAudio, 0)) return;
    AudioSource& a = e.audio;
    Labeled("Audio Clip");
    // The same check is handed to the picker and repeated below for the selected clip.
    const AssetProblem clipProblem = [](const char* p) { return AudioClipProblem(p); };
    AssetPickerEdit("##aud_clip", a.clip, sizeof(a.clip), "Assets", [](const char* n) { return IsAudioAsset(n); },
                    "Change Audio Clip", clipProblem);
    // Said here, before Play, rather than as an error once it runs.
    if (a.clip[0]) {
        const std::string& why = AudioClipProblem(a.clip);
        if (!why.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.72f, 0.3f, 1.0f));
            ImGui::TextWrapped("Cannot play: %s", why.c_str());
            ImGui::PopStyleColor();
            UiProbeText("inspector.audio.problem", why.c_str());
        }
    }
    EditCheckbox("Play On Awake", &a.playOnAwake, "Toggle Play On Awake");
    ImGui::SameLine();
    EditCheckbox("Loop", &a.loop, "Toggle Audio Loop");
    DragRow("Volume", "##aud_vol", &a.volume, 0.05f, 0.0f, 2.0f, "Change Audio Volume");
    DragRow("Pitch", "##aud_pit", &a.pitch, 0.05f, 0.1f, 3.0f, "Change Audio Pitch");
    DragRow("Min Distance", "##aud_mn", &a.minDistance, 0.5f, 0.1f, 500.0f, "Change Audio Min Distance");
    DragRow("Max Distance", "##aud_mx", &a.maxDistance, 1.0f, 1.0f, 1000.0f, "Change Audio Max Distance");
    RemoveButton("Remove Audio Source##aud", "Remove Audio Source", e.hasAudio);
}

void CanvasSection(Entity& e) {
    if (!InspectorComponentHeader("Canvas", kAccentCanvas, 0)) return;
    Canvas& c = e.canvas;
    Labeled("Width");
    // Width and height are whole numbers kept in floats, each between 1 and 4096.
    EditIntAsFloat("##cv_w", &c.width, 10.0f, 1.0f, 4096.0f, "Change Canvas Width");
    Labeled("Height");
    EditIntAsFloat("##cv_h", &c.height, 10.0f, 1.0f, 4096.0f, "Change Canvas Height");
    ImGui::SetNextItemWidth(-FLT_MIN);
    EditCombo("##cv_rm", &c.renderMode, g_canvasRenderModeNames, CanvasRenderMode_COUNT, "Change Canvas Render Mode");
    RemoveButton("Remove Canvas##cv", "Remove Canvas", e.hasCanvas);
}

void UIElementSection(Entity& e) {
    if (!InspectorComponentHeader("UI Element", kAccentUI, 0)) return;
    UIElement& u = e.ui;
    ImGui::SetNextItemWidth(-FLT_MIN);
    EditCombo("##ui_type", &u.type, g_uiElementTypeNames, UIElementType_COUNT, "Change UI Type");
    Labeled("Text");
    EditText("##ui_txt", u.text, sizeof(u.text), "Change UI Text");
    Labeled("Color");
    EditColor4("##ui_col", &u.color.x, "Change UI Color");
    Labeled("Font Size");
    // The font size is a whole number kept in a float, between 8 and 72.
    EditIntAsFloat("##ui_fs", &u.fontSize, 1.0f, 8.0f, 72.0f, "Change UI Font Size");
    RemoveButton("Remove UI Element##ui", "Remove UI Element", e.hasUI);
}

void LiquidSection(Entity& e) {
    if (!InspectorComponentHeader("Liquid / Water", kAccentLiquid, 0)) return;
    LiquidSurface& q = e.liquid;
    ImGui::SetNextItemWidth(-FLT_MIN);
    EditCombo("##liq_type", &q.liquidType, g_liquidTypeNames, LiquidType_COUNT, "Change Liquid Type");
    Labeled("Size");
    // Only size and colour changes re-run ApplyLiquidMaterialDefaults. Edits to the other fields
    // leave the entity's material untouched.
    if (EditFloat("##liq_size", &q.size, 0.1f, 0.1f, 500.0f, "Change Liquid Size")) ApplyLiquidMaterialDefaults(e);
    DragRow("Depth", "##liq_depth", &q.depth, 0.05f, 0.05f, 100.0f, "Change Liquid Depth");
    DragRow("Wave Height", "##liq_waveh", &q.waveHeight, 0.01f, 0.0f, 10.0f, "Change Wave Height");
    DragRow("Wave Scale", "##liq_waves", &q.waveScale, 0.01f, 0.01f, 20.0f, "Change Wave Scale");
    DragRow("Wave Speed", "##liq_wavespd", &q.waveSpeed, 0.01f, 0.0f, 20.0f, "Change Wave Speed");
    DragRow("Flow X", "##liq_flowx", &q.flowX, 0.01f, -10.0f, 10.0f, "Change Liquid Flow X");
    DragRow("Flow Z", "##liq_flowz", &q.flowZ, 0.01f, -10.0f, 10.0f, "Change Liquid Flow Z");
    Labeled("Liquid Color");
    if (EditColor4("##liq_color", &q.liquidColor.x, "Change Liquid Color")) ApplyLiquidMaterialDefaults(e);
    DragRow("Foam", "##liq_foam", &q.foam, 0.01f, 0.0f, 1.0f, "Change Foam");
    DragRow("Viscosity", "##liq_visc", &q.viscosity, 0.01f, 0.0f, 20.0f, "Change Viscosity");
    EditCheckbox("Buoyancy", &q.buoyancy, "Toggle Liquid Buoyancy");
    EditCheckbox("Realtime Reflection", &q.realtimeReflection, "Toggle Liquid Reflection");
    RemoveButton("Remove Liquid##liq", "Remove Liquid", e.hasLiquid);
}

} // namespace

// Each row pairs a presence flag, as a member pointer, with its drawer, in the same order as the
// pills. A section removed while drawing clears only its own flag; later sections still follow
// theirs.
void DrawInspectorComponentSections(Entity& e) {
    struct Section {
        bool Entity::*flag;
        void (*draw)(Entity&);
    } sections[] = {
        {&Entity::hasMesh, MeshSection},         {&Entity::hasMaterial, MaterialSection},
        {&Entity::hasRigidBody, RigidBodySection}, {&Entity::hasCollider, ColliderSection},
        {&Entity::hasScript, ScriptSection},     {&Entity::hasLight, LightSection},
        {&Entity::hasCamera, CameraSection},     {&Entity::hasParticles, ParticleSection},
        {&Entity::hasAudio, AudioSection},       {&Entity::hasCanvas, CanvasSection},
        {&Entity::hasUI, UIElementSection},      {&Entity::hasLiquid, LiquidSection},
    };
    for (const Section& s : sections)
        if (e.*s.flag) s.draw(e);
}

// Edits scene-wide globals, not the entity. The caller pops the entity's id first, so these ids
// stay stable across selections.
void DrawSceneLightingSection() {
    if (!InspectorComponentHeader("Scene Lighting", kAccentSceneLighting, 0)) return;
    DragRow("Ambient Strength", "##sl_amb", &g_ambientStrength, 0.005f, 0.0f, 2.0f, "Change Ambient Strength");
    DragRow("Exposure", "##sl_exp", &g_lightingExposure, 0.01f, 0.01f, 8.0f, "Change Lighting Exposure");
    Labeled("Sky Top");
    EditColor3("##sl_skytop", g_engine.skyTopColor, "Change Sky Top Color");
    Labeled("Sky Horizon");
    EditColor3("##sl_skyhor", g_engine.skyHorizonColor, "Change Sky Horizon Color");
    Labeled("Fog Color");
    EditColor3("##sl_fogc", g_engine.fogColor, "Change Fog Color");
    DragRow("Fog Density", "##sl_fogd", &g_engine.fogDensity, 0.0005f, 0.0f, 0.2f, "Change Fog Density");
    DragRow("Shadow Softness", "##sl_shadowsoft", &g_engine.shadowSoftness, 0.01f, 0.0f, 1.0f,
            "Change Shadow Softness");
    DragRow("Shadow Distance", "##sl_shadowdist", &g_engine.shadowDistance, 1.0f, 10.0f, 500.0f,
            "Change Shadow Distance");
    Labeled("Max Realtime Lights");
    EditInt("##sl_maxlights", &g_engine.maxLights, 1.0f, 1, 32, "Change Max Lights");
    Labeled("Physics Substeps");
    EditInt("##sl_ps", &g_engine.physicsSubsteps, 1.0f, 1, 12, "Change Physics Substeps");
    DragRow("Gravity", "##sl_grav", &g_engine.gravity, 0.1f, 0.0f, 100.0f, "Change Gravity");
    // Index 0 is Simple and 1 is Bullet, matching the count of 2 passed below.
    static const char* const kPhysicsEngineNames[] = {"Simple", "Bullet"};
    Labeled("Physics Engine");
    EditCombo("##sl_physics", &g_engine.physicsEngine, kPhysicsEngineNames, 2, "Change Physics Engine");
    // The ground plane is Bullet's; Simple physics keeps its floor at the pivot.
    if (g_engine.physicsEngine == PhysicsEngine_Bullet) {
        // groundPlane is stored as an int. The checkbox works on a bool copy and writes 1 or 0
        // only when toggled.
        bool ground = g_engine.groundPlane != 0;
        if (EditCheckbox("Ground Plane##sl_ground", &ground, "Toggle Ground Plane")) g_engine.groundPlane = ground ? 1 : 0;
    }
}
