/*
 * Moves an ImportedModel's CPU data into GL on the thread that holds the context.
 * UploadImportedModel builds the vertex array and buffers from vertices and indices.
 * RequestImportedModelTextures fills each material's texture ids from its paths and decodes
 * embedded images into textures the model owns. ReleaseImportedModelGL deletes the vertex array,
 * buffers and owned textures, and sets the ids back to zero.
 */
#include "editor/assets/gltf/GltfUpload.h"

#include <cstddef>
#include <cstdint>

#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/render/GL.h"

bool UploadImportedModel(ImportedModel& model) {
    if (model.vertices.empty() || model.indices.empty()) return false;
    GLuint vao = 0, vbo = 0, ebo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);
    // Ids are stored before the check, so after a partial failure ReleaseImportedModelGL can still
    // delete whatever was made.
    model.vao = vao;
    model.vbo = vbo;
    model.ebo = ebo;
    if (!vao || !vbo || !ebo) return false;
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(model.vertices.size() * sizeof(V3)), model.vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(model.indices.size() * sizeof(uint32_t)), model.indices.data(),
                 GL_STATIC_DRAW);
    // Vertices are interleaved V3 records, so every attribute reads the same buffer with stride
    // sizeof(V3) at its field's offset, at fixed locations 0 to 4.
    const GLsizei stride = GLsizei(sizeof(V3));
    const struct {
        GLuint location;
        GLint size;
        size_t offset;
    } attributes[] = {{0, 3, offsetof(V3, pos)},
                      {1, 3, offsetof(V3, color)},
                      {2, 3, offsetof(V3, normal)},
                      {3, 2, offsetof(V3, uv)},
                      {4, 4, offsetof(V3, tangent)}};
    for (const auto& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    model.indexCount = int32_t(model.indices.size());
    // glGetError reports a single pending error flag, which may have been set by any call here or
    // earlier.
    return glGetError() == GL_NO_ERROR;
}

void RequestImportedModelTextures(ImportedModel& model) {
    for (ImportedMaterial& m : model.materials) {
        // An empty path leaves tex as it was; has then only reflects whether tex is non-zero.
        auto request = [](const char* path, bool srgb, unsigned& tex, bool& has) {
            if (path[0]) tex = GetTextureFileForRender(path, srgb);
            has = tex != 0;
        };
        request(m.albedoPath, true, m.albedoTex, m.hasAlbedo);
        request(m.emissivePath, true, m.emissiveTex, m.hasEmissive);
        request(m.normalPath, false, m.normalTex, m.hasNormal);
        request(m.metallicRoughnessPath, false, m.metallicRoughnessTex, m.hasMetallicRoughness);
        request(m.aoPath, false, m.aoTex, m.hasAO);
        request(m.heightPath, false, m.heightTex, m.hasHeight);
    }
    for (const ImportedEmbeddedImage& e : model.embeddedImages) {
        if (e.material < 0 || size_t(e.material) >= model.materials.size()) continue;
        ImportedMaterial& m = model.materials[size_t(e.material)];
        struct Target {
            unsigned* tex;
            bool* has;
            bool srgb;
            const char* label;
        };
        const Target targets[] = {{&m.albedoTex, &m.hasAlbedo, true, "Albedo"},
                                  {&m.normalTex, &m.hasNormal, false, "Normal"},
                                  {&m.metallicRoughnessTex, &m.hasMetallicRoughness, false, "MetallicRoughness"},
                                  {&m.aoTex, &m.hasAO, false, "AO"},
                                  {&m.emissiveTex, &m.hasEmissive, true, "Emissive"}};
        // targets follows the ImportedTextureSlot order, so e.texture indexes it directly, and
        // values outside 0 to 4 are skipped.
        if (e.texture < 0 || e.texture >= int32_t(sizeof targets / sizeof targets[0])) continue;
        const Target& t = targets[e.texture];
        DecodedImage image;
        if (!image.LoadMemory(reinterpret_cast<const unsigned char*>(e.bytes.data()), e.bytes.size())) {
            Log(3, "Embedded texture on %s/%s could not be decoded: %s", m.name, t.label, image.Error().c_str());
            continue;
        }
        const unsigned tex = CreateTextureRGBA(image.Pixels(), image.Width(), image.Height(), t.srgb, true, true);
        if (!tex) continue;
        // Only textures decoded here go into ownedTextures, so ReleaseImportedModelGL deletes
        // these and none obtained through GetTextureFileForRender.
        model.ownedTextures.push_back(tex);
        *t.tex = tex;
        *t.has = true;
    }
    // Decoded: the bytes are not needed again.
    std::vector<ImportedEmbeddedImage>().swap(model.embeddedImages);
}

void ReleaseImportedModelGL(ImportedModel& model) {
    if (model.ebo) {
        GLuint b = model.ebo;
        glDeleteBuffers(1, &b);
    }
    if (model.vbo) {
        GLuint b = model.vbo;
        glDeleteBuffers(1, &b);
    }
    if (model.vao) {
        GLuint a = model.vao;
        glDeleteVertexArrays(1, &a);
    }
    for (unsigned tex : model.ownedTextures) {
        GLuint t = tex;
        glDeleteTextures(1, &t);
    }
    model.ownedTextures.clear();
    // Ids are zeroed so a second call deletes nothing and drawing code sees no vertex array.
    model.vao = model.vbo = model.ebo = 0;
    model.indexCount = 0;
}
