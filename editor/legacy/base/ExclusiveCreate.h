#pragma once
// New files and folders that never replace anything: each candidate name is
// created exclusively (O_EXCL, mkdir), and a taken name moves on to the next
// number. The script editor's "NewScript1.fs" and the project browser's
// "NewFolder", "NewMaterial1.mat" ... share this scheme.
//
//   NumberedName(stem, ext, n)            stem + ext for 0, else stem + n + ext
//   CreateNumberedFile(dir, stem, ext, content, firstPlain, out, why)
//   CreateNumberedFolder(dir, stem, firstPlain, out, why)

#include <string>
#include <string_view>

constexpr int kMaxNumberedNames = 9999;

std::string NumberedName(const std::string& stem, const std::string& ext, int n);

// Creates dir/stem+ext (when firstPlain), else or when taken dir/stem1+ext,
// dir/stem2+ext ... up to kMaxNumberedNames, and writes content into it. A
// file whose content cannot be written is removed again. On success out is
// the path; on failure why says what went wrong and nothing is left behind.
bool CreateNumberedFile(const std::string& dir, const std::string& stem, const std::string& ext,
                        std::string_view content, bool firstPlain, std::string& out, std::string& why);

// The same for a folder (mode 0755).
bool CreateNumberedFolder(const std::string& dir, const std::string& stem, bool firstPlain, std::string& out,
                          std::string& why);
