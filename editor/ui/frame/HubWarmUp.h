#pragma once
// Work that opening any project needs, done while the project hub waits for
// the user to pick one: the loader's artwork, the scene programs, the editor
// icons, the meshes and render targets the loading steps would make, and the
// first draws of the scene passes and of mipmap generation, which a software
// rasteriser (llvmpipe) compiles on the spot: tens of milliseconds each that
// would otherwise come between the click and the editor's first frame.
// Nothing the user sees changes: the same functions run, only earlier.
//
// One piece per hub frame, after the frame is presented, so the hub keeps
// answering input between pieces (the longest, the first sRGB mipmaps, takes
// up to a tenth of a second under llvmpipe). A project opened before every
// piece ran gets the rest where it always came: the loading steps and the
// first draws.
//
//   HubWarmUpPending()   pieces left (the main loop keeps drawing for them)
//   TickHubWarmUp()      the next piece; the main loop's call after a
//                        presented hub frame (editor only, never a game)

bool HubWarmUpPending();
void TickHubWarmUp();
