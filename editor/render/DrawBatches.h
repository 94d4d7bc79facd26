#pragma once
// Which mesh draws of a pass go together into one instanced draw. Pure and
// headless: the passes fill the items, tests call PlanDrawBatches directly.
//
//   DrawBatchItem      one renderer's draw, in scene order
//   PlanDrawBatches    the steps that draw every item, batched where safe
//   SameDrawMaterial   whether two materials give a draw the same uniforms
//   g_batchSceneDraws  the switch (off: every item on its own, in order)
//
// Opaque depth-tested draws give the same picture in any order except where
// two of them reach one pixel at exactly the same depth: there the first
// drawn wins. That happens in practice when two entities draw one shape
// through bit-identical matrices (a copy left in place), so a later such
// item whose batch differs from the earlier one's is drawn on its own after
// the batches, in scene order, and the earlier one still wins. An item that
// draws something blended over itself (the selection outline) keeps its
// place: the items before it are drawn (batched) first, those after it
// later.

#include <vector>

#include "editor/legacy/scene/Entity.h"

struct DrawBatchItem {
    int shape = -1;                      // primitive shape; -1: not instanced (imported model)
    const Material* material = nullptr;  // null: the shape's own colour
    const float* mvp = nullptr;          // 16 floats for spotting coincident copies; null: order never matters
    bool keepsPlace = false;
};

struct DrawStep {
    bool batch = false;  // false: the one item order[first] on its own
    int shape = -1;
    const Material* material = nullptr;
    int first = 0;  // range in DrawPlan::order
    int count = 0;
};

struct DrawPlan {
    std::vector<int> order;  // item indices, batch members consecutive and in scene order
    std::vector<DrawStep> steps;
};

// Groups with fewer than minBatch items are drawn item by item.
DrawPlan PlanDrawBatches(const std::vector<DrawBatchItem>& items, int minBatch);

bool SameDrawMaterial(const Material* a, const Material* b);

// Off draws every renderer on its own in scene order (for comparisons).
extern bool g_batchSceneDraws;
