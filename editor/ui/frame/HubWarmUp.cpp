#include "editor/ui/frame/HubWarmUp.h"

#include <cstdint>

#include "editor/assets/EditorIcons.h"
#include "editor/assets/Textures.h"
#include "editor/legacy/base/StartupTimes.h"
#include "editor/render/GL.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/Renderer.h"
#include "editor/render/ScenePasses.h"
#include "editor/ui/frame/LoadingSteps.h"

namespace {

// A material texture the way CreateTextureRGBA makes one (repeating, with
// mipmaps, sRGB or linear), from a small power-of-two image.
GLuint MakeMipmappedTexture(bool srgb) {
    uint8_t pixels[4 * 4 * 4];
    for (int i = 0; i < 4 * 4; ++i) {
        const uint8_t v = ((i + i / 4) & 1) ? 255 : 0;
        pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = v;
        pixels[i * 4 + 3] = 255;
    }
    return CreateTextureRGBA(pixels, 4, 4, srgb, true, true);
}

int s_next = 0;
GLuint s_srgbTexture = 0;

// The pieces, most useful first; each returns true once it is done.
bool RunPiece(int piece) {
    switch (piece) {
    case 0:
        // Decoded on the texture worker; the hub's frames upload it.
        PrewarmLoaderArtwork();
        EnsureScenePrograms();
        return true;
    case 1: {
        // Decoded on the texture worker, uploaded here as they arrive.
        const StartupPhaseTimer timer("icons");
        TickLazyEditorIcons(64);
        return g_lazyIconsDone;
    }
    case 2:
        // The first mipmap generation of an sRGB texture (a material's
        // albedo): the longest piece under llvmpipe.
        s_srgbTexture = MakeMipmappedTexture(true);
        return true;
    case 3:
        // The loading steps find them made.
        EnsureShapes();
        InitRenderTargetsForLoading(true);
        return true;
    case 4:
        WarmUpScenePasses(g_vpFBO, s_srgbTexture);
        DeleteTexture(s_srgbTexture);
        return true;
    case 5: {
        // Linear textures (normal, metallic-roughness maps) have their own.
        GLuint linear = MakeMipmappedTexture(false);
        DeleteTexture(linear);
        return true;
    }
    default:
        return true;
    }
}

constexpr int kPieceCount = 6;

}  // namespace

bool HubWarmUpPending() { return s_next < kPieceCount; }

void TickHubWarmUp() {
    if (!HubWarmUpPending()) return;
    if (RunPiece(s_next)) ++s_next;
}
