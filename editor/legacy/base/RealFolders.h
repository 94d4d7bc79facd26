#pragma once
// Folders the program writes into, and files it reads on a project's behalf,
// must stay where the project (or the build output) says they are: a
// symbolic link planted in a received project must not carry a write, a
// clean-up or a copy to some other place on the disk.
//
//   RealFolderChain(base, rel, create, why)  every folder of rel below base is
//                                            a real folder (made when asked)
//   ProjectWriteFolder(rel, why)             the same under the open project,
//                                            logged on refusal
//   RealPathInside(path, root)               path's real location lies in root's
//   RelativePathIsPlain(rel)                 no "", ".", ".." or absolute parts

#include <string>

// Walks base/rel one folder at a time: base itself may be anything that
// leads to a folder (an output root on another disk may be a link), but
// every component of rel must be a real folder, never a symbolic link. With
// create, missing folders are made (mode 0755). False with the reason in
// *why ("<path> is a symbolic link", "<path> is not a folder", ...). An
// unplain rel (RelativePathIsPlain) is refused.
bool RealFolderChain(const std::string& base, const std::string& rel, bool create, std::string* why);

// RealFolderChain(g_projectRoot, rel, true): the folder's path, or "" with
// an error in the editor log naming the folder and the reason.
std::string ProjectWriteFolder(const std::string& rel, std::string* why = nullptr);

// True when path, with every link resolved, is root (resolved) or inside it.
// False when either cannot be resolved.
bool RealPathInside(const std::string& path, const std::string& root);

// A relative path of plain names: not empty, not absolute, no empty, "." or
// ".." component.
bool RelativePathIsPlain(const std::string& rel);
