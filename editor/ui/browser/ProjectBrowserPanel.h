#pragma once
// The "Project Browser" window: the breadcrumb, the tool strip ("##back",
// "##fwd", "##new" with "NewPopup", "##grid", "##list"), and the folder's
// entries as tiles or as the table "##pbTable", with selection, opening,
// "PROJ_FILE" drags, drops onto folders, context menus, the in-place
// "##rename" field and the delete confirmation. The state and every file
// operation live in editor/legacy/project; this draws them.
//
//   ProjectBrowserPanel()          drawn by the editor frame while g_showAssets is set
//   FileTex(ext)                   the icon texture of a file type (0: not loaded)
//   InstallProjectBrowserPanels()  the browser and the preview panel into g_editorHooks
//   g_projectBrowserTilesDrawn     entries drawn by the last frame (only visible ones)

#include <cstdint>

void ProjectBrowserPanel();
uint32_t FileTex(const char* ext);
void InstallProjectBrowserPanels();

extern int g_projectBrowserTilesDrawn;

// The file the delete confirmation asks about ("" when it is closed).
extern char g_projectBrowserDeleteAsk[1024];
