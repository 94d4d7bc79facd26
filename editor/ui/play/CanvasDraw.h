#pragma once
// Drawing the in-game UI canvases during play: each element of a canvas on
// the UI library's foreground layer, over the picture of the game (the Game
// panel's image when it is shown, else the viewport's image; the whole
// window in a built game), clipped to that picture. The rectangles, colours
// and kinds come from CollectCanvasDraws (editor/legacy/play/Canvas.h).
//
//   UIRenderCanvas(canvas, view)   one canvas entity's elements
//   DrawPlayCanvases(view)         every canvas of the scene, once per UI frame,
//                                  only while play runs and is not paused
//   RenderGameFrameWithCanvases()  a built game's frame: game pass, then the UI

#include "editor/legacy/play/Canvas.h"

void UIRenderCanvas(const Entity& canvas, const CanvasView& view);
// True when the canvases were drawn by this call; false while stopped or
// paused, or when they were drawn already in this frame.
bool DrawPlayCanvases(const CanvasView& view);

// A built game's frame after ImGui::Render(): shadow and full-window game
// pass, then this frame's UI draw data (the canvases the tick drew) on top.
void RenderGameFrameWithCanvases();
