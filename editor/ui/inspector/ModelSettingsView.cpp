/*
 * Draws the inspector's import-settings editor for one model and keeps two file-level caches: the
 * settings being edited, keyed by the model's path, and the model's size facts, reread at most
 * once a second. DrawModelImportSettings reloads the edit state when another file is selected,
 * then draws the size line and one widget per option. Each widget writes through Set, which
 * updates the settings and rewrites the text mirror. The multiline text edits the other way,
 * through ParseImportSettings. A successful Apply clears the dirty flag and expires the facts
 * cache, so the next draw rereads the size.
 */
#include "editor/ui/inspector/ModelSettingsView.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "editor/assets/import/ModelSettings.h"
#include "editor/ui/common/UiProbe.h"
#include "imgui.h"

namespace {

// The settings being edited, for one model at a time.
struct EditState {
    // Path the buffered settings belong to. A different selected file makes
    // DrawModelImportSettings call Reload.
    std::string path;
    ImportSettings settings;
    // Char array because ImGui edits the multiline text in place. snprintf keeps it terminated,
    // cutting longer formatted text at 8191 characters.
    char text[8192] = "";
    // Set by any widget or text edit and cleared only by a successful save. It enables Apply and
    // shows Revert.
    bool dirty = false;
};
EditState s_edit;

// Facts are read at most once a second (they stat and read small files).
struct FactsCache {
    std::string path;
    ModelFacts facts;
    // Starts far in the past so the first draw refreshes: at now = 0, 0 - (-10) = 10 >= 1.
    double time = -10.0;
};
FactsCache s_facts;

void Reload(const std::string& file) {
    // Replacing the whole state also clears dirty and the old text before the file's settings are
    // loaded.
    s_edit = EditState();
    s_edit.path = file;
    s_edit.settings = LoadModelSettingsForEdit(file);
    std::snprintf(s_edit.text, sizeof s_edit.text, "%s", FormatImportSettings(s_edit.settings).c_str());
}

void Set(const char* key, const std::string& value) {
    SetImportSetting(s_edit.settings, key, value);
    // The text mirror is rebuilt from the settings, so the "All settings" view shows a widget's
    // change at once.
    std::snprintf(s_edit.text, sizeof s_edit.text, "%s", FormatImportSettings(s_edit.settings).c_str());
    s_edit.dirty = true;
}

void DrawSize(const std::string& file) {
    const double now = ImGui::GetTime();
    // Rereads on a new file or once a second has passed. For example, cached at 3.2 s, a draw at
    // 4.1 s uses the cache and one at 4.2 s reads again.
    if (s_facts.path != file || now - s_facts.time >= 1.0) {
        s_facts.path = file;
        s_facts.facts = ModelFactsFor(file);
        s_facts.time = now;
    }
    const ModelFacts& f = s_facts.facts;
    char text[160];
    if (f.known) {
        std::snprintf(text, sizeof text, "Size: %.3g x %.3g x %.3g m (scale %.4g)", double(f.sizeMetres.x),
                      double(f.sizeMetres.y), double(f.sizeMetres.z), f.scale);
    } else {
        std::snprintf(text, sizeof text, "%s", f.converting ? "Size: known once converted (converting...)"
                                                            : "Size: known once converted");
    }
    ImGui::TextUnformatted(text);
    UiProbeText("inspector.model.size", text);
}

}  // namespace

void DrawModelImportSettings(const std::string& file) {
    // Reloading only on a path change keeps edits across frames. Selecting another model drops any
    // unsaved edits.
    if (s_edit.path != file) Reload(file);
    DrawSize(file);
    ImGui::SeparatorText("Import Settings");
    ImportOptions& o = s_edit.settings.options;

    // Empty: the file's units decide.
    double scale = o.scaleSet ? o.scale : s_facts.facts.unitScale;
    ImGui::TextUnformatted("Scale");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The edit is committed only on Enter, then stored with nine significant digits.
    if (ImGui::InputDouble("##imp_scale", &scale, 0.0, 0.0, "%.6g", ImGuiInputTextFlags_EnterReturnsTrue)) {
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", scale);
        Set("scale", value);
    }
    UiProbeLastItem("inspector.import.scale");
    int axis = o.zUp ? 1 : 0;
    ImGui::TextUnformatted("Up Axis");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Index 0 is Y and 1 is Z, matching the zUp mapping above.
    if (ImGui::Combo("##imp_up", &axis, "Y\0Z\0")) Set("up_axis", axis ? "Z" : "Y");
    bool lights = o.camerasAndLights;
    if (ImGui::Checkbox("Cameras and Lights", &lights)) Set("cameras_and_lights", lights ? "true" : "false");
    int mode = o.mode == ImportMode::Single ? 1 : 0;
    ImGui::TextUnformatted("Entities");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::Combo("##imp_mode", &mode, "One per node (hierarchy)\0One for the whole model (single)\0"))
        Set("mode", mode ? "single" : "hierarchy");
    UiProbeLastItem("inspector.import.mode");
    const std::string profile = ImportSettingValue(s_edit.settings, "import_profile");
    // PRODUCTION shows as FULL, but choosing in the combo writes only FULL or FAST.
    int full = profile == "FULL" || profile == "PRODUCTION" ? 1 : 0;
    ImGui::TextUnformatted("Conversion Profile");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::Combo("##imp_profile", &full, "FAST\0FULL\0")) Set("import_profile", full ? "FULL" : "FAST");

    if (ImGui::TreeNode("All settings (key = value)")) {
        // Parsed straight into the settings without reformatting the text, so the typing stays as
        // entered.
        if (ImGui::InputTextMultiline("##imp_text", s_edit.text, sizeof s_edit.text, ImVec2(-FLT_MIN, 120))) {
            ParseImportSettings(s_edit.text, s_edit.settings);
            s_edit.dirty = true;
        }
        ImGui::TreePop();
    }
    for (const std::string& m : s_edit.settings.messages)
        ImGui::TextColored(ImVec4(1.0f, 0.72f, 0.3f, 1.0f), "%s", m.c_str());
    ImGui::BeginDisabled(!s_edit.dirty || s_edit.settings.refused);
    const bool apply = ImGui::Button("Apply Import Settings", ImVec2(-FLT_MIN, 0));
    ImGui::EndDisabled();
    UiProbeLastItem("inspector.import.apply");
    // On a failed save dirty stays set, so Apply remains available.
    if (apply && SaveModelSettings(file, s_edit.settings)) {
        s_edit.dirty = false;
        s_facts.time = -10.0;  // the size follows at once
    }
    // Revert rereads the file's settings, discarding the edits.
    if (s_edit.dirty && ImGui::Button("Revert", ImVec2(-FLT_MIN, 0))) Reload(file);
}
