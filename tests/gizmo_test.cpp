// Transform gizmos: hit tests and the click shield, drag maths for move,
// rotate and scale (snapping, long rotations, minimum scale, uniform lock,
// children of rotated or scaled parents) and the viewport's one undo step
// per drag.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/LayoutState.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/viewport/Picking.h"
#include "editor/ui/viewport/ViewportInput.h"
#include "tests/support/TempTree.h"

namespace {

// Compares each component within eps rather than the distance; used for unit axes and for
// positions on a line.
bool Near(Vec3 a, Vec3 b, float eps) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// Resets the global editor state these tests read: entities and their index, ids, selection, undo
// history, camera, gizmo state, snap settings and the open viewport undo flag.
class GizmoTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ents.clear();
        g_entIdx.clear();
        // Ids restart at 1 so every test numbers its entities the same way.
        g_nextId = 1;
        g_selId = -1;
        g_sceneDirty = false;
        UndoClearHistory();
        ResetEditorCamera();
        ResetGizmoState();
        g_snapGrid = false;
        g_gridSnap = 1.0f;
        g_vpUndoOpen = false;
        // Default view is yaw 0, pitch 0, distance 10 about the origin on an 800 x 600 viewport.
        Camera(0.0f, 0.0f, 10.0f);
    }
    // Some tests switch snapping on, so it is cleared even when an assertion ends a test early.
    void TearDown() override { g_snapGrid = false; }

    // Every screen position the helpers and the gizmo compute depends on these globals, so it must
    // be set before any HandlePoint or RingPoint call.
    static void Camera(float yaw, float pitch, float dist) {
        g_vpDispW = 800;
        g_vpDispH = 600;
        g_camYaw = yaw;
        g_camPitch = pitch;
        g_camDist = dist;
        g_camTarg = Vec3(0, 0, 0);
        // Without this the projections would still use the previous camera.
        RecomputeViewMatrices();
    }
    // The new entity becomes the selection, which the gizmo acts on.
    static int Select(Vec3 pos, int parent = -1) {
        Entity* e = AddEnt("Thing", parent);
        e->transform.position = pos;
        g_selId = e->id;
        return e->id;
    }
    // Screen point a fraction along a move/scale handle.
    static ImVec2 HandlePoint(int axis, float along) {
        const Entity* e = GetSel();
        Vec3 ax[3];
        GizmoAxes(*e, g_gizmoMode, ax);
        Vec3 c = EntityWorldPos(*e);
        ImVec2 s;
        // along is in gizmo units: the axis direction times along times GizmoWorldScale at the
        // centre. The same fraction lands on the handle at any camera distance, and a point behind
        // the camera fails the EXPECT.
        EXPECT_TRUE(WorldToScreen(c + ax[axis] * (along * GizmoWorldScale(c)), s));
        return s;
    }
    // Screen point at angle radians on a rotate ring: the ring's basis u, v from GizmoRingBasis,
    // at radius 0.58 gizmo units about the entity's world position.
    static ImVec2 RingPoint(int axis, float angle) {
        const Entity* e = GetSel();
        Vec3 u, v, c = EntityWorldPos(*e);
        GizmoRingBasis(axis, u, v);
        ImVec2 s;
        EXPECT_TRUE(
            WorldToScreen(c + (u * std::cos(angle) + v * std::sin(angle)) * (0.58f * GizmoWorldScale(c)), s));
        return s;
    }
};

TEST_F(GizmoTest, HitTestFindsHandlesAndTheShieldIsWider) {
    Select(Vec3(0, 0, 0));
    int axis = -1;
    float dist = 0;
    ImVec2 onX = HandlePoint(0, 0.7f);
    EXPECT_TRUE(GizmoHitTest(onX.x, onX.y, axis, dist, false));
    EXPECT_EQ(axis, 0);
    ImVec2 onY = HandlePoint(1, 0.9f);
    // Five pixels right of the Y handle still hits it, and dist reports those 5 pixels.
    EXPECT_TRUE(GizmoHitTest(onY.x + 5, onY.y, axis, dist, false));
    EXPECT_EQ(axis, 1);
    EXPECT_NEAR(dist, 5.0f, 0.01f);
    // 30 pixels off the X arrow: no drag, but the shield keeps the selection.
    ImVec2 off(onX.x + 10, onX.y - 30);
    EXPECT_FALSE(GizmoHitTest(off.x, off.y, axis, dist, false));
    EXPECT_EQ(axis, -1);
    EXPECT_TRUE(GizmoClickShield(off.x, off.y));
    EXPECT_FALSE(GizmoClickShield(off.x, off.y - 10)) << "40 px is outside the shield";

    // Scale mode also hits the handle's cube; rotate mode the rings.
    g_gizmoMode = kGizmoScale;
    ImVec2 cube = HandlePoint(1, 0.82f);
    // 25 px left of the Y handle near its tip is a hit here.
    EXPECT_TRUE(GizmoHitTest(cube.x - 25, cube.y, axis, dist, false));
    EXPECT_EQ(axis, 1);
    g_gizmoMode = kGizmoRotate;
    // A turned and tilted view so the three rings project as separate ellipses.
    Camera(0.6f, 0.5f, 10.0f);
    for (int ring = 0; ring < 3; ++ring) {
        // Each ring at a point where the other two are far away.
        const float angles[] = {0.9f, 2.4f, 4.0f};
        ImVec2 p = RingPoint(ring, angles[ring]);
        EXPECT_TRUE(GizmoHitTest(p.x, p.y, axis, dist, false)) << ring;
        EXPECT_EQ(axis, ring);
    }
    // No selection, no gizmo or a centre behind the camera: nothing.
    g_gizmoMode = kGizmoNone;
    EXPECT_FALSE(GizmoHitTest(onX.x, onX.y, axis, dist, true));
    g_gizmoMode = kGizmoMove;
    // At z 40 the centre lies beyond the eye at distance 10, so even the screen centre gives no
    // hit.
    GetSel()->transform.position = Vec3(0, 0, 40);  // behind the eye
    Camera(0.0f, 0.0f, 10.0f);
    EXPECT_FALSE(GizmoHitTest(400, 300, axis, dist, true));
    g_selId = -1;
    EXPECT_FALSE(GizmoHitTest(onX.x, onX.y, axis, dist, true));
}

TEST_F(GizmoTest, MoveDragFollowsTheArrowAndSnapsTheOffset) {
    // Starting at x 0.25, off the 0.5 grid, shows that snapping works on the offset from the
    // start.
    int id = Select(Vec3(0.25f, 0, 0));
    ImVec2 start = HandlePoint(0, 0.7f);
    // The third argument true starts the drag; the fourth argument true, below, ends it.
    GizmoInteraction(start.x, start.y, true, false);
    ASSERT_TRUE(g_gizmoDrag);
    EXPECT_EQ(g_gizmoAxis, 0);
    // The 3 px vertical jitter must not leak into Y or Z.
    GizmoInteraction(start.x + 40, start.y + 3, false, false);
    Vec3 p = GetEnt(id)->transform.position;
    EXPECT_GT(p.x, 0.25f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_TRUE(g_sceneDirty);
    // The result depends only on the start state and the current mouse.
    float firstX = p.x;
    // Going out to +90 and back to +40 must give exactly the first result, so nothing accumulates
    // from frame to frame.
    GizmoInteraction(start.x + 90, start.y, false, false);
    GizmoInteraction(start.x + 40, start.y + 3, false, false);
    EXPECT_FLOAT_EQ(GetEnt(id)->transform.position.x, firstX);

    // Snapping: steps of 0.5 from the start value, not from the grid origin.
    g_snapGrid = true;
    g_gridSnap = 0.5f;
    // Steps of 7 px from -120 to +120 cover both directions and mouse positions between grid
    // steps.
    for (float dx = -120; dx <= 120; dx += 7) {
        GizmoInteraction(start.x + dx, start.y, false, false);
        float offset = GetEnt(id)->transform.position.x - 0.25f;
        // remainder gives the distance to the nearest multiple of 0.5: an offset of 1.0 gives 0,
        // while 0.75 would give 0.25 and fail.
        EXPECT_NEAR(std::remainder(offset, 0.5f), 0.0f, 1e-5f) << dx;
    }
    // Release ends the drag wherever the mouse is, and the axis returns to -1.
    GizmoInteraction(0, 0, false, true);
    EXPECT_FALSE(g_gizmoDrag);
    EXPECT_EQ(g_gizmoAxis, -1);
}

TEST_F(GizmoTest, AnArrowPointingAtTheCameraStillMovesTheEntity) {
    // The entity's local Z is turned to point straight at the eye.
    Camera(0.0f, 0.3f, 10.0f);
    int id = Select(Vec3(0, 0, 0));
    // Rotation is in degrees, so -0.3 is converted to match the camera pitch of 0.3; the assertion
    // below confirms local Z then points at the eye.
    GetEnt(id)->transform.rotation = Vec3(-0.3f * kRadToDeg, 0, 0);
    Vec3 ax[3];
    GizmoAxes(*GetEnt(id), kGizmoMove, ax);
    ASSERT_TRUE(Near(ax[2], (g_camEye - Vec3(0, 0, 0)).norm(), 1e-4f));
    // The entity sits at the camera target, so the arrow seen end-on projects to the viewport
    // centre (400, 300).
    GizmoInteraction(400, 300, true, false);
    ASSERT_TRUE(g_gizmoDrag);
    ASSERT_EQ(g_gizmoAxis, 2);
    // The arrow's squared screen length is near zero, so the mouse cannot be projected onto it;
    // the finite checks below cover that case.
    EXPECT_LT(g_gizmoAxisScreenLen2, 1e-5f);
    // Mouse up pushes the entity away from the camera along the arrow.
    GizmoInteraction(400, 260, false, false);
    Vec3 p = GetEnt(id)->transform.position;
    for (float v : {p.x, p.y, p.z}) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(p.dot(ax[2]), -0.05f);
    // The position equals its own projection onto ax[2], so nothing leaks off the axis.
    EXPECT_TRUE(Near(p, ax[2] * p.dot(ax[2]), 1e-4f)) << "stays on the axis";
    GizmoInteraction(400, 340, false, false);
    EXPECT_GT(GetEnt(id)->transform.position.dot(ax[2]), 0.05f);
}

TEST_F(GizmoTest, ChildOfRotatedOrScaledParentMovesAlongTheDrawnArrow) {
    struct Case {
        const char* what;
        Vec3 parentRot, parentScale, childRot;
    } cases[] = {
        {"root-like parent", Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(0, 0, 0)},
        {"parent turned 90 about Y", Vec3(0, 90, 0), Vec3(1, 1, 1), Vec3(0, 0, 0)},
        {"parent turned and child turned", Vec3(30, 60, 0), Vec3(1, 1, 1), Vec3(0, 0, 45)},
        {"parent stretched along X", Vec3(0, 0, 0), Vec3(2, 1, 1), Vec3(0, 0, 0)},
        {"parent stretched and turned", Vec3(0, 0, 40), Vec3(3, 0.5f, 1), Vec3(10, 0, 0)},
    };
    for (const Case& c : cases) {
        // Only entities are cleared per case and ids keep counting, so parentId is read back
        // rather than assumed.
        g_ents.clear();
        g_entIdx.clear();
        Camera(0.5f, 0.4f, 12.0f);
        Entity* parent = AddEnt("Parent", -1);
        parent->transform.position = Vec3(1, 0, 0);
        parent->transform.rotation = c.parentRot;
        parent->transform.scale = c.parentScale;
        int parentId = parent->id;
        // The child sits 0.5 along the parent's X, so the parent's rotation and scale move its
        // world position.
        int child = Select(Vec3(0.5f, 0, 0), parentId);
        GetEnt(child)->transform.rotation = c.childRot;
        for (int axis = 0; axis < 3; ++axis) {
            // Reset before each axis so every drag starts from the same world position.
            GetEnt(child)->transform.position = Vec3(0.5f, 0, 0);
            Vec3 before = EntityWorldPos(*GetEnt(child));
            // The handle drawn is the model matrix's column for this axis.
            Mat4 gm = GizmoModelMatrix(*GetEnt(child));
            // Columns 0, 1 and 2 of the matrix hold the X, Y and Z axes. They are normalised
            // because a scaled parent stretches them.
            Vec3 drawn = Vec3(gm.m[axis * 4], gm.m[axis * 4 + 1], gm.m[axis * 4 + 2]).norm();
            ImVec2 s = HandlePoint(axis, 0.8f);
            GizmoInteraction(s.x, s.y, true, false);
            ASSERT_TRUE(g_gizmoDrag) << c.what << " axis " << axis;
            ASSERT_EQ(g_gizmoAxis, axis) << c.what;
            // g_gizmoAxisScreen is read after the press; moving by half of it drags straight along
            // the drawn arrow.
            GizmoInteraction(s.x + g_gizmoAxisScreen.x * 0.5f, s.y + g_gizmoAxisScreen.y * 0.5f, false, false);
            GizmoInteraction(0, 0, false, true);
            Vec3 moved = EntityWorldPos(*GetEnt(child)) - before;
            ASSERT_GT(moved.len(), 0.05f) << c.what << " axis " << axis;
            // A dot product above 0.9999 keeps the world move within about 0.8 degrees of the
            // drawn axis.
            EXPECT_GT(moved.norm().dot(drawn), 0.9999f) << c.what << " axis " << axis;
            // Half the handle's screen length moves half a gizmo size x 1.18.
            EXPECT_NEAR(moved.len(), 0.5f * 1.18f * g_gizmoDragScale, 1e-3f) << c.what;
        }
    }
}

TEST_F(GizmoTest, RotateAccumulatesBeyondAFullTurnAndSnapsTo15Degrees) {
    // Pitch 1.2 looks steeply down, so the Y ring shows nearly as a circle and ring angles map
    // cleanly to the mouse.
    Camera(0.3f, 1.2f, 10.0f);  // looking down on the Y ring
    int id = Select(Vec3(0, 0, 0));
    g_gizmoMode = kGizmoRotate;
    ImVec2 s = RingPoint(1, 0.0f);
    GizmoInteraction(s.x, s.y, true, false);
    ASSERT_TRUE(g_gizmoDrag);
    ASSERT_EQ(g_gizmoAxis, 1);
    // 400 degrees are walked in 41 samples of 10 degrees each, so every step's change is small
    // enough to accumulate past a full turn.
    const float total = 400.0f * kDegToRad;
    for (float a = 0; a <= total + 1e-4f; a += 10.0f * kDegToRad) {
        ImVec2 p = RingPoint(1, a);
        GizmoInteraction(p.x, p.y, false, false);
    }
    // The accumulated angle is in radians and holds the whole 400 degrees, not the wrapped 40.
    EXPECT_NEAR(g_gizmoAccumRot, total, 1e-3f);
    // The Y ring is spanned by U = Z, V = X: a positive ring angle turns
    // about +Y; 400 degrees leave the entity at 40.
    Quat expect = QuatFromAxisAngle(Vec3(0, 1, 0), total);
    Quat got = EntityLocalQuat(*GetEnt(id));
    // The absolute dot product of two unit quaternions is 1 for the same rotation, which also
    // accepts q against -q.
    EXPECT_NEAR(std::fabs(got.x * expect.x + got.y * expect.y + got.z * expect.z + got.w * expect.w), 1.0f, 1e-4f);
    // 400 minus a full turn of 360 leaves 40 in the stored Euler Y.
    EXPECT_NEAR(GetEnt(id)->transform.rotation.y, 40.0f, 0.05f);

    // With snapping on every result is a multiple of 15 degrees.
    g_snapGrid = true;
    // Continues the same drag past 400 degrees in 0.07 rad steps, up to 1 rad further.
    for (float a = 0; a < 1.0f; a += 0.07f) {
        ImVec2 p = RingPoint(1, total + a);
        GizmoInteraction(p.x, p.y, false, false);
        // Stored as Euler degrees, a turn of 90 comes back a few hundredths
        // off (asin is ill-conditioned there), hence the tolerance.
        Quat q = EntityLocalQuat(*GetEnt(id));
        // For a turn t about Y only, q is (0, sin(t/2), 0, cos(t/2)), so 2 atan2(y, w) recovers t.
        float turned = 2.0f * std::atan2(q.y, q.w) * kRadToDeg;
        EXPECT_NEAR(std::remainder(turned, 15.0f), 0.0f, 0.05f) << a;
        EXPECT_NEAR(std::fabs(q.x) + std::fabs(q.z), 0.0f, 1e-4f) << "about Y only";
    }
    GizmoInteraction(0, 0, false, true);
}

TEST_F(GizmoTest, RotatingAChildTurnsItAboutTheWorldAxisShown) {
    Camera(0.3f, 1.2f, 10.0f);
    Entity* parent = AddEnt("Parent", -1);
    // The parent's 90-degree roll turns the child's local axes, so a turn about local Y would not
    // match the expected world Y turn.
    parent->transform.rotation = Vec3(0, 0, 90);
    int parentId = parent->id;
    int child = Select(Vec3(0, 0, 0), parentId);
    GetEnt(child)->transform.rotation = Vec3(20, 0, 0);
    Quat worldBefore = EntityWorldQuat(*GetEnt(child));
    g_gizmoMode = kGizmoRotate;
    ImVec2 s = RingPoint(1, 0.0f);
    GizmoInteraction(s.x, s.y, true, false);
    ASSERT_EQ(g_gizmoAxis, 1);
    for (float a = 0; a <= 0.6f + 1e-4f; a += 0.1f) {
        ImVec2 p = RingPoint(1, a);
        GizmoInteraction(p.x, p.y, false, false);
    }
    // Expected result: 0.6 rad about world Y composed onto the starting world rotation.
    Quat expect = QuatMul(QuatFromAxisAngle(Vec3(0, 1, 0), 0.6f), worldBefore);
    Quat got = EntityWorldQuat(*GetEnt(child));
    EXPECT_NEAR(std::fabs(got.x * expect.x + got.y * expect.y + got.z * expect.z + got.w * expect.w), 1.0f, 1e-4f);
}

TEST_F(GizmoTest, ScaleHasAFloorAndTheUniformLockScalesAllAxes) {
    int id = Select(Vec3(0, 0, 0));
    // Unequal scales show which axes a drag changes, and the ratios that the lock must keep.
    GetEnt(id)->transform.scale = Vec3(2, 3, 4);
    g_gizmoMode = kGizmoScale;
    ImVec2 s = HandlePoint(0, 0.82f);
    GizmoInteraction(s.x, s.y, true, false);
    ASSERT_EQ(g_gizmoAxis, 0);
    GizmoInteraction(s.x + 30, s.y, false, false);
    Vec3 sc = GetEnt(id)->transform.scale;
    EXPECT_GT(sc.x, 2.0f);
    EXPECT_EQ(sc.y, 3.0f);
    EXPECT_EQ(sc.z, 4.0f);
    for (bool snap : {false, true}) {
        g_snapGrid = snap;
        // 5000 px back crosses the centre, which would give a zero or negative factor. The scale
        // stops at 1% of its start, 0.02, with or without snap.
        GizmoInteraction(s.x - 5000, s.y, false, false);  // far past the centre
        EXPECT_FLOAT_EQ(GetEnt(id)->transform.scale.x, 2.0f * 0.01f) << (snap ? "snapped" : "free");
    }
    g_snapGrid = true;
    GizmoInteraction(s.x + 37, s.y, false, false);
    float factor = GetEnt(id)->transform.scale.x / 2.0f;
    // With snap, the factor relative to the start value is a multiple of 0.25; for example 2.5
    // would give scale x 5.
    EXPECT_NEAR(std::remainder(factor, 0.25f), 0.0f, 1e-5f);
    g_snapGrid = false;
    GizmoInteraction(0, 0, false, true);

    // With the lock on, a drag on the Z handle scales all three axes by one factor f, checked
    // through their ratios to 2, 3 and 4.
    g_uniformScaleLock = true;
    GetEnt(id)->transform.scale = Vec3(2, 3, 4);
    s = HandlePoint(2, 0.82f);
    GizmoInteraction(s.x, s.y, true, false);
    ASSERT_TRUE(g_gizmoDrag);
    // The move is diagonal, so part of it lies along the Z handle whatever its screen direction.
    GizmoInteraction(s.x + 25, s.y - 25, false, false);
    sc = GetEnt(id)->transform.scale;
    float f = sc.x / 2.0f;
    EXPECT_NE(f, 1.0f);
    EXPECT_FLOAT_EQ(sc.y, 3.0f * f);
    EXPECT_FLOAT_EQ(sc.z, 4.0f * f);
    GizmoInteraction(0, 0, false, true);
}

TEST_F(GizmoTest, ADragNeverWritesToAnotherEntityAndAlwaysEndsOnRelease) {
    int a = Select(Vec3(0, 0, 0));
    Entity* other = AddEnt("Other", -1);
    other->transform.position = Vec3(3, 0, 0);
    int b = other->id;
    ImVec2 s = HandlePoint(0, 0.7f);
    GizmoInteraction(s.x, s.y, true, false);
    ASSERT_TRUE(g_gizmoDrag);
    // The drag stays on the entity it started on, so changing the selection must not redirect the
    // writes.
    g_selId = b;  // selection changed mid-drag
    GizmoInteraction(s.x + 60, s.y, false, false);
    EXPECT_EQ(GetEnt(b)->transform.position.x, 3.0f);
    EXPECT_EQ(GetEnt(a)->transform.position.x, 0.0f);
    // The selection deleted and the gizmo switched off: release still ends it.
    RemoveEnt(b);
    g_gizmoMode = kGizmoNone;
    GizmoInteraction(0, 0, false, true);
    EXPECT_FALSE(g_gizmoDrag);
    EXPECT_EQ(g_gizmoAxis, -1);
}

TEST_F(GizmoTest, ViewportClickPipelineRecordsOneUndoStepPerDrag) {
    int id = Select(Vec3(0, 0, 0));
    GetEnt(id)->hasMesh = true;
    struct Case {
        int mode;
        const char* label;
    } cases[] = {{kGizmoMove, "Move Entity"}, {kGizmoRotate, "Rotate Entity"}, {kGizmoScale, "Scale Entity"}};
    Camera(0.5f, 0.5f, 10.0f);
    for (const Case& c : cases) {
        // History is cleared per mode so each drag must leave exactly one entry.
        UndoClearHistory();
        g_gizmoMode = c.mode;
        ImVec2 s = c.mode == kGizmoRotate ? RingPoint(1, 0.3f) : HandlePoint(0, 0.8f);
        Transform before = GetEnt(id)->transform;
        // The click starts the drag and opens a pending undo entry, which is committed at release.
        ASSERT_EQ(ViewportLeftClick(s.x, s.y), ViewportClickOutcome::GizmoDrag) << c.label;
        EXPECT_TRUE(g_undoPendingActive);
        // Ten moves of 4 px right and 2 px down still make only one step.
        for (int i = 1; i <= 10; ++i) ViewportDragUpdate(s.x + 4.0f * i, s.y + 2.0f * i);
        ViewportLeftRelease();
        EXPECT_FALSE(g_undoPendingActive);
        ASSERT_EQ(g_undoStack.size(), 1u) << c.label;
        EXPECT_STREQ(g_undoStack.back().label, c.label);
        PerformUndo();
        // memcmp compares every byte of the Transform, so undo must restore it exactly.
        EXPECT_EQ(std::memcmp(&GetEnt(id)->transform, &before, sizeof(Transform)), 0) << c.label;
    }
    // A click on a handle without moving leaves no empty step.
    UndoClearHistory();
    g_gizmoMode = kGizmoMove;
    ImVec2 s = HandlePoint(0, 0.8f);
    ASSERT_EQ(ViewportLeftClick(s.x, s.y), ViewportClickOutcome::GizmoDrag);
    // A press and release with no move leaves nothing on the stack and closes the pending entry.
    ViewportLeftRelease();
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_FALSE(g_undoPendingActive);
}

// What leaves the scene clean and the redo stack whole: each row starts from
// a saved scene with one undone move on the redo stack, then acts.
TEST_F(GizmoTest, NothingMarksTheSceneUnsavedUnlessItChanged) {
    korvane::test::TempTree t;
    // A scene file in a temporary folder, which SaveScene writes to clear the dirty flag.
    const std::string path = t / "s.korvane";
    Camera(0.5f, 0.5f, 10.0f);
    const int id = Select(Vec3(0, 0, 0));
    GetEnt(id)->hasMesh = true;
    Entity* other = AddEnt("Other", -1);
    other->hasMesh = true;
    other->transform.position = Vec3(-3, 0, 0);
    const int otherId = other->id;
    // A press on a mode's handle, moves through the given offsets, release.
    auto drag = [](int mode, std::vector<ImVec2> moves) {
        return [mode, moves] {
            g_gizmoMode = mode;
            const ImVec2 s = mode == kGizmoRotate ? RingPoint(1, 0.3f) : HandlePoint(mode == kGizmoScale ? 1 : 0, 0.8f);
            ViewportLeftClick(s.x, s.y);
            for (ImVec2 m : moves) ViewportDragUpdate(s.x + m.x, s.y + m.y);
            ViewportLeftRelease();
        };
    };
    struct Row {
        const char* what;
        std::function<void()> act;
        bool dirty;
        size_t redo;
    } rows[] = {
        {"save, then idle", [] {}, false, 1},
        {"click a move handle without moving", drag(kGizmoMove, {{0, 0}}), false, 1},
        {"click a rotate ring without moving", drag(kGizmoRotate, {{0, 0}}), false, 1},
        {"click a scale handle without moving", drag(kGizmoScale, {{0, 0}}), false, 1},
        {"drag a handle away and back", drag(kGizmoMove, {{40, 0}, {0, 0}}), false, 1},
        {"select another entity, then nothing",
         [otherId] {
             ImVec2 s;
             ASSERT_TRUE(WorldToScreen(Vec3(-3, 0, 0), s));
             ASSERT_EQ(ViewportLeftClick(s.x, s.y), ViewportClickOutcome::Picked);
             ViewportLeftRelease();
             EXPECT_EQ(g_selId, otherId);
         },
         false, 1},
        {"toggle grid and snap", [] { ToggleViewPreference(&g_showGrid); ToggleViewPreference(&g_snapGrid); }, false, 1},
        {"move with the gizmo", drag(kGizmoMove, {{40, 10}}), true, 0},
    };
    for (const Row& r : rows) {
        UndoClearHistory();
        g_selId = id;
        g_showGrid = true;
        g_snapGrid = false;
        // Push, change X, undo: each row starts with exactly one entry on the redo stack.
        UndoPushSnapshot(CaptureSceneSnapshot(), "Move Entity");
        GetEnt(id)->transform.position.x += 1.0f;
        PerformUndo();
        // Saving clears the dirty flag, so any flag seen afterwards comes from the row's action.
        ASSERT_TRUE(SaveScene(path.c_str())) << r.what;
        ASSERT_FALSE(g_sceneDirty);
        ASSERT_EQ(g_redoStack.size(), 1u);
        r.act();
        EXPECT_EQ(g_sceneDirty, r.dirty) << r.what;
        // Only the row that really edits drops the redo entry (0); all others keep it (1).
        EXPECT_EQ(g_redoStack.size(), r.redo) << r.what;
        EXPECT_FALSE(g_undoPendingActive) << r.what;
    }
    // The grid toggles are not in the undo history: an undo keeps them.
    UndoClearHistory();
    g_showGrid = true;
    UndoPushSnapshot(CaptureSceneSnapshot(), "Move Entity");
    // Undo restores the scene snapshot but not this view preference, so the grid stays hidden.
    ToggleViewPreference(&g_showGrid);
    PerformUndo();
    EXPECT_FALSE(g_showGrid);
    g_showGrid = true;
    g_snapGrid = false;
    // Empties g_scenePath and restores the grid settings for later tests.
    g_scenePath[0] = '\0';
}

TEST_F(GizmoTest, ViewportClickShieldPickAndMiss) {
    Camera(0.0f, 0.0f, 10.0f);
    int sel = Select(Vec3(0, 0, 0));
    GetEnt(sel)->hasMesh = true;
    Entity* far = AddEnt("Far", -1);
    far->hasMesh = true;
    far->transform.position = Vec3(-3, 0, 0);
    int farId = far->id;
    ImVec2 near = HandlePoint(0, 0.7f);
    // Off the handle but inside the shield: the click is shielded and the selection stays.
    EXPECT_EQ(ViewportLeftClick(near.x + 10, near.y - 30), ViewportClickOutcome::Shielded);
    EXPECT_EQ(g_selId, sel);
    ImVec2 fs;
    ASSERT_TRUE(WorldToScreen(Vec3(-3, 0, 0), fs));
    EXPECT_EQ(ViewportLeftClick(fs.x, fs.y), ViewportClickOutcome::Picked);
    EXPECT_EQ(g_selId, farId);
    // Picking also records the entity in g_lastEntitySelId.
    EXPECT_EQ(g_lastEntitySelId, farId);
    EXPECT_TRUE(g_undoStack.empty()) << "selection is not an edit";
    // The corner at (5, 5) hits nothing, and a miss clears the selection.
    EXPECT_EQ(ViewportLeftClick(5, 5), ViewportClickOutcome::Missed);
    EXPECT_EQ(g_selId, -1);
}

TEST_F(GizmoTest, ReleaseCommitsOnlyTheViewportsOwnEntry) {
    // An inspector drag left pending (its widget vanished) is not committed
    // by a click-release in the viewport, and is cancelled at frame end.
    int id = Select(Vec3(0, 0, 0));
    // Opens a pending entry the way an inspector edit does, labelled Change Position.
    UndoBeginSnapshotFrom(CaptureSceneSnapshot(), "Change Position");
    GetEnt(id)->transform.position.x = 5;
    ViewportLeftClick(5, 5);
    // Release commits only the viewport's own entry, so the stack stays empty and the inspector's
    // entry stays open.
    ViewportLeftRelease();
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_TRUE(g_undoPendingActive);
    // The argument tells whether an item still holds the edit; only false cancels it, and
    // cancelling pushes no step.
    CancelOrphanedPendingEdit(true);
    EXPECT_TRUE(g_undoPendingActive) << "still held by an active item";
    CancelOrphanedPendingEdit(false);
    EXPECT_FALSE(g_undoPendingActive);
    EXPECT_TRUE(g_undoStack.empty());
}

} // namespace
