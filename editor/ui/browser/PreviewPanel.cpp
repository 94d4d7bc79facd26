/*
 * Draws the Preview window for whatever the editor has selected: the entity named by g_selId if
 * there is one, otherwise the file in g_selFilePath. PreviewPanel picks between the two, and
 * EntityPreview and FilePreview hand each kind to its own drawer. The 3D kinds share one preview
 * target (g_pvFBO, g_pvTex, g_pvW, g_pvH) and the g_previewDirty flag: RenderDue decides, the
 * caller renders and then clears the flag itself. Each preview first passes a context string to
 * PreviewResetCamera, then renders if due, then shows the target through
 * DrawInteractivePreviewTexture, which turns mouse input into PreviewOrbit, PreviewPan,
 * PreviewZoom and PreviewResetView calls.
 */
#include "editor/ui/browser/PreviewPanel.h"
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/assets/Textures.h"
#include "editor/assets/thumbnails/AssetThumbnails.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/MainLoopWake.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ScenePasses.h"
#include "editor/ui/browser/PreviewRender.h"
#include "editor/ui/browser/ProjectBrowserPanel.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTools.h"
#include "editor/ui/common/EntityPresets.h"
#include "editor/ui/common/UiProbe.h"

namespace {

// The area left for the picture once bottomReserve pixels are kept for controls, each side at
// least 96. For example, 300x200 available with a reserve of 28 gives 300x172, and 50x100 gives
// 96x96 (100 - 28 = 72, raised to 96).
ImVec2 PreviewSize(float bottomReserve) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    return ImVec2(std::max(96.0f, avail.x), std::max(96.0f, avail.y - bottomReserve));
}

// A render is due when marked dirty, or when the panel changed size (the
// old image would be stretched). Without a preview target nothing renders.
bool RenderDue(ImVec2 size) {
    // A layout pass is never shown; the pass that is renders.
    if (!g_pvFBO || MainLoopIsLayoutPass()) return false;
    // Sizes are compared as truncated ints, so a panel 412.7 wide against a target 412 wide is no
    // change and does not re-render.
    if (int(size.x) != g_pvW || int(size.y) != g_pvH) g_previewDirty = true;
    // Textures that were still decoding at the last render have come since.
    static uint64_t s_uploadsSeen = 0;
    // s_uploadsSeen is one static shared by the entity and the model previews. Only a render that
    // missed textures is redone, and only once the upload generation has moved past the one seen
    // at that render.
    if (g_previewMissedTextures && g_textureUploadGeneration != s_uploadsSeen) g_previewDirty = true;
    // The generation is recorded only when a render is about to happen, so uploads that arrive
    // between renders still count at the next check.
    if (g_previewDirty) s_uploadsSeen = g_textureUploadGeneration;
    // The flag is left set; each caller clears g_previewDirty after its render, or the preview
    // would render on every frame.
    return g_previewDirty;
}

// A full-width button that calls the script editor hook. It is disabled while no hook is
// installed, and the press is guarded by available as well, so a null hook is never called.
void OpenScriptButton(const char* label, const char* path) {
    const bool available = g_editorHooks.openScriptInEditor != nullptr;
    ImGui::BeginDisabled(!available);
    if (ImGui::Button(label, ImVec2(-FLT_MIN, 0)) && available) g_editorHooks.openScriptInEditor(path);
    ImGui::EndDisabled();
}

// The first matching kind wins: a camera entity shows its view, even if it also has a mesh, then
// UI or canvas entities get the card, then meshes or any entity with children get the orbitable
// render, and anything else gets a note.
void EntityPreview(Entity& e) {
    char context[32];
    // "entity:" plus at most 11 characters for an int fits in the 32 bytes. The prefix keeps
    // entity contexts apart from the file paths FilePreview passes.
    std::snprintf(context, sizeof context, "entity:%d", e.id);
    PreviewResetCamera(context);
    ImGui::TextUnformatted(e.name);
    ImGui::SameLine();
    ImGui::TextDisabled("Entity #%d", e.id);
    ImGui::Separator();
    if (e.hasCamera) {
        const ImVec2 size = PreviewSize(28);
        if (RenderDue(size)) {
            // This branch resizes the target itself before RenderPreviewFBO; the mesh branch below
            // leaves the resize to DrawSelectedEntityPreviewToFBO.
            ResizePreviewFBO(int(size.x), int(size.y));
            RenderPreviewFBO(e.id);
            g_previewDirty = false;
        }
        // Not interactive: the picture comes from the camera entity, not from the preview camera
        // that orbit and zoom move.
        DrawInteractivePreviewTexture("##cameraEntityPreview", size, false);
        if (ImGui::Button("Use For Viewport Camera Preview", ImVec2(-FLT_MIN, 0))) {
            // Makes this entity the camera the viewport's preview shows, and turns that preview
            // on.
            g_pvCamId = e.id;
            g_showPreview = true;
        }
    } else if (e.hasUI || e.hasCanvas) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The card takes the full width and the height less 24, at least 120 tall.
        DrawUIPreviewCard(e, ImVec2(avail.x, std::max(120.0f, avail.y - 24.0f)));
    } else if (e.hasMesh || !e.children.empty()) {
        const ImVec2 size = PreviewSize(28);
        if (RenderDue(size)) {
            // Also reached by an entity without a mesh whose children may have one.
            DrawSelectedEntityPreviewToFBO(&e, int(size.x), int(size.y));
            g_previewDirty = false;
        }
        DrawInteractivePreviewTexture("##entity3DPreview", size, true);
    } else {
        ImGui::TextDisabled("No renderable preview for this entity yet.");
        // An empty scriptPath (first char zero) means no script, so the button is offered only
        // when one is set.
        if (e.script.scriptPath[0]) OpenScriptButton("Open Script", e.script.scriptPath);
    }
}

void OpenButton(const char* label, const std::string& path) {
    // Opens the file itself; the same call with true backs Show in Folder in the project browser.
    if (ImGui::Button(label, ImVec2(-FLT_MIN, 0))) OpenPath(path.c_str(), false);
}

void ModelPreview(const std::string& path) {
    const ImVec2 size = PreviewSize(32);
    if (RenderDue(size)) {
        DrawModelAssetPreviewToFBO(path.c_str(), int(size.x), int(size.y));
        g_previewDirty = false;
    }
    DrawInteractivePreviewTexture("##modelAssetPreview", size, true);
    const bool available = g_editorHooks.createEntityFromAsset != nullptr;
    ImGui::BeginDisabled(!available);
    if (ImGui::Button("Import To Scene", ImVec2(-FLT_MIN, 0)) && available) {
        // The snapshot is taken before the hook runs, so undoing the step restores the scene
        // without the imported entities.
        SceneSnapshot before = CaptureSceneSnapshot();
        // A model that converts in the background makes its entities later,
        // as a step of its own.
        if (g_editorHooks.createEntityFromAsset(path.c_str()) >= 0)
            UndoPushSnapshot(before, "Import Model Asset From Preview");
    }
    ImGui::EndDisabled();
    // The last item is the disabled button, so the tooltip explains why it cannot be pressed.
    if (!available && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Model import is not available in this build yet.");
}

// A prefab: its rendered picture, what it holds, and a way into the scene.
void PrefabPreview(const std::string& path) {
    // An empty relative path means the file is outside the project; the prefab is then not loaded
    // at all, and why stays empty.
    const std::string rel = PrefabRelativePath(path);
    std::string why;
    PrefabContentPtr prefab = rel.empty() ? nullptr : LoadPrefabContent(rel, &why);
    if (!prefab) {
        ImGui::TextDisabled("This prefab cannot be read: %s", rel.empty() ? "it lies outside the project" : why.c_str());
        return;
    }
    // The first entity's name heads the line, with the count of all entities the prefab holds.
    ImGui::Text("%s: %zu entities", prefab->ents.front().name, prefab->ents.size());
    UiProbeText("preview.prefab", prefab->ents.front().name);
    struct stat st;
    // The file's size and modification time key the thumbnail; if stat fails, neither the picture
    // nor its status text is shown.
    if (stat(path.c_str(), &st) == 0) {
        const AssetThumb thumb = AssetThumbnailFor(path, int64_t(st.st_size), int64_t(st.st_mtime));
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // A square that fits the width and the height less 32, but at least 64 tall. For example,
        // 300x200 available gives min(300, 168) = 168, and 50x40 gives min(50, 64) = 50.
        const float side = std::min(avail.x, std::max(64.0f, avail.y - 32.0f));
        if (thumb.tex) ImGui::Image(ImTextureRef(ImTextureID(thumb.tex)), ImVec2(side, side));
        else ImGui::TextDisabled(thumb.broken ? "No picture: nothing in it shows a mesh." : "Rendering picture...");
    }
    const bool available = g_editorHooks.createEntityFromAsset != nullptr;
    ImGui::BeginDisabled(!available);
    // Unlike ModelPreview, the undo step here is left to CreateEntityFromAssetWithUndo.
    if (ImGui::Button("Import To Scene", ImVec2(-FLT_MIN, 0)) && available) CreateEntityFromAssetWithUndo(path.c_str());
    ImGui::EndDisabled();
}

void TextFilePreview(const std::string& path) {
    const TextPreview& text = TextPreviewFor(path);
    if (!text.ok) {
        ImGui::TextDisabled("Unable to read text preview.");
        return;
    }
    if (IsScriptAsset(path.c_str())) OpenScriptButton("Edit in Script Editor", path.c_str());
    ImGui::BeginChild("##previewText", ImVec2(0, 0), ImGuiChildFlags_Borders, ImGuiWindowFlags_HorizontalScrollbar);
    // Passing the end pointer draws exactly the stored bytes, so the text need not end in a NUL.
    ImGui::TextUnformatted(text.text.data(), text.text.data() + text.text.size());
    ImGui::EndChild();
}

void FilePreview(const std::string& path) {
    PreviewResetCamera(path.c_str());
    const size_t slash = path.rfind('/');
    // Shows only the part after the last slash; a path with no slash is shown whole.
    ImGui::TextWrapped("%s", slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    // A wrap position of 0 wraps at the window's edge, so a long path breaks over lines instead of
    // running off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", path.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    const char* p = path.c_str();
    if (IsImageAsset(p)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The image size is passed as 0x0, and a zero texture from GetThumb draws the loading card
        // instead.
        DrawContainedImage(GetThumb(p), 0, 0, avail.x, avail.y);
    } else if (IsMeshAsset(p)) {
        ModelPreview(path);
    } else if (IsPrefabAsset(p)) {
        PrefabPreview(path);
    } else if (IsPreviewTextAsset(p)) {
        TextFilePreview(path);
    } else if (IsPdfAsset(p)) {
        ImGui::TextWrapped(
            "PDF preview: use Open for full system preview. The engine keeps this as a lightweight document card so "
            "the editor stays responsive.");
        OpenButton("Open PDF", path);
    } else if (IsAudioAsset(p)) {
        ImGui::TextUnformatted("Audio file");
        ImGui::ProgressBar(0.0f, ImVec2(-FLT_MIN, 0), "waveform preview placeholder");
        OpenButton("Open Audio", path);
    } else {
        // Ext is given the file name alone, so dots in folder names cannot be taken for the
        // extension.
        if (uint32_t icon = FileTex(Ext(path.substr(slash == std::string::npos ? 0 : slash + 1)).c_str()))
            ImGui::Image(ImTextureRef(ImTextureID(icon)), ImVec2(64, 64));
        ImGui::TextDisabled("No inline preview for this file type yet.");
        OpenButton("Open", path);
    }
}

} // namespace

// Draws the background, the preview texture and a border straight into the window's draw list,
// then lays an invisible button over the same area to take the mouse and move the layout cursor
// past it.
void DrawInteractivePreviewTexture(const char* id, ImVec2 size, bool interactive) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    dl->AddRectFilled(p0, p1, IM_COL32(8, 8, 12, 255), 4.0f);
    // The render's first row is its bottom: flip V so the top shows on top.
    if (g_pvTex) dl->AddImage(ImTextureID(g_pvTex), p0, p1, ImVec2(0, 1), ImVec2(1, 0));
    dl->AddRect(p0, p1, IM_COL32(255, 255, 255, 22), 4.0f, 1.0f);
    // All three mouse buttons activate it, so right and middle drags make it active for panning,
    // not only left drags.
    ImGui::InvisibleButton(id, size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    UiProbeLastItem("preview.image");
    // A non-interactive preview is still an item the probe can find; it just ignores input.
    if (!interactive) return;
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    if (!hovered && !active) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Wheel zoom only while hovered; a drag that leaves the area keeps orbiting but no longer
    // zooms.
    if (hovered && io.MouseWheel != 0.0f) PreviewZoom(io.MouseWheel);
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // The reset ends the frame's input, so the double click's own mouse movement is not
        // applied as an orbit.
        PreviewResetView();
        return;
    }
    // Nothing moves unless the button is held active and the mouse moved this frame.
    if (!active || (io.MouseDelta.x == 0.0f && io.MouseDelta.y == 0.0f)) return;
    // Left orbits; right or middle pans. If left is down as well, it wins.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) PreviewOrbit(io.MouseDelta.x, io.MouseDelta.y);
    else if (ImGui::IsMouseDown(ImGuiMouseButton_Right) || ImGui::IsMouseDown(ImGuiMouseButton_Middle))
        PreviewPan(io.MouseDelta.x, io.MouseDelta.y);
}

void DrawContainedImage(unsigned texture, int imageW, int imageH, float availW, float availH) {
    if (texture) {
        // ContainedImageSize fits the image's width and height inside the available box.
        const ImageBox box = ContainedImageSize(imageW, imageH, availW, availH);
        ImGui::Image(ImTextureRef(ImTextureID(texture)), ImVec2(box.w, box.h));
        return;
    }
    // The loading card fills the available area but is at least 160x90.
    const ImVec2 box(std::max(160.0f, availW), std::max(90.0f, availH));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + box.x, p0.y + box.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, IM_COL32(20, 22, 28, 255), 8.0f);
    dl->AddRect(p0, p1, IM_COL32(255, 255, 255, 22), 8.0f, 1.0f);
    const char* text = "Loading image preview...";
    const ImVec2 ts = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(p0.x + (box.x - ts.x) * 0.5f, p0.y + (box.y - ts.y) * 0.5f), IM_COL32(155, 164, 178, 255), text);
    // The draw list does not move the layout cursor; the dummy reserves the card's area so the
    // next item goes below it.
    ImGui::Dummy(box);
}

void DrawUIPreviewCard(const Entity& e, ImVec2 size) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    dl->AddRectFilled(p0, p1, IM_COL32(12, 12, 17, 255), 8.0f);
    dl->AddRect(p0, p1, IM_COL32(255, 255, 255, 24), 8.0f, 1.0f);
    // The inner panel is inset 16 pixels on every side.
    const ImVec2 i0(p0.x + 16, p0.y + 16), i1(p1.x - 16, p1.y - 16);
    dl->AddRectFilled(i0, i1, IM_COL32(30, 34, 42, 255), 4.0f);
    if (e.hasCanvas) {
        char text[64];
        std::snprintf(text, sizeof text, "Canvas %dx%d", e.canvas.width, e.canvas.height);
        dl->AddText(ImVec2(i0.x + 12, i0.y + 12), IM_COL32(190, 210, 255, 255), text);
    }
    if (e.hasUI) {
        const ImVec2 r0(i0.x + 40, i0.y + 60);
        // The element's box sits 40 in from each side and 60 below the inner top, at most 60 tall
        // and ending at least 40 above the inner bottom. For an inner panel 200 tall, min(i1.y -
        // 40, i0.y + 120) gives i0.y + 120, so the box is 60 tall.
        const ImVec2 r1(i1.x - 40, std::min(i1.y - 40, i0.y + 120));
        const Vec4& c = e.ui.color;
        // ui.color holds RGBA as floats, converted to the packed colour the draw list takes.
        dl->AddRectFilled(r0, r1, ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w)), 6.0f);
        dl->AddRect(r0, r1, IM_COL32(255, 255, 255, 255), 6.0f, 1.0f);
        if (e.ui.text[0]) dl->AddText(ImVec2(r0.x + 10, r0.y + 10), IM_COL32(255, 255, 255, 255), e.ui.text);
    }
    ImGui::Dummy(size);
}

void PreviewPanel() {
    // Taken before Begin, whose close button can clear g_showPreviewPanel; the old and new values
    // tell a user's toggle apart.
    const bool wasOpen = g_showPreviewPanel;
    const bool visible = ImGui::Begin("Preview", &g_showPreviewPanel);
    NotePreviewPanelToggledByUser(wasOpen, g_showPreviewPanel);
    if (!visible) {
        // ImGui needs End after every Begin, even when the window is hidden or collapsed.
        ImGui::End();
        return;
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Below 80 pixels in either direction there is no room for any preview, so only a note is
    // drawn.
    if (avail.x < 80.0f || avail.y < 80.0f) {
        ImGui::TextDisabled("Preview area is too small.");
        ImGui::End();
        return;
    }
    // An entity selection takes precedence; the file selection is previewed only when no entity
    // resolves.
    Entity* e = g_selId >= 0 ? GetEnt(g_selId) : nullptr;
    // Called every drawn frame, before any preview, with the entity id (or -1), the file path and
    // whether the gizmo is being dragged.
    PreviewNoteSelection(e ? e->id : -1, g_selFilePath, g_gizmoDrag);
    if (e) EntityPreview(*e);
    else if (g_selFilePath[0]) FilePreview(g_selFilePath);
    else ImGui::TextDisabled("Select an entity in Hierarchy or a file in Project Browser.");
    ImGui::End();
}
