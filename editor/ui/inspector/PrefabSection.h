#pragma once
// The inspector's "Prefab" section on instances: the path and the actions
// "Open", "Apply Overrides to Prefab", "Revert Overrides" and "Unpack". A
// button only asks; the action runs at the start of the next inspector frame,
// when no entity reference of the frame is held any more.
//
//   DrawPrefabSection(e)        the section (nothing for ordinary entities)
//   RunPendingPrefabAction()    the asked action, each one undo step

#include "editor/legacy/scene/Entity.h"

void DrawPrefabSection(const Entity& e);
void RunPendingPrefabAction();
