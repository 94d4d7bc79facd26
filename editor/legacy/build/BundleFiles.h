#pragma once
// The bundle's own folders and the clean-up of files a build no longer
// ships. A received project may hold a Build folder with symbolic links in
// it; nothing here ever writes, lists or removes through one.
//
//   FindLinkInTree(dir, found)           the first symbolic link under dir
//   RemoveBuiltFiles(root, files, keep)  removes listed files relative to open
//                                        folder handles, then emptied folders

#include <set>
#include <string>
#include <vector>

// Walks dir (never following a link) and stops at the first symbolic link:
// true with its path in *found. False when there is none (or dir is missing).
bool FindLinkInTree(const std::string& dir, std::string* found);

struct RemovedBuiltFiles {
    int removed = 0;
    std::vector<std::string> refused;  // listed paths that were not plain, or led through a link
};

// Removes each of files (paths relative to root, as a manifest lists them)
// that is not in keep: every folder on the way is opened with O_NOFOLLOW
// from the one before, and only a file (or a link itself, never its target)
// is unlinked. A path with an empty, "." or ".." part is refused. Folders
// that held a removed file and are now empty go too, unless keepDirs names
// them.
RemovedBuiltFiles RemoveBuiltFiles(const std::string& root, const std::vector<std::string>& files,
                                   const std::set<std::string>& keep, const std::set<std::string>& keepDirs);
