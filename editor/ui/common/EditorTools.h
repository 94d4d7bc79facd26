#pragma once
// The active transform tool. The viewport's gizmo edits with it, the
// toolbar and shortcuts switch it, and the status bar names it.

#include <cstdint>

enum : int { kGizmoNone = -1, kGizmoMove = 0, kGizmoRotate = 1, kGizmoScale = 2 };

extern int32_t g_gizmoMode;
// A gizmo drag is under way (defined with the gizmo; the preview panel
// renders again on every frame of one).
extern bool g_gizmoDrag;
// The viewport's camera preview overlay (defined with the editor camera):
// shown or not, and the camera entity it shows (-1 none).
extern bool g_showPreview;
extern int32_t g_pvCamId;

// The scale lock shared by the scale gizmo and the inspector's scale row.
extern bool g_uniformScaleLock;
