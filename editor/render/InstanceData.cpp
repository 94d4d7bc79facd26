/*
 * Keeps two buffer-texture streams, one per InstanceStream, which are created on their first
 * upload and freed together. UploadBatchInstances copies the matrices of a plan's batch steps into
 * one contiguous array in step order. It then hands that array to UploadInstanceMatrices, which
 * replaces the stream's storage and binds it on kTexUnitInstances.
 */
#include "editor/render/InstanceData.h"

#include "editor/render/GL.h"

namespace {

struct Stream {
    unsigned buffer = 0;
    unsigned texture = 0;
};
Stream s_streams[2];

} // namespace

std::vector<int> UploadBatchInstances(InstanceStream stream, const DrawPlan& plan, const float* matrices,
                                      int matricesPerItem) {
    // Only its capacity carries over between calls; clear() empties it on every call.
    static std::vector<float> data;  // kept between frames: no allocation per pass
    data.clear();
    std::vector<int> bases(plan.steps.size(), -1);
    const size_t perItem = size_t(matricesPerItem) * 16;
    int next = 0;
    for (size_t s = 0; s < plan.steps.size(); ++s) {
        const DrawStep& step = plan.steps[s];
        if (!step.batch) continue;
        // Example: steps [batch of 3, single, batch of 2] give bases [0, -1, 3], and data then
        // holds 5 × perItem floats.
        bases[s] = next;
        next += step.count;
        for (int k = 0; k < step.count; ++k) {
            // Each item's matrices are found by its item index from plan.order, not by its
            // position within the batch.
            const float* src = matrices + size_t(plan.order[size_t(step.first + k)]) * perItem;
            data.insert(data.end(), src, src + perItem);
        }
    }
    // When there are no batch steps nothing is uploaded, and the stream keeps its previous
    // contents.
    if (next > 0) UploadInstanceMatrices(stream, data.data(), data.size());
    return bases;
}

void UploadInstanceMatrices(InstanceStream which, const float* floats, size_t count) {
    // Shadow uses slot 0 and Lit uses slot 1.
    Stream& s = s_streams[which == InstanceStream::Shadow ? 0 : 1];
    if (!s.buffer) glGenBuffers(1, &s.buffer);
    if (!s.texture) glGenTextures(1, &s.texture);
    glBindBuffer(GL_TEXTURE_BUFFER, s.buffer);
    // A new store each time: the previous frame's draws never wait on it.
    glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(count * sizeof(float)), floats, GL_STREAM_DRAW);
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + kTexUnitInstances);
    glBindTexture(GL_TEXTURE_BUFFER, s.texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, s.buffer);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // Code after the pass binds on whatever unit is active; keep it theirs.
    glActiveTexture(GLenum(active));
}

void DeleteInstanceBuffers() {
    for (Stream& s : s_streams) {
        if (s.texture) glDeleteTextures(1, &s.texture);
        if (s.buffer) glDeleteBuffers(1, &s.buffer);
        // Resetting to zero names lets a later upload create fresh objects.
        s = Stream();
    }
}
