/*
 * Draws combo-box pickers for project asset files and script files. Each kind has a file-local
 * cache that is rescanned only while its popup is open and the cache is stale: never scanned,
 * scanned for a different key, or at least a second old. AssetCombo and ScriptCombo fill the
 * cache, then hand drawing to PickerList, which edits the caller's char buffer in place. The *Edit
 * forms run a combo against a copy of the buffer through PickOnCopy, so the undo entry is recorded
 * before the new text lands, and then draw the missing-file warning. TextureSlot groups a
 * thumbnail, the image picker and a Clear button into one drop target for project files.
 */
#include "editor/ui/inspector/AssetPickers.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/assets/Textures.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/common/DragPayload.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/inspector/InspectorLogic.h"

namespace {

// Parallel vectors: labels[i] is the display text for paths[i]. key names the inputs of the last
// scan, and a scanTime below zero means never scanned.
struct PickerCache {
    std::vector<std::string> paths, labels;
    std::string key;
    double scanTime = -1.0;
};
// All asset combos share one cache and all script combos share the other, so opening a combo whose
// key differs from the last one's forces a rescan.
PickerCache s_assetCache, s_scriptCache;

constexpr double kRescanSeconds = 1.0;

// For example, a cache scanned at 10.2 s is still used at 11.1 s and rescanned from 11.2 s on.
bool Stale(const PickerCache& c, const std::string& key) {
    return c.scanTime < 0.0 || c.key != key || ImGui::GetTime() - c.scanTime >= kRescanSeconds;
}

// The popup's body shared by both pickers. Its entries are probed as
// "picker.<id>.none" and "picker.<id>.<index>".
bool PickerList(const char* id, const PickerCache& c, char* buf, size_t size, const AssetProblem& problem) {
    bool changed = false;
    // current is the index whose path equals buf exactly, or -1 when buf is empty or names a file
    // not in the list.
    int current = -1;
    for (size_t i = 0; i < c.paths.size(); ++i)
        if (c.paths[i] == buf) {
            current = int(i);
            break;
        }
    // NoAutoClosePopups keeps the popup open after choosing None. Clearing counts as a change only
    // when buf held a path.
    const bool none = ImGui::Selectable("None", current == -1, ImGuiSelectableFlags_NoAutoClosePopups);
    ProbeEditItem("picker", id, "none");
    if (none && buf[0]) {
        buf[0] = '\0';
        changed = true;
    }
    // A stored path that the scan did not find is still shown, so the user sees what is set.
    if (buf[0] && current == -1) {
        ImGui::Separator();
        ImGui::TextDisabled("Current: %s", buf);
    }
    for (size_t i = 0; i < c.paths.size(); ++i) {
        bool selected = int(i) == current;
        ImGui::PushID(int(i));
        // problem is asked about every entry on each frame the popup is open. A non-empty reason
        // greys the label and appends the reason, but the entry stays clickable.
        const std::string why = problem ? problem(c.paths[i].c_str()) : std::string();
        if (!why.empty()) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        const std::string label = why.empty() ? c.labels[i] : c.labels[i] + "  (cannot play: " + why + ")";
        const bool chosen = ImGui::Selectable(label.c_str(), selected);
        if (!why.empty()) ImGui::PopStyleColor();
        // The probe suffix is the entry's position in the sorted list; 24 bytes hold any size_t in
        // decimal.
        char index[24];
        std::snprintf(index, sizeof(index), "%zu", i);
        ProbeEditItem("picker", id, index);
        // Clicking the entry that is already current does nothing. A path that does not fit the
        // field leaves buf unchanged and is logged instead.
        if (chosen && !selected) {
            if (CopyPathField(buf, size, c.paths[i])) changed = true;
            else Log(4, "Path too long for this field: %s", c.paths[i].c_str());
        }
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    return changed;
}

} // namespace

// A default cache has scanTime -1, so each cache is stale and the next open popup rescans.
void InvalidatePickerCaches() {
    s_assetCache = PickerCache();
    s_scriptCache = PickerCache();
}

bool AssetCombo(const char* id, char* buf, size_t size, const char* root, const char* subfolder,
                const AssetFilter& filter, const AssetProblem& problem) {
    bool changed = false;
    const bool open = ImGui::BeginCombo(id, buf[0] ? buf : "None");
    ProbeEditItem("picker", id);
    if (open) {
        // Including id keeps two combos over the same folder from sharing a scan. A null subfolder
        // or root counts as empty.
        std::string key = std::string(subfolder ? subfolder : "") + "|" + id + "|" + (root ? root : "");
        if (Stale(s_assetCache, key)) {
            s_assetCache.paths.clear();
            s_assetCache.labels.clear();
            s_assetCache.key = key;
            // With no root the list stays empty but is still stamped, so the popup shows only None
            // until the key changes or a second passes.
            if (root && root[0])
                ScanAssetFiles(std::string(root) + "/" + (subfolder ? subfolder : ""), "", s_assetCache.paths,
                               s_assetCache.labels, filter);
            SortByLabel(s_assetCache.paths, s_assetCache.labels);
            s_assetCache.scanTime = ImGui::GetTime();
        }
        changed = PickerList(id, s_assetCache, buf, size, problem);
        ImGui::EndCombo();
    }
    return changed;
}

bool ScriptCombo(const char* id, char* buf, size_t size, const char* projectRoot) {
    bool changed = false;
    const bool open = ImGui::BeginCombo(id, buf[0] ? buf : "None");
    ProbeEditItem("picker", id);
    if (open) {
        // The key changes whenever either the project root or g_assetRoot changes.
        std::string key = std::string(projectRoot ? projectRoot : "") + "|" + g_assetRoot;
        if (Stale(s_scriptCache, key)) {
            PickerCache& c = s_scriptCache;
            c.paths.clear();
            c.labels.clear();
            c.key = key;
            // Scan order feeds the de-duplication below: project scripts come first, then the
            // engine's scripts folder and its kelmar subfolder. Paths are relative to each scanned
            // folder, so the same relative name found in two folders collapses to one entry.
            if (projectRoot && projectRoot[0]) ScanScriptFiles(std::string(projectRoot) + "/Assets/Scripts", "", c.paths, c.labels);
            if (!g_assetRoot.empty()) {
                ScanScriptFiles(g_assetRoot + "/scripts", "", c.paths, c.labels);
                ScanScriptFiles(g_assetRoot + "/scripts/kelmar", "", c.paths, c.labels);
            }
            // Later duplicates go (the project's copy of a name wins).
            std::vector<std::string> p, l;
            // This is a linear search per entry, so the cost is quadratic in the number of
            // scripts. The kept label is the one from the first occurrence.
            for (size_t i = 0; i < c.paths.size(); ++i) {
                bool seen = false;
                for (const std::string& q : p)
                    if (q == c.paths[i]) {
                        seen = true;
                        break;
                    }
                if (seen) continue;
                p.push_back(c.paths[i]);
                l.push_back(c.labels[i]);
            }
            c.paths = std::move(p);
            c.labels = std::move(l);
            SortByLabel(c.paths, c.labels);
            c.scanTime = ImGui::GetTime();
        }
        // No problem callback is passed, so script entries are never marked.
        changed = PickerList(id, s_scriptCache, buf, size, {});
        ImGui::EndCombo();
    }
    return changed;
}

namespace {

// Runs pick on a copy of buf whose last byte is forced to NUL. Only when pick reports a change and
// the text really differs is the undo entry recorded and the copy written back, so undo still sees
// the old value.
template <class Pick>
bool PickOnCopy(char* buf, size_t size, const char* undoLabel, Pick pick) {
    std::vector<char> copy(buf, buf + size);
    copy[size - 1] = '\0';
    if (!pick(copy.data()) || std::strcmp(copy.data(), buf) == 0) return false;
    RecordDiscreteEdit(undoLabel);
    std::memcpy(buf, copy.data(), size);
    return true;
}

} // namespace

// Draws and notes nothing when the reference resolves. Otherwise the console note names the
// selected entity, or the material being edited when nothing is selected.
void MissingFileLine(const char*, const char* stored, bool script) {
    const std::string text = MissingReferenceText(stored, script);
    if (text.empty()) return;
    ImGui::TextColored(ImVec4(1.0f, 0.62f, 0.2f, 1.0f), "%s", text.c_str());
    UiProbeLastItem((std::string("inspector.missing.") + stored).c_str());
    const Entity* e = GetSel();
    NoteMissingReference(stored, script, e ? e->name : "the material being edited");
}

bool AssetPickerEdit(const char* id, char* buf, size_t size, const char* subfolder, const AssetFilter& filter,
                     const char* undoLabel, const AssetProblem& problem) {
    // A size of 0 must stop here, because PickOnCopy writes copy[size - 1].
    if (size == 0) return false;
    const bool changed = PickOnCopy(
        buf, size, undoLabel, [&](char* c) { return AssetCombo(id, c, size, g_projectRoot, subfolder, filter, problem); });
    // This is checked against buf after the write-back, so a path chosen this frame is checked at
    // once.
    MissingFileLine(id, buf, false);
    return changed;
}

bool ScriptPickerEdit(const char* id, char* buf, size_t size, const char* undoLabel) {
    if (size == 0) return false;
    const bool changed =
        PickOnCopy(buf, size, undoLabel, [&](char* c) { return ScriptCombo(id, c, size, g_projectRoot); });
    MissingFileLine(id, buf, true);
    return changed;
}

// Returns true when the picker, Clear or a drop changed path; each of them records its own undo
// entry first.
bool TextureSlot(const char* label, const char* id, char* path, size_t size, const char* undoLabel) {
    bool changed = false;
    ImGui::TextUnformatted(label);
    ImGui::PushID(id);
    // The thumbnail, the picker and "Clear" take drops together: with a path
    // set, the last item alone would be the small "Clear" button.
    ImGui::BeginGroup();
    if (path[0]) {
        std::string resolved = ResolveProjectAssetPath(path);
        // A thumbnail is drawn only when GetThumb yields a nonzero texture id for the resolved
        // path.
        if (uint32_t tex = GetThumb(resolved.c_str())) {
            ImGui::Image(ImTextureRef(ImTextureID(tex)), ImVec2(44, 44));
            ImGui::SameLine();
        }
    }
    // -FLT_MIN stretches the combo across the remaining width.
    ImGui::SetNextItemWidth(-FLT_MIN);
    changed |= AssetPickerEdit("##image_picker", path, size, "Assets", [](const char* n) { return IsImageAsset(n); },
                               undoLabel);
    if (path[0]) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear")) {
            RecordDiscreteEdit(undoLabel);
            path[0] = '\0';
            changed = true;
        }
    }
    ImGui::EndGroup();
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PROJ_FILE")) {
            // A dropped path is stored relative to the project's assets when
            // ProjectRelativeAssetPath yields one, and as given otherwise. Its length is checked
            // before undo is recorded, so a rejected drop leaves no undo entry.
            std::string dropped = PayloadText(p);
            if (IsImageAsset(dropped.c_str())) {
                std::string rel = ProjectRelativeAssetPath(dropped.c_str());
                if (rel.empty()) rel = dropped;
                if (TextFitsField(size, rel)) {
                    RecordDiscreteEdit(undoLabel);
                    CopyPathField(path, size, rel);
                    changed = true;
                } else {
                    Log(4, "Texture path too long: %s", dropped.c_str());
                }
            } else {
                Log(3, "Drop an image texture here (.png/.jpg/.tga/.bmp/.hdr/.exr/.webp)");
            }
        }
        ImGui::EndDragDropTarget();
    }
    if (path[0]) ImGui::TextDisabled("%s", path);
    ImGui::PopID();
    return changed;
}
