/*
 * Start-up defaults: move tool, unit speed and snap, 1x resolution.
 */
#include "editor/ui/common/EditorTools.h"

int32_t g_gizmoMode = kGizmoMove;
float g_cameraNavSpeed = 1.0f;
float g_gridSnap = 1.0f;
int32_t g_vpResScale = 0;
