#pragma once
// A GL fixture for tests of the viewport's 3D pass: the viewport's target
// swapped for a small one of the test's own, the editor camera looking at
// the origin from a little above, no gizmo, shaded mode, nothing selected,
// no grid; everything put back afterwards.

#include <gtest/gtest.h>

#include <vector>

#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/viewport/ViewportRender.h"
#include "tests/support/RenderFixture.h"

namespace korvane::test {

class ViewportGlTest : public RenderGlTest {
protected:
    // Larger than the fixture's target: gizmo handles are a few pixels wide.
    static constexpr int kVp = 192;
    unsigned vpFbo = 0, vpTex = 0, vpRbo = 0;
    unsigned savedFbo = 0;
    int savedW = 0, savedH = 0;

    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        savedFbo = g_vpFBO;
        savedW = g_vpW;
        savedH = g_vpH;
        InitColorDepthFBO(vpFbo, vpTex, vpRbo, kVp, kVp, "ViewportTest");
        g_vpFBO = vpFbo;
        g_vpW = g_vpH = kVp;
        ResetEditorCamera();
        ResetGizmoState();
        g_vpDispW = g_vpDispH = kVp;
        g_camYaw = 0.4f;
        g_camPitch = 0.35f;
        g_camDist = 4.0f;
        g_camTarg = Vec3(0, 0, 0);
        RecomputeViewMatrices();
        g_gizmoMode = kGizmoNone;
        g_viewMode = 0;
        g_selId = -1;
        g_showGrid = false;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            DeleteFramebuffer(vpFbo);
            DeleteTexture(vpTex);
            DeleteRenderbuffer(vpRbo);
            g_vpFBO = savedFbo;
            g_vpW = savedW;
            g_vpH = savedH;
            g_viewMode = 0;
            g_showGrid = false;
            ResetGizmoState();
        }
        RenderGlTest::TearDown();
    }
    std::vector<Rgba> Render() {
        RenderViewport3D();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glBindFramebuffer(GL_FRAMEBUFFER, vpFbo);
        std::vector<Rgba> px = GlHarness::ReadPixels(0, 0, kVp, kVp);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }
    static size_t Differences(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] == b[i] ? 0 : 1;
        return n;
    }
};

} // namespace korvane::test
