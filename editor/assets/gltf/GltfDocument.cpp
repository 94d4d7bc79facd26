/*
 * Loads a glTF or GLB model from a file or from memory into GltfData, and offers bounds-checked
 * reads over the loaded buffers. ParseGLTFFile and ParseGLTFMemory reset the GltfData and both go
 * through ParseBytes. ParseBytes checks the format, runs the parser with file callbacks that read
 * buffer files only from inside the model's folder, and turns failures into a GltfResult with a
 * detail string. An image hook keeps the bytes of data: URI images instead of decoding them.
 * ValidateGLTFData then reports the first out-of-range reference, while OpenAccessor and the Read
 * functions check every element on their own, and GltfRootNodes picks where a scene walk starts.
 */
#include "editor/assets/gltf/GltfDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "editor/assets/gltf/GltfFiles.h"

namespace {

// Reads a whole regular file of at most kGltfMaxFileBytes. Opened without
// blocking, so a FIFO under the model's (or a buffer's) name cannot hang the
// open; fstat then refuses it.
GltfResult ReadRegularFile(const std::string& path, std::vector<unsigned char>& out) {
    // A failed open maps ENOENT to kGltfFileNotFound; any other error becomes kGltfIoError.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kGltfFileNotFound : kGltfIoError;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kGltfIoError;
    }
    // The size comes from fstat before anything is allocated, so an over-limit file is refused
    // without being read.
    if (uint64_t(st.st_size) > kGltfMaxFileBytes) {
        close(fd);
        return kGltfFileTooLarge;
    }
    // resize can throw bad_alloc even under the size limit; catching it here still closes the
    // descriptor and reports kGltfOutOfMemory.
    try {
        out.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        close(fd);
        return kGltfOutOfMemory;
    }
    size_t got = 0;
    // read may return fewer bytes than asked, so this loops until the buffer is full. EINTR
    // retries. An error, or an early end of file (the file shrank after fstat), stops the loop,
    // and the short count below becomes kGltfIoError.
    while (got < out.size()) {
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != out.size()) return kGltfIoError;
    return kGltfOk;
}

// State shared by the parser's file callbacks through their user pointer. It is set up once per
// ParseBytes call and read back afterwards to tell buffer failures from other parse errors.
struct FsContext {
    // When false, every file callback refuses.
    bool allowExternal = true;
    // Set by FsReadWholeFile when a buffer read is refused or fails.
    bool failed = false;
    std::string baseDir;     // the model's folder; buffers are read only inside it
    std::string refusal;     // why a buffer file was refused
};

// The parser joins the model's folder and the decoded URI; the same rule as
// for images then keeps the file inside that folder ("..", absolute paths,
// links out of it refused).
bool InsideModelFolder(FsContext& ctx, const std::string& path) {
    // Example: baseDir "models/ship" gives the prefix "models/ship/". The path
    // "models/ship/bin/a.bin" passes the prefix test, and "bin/a.bin" then goes to
    // ResolvePathInFolder, which also refuses ".." escapes and links out of the folder.
    std::string prefix = ctx.baseDir;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::string why = "is not in the model's folder";
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        !ResolvePathInFolder(ctx.baseDir, path.substr(prefix.size()), &why).empty())
        return true;
    // The message names only the part after the prefix; std::min keeps substr from throwing when
    // path is shorter than the prefix. Each refusal overwrites the previous one.
    ctx.refusal = "buffer file " + path.substr(std::min(path.size(), prefix.size())) + " " + why;
    return false;
}

bool FsFileExists(const std::string& path, void* user) {
    auto* ctx = static_cast<FsContext*>(user);
    struct stat st;
    // Returning false for a refused path makes the parser treat the buffer as absent; stat then
    // accepts only regular files.
    if (!ctx->allowExternal || !InsideModelFolder(*ctx, path)) return false;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Paths are used as written: no "~" or variable expansion.
std::string FsExpandPath(const std::string& path, void*) { return path; }

bool FsReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* ctx = static_cast<FsContext*>(user);
    // Any of the three refusals marks the context failed and appends a line to the parser's error
    // text. Accepted files pass through the same size limit and FIFO refusal as the model itself.
    if (!ctx->allowExternal || !InsideModelFolder(*ctx, path) || ReadRegularFile(path, *out) != kGltfOk) {
        ctx->failed = true;
        if (err) *err += "cannot read buffer file " + path + "\n";
        return false;
    }
    return true;
}

// Every write request through these callbacks fails with a message.
bool FsRefuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing is not supported\n";
    return false;
}

// Images are not decoded here (our texture loader does that). An image that
// came as a data: URI (the parser empties its uri) keeps its bytes, within
// the limits, so it can become a project image like any other texture.
bool NoteImage(tinygltf::Image* image, const int index, std::string*, std::string* warn, int, int,
               const unsigned char* bytes, int size, void* user) {
    // user is the GltfData handed to SetImageLoader in ParseBytes.
    auto* data = static_cast<GltfData*>(user);
    // The cap on the index bounds the resizes below. An out-of-range index is skipped but still
    // returns true, so parsing goes on.
    if (index < 0 || index >= (1 << 24)) return true;
    const size_t i = size_t(index);
    // The per-image vectors grow on demand here; ParseBytes later sets them to the model's image
    // count.
    if (data->imageIsDataUri.size() <= i) data->imageIsDataUri.resize(i + 1, 0);
    if (data->dataUriImages.size() <= i) data->dataUriImages.resize(i + 1);
    // An image stored in a buffer view has bufferView >= 0; every other image is counted as a
    // data: URI image.
    const bool dataUri = image->bufferView < 0;
    data->imageIsDataUri[i] = dataUri ? 1 : 0;
    if (!dataUri || !bytes || size <= 0) return true;
    const size_t n = size_t(size);
    // Checked before copying: an image over the per-image limit, or one that would push the
    // running total past the model limit, stays empty with a warning. A later, smaller image can
    // still fit.
    if (n > kGltfMaxDataUriImageBytes || data->dataUriImageBytes + n > kGltfMaxDataUriImageTotal) {
        if (warn) {
            *warn += "image " + std::to_string(index) + " embedded as a data URI is too large (" + std::to_string(n) +
                     " bytes; limits " + std::to_string(kGltfMaxDataUriImageBytes) + " per image, " +
                     std::to_string(kGltfMaxDataUriImageTotal) + " per model); it is left out\n";
        }
        // Returns true even when the image is left out, so one large image does not fail the whole
        // parse.
        return true;
    }
    data->dataUriImages[i].assign(reinterpret_cast<const char*>(bytes), n);
    data->dataUriImageBytes += n;
    return true;
}

GltfParseOutcome ParseBytes(const unsigned char* bytes, size_t size, const std::string& baseDir, bool allowExternal,
                            GltfData& data) {
    GltfParseOutcome out;
    // Fewer than 4 bytes cannot hold the magic compared below.
    if (!bytes || size < 4) {
        out.result = kGltfDataTooShort;
        out.detail = "the file is too short";
        return out;
    }
    if (size > kGltfMaxFileBytes) {
        out.result = kGltfFileTooLarge;
        out.detail = "the file is too large";
        return out;
    }
    const bool binary = std::memcmp(bytes, "glTF", 4) == 0;
    // A GLB shorter than 20 bytes cannot hold its header, so it is refused before the parser sees
    // it.
    if (binary && size < 20) {
        out.result = kGltfDataTooShort;
        out.detail = "the GLB header is incomplete";
        return out;
    }
    if (!binary) {
        // Text glTF is a JSON object: first non-blank byte "{".
        size_t i = 0;
        // A leading three-byte marker is skipped, then blanks. For example "\n  {" passes, while
        // "<html>" gives kGltfUnknownFormat.
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
        if (i >= size || bytes[i] != '{') {
            out.result = kGltfUnknownFormat;
            out.detail = "neither a GLB nor a glTF JSON file";
            return out;
        }
    }
    FsContext fs;
    // An empty baseDir turns external reads off whatever the caller asked, since there is no
    // folder to confine them to.
    fs.allowExternal = allowExternal && !baseDir.empty();
    fs.baseDir = baseDir;
    tinygltf::TinyGLTF loader;
    // fs is the user pointer of every file callback, while NoteImage receives data instead.
    tinygltf::FsCallbacks callbacks{&FsFileExists, &FsExpandPath, &FsReadWholeFile, &FsRefuseWrite, &fs};
    loader.SetFsCallbacks(callbacks);
    loader.SetImageLoader(&NoteImage, &data);
    std::string err, warn;
    bool ok = false;
    // Parser exceptions are caught here. bad_alloc returns at once as kGltfOutOfMemory, without
    // keeping warnings. Other exceptions count as a failed parse, with their text added to err.
    try {
        if (binary) {
            ok = loader.LoadBinaryFromMemory(&data.model, &err, &warn, bytes, unsigned(size), baseDir);
        } else {
            ok = loader.LoadASCIIFromString(&data.model, &err, &warn, reinterpret_cast<const char*>(bytes),
                                            unsigned(size), baseDir);
        }
    } catch (const std::bad_alloc&) {
        out.result = kGltfOutOfMemory;
        out.detail = "out of memory";
        return out;
    } catch (const std::exception& e) {
        err += e.what();
        ok = false;
    } catch (...) {
        ok = false;
    }
    if (!warn.empty()) data.warnings.push_back(warn);
    // After parsing, both per-image vectors get exactly one entry per model image, whether or not
    // NoteImage saw each index, so callers can index them by image number.
    data.imageIsDataUri.resize(data.model.images.size(), 0);
    data.dataUriImages.resize(data.model.images.size());
    // On success, out keeps its defaults: kGltfOk and no detail.
    if (ok) return out;
    // True when a buffer read failed or a path was refused, so callers can tell an unreadable
    // buffer file from a malformed model.
    out.bufferFailed = fs.failed || !fs.refusal.empty();
    out.detail = err.empty() ? "the file could not be parsed" : err;
    // The refusal reason comes first because the parser's own error names only the path it could
    // not read.
    if (!fs.refusal.empty()) out.detail = fs.refusal + "; " + out.detail;
    while (!out.detail.empty() && out.detail.back() == '\n') out.detail.pop_back();
    // Classified by the parser's wording: any mention of JSON in err gives kGltfInvalidJson, and
    // everything else gives kGltfInvalidGltf.
    out.result = err.find("JSON") != std::string::npos || err.find("json") != std::string::npos ? kGltfInvalidJson
                                                                                                : kGltfInvalidGltf;
    return out;
}

}  // namespace

GltfParseOutcome ParseGLTFFile(const char* path, GltfData& data) {
    GltfParseOutcome out;
    // data is reset first, so nothing from an earlier load survives, even when this one fails.
    data = GltfData();
    data.path = path ? path : "";
    data.sourceDir = DirNameStr(data.path);
    std::vector<unsigned char> bytes;
    // A null or empty path reports kGltfFileNotFound without touching the file system.
    out.result = data.path.empty() ? kGltfFileNotFound : ReadRegularFile(data.path, bytes);
    if (out.result != kGltfOk) {
        out.detail = out.result == kGltfFileTooLarge ? "the file is too large" : std::strerror(errno);
        return out;
    }
    data.fileBytes = bytes.size();
    // The file's folder is the base for buffers, and external buffers are allowed.
    out = ParseBytes(bytes.data(), bytes.size(), data.sourceDir, true, data);
    return out;
}

GltfParseOutcome ParseGLTFMemory(const unsigned char* bytes, size_t size, const std::string& baseDir,
                                 GltfData& data) {
    // As in ParseGLTFFile, except that path stays empty and external buffers are read only when
    // baseDir is given.
    data = GltfData();
    data.sourceDir = baseDir;
    data.fileBytes = size;
    return ParseBytes(bytes, size, baseDir, !baseDir.empty(), data);
}

namespace {

// Bytes per component for the glTF component types. Any other value gives 0, which OpenAccessor
// treats as an unknown type.
int ComponentSize(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// Components per element. Matrices count every cell, so MAT3 gives 9 and MAT4 gives 16.
int ComponentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

// memcpy instead of a pointer cast, so values at any alignment in a buffer read without undefined
// behaviour.
template <typename T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Normalized signed values divide by the type's maximum and clamp at -1: int8 -128 gives -128/127
// ≈ -1.008, returned as -1.0. Normalized unsigned values scale to 0..1, so uint8 255 gives 1.0.
// Unsigned ints are never scaled, and unknown types give 0.
float ComponentAsFloat(const unsigned char* p, int componentType, bool normalized) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return Load<float>(p);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const float v = float(Load<int8_t>(p));
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        const float v = float(Load<uint8_t>(p));
        return normalized ? v / 255.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        const float v = float(Load<int16_t>(p));
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        const float v = float(Load<uint16_t>(p));
        return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return float(Load<uint32_t>(p));
    default: return 0.0f;
    }
}

}  // namespace

// The outputs are cleared first, so a false return always leaves bytes null and size 0.
bool BufferViewBytes(const tinygltf::Model& model, int viewIndex, const unsigned char*& bytes, size_t& size) {
    bytes = nullptr;
    size = 0;
    if (viewIndex < 0 || size_t(viewIndex) >= model.bufferViews.size()) return false;
    const tinygltf::BufferView& v = model.bufferViews[size_t(viewIndex)];
    if (v.buffer < 0 || size_t(v.buffer) >= model.buffers.size()) return false;
    const std::vector<unsigned char>& data = model.buffers[size_t(v.buffer)].data;
    // Written as byteLength > size - byteOffset rather than byteOffset + byteLength > size, so
    // large values cannot wrap around.
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) return false;
    bytes = data.data() + v.byteOffset;
    size = v.byteLength;
    return true;
}

// Returns false only for a missing accessor or an unknown type. A bad view or buffer still returns
// true with available 0, so each read of that accessor fails on its own.
bool OpenAccessor(const tinygltf::Model& model, int accessorIndex, AccessorView& out) {
    out = AccessorView();
    if (accessorIndex < 0 || size_t(accessorIndex) >= model.accessors.size()) return false;
    const tinygltf::Accessor& acc = model.accessors[size_t(accessorIndex)];
    out.componentType = acc.componentType;
    out.componentSize = ComponentSize(acc.componentType);
    out.components = ComponentCount(acc.type);
    if (out.componentSize == 0 || out.components == 0) return false;
    out.normalized = acc.normalized;
    out.count = acc.count;
    out.valid = true;
    const size_t elemSize = size_t(out.componentSize) * size_t(out.components);
    // With no buffer view, all count elements read as zeros.
    if (acc.bufferView < 0) {
        out.zeros = true;
        out.available = out.count;
        out.stride = elemSize;
        return true;
    }
    if (size_t(acc.bufferView) >= model.bufferViews.size()) return true;  // nothing readable
    const tinygltf::BufferView& view = model.bufferViews[size_t(acc.bufferView)];
    if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size()) return true;
    const std::vector<unsigned char>& data = model.buffers[size_t(view.buffer)].data;
    if (view.byteOffset > data.size()) return true;
    // viewEnd clamps the view to the buffer's real length, so a view longer than its buffer yields
    // only the bytes that exist.
    const size_t viewEnd = view.byteOffset + std::min(view.byteLength, data.size() - view.byteOffset);
    if (acc.byteOffset > viewEnd - view.byteOffset) return true;
    const size_t start = view.byteOffset + acc.byteOffset;
    // A byteStride of 0 means tightly packed elements, one element size apart.
    out.stride = view.byteStride ? view.byteStride : elemSize;
    if (elemSize > viewEnd - start) return true;
    // The number of whole elements that fit, capped at count. Example: view offset 0 and length
    // 100, accessor offset 8, 12-byte elements, stride 16 give start 8 and (100 - 8 - 12) / 16 + 1
    // = 6, so a count of 10 leaves 4 elements unreadable.
    out.available = std::min(out.count, (viewEnd - start - elemSize) / out.stride + 1);
    out.base = data.data() + start;
    return true;
}

// The general path behind ReadAccessorFloats. It writes only the first min(n, components) entries
// of out.
bool ReadAccessorFloatsConverted(const AccessorView& a, size_t i, float* out, int n) {
    if (!a.valid || i >= a.available || n <= 0) return false;
    const int m = std::min(n, a.components);
    if (a.zeros) {
        for (int c = 0; c < m; ++c) out[c] = 0.0f;
        return true;
    }
    const unsigned char* p = a.base + i * a.stride;
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        // Floats with fewer components than asked, such as a VEC2 read as 3, copy just the
        // components present.
        std::memcpy(out, p, size_t(m) * sizeof(float));
        return true;
    }
    for (int c = 0; c < m; ++c) out[c] = ComponentAsFloat(p + size_t(c) * size_t(a.componentSize), a.componentType, a.normalized);
    return true;
}

// The general path behind ReadAccessorUint. Float and unknown component types return false and
// leave out untouched.
bool ReadAccessorUintConverted(const AccessorView& a, size_t i, uint32_t& out) {
    if (!a.valid || i >= a.available) return false;
    if (a.zeros) {
        out = 0;
        return true;
    }
    const unsigned char* p = a.base + i * a.stride;
    switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out = Load<uint8_t>(p); return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: out = Load<uint16_t>(p); return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: out = Load<uint32_t>(p); return true;
    // A negative signed value clamps to 0 instead of wrapping to a huge index.
    case TINYGLTF_COMPONENT_TYPE_BYTE: out = uint32_t(std::max<int>(0, Load<int8_t>(p))); return true;
    case TINYGLTF_COMPONENT_TYPE_SHORT: out = uint32_t(std::max<int>(0, Load<int16_t>(p))); return true;
    default: return false;
    }
}

// With a valid default scene, its in-range nodes are returned in order, duplicates kept. Otherwise
// every node that no node lists as a child is returned. Example: node 0 with child 1, and nodes 1
// and 2 with none, gives roots 0 and 2.
std::vector<int> GltfRootNodes(const tinygltf::Model& model) {
    std::vector<int> roots;
    const size_t n = model.nodes.size();
    if (model.defaultScene >= 0 && size_t(model.defaultScene) < model.scenes.size()) {
        for (int idx : model.scenes[size_t(model.defaultScene)].nodes) {
            if (idx >= 0 && size_t(idx) < n) roots.push_back(idx);
        }
        return roots;
    }
    std::vector<char> hasParent(n, 0);
    for (const tinygltf::Node& node : model.nodes) {
        for (int c : node.children) {
            if (c >= 0 && size_t(c) < n) hasParent[size_t(c)] = 1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (!hasParent[i]) roots.push_back(int(i));
    }
    return roots;
}

// Runs the checks in a fixed order and stops at the first problem; 0 means every check passed.
// Views past their buffer and accessors past their view give kGltfDataTooShort, and dangling
// indices give kGltfInvalidGltf.
int ValidateGLTFData(const GltfData& data, std::string* problem) {
    const tinygltf::Model& m = data.model;
    auto fail = [&](int code, const std::string& what) {
        if (problem) *problem = what;
        return code;
    };
    auto inRange = [](int idx, size_t n) { return idx >= 0 && size_t(idx) < n; };
    for (size_t i = 0; i < m.bufferViews.size(); ++i) {
        const unsigned char* bytes = nullptr;
        size_t size = 0;
        if (!BufferViewBytes(m, int(i), bytes, size))
            return fail(kGltfDataTooShort, "buffer view " + std::to_string(i) + " lies outside its buffer");
    }
    for (size_t i = 0; i < m.accessors.size(); ++i) {
        const tinygltf::Accessor& acc = m.accessors[i];
        AccessorView a;
        if (!OpenAccessor(m, int(i), a))
            return fail(kGltfInvalidGltf, "accessor " + std::to_string(i) + " has an unknown type");
        // OpenAccessor accepts a missing view and leaves available at 0. This check comes before
        // the length check so the message names the missing view.
        if (acc.bufferView >= 0 && !inRange(acc.bufferView, m.bufferViews.size()))
            return fail(kGltfInvalidGltf, "accessor " + std::to_string(i) + " names a missing buffer view");
        // Catches accessors that lie partly or wholly outside their data, using the count of
        // available elements computed in OpenAccessor.
        if (a.available < a.count)
            return fail(kGltfDataTooShort, "accessor " + std::to_string(i) + " reads past its buffer view");
    }
    for (size_t mi = 0; mi < m.meshes.size(); ++mi) {
        for (const tinygltf::Primitive& p : m.meshes[mi].primitives) {
            for (const auto& kv : p.attributes) {
                if (!inRange(kv.second, m.accessors.size()))
                    return fail(kGltfInvalidGltf, "mesh " + std::to_string(mi) + " names a missing accessor");
            }
            if (p.indices >= 0 && !inRange(p.indices, m.accessors.size()))
                return fail(kGltfInvalidGltf, "mesh " + std::to_string(mi) + " names a missing index accessor");
            if (p.material >= 0 && !inRange(p.material, m.materials.size()))
                return fail(kGltfInvalidGltf, "mesh " + std::to_string(mi) + " names a missing material");
        }
    }
    for (size_t ni = 0; ni < m.nodes.size(); ++ni) {
        const tinygltf::Node& n = m.nodes[ni];
        if (n.mesh >= 0 && !inRange(n.mesh, m.meshes.size()))
            return fail(kGltfInvalidGltf, "node " + std::to_string(ni) + " names a missing mesh");
        for (int c : n.children) {
            if (!inRange(c, m.nodes.size()))
                return fail(kGltfInvalidGltf, "node " + std::to_string(ni) + " names a missing child");
        }
    }
    for (size_t ti = 0; ti < m.textures.size(); ++ti) {
        if (m.textures[ti].source >= 0 && !inRange(m.textures[ti].source, m.images.size()))
            return fail(kGltfInvalidGltf, "texture " + std::to_string(ti) + " names a missing image");
    }
    for (size_t ii = 0; ii < m.images.size(); ++ii) {
        if (m.images[ii].bufferView >= 0 && !inRange(m.images[ii].bufferView, m.bufferViews.size()))
            return fail(kGltfInvalidGltf, "image " + std::to_string(ii) + " names a missing buffer view");
    }
    return 0;
}
