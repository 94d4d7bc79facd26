#pragma once
// The large scene the scaling figures share: `count` entities (the most a
// scene file holds is 100,000), all but the lights in chains
// eight deep (each chain's root on a grid, each link a small local offset),
// a mesh and a material on every entity but the lights, four mesh shapes and
// eight materials (so a renderer can batch), a sun and a few point lights,
// a collider on one entity in ten and a rigid body on one in a hundred
// (the built-in physics), no scripts.

#include <cstdio>

#include "bench/BenchScene.h"
#include "editor/legacy/scene/EntityStore.h"

namespace korvane::bench {

constexpr int kLargeSceneDepth = 8;
constexpr int kLargeSceneLights = 8;

// cubesOnly: every mesh a cube (for figures of the CPU side of drawing: the
// software rasteriser shades vertices on the calling thread, and spheres
// would swamp the editor's own cost).
inline void BuildLargeScene(int count, bool cubesOnly = false) {
    ResetScene();
    g_ents.reserve(size_t(count));
    const int props = count - kLargeSceneLights;
    static const char* const kAlbedo[4] = {"Textures/brick_albedo.png", "Textures/wood_albedo.png",
                                           "Textures/metal_albedo.png", "Textures/stone_albedo.png"};
    static const MeshShape kShapes[4] = {MeshShape_Cube, MeshShape_Sphere, MeshShape_Cylinder, MeshShape_Cube};
    const int chains = (props + kLargeSceneDepth - 1) / kLargeSceneDepth;
    int perRow = 1;
    while (perRow * perRow < chains) ++perRow;
    int32_t parent = -1;
    char name[64];
    for (int i = 0; i < props; ++i) {
        const int chain = i / kLargeSceneDepth, link = i % kLargeSceneDepth;
        if (link == 0) parent = -1;
        std::snprintf(name, sizeof name, "Prop %d", i);
        Entity* e = AddEnt(name, parent);
        if (link == 0) {
            e->transform.position = Vec3(float(chain % perRow - perRow / 2) * 4.0f, 0.5f,
                                         float(chain / perRow - perRow / 2) * 4.0f);
        } else {
            e->transform.position = Vec3(0.3f, 0.4f, 0.1f);
            e->transform.scale = Vec3(0.9f, 0.9f, 0.9f);
        }
        e->transform.rotation = Vec3(0.0f, float((i * 13) % 360), float(link * 3));
        e->hasMesh = true;
        e->mesh.shape = cubesOnly ? MeshShape_Cube : kShapes[i % 4];
        e->hasMaterial = true;
        const int m = (i / 3) % 8;
        e->material.baseColor = Vec4(0.2f + 0.1f * float(m), 0.5f, 0.8f - 0.05f * float(m), 1.0f);
        e->material.roughness = 0.3f + 0.05f * float(m);
        CopyTextField(e->material.albedoTexture, kAlbedo[m % 4]);
        if (i % 10 == 0) {
            e->hasCollider = true;
            e->hasRigidBody = i % 100 == 0;
        }
        parent = e->id;
    }
    Entity* sun = AddEnt("Sun", -1);
    sun->hasLight = true;
    sun->transform.rotation = Vec3(-55, 30, 0);
    for (int k = 1; k < kLargeSceneLights; ++k) {
        Entity* l = AddEnt("Lamp", -1);
        l->hasLight = true;
        l->light.type = LightType_Point;
        l->transform.position = Vec3(float(k * 9 - 36), 4.0f, float((k * 5) % 11 - 5));
    }
    g_selId = -1;
    g_renameEntId = -1;
}

}  // namespace korvane::bench
