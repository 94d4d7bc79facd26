// korvane_sample_models: writes the sample project's models.
//
//   korvane_sample_models <output-dir>
//
// Writes "Barrel.glb": a bulging oak barrel (node "Barrel") with iron hoops
// (child node "Hoops"), two materials, and the stave texture drawn here and
// embedded in the file as a PNG. The output is the same bytes on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "editor/legacy/base/AtomicFile.h"
#include "tools/GltfBuilder.h"

namespace {

using korvane::gltfbuild::Builder;
using korvane::gltfbuild::json;

constexpr float kPi = 3.14159265358979f;
constexpr float kHeight = 1.2f;
constexpr int kSegments = 40;
constexpr int kRings = 12;

// The barrel bulges from radius 0.42 at both ends (y = 0 and y = 1.2) to 0.50 at mid-height (y =
// 0.6, where the sine is 1).
float Radius(float y) { return 0.42f + 0.08f * std::sin(kPi * y / kHeight); }
// This is the derivative of Radius with respect to y. BarrelBody passes its negative as the
// normal's y, so normals tilt downward where the barrel widens upward and upward where it narrows.
float RadiusSlope(float y) { return 0.08f * kPi / kHeight * std::cos(kPi * y / kHeight); }

// Small, repeatable noise for the wood.
float Hash(int x, int y) {
    // Unsigned arithmetic wraps, so the same (x, y) always gives the same value on every run,
    // which keeps the output bytes stable.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 16 bits divided by 65535 give a value in 0..1 inclusive.
    return float((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

// Four vertical staves across the width, with grain running along v, dark
// seams between the staves and a knot here and there.
std::vector<uint8_t> StaveTexture(int size) {
    std::vector<uint8_t> px(size_t(size) * size * 4);
    const int staves = 4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // For size 256, x = 70 gives stave 1, and 70*4 % 256 = 24 gives u = 24/256 ≈ 0.094.
            const int stave = x * staves / size;
            const float u = float(x * staves % size) / float(size);  // 0..1 across this stave
            const float tone = 0.82f + 0.18f * Hash(stave, 7);
            float grain = 0.5f + 0.5f * std::sin((u * 23.0f + std::sin(float(y) * 0.05f + float(stave)) * 1.7f) * kPi);
            grain = 0.86f + 0.14f * grain + 0.05f * (Hash(x, y) - 0.5f);
            // Offsetting y by 71 pixels per stave puts each stave's knot at a different height.
            // The knot is centred where (y + 71*stave) % size equals 0.55*size, at the middle of
            // the stave.
            const float kx = (u - 0.5f) * float(size) / staves, ky = float((y + stave * 71) % size) - size * 0.55f;
            const float knot = std::exp(-(kx * kx + ky * ky * 0.35f) / 30.0f);
            float shade = tone * grain * (1.0f - 0.45f * knot);
            // Each stave is size/4 pixels wide (64 at 256), so edge is the distance in pixels to
            // the nearer seam. Under 1.5 px the wood is darkened hard, and under 3 px it is
            // darkened half as much.
            const float edge = std::min(u, 1.0f - u) * float(size) / staves;  // pixels to the seam
            if (edge < 1.5f) shade *= 0.35f;
            else if (edge < 3.0f) shade *= 0.7f;
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            // The fixed 176:118:66 ratio gives the brown hue, and the clamp keeps the result
            // within a byte.
            p[0] = uint8_t(std::clamp(shade * 176.0f, 0.0f, 255.0f));
            p[1] = uint8_t(std::clamp(shade * 118.0f, 0.0f, 255.0f));
            p[2] = uint8_t(std::clamp(shade * 66.0f, 0.0f, 255.0f));
            p[3] = 255;
        }
    }
    return px;
}

std::string PngBytes(const std::vector<uint8_t>& rgba, int size) {
    std::string out;
    // stb hands the encoded PNG over in chunks, and each chunk is appended to out.
    auto sink = [](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(n)); };
    // On failure the result is empty, and BarrelGlb treats an empty result as a reason to give up.
    if (!stbi_write_png_to_func(sink, &out, size, size, 4, rgba.data(), size * 4)) out.clear();
    return out;
}

// Parallel arrays hold 3 position floats, 3 normal floats and 2 uv floats per vertex, with idx
// holding one triple per triangle.
struct Mesh {
    std::vector<float> pos, nrm, uv;
    std::vector<uint32_t> idx;
    uint32_t Vertex(float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
        pos.insert(pos.end(), {x, y, z});
        // The normal is normalised here, so callers may pass any non-zero direction.
        const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        nrm.insert(nrm.end(), {nx / l, ny / l, nz / l});
        uv.insert(uv.end(), {u, v});
        // Returns the new vertex's index, which callers keep for Tri.
        return uint32_t(pos.size() / 3 - 1);
    }
    void Tri(uint32_t a, uint32_t b, uint32_t c) { idx.insert(idx.end(), {a, b, c}); }
};

// The staves (the texture wraps three times around) and the two lids.
Mesh BarrelBody() {
    Mesh m;
    // Each ring has 41 vertices. The first and last share a position but have u = 0 and u = 3, so
    // the wrapped texture has no jump at the seam.
    const uint32_t cols = kSegments + 1;
    for (int r = 0; r <= kRings; ++r) {
        const float y = kHeight * float(r) / kRings, rad = Radius(y);
        for (int s = 0; s <= kSegments; ++s) {
            const float a = 2.0f * kPi * float(s) / kSegments;
            m.Vertex(rad * std::cos(a), y, rad * std::sin(a), std::cos(a), -RadiusSlope(y), std::sin(a),
                     3.0f * float(s) / kSegments, 1.0f - y / kHeight);
        }
    }
    for (int r = 0; r < kRings; ++r) {
        for (uint32_t s = 0; s < uint32_t(kSegments); ++s) {
            // For r = 0 and s = 0 this gives a = 0, b = 41, c = 1 and d = 42: two triangles
            // spanning one quad between ring 0 and ring 1.
            const uint32_t a = uint32_t(r) * cols + s, b = a + cols, c = a + 1, d = b + 1;
            m.Tri(a, b, c);
            m.Tri(c, b, d);
        }
    }
    // Lids set a little into the rim, planks across them.
    for (int top = 0; top < 2; ++top) {
        // The top lid sits 0.03 below the rim. Both lids have radius 0.42 - 0.01 = 0.41, since
        // Radius is equal at both ends.
        const float y = top ? kHeight - 0.03f : 0.0f, rad = Radius(top ? kHeight : 0.0f) - 0.01f;
        const float ny = top ? 1.0f : -1.0f;
        // The rim vertices follow the centre directly, so rim vertex s has index centre + 1 + s.
        const uint32_t centre = m.Vertex(0, y, 0, 0, ny, 0, 0.5f, 0.5f);
        for (int s = 0; s <= kSegments; ++s) {
            const float a = 2.0f * kPi * float(s) / kSegments, x = std::cos(a), z = std::sin(a);
            m.Vertex(rad * x, y, rad * z, 0, ny, 0, 0.5f + 0.5f * x, 0.5f + 0.5f * z);
        }
        for (uint32_t s = 0; s < uint32_t(kSegments); ++s) {
            const uint32_t p0 = centre + 1 + s, p1 = p0 + 1;
            // The winding is reversed for the top lid, so each lid's triangles turn
            // counter-clockwise about its own normal (+y on top, -y below).
            if (top) m.Tri(centre, p1, p0);
            else m.Tri(centre, p0, p1);
        }
    }
    return m;
}

// Three iron bands standing proud of the staves.
Mesh Hoops() {
    Mesh m;
    // The hoop centres are at 0.16, 0.6 and 1.04, and each band is 0.07 tall.
    const float centres[] = {0.16f, kHeight * 0.5f, kHeight - 0.16f};
    const float half = 0.035f, proud = 0.014f;
    for (float c : centres) {
        const float y0 = c - half, y1 = c + half;
        // The inner radius sits just inside the staves so the rims meet them with no gap. The
        // outer wall uses the larger end radius, making it a straight cylinder.
        const float in0 = Radius(y0) - 0.002f, in1 = Radius(y1) - 0.002f, out = std::max(Radius(y0), Radius(y1)) + proud;
        // Each segment makes 12 vertices of its own, so the wall and rims keep hard edges. That
        // comes to 3*40*12 = 1440 vertices.
        for (int s = 0; s < kSegments; ++s) {
            const float a0 = 2.0f * kPi * float(s) / kSegments, a1 = 2.0f * kPi * float(s + 1) / kSegments;
            const float x0 = std::cos(a0), z0 = std::sin(a0), x1 = std::cos(a1), z1 = std::sin(a1);
            // Outer wall.
            const uint32_t w0 = m.Vertex(out * x0, y0, out * z0, x0, 0, z0), w1 = m.Vertex(out * x0, y1, out * z0, x0, 0, z0);
            const uint32_t w2 = m.Vertex(out * x1, y0, out * z1, x1, 0, z1), w3 = m.Vertex(out * x1, y1, out * z1, x1, 0, z1);
            m.Tri(w0, w1, w2);
            m.Tri(w2, w1, w3);
            // Upper and lower rims, from the staves out to the wall.
            const uint32_t u0 = m.Vertex(in1 * x0, y1, in1 * z0, 0, 1, 0), u1 = m.Vertex(in1 * x1, y1, in1 * z1, 0, 1, 0);
            const uint32_t u2 = m.Vertex(out * x0, y1, out * z0, 0, 1, 0), u3 = m.Vertex(out * x1, y1, out * z1, 0, 1, 0);
            m.Tri(u0, u1, u3);
            m.Tri(u0, u3, u2);
            const uint32_t d0 = m.Vertex(in0 * x0, y0, in0 * z0, 0, -1, 0), d1 = m.Vertex(in0 * x1, y0, in0 * z1, 0, -1, 0);
            const uint32_t d2 = m.Vertex(out * x0, y0, out * z0, 0, -1, 0), d3 = m.Vertex(out * x1, y0, out * z1, 0, -1, 0);
            m.Tri(d0, d3, d1);
            m.Tri(d0, d2, d3);
        }
    }
    return m;
}

int AddMesh(Builder& b, const Mesh& m, int material, bool textured) {
    // Every mesh gets normals, but only textured meshes get TEXCOORD_0, so the hoops' zero uvs are
    // never stored.
    json attrs = {{"NORMAL", b.AddFloats(m.nrm, 3)}};
    if (textured) attrs["TEXCOORD_0"] = b.AddFloats(m.uv, 2);
    const int position = b.AddFloats(m.pos, 3, true);
    // Indices are stored as 16-bit. Both meshes fit: the body has 13*41 + 2*42 = 617 vertices and
    // the hoops have 1440.
    return b.AddMesh(position, b.AddIndices(m.idx, korvane::gltfbuild::kUShort), material, attrs);
}

std::string BarrelGlb() {
    Builder b;
    const int texSize = 256;
    const std::string png = PngBytes(StaveTexture(texSize), texSize);
    // An empty PNG makes the whole GLB empty, which main reports as a write failure.
    if (png.empty()) return {};
    const int imageView = b.AddView(png.data(), png.size());
    b.Add("images", {{"name", "OakStaves"}, {"bufferView", imageView}, {"mimeType", "image/png"}});
    // These are the standard glTF constants for linear, mipmapped-linear and repeat. Repeat
    // wrapping is needed because the body's u runs from 0 to 3.
    b.Add("samplers", {{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}});
    // Index 0 refers to the only image and the only sampler, both added just above.
    b.Add("textures", {{"source", 0}, {"sampler", 0}});
    const int oak = b.Add("materials", {{"name", "Oak Staves"},
                                        {"pbrMetallicRoughness",
                                         {{"baseColorTexture", {{"index", 0}}},
                                          {"metallicFactor", 0.0},
                                          {"roughnessFactor", 0.8}}}});
    const int iron = b.Add("materials", {{"name", "Iron"},
                                         {"pbrMetallicRoughness",
                                          {{"baseColorFactor", {0.22, 0.22, 0.24, 1.0}},
                                           {"metallicFactor", 0.85},
                                           {"roughnessFactor", 0.4}}}});
    const int body = AddMesh(b, BarrelBody(), oak, true);
    const int hoops = AddMesh(b, Hoops(), iron, false);
    // Child index 1 is the Hoops node, which must be the next node added for this to hold.
    b.Add("nodes", {{"name", "Barrel"}, {"mesh", body}, {"children", json::array({1})}});
    b.Add("nodes", {{"name", "Hoops"}, {"mesh", hoops}});
    // Only node 0, the barrel, is a scene root; the hoops come in through it as its child.
    b.SetScene({0});
    return b.Glb();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_sample_models <output-dir>\n");
        return 2;
    }
    const std::string glb = BarrelGlb();
    const std::string path = std::string(argv[1]) + "/Barrel.glb";
    // The file is written through a temporary sibling name. The tool exits with 1 on failure and
    // with 2 on wrong usage.
    if (glb.empty() || !WriteFileAtomic(path, TempSiblingName(path), glb, 0644, false)) {
        std::fprintf(stderr, "korvane_sample_models: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
