#pragma once
// FileSystem: the core's file helpers. Failures come back as Status/Result
// with the path exactly as the caller passed it.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Status.h"

namespace korvane::platform {

bool FileExists(std::string_view path);       // regular file, links followed
bool DirectoryExists(std::string_view path);  // directory, links followed
Status EnsureDirectory(std::string_view path);

// Why ReadRegularFile failed.
enum class FileReadError { None, Missing, NotRegular, TooLarge, OpenFailed, ReadFailed };
// Reads a regular file (links followed, the target checked) of at most
// maxBytes bytes, unchanged, into out. A directory, FIFO or device is refused
// without blocking or reading from it; a file that grows past maxBytes while
// being read is refused too. On failure out is left as it was and *sysErr
// (when given) holds the system's error number, 0 when there is none.
FileReadError ReadRegularFile(std::string_view path, uint64_t maxBytes, std::string& out, int* sysErr = nullptr);
// A short reason for a failed read: "not a regular file", "larger than the
// 1048576-byte limit", or the system's error text.
std::string DescribeFileReadError(FileReadError e, int sysErr, uint64_t maxBytes);

// Reads a regular file of at most maxBytes bytes, unchanged (ReadRegularFile
// with the messages "Could not stat file: ", "File exceeds read limit: ",
// "Could not open file: " and "Could not read file: " + path).
Result<std::string> ReadTextFile(std::string_view path, uint64_t maxBytes);
// Truncates or creates path (parents are not created) and writes content.
Status WriteTextFile(std::string_view path, std::string_view content);

} // namespace korvane::platform
