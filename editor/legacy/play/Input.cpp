/*
 * Keeps the game's input as global tables indexed by key code: the state in this frame, the state
 * in the previous frame, the mouse motion, and a list of named actions that each bind a key and an
 * optional alternate key. Each frame, InputBeginFrame must run before InputSample. It copies the
 * current states into g_inputPrev, then the source is read again, so InputDown and InputReleased
 * see the edges between the two tables. Only keys bound to a registered action are sampled from
 * g_inputSource. Mouse buttons occupy kInputMouseButtons slots from kInputMouseSlot.
 */
#include "editor/legacy/play/Input.h"

#include <cmath>
#include <cstring>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/Entity.h"

std::vector<InputAction> g_inputActions;
bool g_inputStates[kInputSlotCount] = {};
bool g_inputPrev[kInputSlotCount] = {};
float g_mouseDx = 0.0f, g_mouseDy = 0.0f;
InputSource g_inputSource;

namespace {

// Codes outside the table are treated as never down, rather than indexing past it.
bool HasSlot(int32_t code) { return code >= 0 && code < kInputSlotCount; }

bool SlotDown(const bool* table, int32_t code) { return HasSlot(code) && table[code]; }

bool SampleableKey(int32_t code) { return code >= kInputFirstKey && code <= kInputLastKey; }

// Codes outside kInputFirstKey..kInputLastKey are left as they are. A missing keyDown callback
// reads as up.
void SampleKey(int32_t code) {
    if (!SampleableKey(code)) return;
    g_inputStates[code] = g_inputSource.keyDown && g_inputSource.keyDown(code);
}

void SampleKeysAndButtons(bool buttons) {
    for (const InputAction& a : g_inputActions) {
        SampleKey(a.key);
        SampleKey(a.altKey);
    }
    // With buttons false, every mouse slot is forced up.
    for (int b = 0; b < kInputMouseButtons; ++b)
        g_inputStates[kInputMouseSlot + b] = buttons && g_inputSource.mouseButtonDown && g_inputSource.mouseButtonDown(b);
}

float FiniteDelta(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

bool InputRegister(const char* name, int32_t key, int32_t altKey, int32_t auxCode1, int32_t auxCode2, float auxScale,
                   bool auxFlag) {
    // Both codes must index the state tables. An action that fails this check is logged and is not
    // added.
    if (!HasSlot(key) || !HasSlot(altKey)) {
        Log(3, "Input action '%s' not registered: key codes must lie in 0..%d (got %d, %d)", name ? name : "", kInputSlotCount - 1,
            int(key), int(altKey));
        return false;
    }
    InputAction a;
    CopyTextField(a.actionName, name);
    a.key = key;
    a.altKey = altKey;
    a.auxCode1 = auxCode1;
    a.auxCode2 = auxCode2;
    a.auxScale = auxScale;
    a.auxFlag = auxFlag;
    g_inputActions.push_back(a);
    return true;
}

// Replaces every registered action. The auxiliary fields take the defaults declared by
// InputRegister.
void SetupDefaultInputs() {
    static const struct {
        const char* name;
        int32_t key, altKey;
    } defaults[] = {
        {"MoveForward", 87, 265}, {"MoveBack", 83, 264}, {"MoveLeft", 65, 263}, {"MoveRight", 68, 262},
        {"Jump", 32, 0},          {"Sprint", 340, 0},    {"Crouch", 341, 0},    {"Interact", 69, 0},
        {"Fire1", 500, 501},      {"Reload", 82, 0},     {"Pause", 256, 0},     {"Inventory", 258, 0},
    };
    g_inputActions.clear();
    for (const auto& d : defaults) InputRegister(d.name, d.key, d.altKey);
}

void InputBeginFrame() {
    std::memcpy(g_inputPrev, g_inputStates, sizeof g_inputStates);
    g_mouseDx = 0.0f;
    g_mouseDy = 0.0f;
}

void InputSample(bool mouseCaptured) {
    // A free mouse belongs to the editor (splitters, the transport buttons):
    // neither its buttons nor its motion reach the game.
    SampleKeysAndButtons(mouseCaptured);
    float dx = 0.0f, dy = 0.0f;
    if (mouseCaptured && g_inputSource.mouseDelta) g_inputSource.mouseDelta(&dx, &dy);
    InputSetMouseDelta(dx, dy);
}

void InputSyncToCurrent() {
    // Sampling the present state into both tables means keys already held report no Down edge on
    // the next frame.
    std::memset(g_inputStates, 0, sizeof g_inputStates);
    SampleKeysAndButtons(true);
    std::memcpy(g_inputPrev, g_inputStates, sizeof g_inputStates);
    InputSetMouseDelta(0.0f, 0.0f);
}

void InputClearStates() {
    // Leaves every key up in both frames, so no Down or Released edge follows.
    std::memset(g_inputStates, 0, sizeof g_inputStates);
    std::memset(g_inputPrev, 0, sizeof g_inputPrev);
    InputSetMouseDelta(0.0f, 0.0f);
}

bool InputHeld(const char* name) {
    if (!name) return false;
    for (const InputAction& a : g_inputActions) {
        // Several actions may share a name. A match on any of them counts.
        if (std::strcmp(a.actionName, name) != 0) continue;
        if (SlotDown(g_inputStates, a.key)) return true;
        // An altKey of 0 means no alternate key, so slot 0 is never consulted as an alternate.
        if (a.altKey != 0 && SlotDown(g_inputStates, a.altKey)) return true;
    }
    return false;
}

bool InputDown(const char* name) {
    if (!name) return false;
    for (const InputAction& a : g_inputActions) {
        if (std::strcmp(a.actionName, name) != 0) continue;
        // This is true only on the first frame of a press. For example, a key held through two
        // frames gives true and then false.
        if (SlotDown(g_inputStates, a.key) && !SlotDown(g_inputPrev, a.key)) return true;
        if (a.altKey != 0 && SlotDown(g_inputStates, a.altKey) && !SlotDown(g_inputPrev, a.altKey)) return true;
    }
    return false;
}

bool InputReleased(const char* name) {
    if (!name) return false;
    for (const InputAction& a : g_inputActions) {
        if (std::strcmp(a.actionName, name) != 0) continue;
        if (!SlotDown(g_inputStates, a.key) && SlotDown(g_inputPrev, a.key)) return true;
        if (a.altKey != 0 && !SlotDown(g_inputStates, a.altKey) && SlotDown(g_inputPrev, a.altKey)) return true;
    }
    return false;
}

void InputSetMouseDelta(float dx, float dy) {
    // Non-finite motion is stored as 0.
    g_mouseDx = FiniteDelta(dx);
    g_mouseDy = FiniteDelta(dy);
}
float InputMouseDX() { return g_mouseDx; }
float InputMouseDY() { return g_mouseDy; }
