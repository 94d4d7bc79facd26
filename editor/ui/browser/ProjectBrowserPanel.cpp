/*
 * Draws the Project Browser window: breadcrumb, tool strip and New menu, then the current folder's
 * cached entries as a tile grid or a table, then the delete and in-use confirmation modals. Its
 * state lives in g_projectBrowser, and the ProjectBrowser* model functions do the navigation,
 * refreshing, renaming, moving and deleting; this code draws and forwards input to them. Both
 * views index folders first, then files, through EntryAt, and draw only the rows in view. Each
 * drawn entry counts into g_projectBrowserTilesDrawn and may ask for a thumbnail, and
 * TickAssetThumbnails runs after the window ends. A delete is asked in two steps: the context menu
 * stores the path and the users, and DeleteConfirmation opens the modal later in the same panel
 * call, at window scope.
 */
#include "editor/ui/browser/ProjectBrowserPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"

#include "editor/assets/EditorIcons.h"
#include "editor/assets/Textures.h"
#include "editor/assets/thumbnails/AssetThumbnails.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/project/ProjectFileOps.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/ui/browser/PreviewPanel.h"
#include "editor/ui/common/DragPayload.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EntityPresets.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"

// Reset at the start of each ProjectBrowserPanel call, then raised once per grid tile or table row
// drawn, so it counts only the entries in view this frame.
int g_projectBrowserTilesDrawn = 0;
// The full path the delete modal asks about; it is emptied when the modal closes with either
// answer.
char g_projectBrowserDeleteAsk[1024] = "";

namespace {

// A column takes tile plus gap, 80 + 10 = 90 pixels.
constexpr float kTile = 80.0f;
constexpr float kTileGap = 10.0f;
constexpr float kToolButton = 28.0f;
constexpr const char* kDeletePopup = "Delete File?";
constexpr const char* kInUsePopup = "File In Use";
// Filled from ProjectFileUsers when Delete is chosen, and cleared with g_projectBrowserDeleteAsk.
std::vector<std::string> s_deleteUsers;  // who uses the file the delete question is about

// Whether the rename field was active last frame. The field loses activity on the frame Enter or
// Escape is pressed, so this keeps those keys counting.
bool s_renameWasActive = false;
// Set from inside the context menu and consumed by DeleteConfirmation, so the modal is opened
// outside the entry's ID scope and popup.
bool s_openDeletePopup = false;

// The entry's label colour, kept legible on the light look too.
ImU32 EntryColor(const ProjectBrowserFileEntry& e) {
    // Folders use the folder colour; files get a colour by extension.
    const BrowserColor c = e.isDir ? kFolderColor : FileColor(Ext(e.name).c_str());
    return ImGui::GetColorU32(ReadableTextColor(ImVec4(c.r, c.g, c.b, c.a)));
}

uint32_t EntryIcon(const ProjectBrowserFileEntry& e) {
    return e.isDir ? g_icoFolder : FileTex(Ext(e.name).c_str());
}

bool IsThumbnailImage(const ProjectBrowserFileEntry& e) {
    const std::string ext = Ext(e.name);
    // Only these three extension strings, compared exactly, load an image thumbnail through
    // GetThumb.
    return !e.isDir && (ext == ".png" || ext == ".jpg" || ext == ".jpeg");
}

// A file counts as selected only while no entity is, matching PreviewPanel's precedence.
bool IsSelected(const ProjectBrowserFileEntry& e) { return g_selId < 0 && e.fullPath == g_selFilePath; }

// Visible entries only, so tests and end-to-end runs can find them.
void ProbeEntry(const char* what, const ProjectBrowserFileEntry& e) {
    // For example, the entry "rock.png" gives the probe name "browser.entry.rock.png".
    const std::string name = std::string("browser.") + what + "." + e.name;
    UiProbeLastItem(name.c_str());
}

Entity* AssignableEntity() {
    if (Entity* e = GetSel()) return e;
    // Falls back to the last entity selected; GetEnt may still find none, and callers check for
    // null.
    return GetEnt(g_lastEntitySelId);
}

// ---- Tool strip --------------------------------------------------------------

void FallbackGlyph(ImDrawList* dl, ImVec2 min, ImVec2 max, const char* glyph, ImU32 colour) {
    const ImVec2 size = ImGui::CalcTextSize(glyph);
    // Centres the text glyph in the icon box when an icon texture is missing.
    dl->AddText(ImVec2((min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f), colour, glyph);
}

// A square icon button; a disabled one ignores presses and is drawn dim.
bool ToolButton(const char* id, uint32_t icon, const char* glyph, const char* tooltip, bool disabled, bool active) {
    const EditorColors& pal = EditorPalette();
    ImVec4 normal = pal.quietButton, hovered = pal.quietButtonHovered, pressed = pal.quietButtonActive;
    // A disabled button looks the same in all three states.
    if (disabled) normal = hovered = pressed = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    // An active button shows its pressed colour in all states, so it reads as held down.
    if (active) normal = hovered = pressed;
    ImGui::PushStyleColor(ImGuiCol_Button, normal);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, pressed);
    const bool clicked = ImGui::Button(id, ImVec2(kToolButton, kToolButton));
    ImGui::PopStyleColor(3);
    // The icon is inset 5 pixels, 18x18 in a 28-pixel button.
    const ImVec2 min(ImGui::GetItemRectMin().x + 5, ImGui::GetItemRectMin().y + 5);
    const ImVec2 max(ImGui::GetItemRectMax().x - 5, ImGui::GetItemRectMax().y - 5);
    // White on the accent of an active button, else the look's icon colour.
    const ImU32 tint = disabled ? pal.iconDisabled : active ? IM_COL32_WHITE : pal.icon;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (icon) dl->AddImage(ImTextureID(icon), min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
    else FallbackGlyph(dl, min, max, glyph, tint);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    // The button is not wrapped in BeginDisabled, so presses on a disabled one are filtered out
    // here.
    return clicked && !disabled;
}

void Breadcrumb(ProjectBrowserState& s) {
    ImGui::BeginChild("##pbBread", ImVec2(0, 24), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::TextUnformatted("  ");
    const std::vector<BreadcrumbPart> parts = ProjectBrowserBreadcrumb(s.curDir, g_projectRoot);
    for (size_t i = 0; i < parts.size(); ++i) {
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted("  >  ");
        ImGui::SameLine(0, 0);
        // Pushing the index keeps two crumbs with the same label from sharing an ID.
        ImGui::PushID(int(i));
        if (ImGui::SmallButton(parts[i].label.c_str())) ProjectBrowserNavigate(s, parts[i].path);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void ToolStrip(ProjectBrowserState& s) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    // Where the two right-hand buttons start: two buttons, a 3-pixel gap and a 2-pixel margin. For
    // example, with the cursor at 8 and 400 available, 8 + 400 - 61 = 347.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - (2 * kToolButton + 3 + 2);
    if (ToolButton("##back", g_icoBack, "<", "Back", s.navBack.empty(), false)) ProjectBrowserBack(s);
    ImGui::SameLine(0, 3);
    if (ToolButton("##fwd", g_icoForward, ">", "Forward", s.navFwd.empty(), false)) ProjectBrowserForward(s);
    ImGui::SameLine(0, 3);
    // The popup ID is made in the window's scope, where NewPopup's BeginPopup looks for it right
    // after ToolStrip.
    if (ToolButton("##new", g_icoNew, "+", "New", false, false)) ImGui::OpenPopup("NewPopup");
    UiProbeLastItem("browser.new");
    // In a narrow window the right group follows the New button instead of overlapping it.
    ImGui::SameLine(std::max(right, ImGui::GetCursorPosX()));
    if (ToolButton("##grid", g_icoGrid, "#", "Grid View", false, s.gridView)) s.gridView = true;
    UiProbeLastItem("browser.grid");
    ImGui::SameLine(0, 3);
    if (ToolButton("##list", g_icoList, "=", "List View", false, !s.gridView)) s.gridView = false;
    UiProbeLastItem("browser.list");
    ImGui::PopStyleVar(2);
}

void NewPopup(ProjectBrowserState& s) {
    if (!ImGui::BeginPopup("NewPopup")) return;
    if (ImGui::MenuItem("Folder")) ProjectBrowserNewFolder(s);
    UiProbeLastItem("browser.new.folder");
    ImGui::Separator();
    if (ImGui::MenuItem("Script (.fs)")) ProjectBrowserNewScript(s);
    UiProbeLastItem("browser.new.script");
    if (ImGui::MenuItem("Material (.mat)")) ProjectBrowserNewMaterial(s);
    UiProbeLastItem("browser.new.material");
    if (ImGui::MenuItem("Scene (.korvane)")) ProjectBrowserNewScene(s);
    UiProbeLastItem("browser.new.scene");
    ImGui::EndPopup();
}

// ---- Entries -------------------------------------------------------------------

void RenameField(ProjectBrowserState& s, float width) {
    ImGui::SetNextItemWidth(width);
    // g_renameFocus is a one-shot request: the field takes the keyboard once, and last frame's
    // activity is forgotten so old keys do not count.
    if (g_renameFocus) {
        ImGui::SetKeyboardFocusHere();
        g_renameFocus = false;
        s_renameWasActive = false;
    }
    const bool entered = ImGui::InputText("##rename", g_renameBuf, sizeof g_renameBuf,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    UiProbeLastItem("browser.rename");
    const bool active = ImGui::IsItemActive();
    // Active now or last frame, since the field deactivates on the very frame Enter or Escape ends
    // it.
    const bool focused = active || s_renameWasActive;
    const bool escaped = focused && ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    // Keyboard navigation can take the field's own Enter on the frame the
    // field got the keyboard; the key itself always means "done".
    const bool enter = entered || (focused && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                                               ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)));
    // Clicking away after typing commits, the same as Enter.
    const bool leftAfterEdit = ImGui::IsItemDeactivatedAfterEdit();
    s_renameWasActive = active;
    // Escape is checked first, so Escape and Enter together cancel.
    if (escaped) {
        ProjectBrowserEndRename();
    } else if (enter || leftAfterEdit) {
        ProjectBrowserCommitRename(s);
    }
    // Leaving the field without changing its text keeps the rename open.
}

void EntryDragDrop(ProjectBrowserState& s, const ProjectBrowserFileEntry& e) {
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
        // The payload is the path with its terminating NUL, size + 1 bytes.
        ImGui::SetDragDropPayload("PROJ_FILE", e.fullPath.c_str(), e.fullPath.size() + 1);
        ImGui::TextUnformatted(e.name.c_str());
        ImGui::EndDragDropSource();
    }
    // Only folders accept dropped entries; files are only drag sources.
    if (!e.isDir || !ImGui::BeginDragDropTarget()) return;
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PROJ_FILE")) {
        const std::string dragged = PayloadText(p);
        // An empty payload text is ignored instead of being moved.
        if (!dragged.empty()) ProjectBrowserMoveInto(s, dragged, e.fullPath);
    }
    ImGui::EndDragDropTarget();
}

void ImportItem(const ProjectBrowserFileEntry& e) {
    const bool sceneAsset = IsMeshAsset(e.fullPath.c_str()) || IsScriptAsset(e.fullPath.c_str()) ||
                            IsMaterialAsset(e.fullPath.c_str()) || IsPrefabAsset(e.fullPath.c_str());
    // A scene file's Import asks for the scene to open, and skips the entity import below.
    if (Ext(e.name) == ".korvane") {
        if (ImGui::MenuItem("Import")) ProjectBrowserRequestSceneOpen(e.fullPath);
        return;
    }
    // Offered only where it does what it says: an entity made from the file.
    if (!sceneAsset) return;
    const bool available = g_editorHooks.createEntityFromAsset != nullptr;
    // The log line is written only when the import reports success (a non-negative result).
    if (ImGui::MenuItem("Import", nullptr, false, available) && CreateEntityFromAssetWithUndo(e.fullPath.c_str()) >= 0)
        Log(2, "Imported asset: %s", e.fullPath.c_str());
    if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Asset import is not available in this build yet.");
}

void EntryContextMenu(ProjectBrowserState& s, const ProjectBrowserFileEntry& e, bool table) {
    // The popup is tied to the last item drawn, which is the entry's tile button or row
    // selectable.
    if (!ImGui::BeginPopupContextItem("##entryCtx")) return;
    const bool scene = !e.isDir && Ext(e.name) == ".korvane";
    if (e.isDir) {
        if (ImGui::MenuItem("Open")) ProjectBrowserNavigate(s, e.fullPath);
    } else {
        ImportItem(e);
    }
    // A scene gets both Import and Open Scene, and both make the same request.
    if (scene && ImGui::MenuItem("Open Scene")) ProjectBrowserRequestSceneOpen(e.fullPath);
    // A prefab opens as a scene of its own; saving it writes the prefab.
    if (!e.isDir && IsPrefabAsset(e.fullPath.c_str()) && ImGui::MenuItem("Open Prefab"))
        ProjectBrowserRequestSceneOpen(e.fullPath);
    if (ImGui::MenuItem("Rename")) ProjectBrowserBeginRename(e.fullPath);
    UiProbeLastItem("browser.ctx.rename");
    if (ImGui::MenuItem("Show in Folder")) OpenPath(e.fullPath.c_str(), true);
    if (ImGui::MenuItem("Copy Path")) ImGui::SetClipboardText(e.fullPath.c_str());
    if (!e.isDir && IsScriptAsset(e.fullPath.c_str())) {
        const bool available = g_editorHooks.openScriptInEditor != nullptr;
        if (ImGui::MenuItem("Edit in Script Editor", nullptr, false, available))
            g_editorHooks.openScriptInEditor(e.fullPath.c_str());
    }
    // The table flag limits this item and the import below to the list view's menu.
    if (table && !e.isDir && IsMaterialAsset(e.fullPath.c_str())) {
        // The item is shown only when an entity can take the material, either selected now or
        // selected last.
        if (Entity* target = AssignableEntity()) {
            if (ImGui::MenuItem("Assign Material to Selected", nullptr, false,
                                g_editorHooks.attachAssetToEntity != nullptr))
                AttachAssetWithUndo(target->id, e.fullPath.c_str());
        }
    }
    if (table && !e.isDir && (IsMeshAsset(e.fullPath.c_str()) || IsPrefabAsset(e.fullPath.c_str()))) {
        const bool available = g_editorHooks.createEntityFromAsset != nullptr;
        if (ImGui::MenuItem("Import to Scene", nullptr, false, available))
            CreateEntityFromAssetWithUndo(e.fullPath.c_str());
        if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Model import is not available in this build yet.");
    }
    if (!e.isDir) {
        ImGui::Separator();
        if (ImGui::MenuItem("Delete")) {
            CopyPathField(g_projectBrowserDeleteAsk, e.fullPath);
            // The users are computed when Delete is chosen, not each frame the modal is drawn.
            s_deleteUsers = ProjectFileUsers(e.fullPath);
            s_openDeletePopup = true;
        }
        UiProbeLastItem("browser.ctx.delete");
    }
    ImGui::EndPopup();
}

// Everything both views share once the entry's item is drawn.
void EntryInteraction(ProjectBrowserState& s, const ProjectBrowserFileEntry& e, bool table) {
    EntryDragDrop(s, e);
    EntryContextMenu(s, e, table);
}

void GridTile(ProjectBrowserState& s, const ProjectBrowserFileEntry& e, ImVec2 p0, float labelH) {
    ImGui::PushID(e.name.c_str());
    // While renaming, the tile's button is only the square, so it does not cover the rename field
    // drawn below it.
    const bool renaming = g_renamePath == e.fullPath;
    ImGui::SetCursorScreenPos(p0);
    ImGui::InvisibleButton("##tile", ImVec2(kTile, renaming ? kTile : kTile + labelH));
    ProbeEntry("entry", e);
    const bool hovered = ImGui::IsItemHovered();
    // Every click selects, the first of a double click too; the second opens.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ProjectBrowserSelect(e);
    const bool open = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Drag, drop and the context menu attach to the last item, so they must follow the invisible
    // button before anything else is submitted.
    EntryInteraction(s, e, false);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + kTile, p0.y + kTile);
    const EditorColors& pal = EditorPalette();
    dl->AddRectFilled(p0, p1, hovered ? pal.tileHovered : pal.tile, 6.0f);
    dl->AddRect(ImVec2(p0.x + 0.5f, p0.y + 0.5f), ImVec2(p1.x - 0.5f, p1.y - 0.5f), pal.tileOutline, 6.0f, 1.0f);
    if (IsSelected(e)) dl->AddRect(p0, p1, IM_COL32(0, 102, 217, 255), 6.0f, 2.0f);
    uint32_t thumb = IsThumbnailImage(e) ? GetThumb(e.fullPath.c_str()) : 0;
    // Models and materials show a rendered picture once it is made.
    const AssetThumb rendered = e.isDir ? AssetThumb() : AssetThumbnailFor(e.fullPath, e.size, e.mtime);
    // A rendered picture replaces the GetThumb image.
    if (rendered.tex) thumb = rendered.tex;
    // Precedence: a broken mark, then the folder icon, then a picture, then the type icon. A
    // broken folder can't occur, as folders get an empty AssetThumb.
    if (rendered.broken) {
        // A file that could not be rendered: its icon in red, and a cross.
        if (uint32_t icon = EntryIcon(e))
            dl->AddImage(ImTextureID(icon), ImVec2(p0.x + 14, p0.y + 14), ImVec2(p1.x - 14, p1.y - 14), ImVec2(0, 0),
                         ImVec2(1, 1), IM_COL32(235, 110, 110, 255));
        // A red disc 16 pixels in from the tile's top-right corner, with a white cross drawn over
        // it.
        const ImVec2 c(p1.x - 16, p0.y + 16);
        dl->AddCircleFilled(c, 9.0f, IM_COL32(200, 50, 50, 255));
        dl->AddLine(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), IM_COL32_WHITE, 2.0f);
        dl->AddLine(ImVec2(c.x - 4, c.y + 4), ImVec2(c.x + 4, c.y - 4), IM_COL32_WHITE, 2.0f);
        UiProbeText(("browser.broken." + e.name).c_str(), "1");
    } else if (e.isDir && g_icoFolder) {
        dl->AddImage(ImTextureID(g_icoFolder), ImVec2(p0.x + 14, p0.y + 14), ImVec2(p1.x - 14, p1.y - 14),
                     ImVec2(0, 0), ImVec2(1, 1), pal.folderIcon);
    } else if (thumb) {
        dl->AddImage(ImTextureID(thumb), ImVec2(p0.x + 4, p0.y + 4), ImVec2(p1.x - 4, p1.y - 4));
    } else if (uint32_t icon = EntryIcon(e)) {
        dl->AddImage(ImTextureID(icon), ImVec2(p0.x + 14, p0.y + 14), ImVec2(p1.x - 14, p1.y - 14), ImVec2(0, 0),
                     ImVec2(1, 1), pal.icon);
    }

    const ImVec2 labelPos(p0.x, p1.y + 2);
    if (renaming) {
        ImGui::SetCursorScreenPos(labelPos);
        RenameField(s, kTile);
    } else {
        const bool fits = ImGui::CalcTextSize(e.name.c_str()).x <= kTile;
        // ProjectBrowserTileLabel is told whether the whole name fits in the 80-pixel tile.
        const std::string label = ProjectBrowserTileLabel(e.name, fits);
        // The label is clipped to the tile plus half the gap, so a long name cannot run into the
        // next tile.
        dl->PushClipRect(labelPos, ImVec2(p0.x + kTile + kTileGap * 0.5f, labelPos.y + labelH), true);
        dl->AddText(labelPos, EntryColor(e), label.c_str());
        dl->PopClipRect();
    }
    if (open) ProjectBrowserOpen(s, e, g_editorHooks.openScriptInEditor);
    ImGui::PopID();
    ++g_projectBrowserTilesDrawn;
}

const ProjectBrowserFileEntry& EntryAt(const ProjectBrowserState& s, size_t i) {
    // Folders first, then files; i must be less than the sum of both counts.
    return i < s.cachedDirs.size() ? s.cachedDirs[i] : s.cachedFiles[i - s.cachedDirs.size()];
}

void GridView(ProjectBrowserState& s) {
    const size_t count = s.cachedDirs.size() + s.cachedFiles.size();
    // How many 80-pixel tiles with 10-pixel gaps fit, at least one. For example, 370 available
    // gives (370 + 10) / 90 = 4.2, so 4 columns, 4*80 + 3*10 = 350 wide.
    const int columns = std::max(1, int((ImGui::GetContentRegionAvail().x + kTileGap) / (kTile + kTileGap)));
    // Rounds up. For example, 9 entries in 4 columns give 3 rows, the last holding one tile.
    const int rows = int((count + size_t(columns) - 1) / size_t(columns));
    const float labelH = ImGui::GetFrameHeight();
    const float rowH = kTile + 2.0f + labelH;
    // The clipper needs the full step, including the item spacing each row's Dummy adds.
    const float rowStep = rowH + ImGui::GetStyle().ItemSpacing.y;
    // Only the rows in view are drawn, and only their tiles ask for thumbnails.
    ImGuiListClipper clipper;
    clipper.Begin(rows, rowStep);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const ImVec2 rowStart = ImGui::GetCursorScreenPos();
            for (int c = 0; c < columns; ++c) {
                const size_t i = size_t(r) * size_t(columns) + size_t(c);
                // The last row may be partial.
                if (i >= count) break;
                GridTile(s, EntryAt(s, i), ImVec2(rowStart.x + float(c) * (kTile + kTileGap), rowStart.y), labelH);
            }
            // Tiles are placed absolutely, so the cursor goes back to the row start and one Dummy
            // advances the layout by exactly one row.
            ImGui::SetCursorScreenPos(rowStart);
            ImGui::Dummy(ImVec2(1.0f, rowH));
        }
    }
}

void TableRow(ProjectBrowserState& s, const ProjectBrowserFileEntry& e) {
    ImGui::TableNextRow();
    ImGui::PushID(e.name.c_str());
    ImGui::TableSetColumnIndex(0);
    if (uint32_t icon = EntryIcon(e)) {
        ImGui::ImageWithBg(ImTextureRef(ImTextureID(icon)), ImVec2(18, 18), ImVec2(0, 0), ImVec2(1, 1), ImVec4(0, 0, 0, 0),
                           ImGui::ColorConvertU32ToFloat4(EditorPalette().icon));
        ImGui::SameLine();
    }
    if (g_renamePath == e.fullPath) {
        RenameField(s, ImGui::GetContentRegionAvail().x - 10.0f);
    } else {
        // The name is drawn apart from the selectable, so names holding "##"
        // are shown whole.
        const bool clicked = ImGui::Selectable("##row", IsSelected(e), ImGuiSelectableFlags_AllowDoubleClick);
        ProbeEntry("entry", e);
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        // The name is centred vertically in the row's selectable.
        const ImVec2 at(min.x, min.y + (max.y - min.y - ImGui::GetTextLineHeight()) * 0.5f);
        ImGui::GetWindowDrawList()->AddText(at, EntryColor(e), e.name.c_str());
        EntryInteraction(s, e, true);
        if (clicked) {
            // The first click selects; the second of a double click opens instead.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ProjectBrowserOpen(s, e, g_editorHooks.openScriptInEditor);
            else ProjectBrowserSelect(e);
        }
    }
    ImGui::TableSetColumnIndex(1);
    // Folders leave the Size column empty.
    if (!e.isDir) ImGui::TextUnformatted(FormatBrowserSize(e.size).c_str());
    ImGui::TableSetColumnIndex(2);
    ImGui::TextUnformatted(BrowserTypeText(e.name).c_str());
    ImGui::TableSetColumnIndex(3);
    ImGui::TextUnformatted(FormatBrowserDate(e.mtime).c_str());
    ImGui::PopID();
    ++g_projectBrowserTilesDrawn;
}

void TableView(ProjectBrowserState& s) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersOuterH |
                                  ImGuiTableFlags_BordersV | ImGuiTableFlags_ScrollY;
    // BeginTable returns false when the table is not visible; nothing is drawn and no EndTable is
    // owed.
    if (!ImGui::BeginTable("##pbTable", 4, flags)) return;
    // The header row stays at the top while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableSetupColumn("Date Modified", ImGuiTableColumnFlags_WidthFixed, 140.0f);
    ImGui::TableHeadersRow();
    ImGuiListClipper clipper;
    // No row height is given, so the clipper measures the first row itself.
    clipper.Begin(int(s.cachedDirs.size() + s.cachedFiles.size()));
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) TableRow(s, EntryAt(s, size_t(i)));
    ImGui::EndTable();
}

// "Used by:" and at most a dozen users, then how many more.
void UsersList(const std::vector<std::string>& users) {
    if (users.empty()) return;
    ImGui::TextColored(ImVec4(1.0f, 0.76f, 0.24f, 1.0f), "Used by:");
    UiProbeLastItem("browser.usedby");
    // For example, 15 users show 12 names and "... and 3 more".
    const size_t shown = std::min<size_t>(users.size(), 12);
    for (size_t i = 0; i < shown; ++i) ImGui::BulletText("%s", users[i].c_str());
    if (users.size() > shown) ImGui::TextDisabled("... and %zu more", users.size() - shown);
}

// A rename or move of a file in use waits for this answer.
void InUseConfirmation(ProjectBrowserState& s) {
    // The modal is driven by g_pendingFileMove: it is opened on any frame the move is pending and
    // not yet shown.
    if (!g_pendingFileMove.active) return;
    if (!ImGui::IsPopupOpen(kInUsePopup)) ImGui::OpenPopup(kInUsePopup);
    if (!ImGui::BeginPopupModal(kInUsePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const PendingFileMove& p = g_pendingFileMove;
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is used.
    const std::string name = p.from.substr(p.from.rfind('/') + 1);
    if (p.rename) ImGui::Text("Rename \"%s\" to \"%s\"?", name.c_str(), p.name.c_str());
    else ImGui::Text("Move \"%s\" into %s?", name.c_str(), p.name.c_str());
    UsersList(p.users);
    ImGui::TextDisabled("Every reference in the project's scenes and materials will follow it.");
    // -1 is no answer yet, 0 cancel, 1 proceed; only an answer closes the modal and reaches the
    // model.
    int answer = -1;
    if (ImGui::Button(p.rename ? "Rename Anyway" : "Move Anyway", ImVec2(140, 0))) answer = 1;
    UiProbeLastItem("browser.inuse.proceed");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) answer = 0;
    UiProbeLastItem("browser.inuse.cancel");
    if (answer >= 0) {
        ImGui::CloseCurrentPopup();
        ProjectBrowserAnswerPendingMove(s, answer == 1);
    }
    ImGui::EndPopup();
}

void DeleteConfirmation(ProjectBrowserState& s) {
    // The flag is consumed once, so the modal is opened a single time per Delete choice.
    if (s_openDeletePopup) {
        ImGui::OpenPopup(kDeletePopup);
        s_openDeletePopup = false;
    }
    if (!ImGui::BeginPopupModal(kDeletePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* slash = std::strrchr(g_projectBrowserDeleteAsk, '/');
    ImGui::Text("Move \"%s\" to the trash?", slash ? slash + 1 : g_projectBrowserDeleteAsk);
    UsersList(s_deleteUsers);
    if (!s_deleteUsers.empty()) ImGui::TextDisabled("They will show it as missing.");
    ImGui::TextDisabled("It can be restored from the desktop's trash.");
    bool close = false;
    if (ImGui::Button("Move to Trash", ImVec2(140, 0))) {
        // Both Move to Trash and Cancel then clear the stored path and users and close the modal.
        ProjectBrowserDelete(s, g_projectBrowserDeleteAsk);
        close = true;
    }
    UiProbeLastItem("browser.delete.confirm");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) close = true;
    if (close) {
        g_projectBrowserDeleteAsk[0] = '\0';
        s_deleteUsers.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

uint32_t FileTex(const char* ext) {
    switch (FileIconKindFor(ext)) {
    case FileIconKind::Model: return g_icoModel;
    case FileIconKind::Image: return g_icoImage;
    case FileIconKind::Audio: return g_icoAudio;
    case FileIconKind::Code: return g_icoCode;
    case FileIconKind::Scene: return g_icoScene;
    case FileIconKind::File: return g_icoFile;
    }
    // Reached only for a kind value none of the cases list; it then gets the generic file icon.
    return g_icoFile;
}

void ProjectBrowserPanel() {
    // Reset before the early returns, so a hidden browser reports zero entries drawn.
    g_projectBrowserTilesDrawn = 0;
    if (!ImGui::Begin("Project Browser", &g_showAssets)) {
        ImGui::End();
        return;
    }
    if (!g_projectRoot[0]) {
        ImGui::TextDisabled("No project open");
        ImGui::End();
        return;
    }
    ProjectBrowserState& s = g_projectBrowser;
    // Runs before the breadcrumb, which reads s.curDir.
    ProjectBrowserEnsureCurrentDir(s, g_projectRoot);
    Breadcrumb(s);
    ToolStrip(s);
    NewPopup(s);
    ImGui::Separator();
    ImGui::BeginChild("##pbFiles", ImVec2(0, 0));
    // Called inside the file list's child window with ImGui's clock, so the model can decide
    // whether a refresh is due.
    ProjectBrowserRefreshIfDue(s, ImGui::GetTime());
    if (s.cacheValid) {
        if (s.gridView) GridView(s);
        else TableView(s);
    } else {
        ImGui::TextDisabled("Directory not found: %s", s.curDir.c_str());
    }
    ImGui::EndChild();
    UiProbeLastItem("browser.files");
    // A hierarchy row dropped on the files becomes a prefab in this folder.
    // The whole list takes it, entries included (a child window is no item
    // the plain target could follow).
    const ImRect filesRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // A custom target over the child window's rectangle, with its own ID, since the child window
    // cannot serve as an ordinary drop target.
    if (ImGui::BeginDragDropTargetCustom(filesRect, ImGui::GetID("##pbFilesDrop"))) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("ENT")) {
            int32_t id = -1;
            // The id is read only when the payload is exactly one int32_t; any other size leaves
            // -1.
            if (p->DataSize == int(sizeof id)) std::memcpy(&id, p->Data, sizeof id);
            // A forced refresh lists the new prefab file on the next refresh.
            if (SaveEntityAsPrefab(id, s.curDir)) s.forceRefresh = true;
        }
        ImGui::EndDragDropTarget();
    }
    // Both modals are drawn at window scope, after the file list, so they keep the window's ID and
    // outlive the context menu's popup.
    DeleteConfirmation(s);
    InUseConfirmation(s);
    ImGui::End();
    // The tiles drawn asked for the pictures they lack: one is made now.
    TickAssetThumbnails();
}

// Installs both panels as editor hooks, so the editor frame can call them.
void InstallProjectBrowserPanels() {
    g_editorHooks.projectBrowserPanel = ProjectBrowserPanel;
    g_editorHooks.previewPanel = PreviewPanel;
}
