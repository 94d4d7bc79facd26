// The viewport's 3D pass read back from a small target: grid and axes (the
// grid fading out before its lines crowd together), meshes per view mode,
// hidden and disabled entities, the selection outline (absent in pure
// wireframe, unbroken on a round mesh) and the gizmo handles drawn over
// everything.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/viewport/ViewportPanel.h"
#include "editor/ui/viewport/ViewportRender.h"
#include "editor/legacy/base/MainLoopWake.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/ViewportFixture.h"

using namespace korvane::test;

namespace {

using ViewportRenderGl = ViewportGlTest;

TEST_F(ViewportRenderGl, GridAndAxesOverTheClearColour) {
    const std::vector<Rgba> axesOnly = Render();
    EXPECT_FALSE(GlHarness::AllSame(axesOnly)) << "the axis lines are always drawn";
    g_showGrid = true;
    const std::vector<Rgba> withGrid = Render();
    EXPECT_GT(Differences(axesOnly, withGrid), 20u);
}

TEST_F(ViewportRenderGl, MeshesFollowVisibilityAndViewModes) {
    const std::vector<Rgba> empty = Render();
    Entity& cube = AddMesh(MeshShape_Cube, Vec3(0, 0, 0));
    const int id = cube.id;
    const std::vector<Rgba> shaded = Render();
    EXPECT_GT(Differences(empty, shaded), 100u);
    GetEnt(id)->mesh.visible = false;
    EXPECT_EQ(Differences(empty, Render()), 0u) << "a hidden mesh is not drawn";
    GetEnt(id)->mesh.visible = true;
    GetEnt(id)->enabled = false;
    EXPECT_EQ(Differences(empty, Render()), 0u) << "a disabled entity is not drawn";
    GetEnt(id)->enabled = true;
    g_viewMode = 1;
    const std::vector<Rgba> wire = Render();
    EXPECT_GT(Differences(empty, wire), 10u);
    EXPECT_GT(Differences(shaded, wire), 100u) << "wireframe leaves the faces empty";
}

TEST_F(ViewportRenderGl, SelectionOutlineExceptInPureWireframe) {
    Entity& cube = AddMesh(MeshShape_Cube, Vec3(0, 0, 0));
    const int id = cube.id;
    struct Case {
        int mode;
        bool outline;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        g_viewMode = c.mode;
        g_selId = -1;
        const std::vector<Rgba> plain = Render();
        g_selId = id;
        const std::vector<Rgba> selected = Render();
        if (c.outline) {
            EXPECT_GT(Differences(plain, selected), 10u) << "mode " << c.mode;
        } else {
            EXPECT_EQ(Differences(plain, selected), 0u) << "mode " << c.mode;
        }
    }
}

TEST_F(ViewportRenderGl, GizmoHandlesAreDrawnOverTheScene) {
    // The entity hides behind a wall; its handles still show.
    Entity& target = AddMesh(MeshShape_Sphere, Vec3(0, 0, 0), Vec3(0.2f, 0.2f, 0.2f));
    const int id = target.id;
    AddMesh(MeshShape_Cube, g_camEye * 0.5f, Vec3(3, 3, 0.1f), Vec3(0, 0.4f * 57.29578f, 0));
    g_selId = id;
    g_viewMode = 1;  // no outline: only the gizmo changes the picture
    const std::vector<Rgba> none = Render();
    g_gizmoMode = kGizmoMove;
    const std::vector<Rgba> move = Render();
    EXPECT_GT(Differences(none, move), 20u);
    g_gizmoMode = kGizmoRotate;
    const std::vector<Rgba> rotate = Render();
    EXPECT_GT(Differences(move, rotate), 20u);
    // A dragged handle is drawn brighter.
    g_gizmoMode = kGizmoMove;
    g_gizmoAxis = 0;
    const std::vector<Rgba> dragged = Render();
    EXPECT_GT(Differences(move, dragged), 0u);
}

// Connected pieces of a mask (8-neighbourhood).
int Components(const std::vector<bool>& mask, int w, int h) {
    std::vector<bool> seen(mask.size(), false);
    int pieces = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!mask[size_t(start)] || seen[size_t(start)]) continue;
        ++pieces;
        stack.assign(1, start);
        seen[size_t(start)] = true;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = i % w + dx, y = i / w + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h) continue;
                    const size_t j = size_t(y) * size_t(w) + size_t(x);
                    if (mask[j] && !seen[j]) {
                        seen[j] = true;
                        stack.push_back(int(j));
                    }
                }
            }
        }
    }
    return pieces;
}

int MaxChannelDelta(const Rgba& a, const Rgba& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The outline of a selected sphere is one unbroken ring around its rim: lines drawn at the surface's own depth lose
// half their pixels to it and break into specks.
TEST_F(ViewportRenderGl, SelectionOutlineOfARoundMeshIsAConnectedRing) {
    const std::vector<Rgba> empty = Render();
    const int id = AddMesh(MeshShape_Sphere, Vec3(0, 0, 0), Vec3(1, 1, 1)).id;
    const std::vector<Rgba> plain = Render();
    g_selId = id;
    const std::vector<Rgba> selected = Render();

    // The sphere's disc in the plain picture: its centre and radius.
    double cx = 0, cy = 0, area = 0;
    for (int y = 0; y < kVp; ++y) {
        for (int x = 0; x < kVp; ++x) {
            if (MaxChannelDelta(plain[size_t(y) * kVp + size_t(x)], empty[size_t(y) * kVp + size_t(x)]) == 0) continue;
            cx += x, cy += y, area += 1;
        }
    }
    ASSERT_GT(area, 300.0);
    cx /= area, cy /= area;
    const double r = std::sqrt(area / 3.14159265);

    // Outline pixels around the rim; every pixel of the sphere there is one.
    std::vector<bool> ring(size_t(kVp) * kVp, false);
    bool sector[36] = {};
    int rim = 0, covered = 0;
    for (int y = 0; y < kVp; ++y) {
        for (int x = 0; x < kVp; ++x) {
            const size_t i = size_t(y) * kVp + size_t(x);
            const double d = std::hypot(x - cx, y - cy);
            if (d < 0.6 * r || d > r + 3.0) continue;
            const bool outline = MaxChannelDelta(selected[i], plain[i]) > 8;
            if (d < r - 0.5 && MaxChannelDelta(plain[i], empty[i]) > 0) {
                ++rim;
                covered += outline ? 1 : 0;
            }
            if (!outline) continue;
            ring[i] = true;
            const double a = std::atan2(y - cy, x - cx) + 3.14159265;
            sector[std::min(35, int(a / (2 * 3.14159265) * 36))] = true;
        }
    }
    EXPECT_GE(covered, rim * 99 / 100) << covered << " of " << rim << " rim pixels outlined";
    for (int k = 0; k < 36; ++k) EXPECT_TRUE(sector[k]) << "no outline around " << k * 10 << " degrees";
    EXPECT_EQ(Components(ring, kVp, kVp), 1) << "the rim's outline falls apart";
}

// Looking along the grid at a shallow angle, its far part has faded out
// before the lines crowd into moire: what the grid adds to the picture there
// has no pixel-to-pixel contrast. Near the camera the lines still show.
TEST_F(ViewportRenderGl, GridFadesBeforeItsLinesCrowdTogether) {
    constexpr int w = 256, h = 128;
    unsigned fbo = 0, tex = 0, rbo = 0;
    InitColorDepthFBO(fbo, tex, rbo, w, h, "GridTest");
    g_vpFBO = fbo;
    g_vpW = g_vpDispW = w;
    g_vpH = g_vpDispH = h;
    // Three units above the ground, looking level across the grid.
    g_camYaw = 0.3f;
    g_camPitch = 0.0f;
    g_camDist = 8.0f;
    g_camTarg = Vec3(0, 3, 0);
    RecomputeViewMatrices();
    // A ground under the grid and beyond it, as scenes have.
    AddMesh(MeshShape_Plane, Vec3(0, 0, 0), Vec3(20, 1, 20));
    auto render = [&] {
        RenderViewport3D();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        std::vector<Rgba> px = GlHarness::ReadPixels(0, 0, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    };
    const std::vector<Rgba> bare = render();
    g_showGrid = true;
    const std::vector<Rgba> grid = render();
    DeleteFramebuffer(fbo);
    DeleteTexture(tex);
    DeleteRenderbuffer(rbo);
    g_vpFBO = vpFbo;

    // The grid's area: from the bottom row up to where the grid ends ahead.
    const Vec3 ahead = Vec3(g_camTarg.x - g_camEye.x, 0, g_camTarg.z - g_camEye.z).norm();
    Vec3 end(g_camEye.x, 0.02f, g_camEye.z);
    while (std::max(std::fabs(end.x), std::fabs(end.z)) < 50.0f) end = end + ahead * 0.25f;
    ImVec2 edge;
    ASSERT_TRUE(WorldToScreen(end, edge));
    const int top = h - 1 - int(edge.y);  // rows are read back bottom-up
    ASSERT_GT(top, 30);

    // What the grid adds, per pixel and channel.
    auto added = [&](size_t i, int k) {
        const uint8_t* g = &grid[i].r;
        const uint8_t* b = &bare[i].r;
        return int(g[k]) - int(b[k]);
    };
    int nearLines = 0;
    for (int y = 0; y < top / 3; ++y)
        for (int x = 0; x < w; ++x) nearLines += grid[size_t(y) * w + x] == bare[size_t(y) * w + x] ? 0 : 1;
    EXPECT_GT(nearLines, 100) << "the near grid is drawn";
    int worst = 0;
    for (int y = top - top / 3; y < top; ++y) {
        for (int x = 0; x + 1 < w; ++x) {
            const size_t i = size_t(y) * w + size_t(x);
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(added(i, k) - added(i + 1, k)));
                worst = std::max(worst, std::abs(added(i, k) - added(i + w, k)));
            }
        }
    }
    EXPECT_LE(worst, 4) << "contrast the grid adds in its far third (rows " << top - top / 3 << ".." << top << ")";
}

// After an idle sleep that nothing interrupted the viewport shows its last
// picture instead of rendering the same one again; any other frame, or a
// new size, renders.
TEST_F(ViewportRenderGl, AnIdleFrameKeepsTheLastPictureUntilSomethingHappens) {
    g_vpFBO = 0;
    InitViewportFBO();
    ASSERT_NE(g_vpFBO, 0u);
    HeadlessUi ui(ImVec2(700, 500));
    ui.ownWindow = false;
    ImVec2 size(400, 300);
    ui.draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ViewportPanel();
    };
    auto picture = [] {
        glBindFramebuffer(GL_FRAMEBUFFER, g_vpFBO);
        std::vector<Rgba> px = GlHarness::ReadPixels(0, 0, g_vpW, g_vpH);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    };
    SetMainLoopFrameIdle(false);
    ui.Frames(2);
    const std::vector<Rgba> before = picture();
    AddMesh(MeshShape_Cube, Vec3(0, 0, 0));

    SetMainLoopFrameIdle(true);
    ui.Frame();
    EXPECT_EQ(Differences(before, picture()), 0u) << "an idle frame keeps the picture";
    SetMainLoopFrameIdle(false);
    ui.Frame();
    const std::vector<Rgba> after = picture();
    EXPECT_GT(Differences(before, after), 100u) << "a frame with something new renders";

    // A new size renders even in an idle frame.
    SetMainLoopFrameIdle(true);
    size = ImVec2(500, 360);
    ui.Frame();
    const int w = g_vpW, h = g_vpH;
    EXPECT_NE(w * h, int(after.size()));
    const std::vector<Rgba> resized = picture();
    EXPECT_FALSE(GlHarness::AllSame(resized));
    SetMainLoopFrameIdle(false);
    DeleteRenderTargets();
}

} // namespace
