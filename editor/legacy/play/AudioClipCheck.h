#pragma once
// Whether a project file can play as an audio clip, decided before Play so
// the clip picker can say why one cannot. Reads only the start of the file
// (bounded, regular files only, never blocking) and remembers the answer per
// path until the file changes. Main thread only.
//
//   AudioClipProblem(path)   "" when the clip plays, else why not in a few words

#include <string>

// path is stored text (resolved through the project) or an absolute path.
const std::string& AudioClipProblem(const char* path);
// Forgets every remembered answer (tests).
void ClearAudioClipChecks();
