#pragma once
// The software-update window: the program's version, the manifest address,
// "Check for Updates" and "Download Verified Update", and the last status.
// Transfers run on the update job's worker (editor/legacy/update/UpdateJob.h);
// while one runs the window shows its interim text and a progress bar and the
// editor keeps drawing.
//
//   DrawUpdateWindow()   once per frame; hands a finished transfer's result
//                        over first, then draws while g_showUpdateWindow is set

void DrawUpdateWindow();
