#pragma once
// What happens to files dropped on the editor: project files dropped into the
// scene become entities, dropped on an entity they attach to it, and files
// and folders dragged in from the desktop are copied into the project.
// Main thread only.
//
//   IsSceneAsset(path)                      a mesh, script or material asset
//   CreateEntityFromAsset(path)             an entity (or hierarchy) from a project file, placed
//                                           where g_defaultDropPoint says (the view's centre)
//   CreateEntityFromAssetAt(path, at)       the same at a point (a drop under the mouse)
//   g_defaultDropPoint                      installed by the viewport
//   AttachAssetToEntity(e, path)            script, material or mesh onto an entity
//   HandleExternalFileDrop(count, paths)    copies desktop drops into the project
//   CopyExternalPathIntoProject(src, dir)   one file or folder, never replacing anything
//   UniqueDestinationPath(dir, name, out, size)   name, name_1 ... name_9999
//   QueueExternalFileDrop / HandleQueuedExternalFileDrops   the window's drop callback
//                                           queues; the main loop hands them over once a frame
//   g_lastExternalDropItems                 what the last drop added (project paths)
//
// Paths attached to entities are stored as ProjectRelativeAssetPath gives
// them (Assets-relative inside the project) and refused with a warning when
// they do not fit their field; a converted model is stored as
// "../Library/Imported/<folder>/canonical.glb".

#include <cstddef>
#include <string>
#include <vector>

#include "editor/legacy/scene/Entity.h"

// The last numbered candidate UniqueDestinationPath tries.
inline constexpr int kMaxUniqueNameSuffix = 9999;

extern std::vector<std::string> g_lastExternalDropItems;

bool IsSceneAsset(const char* path);
// A model not yet converted starts its conversion and returns null: it lands
// at the same point when the conversion finishes (ModelImportJob.h).
Entity* CreateEntityFromAsset(const char* path);
Entity* CreateEntityFromAssetAt(const char* path, const Vec3* at);
// Where an entity made without a point goes; null or false: the origin.
extern bool (*g_defaultDropPoint)(Vec3& out);
bool AttachAssetToEntity(Entity& e, const char* path);

void HandleExternalFileDrop(int count, const char** paths);
bool CopyExternalPathIntoProject(const char* src, const char* destDir);

// The first of dir/stem+ext, dir/stem_1+ext ... dir/stem_9999+ext that does
// not exist (a dangling link counts as existing). False, with out emptied,
// when all are taken or the result does not fit out.
bool UniqueDestinationPath(const char* dir, const char* name, char* out, size_t outSize);

void QueueExternalFileDrop(int count, const char** paths);
// Hands the queued paths to HandleExternalFileDrop; true when there were any.
bool HandleQueuedExternalFileDrops();
