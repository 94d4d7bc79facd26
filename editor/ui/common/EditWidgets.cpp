/*
 * Wraps ImGui drag, slider, colour, text, checkbox and combo widgets so that each change becomes
 * an undo step on the scene. Every wrapper edits a copy, and only when the value really differs
 * does it record the step before writing the copy back. Numeric wrappers also drop non-finite
 * input and clamp to their range. Discrete edits (checkbox, combo, or a change with no active
 * item) push one snapshot each. Continuous edits open a pending undo entry tied to the active
 * ImGui item, and SettlePendingEdit commits it once that item is no longer active. s_pendingItem
 * and s_pendingLabel are the single pending entry shared by every widget, which is why most
 * wrappers settle both before and after drawing.
 */
#include "editor/ui/common/EditWidgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/EditorTools.h"
#include "editor/ui/common/LockIconButton.h"
#include "editor/ui/common/UiProbe.h"

// Counts every snapshot taken through CaptureEditSnapshot, whether it opened a pending entry or
// pushed a discrete step.
uint64_t g_editSnapshotCount = 0;

namespace {

// The item that was active when the pending entry was opened (a drag, a text
// field, or the picker inside a colour popup), and the entry's label.
ImGuiID s_pendingItem = 0;
// A copy of the undo label, so the caller's string need not outlive the drag; it is passed to
// UndoCommitPending when the entry closes.
char s_pendingLabel[64] = "";

template <class T>
bool SameBits(const T& a, const T& b) {
    // Compares bytes rather than using ==, so 0.0 and -0.0 count as different and two identical
    // bit patterns always count as equal.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A range with vmin >= vmax, such as (0, 0), means unlimited.
bool Limited(float vmin, float vmax) { return vmin < vmax; }

} // namespace

// A click on a drag field that does not move it switches the field to typed input.
void ConfigureEditWidgetInput(ImGuiIO& io) { io.ConfigDragClickToInputText = true; }

float ClampEditValue(float v, float vmin, float vmax) {
    if (!Limited(vmin, vmax)) return v;
    // NaN passes through min and max unchanged, so it is mapped to vmin explicitly; an unlimited
    // range returns NaN as it is. Example: 5 in [0, 1] gives 1, and -3 gives 0.
    if (std::isnan(v)) return vmin;
    return std::min(std::max(v, vmin), vmax);
}

SceneSnapshot CaptureEditSnapshot() {
    ++g_editSnapshotCount;
    return CaptureSceneSnapshot();
}

// Leading '#' characters are stripped, so id "##speed" under prefix "drag" with suffix "x" gives
// "drag.speed.x"; snprintf truncates names longer than 159 characters.
void ProbeEditItem(const char* prefix, const char* id, const char* suffix) {
    if (!prefix || !id) return;
    while (*id == '#') ++id;
    char name[160];
    if (suffix) std::snprintf(name, sizeof(name), "%s.%s.%s", prefix, id, suffix);
    else std::snprintf(name, sizeof(name), "%s.%s", prefix, id);
    UiProbeLastItem(name);
}

bool EditPendingOpen() { return s_pendingItem != 0; }

// Drops the pending entry without committing it.
void ResetEditWidgets() {
    s_pendingItem = 0;
    s_pendingLabel[0] = '\0';
}

void SettlePendingEdit() {
    if (s_pendingItem == 0) return;
    // While the item that opened the entry is still active (a drag held, a field focused), the
    // entry stays open; with no ImGui context it is committed at once.
    if (ImGui::GetCurrentContext() && ImGui::GetActiveID() == s_pendingItem) return;
    s_pendingItem = 0;
    UndoCommitPending(s_pendingLabel);
    s_pendingLabel[0] = '\0';
}

void RecordDiscreteEdit(const char* undoLabel) {
    SettlePendingEdit();
    if (s_pendingItem != 0) {
        // A discrete change while a drag still holds the pending entry: close
        // the drag's entry first so the two stay separate steps.
        s_pendingItem = 0;
        UndoCommitPending(s_pendingLabel);
    }
    // Callers invoke this before writing the new value, so the snapshot holds the state that the
    // step returns to.
    UndoPushSnapshot(CaptureEditSnapshot(), undoLabel);
}

void RecordContinuousEdit(const char* undoLabel) {
    ImGuiID active = ImGui::GetCurrentContext() ? ImGui::GetActiveID() : 0;
    if (active == 0) {  // changed without an active item (keyboard, paste): one step
        RecordDiscreteEdit(undoLabel);
        return;
    }
    // Later frames of the same drag only mark the scene dirty, because the entry already holds the
    // state from before the first change.
    if (s_pendingItem == active) {
        MarkSceneDirty();
        return;
    }
    // A different item became active while an entry was open: the old entry is closed so each
    // item's edit stays its own step.
    if (s_pendingItem != 0) {
        s_pendingItem = 0;
        UndoCommitPending(s_pendingLabel);
    }
    // Taken before the caller writes the new value, so this is the state that undo restores.
    UndoBeginSnapshotFrom(CaptureEditSnapshot(), undoLabel);
    s_pendingItem = active;
    CopyTextField(s_pendingLabel, undoLabel ? undoLabel : "");
    MarkSceneDirty();
}

void ApplyUniformScaleRatio(const Vec3& old, Vec3& v, int k, float vmin, float vmax) {
    const float o[3] = {old.x, old.y, old.z};
    float n[3] = {v.x, v.y, v.z};
    // The ratio comes from the changed axis k, and an old value within 1e-4 of zero counts as 1 so
    // the ratio stays finite. Example: old (2, 4, 1) with X dragged to 3 gives ratio 1.5 and (3,
    // 6, 1.5) before clamping.
    float base = std::fabs(o[k]) <= 1e-4f ? 1.0f : o[k];
    float ratio = n[k] / base;
    // A non-finite ratio leaves v as the caller set it, with only axis k changed.
    if (!std::isfinite(ratio)) return;
    for (int i = 0; i < 3; ++i)
        if (i != k) n[i] = ClampEditValue(o[i] * ratio, vmin, vmax);
    v = Vec3(n[0], n[1], n[2]);
}

namespace {

// One float widget as an undoable edit: the widget works on a copy; a finite,
// clamped value that differs from *v records the step and is stored.
template <class Widget>
bool EditFloatThrough(float* v, float vmin, float vmax, const char* undoLabel, Widget widget) {
    // Settling first closes an entry left by an item that is no longer active, before this widget
    // can open a new one.
    SettlePendingEdit();
    float copy = *v;
    bool changed = widget(&copy) && std::isfinite(copy);
    if (changed) copy = ClampEditValue(copy, vmin, vmax);
    // Clamping can bring the value back to exactly *v; in that case nothing is recorded.
    changed = changed && !SameBits(copy, *v);
    if (changed) {
        // Recording comes before the store so the snapshot still sees the old value.
        RecordContinuousEdit(undoLabel);
        *v = copy;
    }
    SettlePendingEdit();
    return changed;
}

}  // namespace

bool EditFloat(const char* id, float* v, float speed, float vmin, float vmax, const char* undoLabel,
               const char* format) {
    return EditFloatThrough(v, vmin, vmax, undoLabel, [&](float* copy) {
        return ImGui::DragFloat(id, copy, speed, vmin, vmax, format, ImGuiSliderFlags_AlwaysClamp);
    });
}

bool EditSliderFloat(const char* id, float* v, float vmin, float vmax, const char* undoLabel, const char* format) {
    return EditFloatThrough(v, vmin, vmax, undoLabel, [&](float* copy) {
        return ImGui::SliderFloat(id, copy, vmin, vmax, format, ImGuiSliderFlags_AlwaysClamp);
    });
}

bool EditInt(const char* id, int32_t* v, float speed, int32_t vmin, int32_t vmax, const char* undoLabel,
             const char* format) {
    SettlePendingEdit();
    int copy = *v;
    bool touched = ImGui::DragInt(id, &copy, speed, vmin, vmax, format, ImGuiSliderFlags_AlwaysClamp);
    // The copy is clamped even when untouched, but only a touched, different value counts as a
    // change.
    if (vmin < vmax) copy = std::min(std::max(copy, int(vmin)), int(vmax));
    bool changed = touched && copy != *v;
    if (changed) {
        RecordContinuousEdit(undoLabel);
        *v = copy;
    }
    SettlePendingEdit();
    return changed;
}

bool EditIntAsFloat(const char* id, int32_t* v, float speed, float vmin, float vmax, const char* undoLabel) {
    SettlePendingEdit();
    float copy = float(*v);
    bool touched = ImGui::DragFloat(id, &copy, speed, vmin, vmax, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    if (std::isfinite(copy)) copy = ClampEditValue(copy, vmin, vmax);
    bool changed = false;
    // The bounds keep the conversion to int32_t defined. The cast truncates toward zero, so 2.9
    // stores 2 and -2.9 stores -2, and a drag that has not crossed a whole number records nothing.
    if (touched && std::isfinite(copy) && copy > -2147483648.0f && copy < 2147483648.0f) {
        int32_t whole = int32_t(copy);
        if (whole != *v) {
            RecordContinuousEdit(undoLabel);
            *v = whole;
            changed = true;
        }
    }
    SettlePendingEdit();
    return changed;
}

namespace {

// Draws the three coloured component drags straight into c and reports whether any component
// changed, with *changedAxis set to the last one that did; recording undo is left to the caller.
bool Vec3Drags(const char* label, const char* const ids[3], float itemWidth, Vec3& c, float speed, float vmin,
               float vmax, int* changedAxis, const char* format = "%.2f") {
    static const char* const letters[3] = {"X", "Y", "Z"};
    static const char* const axes[3] = {"x", "y", "z"};
    static const ImVec4 colours[3] = {ImVec4(1, 0.35f, 0.35f, 1), ImVec4(0.35f, 1, 0.35f, 1),
                                      ImVec4(0.35f, 0.45f, 1, 1)};
    float* comps[3] = {&c.x, &c.y, &c.z};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine(0, 4);
        ImGui::BeginGroup();
        ImGui::TextColored(ReadableTextColor(colours[i]), "%s", letters[i]);
        ImGui::SameLine(0, 2);
        ImGui::SetNextItemWidth(itemWidth);
        float before = *comps[i];
        bool touched = ImGui::DragFloat(ids[i], comps[i], speed, vmin, vmax, format, ImGuiSliderFlags_AlwaysClamp);
        // Each component is probed as vec3.<label>.x, .y or .z.
        ProbeEditItem("vec3", label, axes[i]);
        if (touched) {
            // A non-finite drag result is reset to the component's value from before this frame.
            if (!std::isfinite(*comps[i])) *comps[i] = before;
            *comps[i] = ClampEditValue(*comps[i], vmin, vmax);
            if (!SameBits(before, *comps[i])) {
                any = true;
                *changedAxis = i;
            }
        }
        ImGui::EndGroup();
    }
    return any;
}

} // namespace

bool EditVec3(const char* label, Vec3* v, float speed, float vmin, float vmax, const char* undoLabel,
              bool showLock) {
    SettlePendingEdit();
    // Scopes the fixed "##v3x" ids by label, so several vectors in one window stay distinct.
    ImGui::PushID(label);
    ImGui::TextUnformatted(label);
    float avail = ImGui::GetContentRegionAvail().x;
    // Splits the row into three fields after reserving 30 pixels for the lock and 28 for the axis
    // letters, never below 38. Example: 300 available with the lock gives (300 - 30 - 28) / 3 - 8
    // ≈ 72.7, and each drag gets 16 less, ≈ 56.7.
    float w = std::max(38.0f, (avail - (showLock ? 30.0f : 0.0f) - 28.0f) / 3.0f - 8.0f);
    static const char* const ids[3] = {"##v3x", "##v3y", "##v3z"};
    Vec3 c = *v;
    int axis = -1;
    // A scale shows its significant digits: 0.005 must not read as 0.01.
    bool any = Vec3Drags(label, ids, w - 16.0f, c, speed, vmin, vmax, &axis, showLock ? "%.4g" : "%.2f");
    if (showLock) {
        ImGui::SameLine();
        LockIconButton("##scaleLockIcon", &g_uniformScaleLock,
                       g_uniformScaleLock ? "Uniform scale locked: X/Y/Z scale together"
                                          : "Uniform scale unlocked: X/Y/Z scale independently",
                       ImVec2(26, 22), false);
        // The ratio is taken against *v, the value before this frame, so the other axes follow the
        // changed one; without the lock only the dragged axis changes.
        if (any && g_uniformScaleLock && axis >= 0) ApplyUniformScaleRatio(*v, c, axis, vmin, vmax);
    }
    if (any) {
        RecordContinuousEdit(undoLabel);
        *v = c;
    }
    ImGui::PopID();
    SettlePendingEdit();
    return any;
}

bool EditVec3Plain(const char* label, Vec3* v, float speed, float vmin, float vmax, const char* undoLabel) {
    SettlePendingEdit();
    ImGui::PushID(label);
    ImGui::TextUnformatted(label);
    float w = std::max(40.0f, ImGui::GetContentRegionAvail().x / 3.0f - 8.0f);
    static const char* const ids[3] = {"##colx", "##coly", "##colz"};
    Vec3 c = *v;
    int axis = -1;
    bool any = Vec3Drags(label, ids, w - 16.0f, c, speed, vmin, vmax, &axis);
    if (any) {
        RecordContinuousEdit(undoLabel);
        *v = c;
    }
    ImGui::PopID();
    SettlePendingEdit();
    return any;
}

namespace {

bool EditColorN(const char* id, float* values, int n, const char* undoLabel) {
    SettlePendingEdit();
    // A three-channel colour gets alpha 1 in the copy, but only the first n floats are compared
    // and written back, so values[3] is never touched when n is 3.
    float copy[4] = {values[0], values[1], values[2], n == 4 ? values[3] : 1.0f};
    bool touched = n == 4 ? ImGui::ColorEdit4(id, copy) : ImGui::ColorEdit3(id, copy);
    bool changed = touched && AllFinite(copy, n) && std::memcmp(copy, values, sizeof(float) * size_t(n)) != 0;
    if (changed) {
        RecordContinuousEdit(undoLabel);
        std::memcpy(values, copy, sizeof(float) * size_t(n));
    }
    SettlePendingEdit();
    return changed;
}

} // namespace

bool EditColor4(const char* id, float* rgba, const char* undoLabel) { return EditColorN(id, rgba, 4, undoLabel); }
bool EditColor3(const char* id, float* rgb, const char* undoLabel) { return EditColorN(id, rgb, 3, undoLabel); }

bool EditText(const char* id, char* buf, size_t size, const char* undoLabel) {
    SettlePendingEdit();
    // An empty buffer draws nothing and reports no change.
    if (size == 0) return false;
    char small[1024];
    std::vector<char> big;
    char* copy = small;
    // Buffers up to 1024 bytes are edited on the stack, larger ones in a heap copy of the same
    // size.
    if (size > sizeof(small)) {
        big.resize(size);
        copy = big.data();
    }
    std::memcpy(copy, buf, size);
    // Terminating the copy keeps InputText within size even when buf fills it completely.
    copy[size - 1] = '\0';
    bool changed = ImGui::InputText(id, copy, size) && std::strcmp(copy, buf) != 0;
    if (changed) {
        RecordContinuousEdit(undoLabel);
        CopyTextField(buf, size, copy);
    }
    SettlePendingEdit();
    return changed;
}

bool EditCheckbox(const char* label, bool* v, const char* undoLabel) {
    SettlePendingEdit();
    bool copy = *v;
    bool changed = ImGui::Checkbox(label, &copy) && copy != *v;
    if (changed) {
        // A toggle is one step and opens no pending entry, so no settle is needed afterwards.
        RecordDiscreteEdit(undoLabel);
        *v = copy;
    }
    return changed;
}

bool EditCombo(const char* id, int32_t* v, const char* const* labels, int count, const char* undoLabel) {
    SettlePendingEdit();
    int copy = *v;
    const bool inRange = copy >= 0 && copy < count;
    // A value outside 0..count-1 shows an empty preview instead of indexing labels out of bounds.
    bool open = ImGui::BeginCombo(id, inRange ? labels[copy] : "");
    ProbeEditItem("combo", id);
    if (open) {
        for (int i = 0; i < count; ++i) {
            // PushID(i) keeps entries with duplicate labels distinct; each entry is probed as
            // combo.<id>.<index>.
            ImGui::PushID(i);
            const bool selected = i == *v;
            if (ImGui::Selectable(labels[i], selected)) copy = i;
            char index[16];
            std::snprintf(index, sizeof(index), "%d", i);
            ProbeEditItem("combo", id, index);
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Reselecting the current entry leaves copy equal to *v, so nothing is recorded.
    bool changed = copy != *v;
    if (changed) {
        RecordDiscreteEdit(undoLabel);
        *v = copy;
    }
    return changed;
}
