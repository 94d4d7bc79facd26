#pragma once
// The active transform tool and the viewport preferences the settings panel
// edits. The viewport's gizmo edits with them, the toolbar and shortcuts
// switch the tool, and the status bar names it.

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

// Viewport preferences (kept by the layout state, edited in Settings).
extern float g_cameraNavSpeed;  // used clamped to [0.1, 10]
extern float g_gridSnap;        // snap step for move drags
extern int32_t g_vpResScale;    // 0 "1x", 1 "2x", 2 "3x"
