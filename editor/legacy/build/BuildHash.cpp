/*
 * Computes a 64-bit FNV-1a hash of every build input and reads and writes the manifest that stores
 * it beside the output. BuildInputHash chains the state through a fixed tag, the platform, config
 * and project names, three flags, the executable's size and time, and then the engine and project
 * file lists. Each list is sorted by relPath before hashing, so the order in which files were
 * found does not matter. The manifest readers reject any text that departs from the format, and
 * the callers treat that as no manifest. The hash-only overloads parse with keepFiles false and
 * refuse an "incomplete" first line.
 */
#include "editor/legacy/build/BuildHash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "engine/platform/FileSystem.h"

// h is the running state, so calls chain: each one continues from the value the previous one
// returned.
uint64_t HashFnv1a(const void* data, size_t len, uint64_t h) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

uint64_t HashStr64(std::string_view text, uint64_t h) { return HashFnv1a(text.data(), text.size(), h); }

uint64_t HashU64(uint64_t h, uint64_t v) {
    unsigned char bytes[8];
    // A fixed little-endian order makes the hash the same on any host; v = 1 feeds 01 followed by
    // seven 00 bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    return HashFnv1a(bytes, sizeof bytes, h);
}

uint64_t HashFileList(uint64_t h, const char* listName, const std::vector<BuildFileEntry>& files) {
    // The names sit beside their entries in the sorted array, so comparisons
    // do not go through each entry first.
    struct Named {
        std::string_view rel;
        const BuildFileEntry* e;
    };
    std::vector<Named> sorted;
    sorted.reserve(files.size());
    for (const BuildFileEntry& e : files) sorted.push_back({e.relPath, &e});
    // Sorting makes two scans of the same files in different orders hash the same.
    std::sort(sorted.begin(), sorted.end(), [](const Named& a, const Named& b) { return a.rel < b.rel; });
    h = HashStr64(listName ? listName : "", h);
    for (const Named& n : sorted) {
        h = HashStr64(n.rel, h);
        // Only size and modification seconds are hashed, never the contents, so touching a file
        // changes the hash even when its bytes did not change.
        h = HashU64(h, static_cast<uint64_t>(n.e->size));
        h = HashU64(h, static_cast<uint64_t>(n.e->mtime));
    }
    return h;
}

ExecutableStamp StampExecutable(const std::string& path) {
    ExecutableStamp s;
    struct stat st;
    // With an empty path or a failed stat, known stays false and BuildInputHash leaves out the
    // whole "self" block.
    if (path.empty() || stat(path.c_str(), &st) != 0) return s;
    s.known = true;
    s.size = static_cast<int64_t>(st.st_size);
    s.mtime = static_cast<int64_t>(st.st_mtime);
    return s;
}

uint64_t BuildInputHash(const char* platformName, const char* configName, const char* projectName,
                        const ExecutableStamp& exe, const std::vector<BuildFileEntry>& engineFiles,
                        const std::vector<BuildFileEntry>& projectFiles, bool cook, bool package, bool fastPath) {
    // The fixed tag seeds the chain, so changing it changes every project's hash and makes each
    // existing manifest miss once.
    uint64_t h = HashStr64("korvane-build-v7-lightning", kFnvOffsetBasis);
    // A null name hashes exactly like an empty one.
    h = HashStr64(platformName ? platformName : "", h);
    h = HashStr64(configName ? configName : "", h);
    h = HashStr64(projectName ? projectName : "", h);
    h = HashU64(h, cook ? 1 : 0);
    h = HashU64(h, package ? 1 : 0);
    h = HashU64(h, fastPath ? 1 : 0);
    if (exe.known) {
        h = HashStr64("self", h);
        h = HashU64(h, static_cast<uint64_t>(exe.size));
        h = HashU64(h, static_cast<uint64_t>(exe.mtime));
    }
    // The list names come before each list, so the two lists are hashed under different labels.
    h = HashFileList(h, "engine-assets", engineFiles);
    h = HashFileList(h, "project-assets", projectFiles);
    return h;
}

uint64_t BuildInputHash(const char* platformName, const char* configName, const char* projectName,
                        const std::string& executablePath, const std::vector<BuildFileEntry>& engineFiles,
                        const std::vector<BuildFileEntry>& projectFiles, bool cook, bool package, bool fastPath) {
    return BuildInputHash(platformName, configName, projectName, StampExecutable(executablePath), engineFiles,
                          projectFiles, cook, package, fastPath);
}

std::string FormatBuildManifest(uint64_t hash) {
    char line[32];
    // Zero-padded to 16 digits; a hash of 0x1f is written as "000000000000001f".
    std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(hash));
    return line;
}

std::string FormatBuildManifest(const uint64_t* hash, const std::vector<std::string>& files) {
    std::string out = hash ? FormatBuildManifest(*hash) : std::string("incomplete\n");
    size_t listed = 0;
    // A name with a line break or NUL would break the one-name-a-line layout, so it is skipped.
    // The first pass counts the names that will be written, so the "files" header matches the
    // lines that follow.
    auto listable = [](const std::string& f) {
        return !f.empty() && f.find_first_of("\n\r") == std::string::npos && f.find('\0') == std::string::npos;
    };
    for (const std::string& f : files)
        if (listable(f)) ++listed;
    out += "files " + std::to_string(listed) + "\n";
    for (const std::string& f : files) {
        if (!listable(f)) continue;
        out += f;
        out += '\n';
    }
    return out;
}

namespace {

bool ParseHexHash(std::string_view text, uint64_t* out) {
    // At most 16 hex digits, so shifting 4 bits per digit never loses a high digit.
    if (text.empty() || text.size() > 16) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

}  // namespace

bool ParseBuildManifest(std::string_view text, BuildManifest* out) { return ParseBuildManifest(text, out, true); }

bool ParseBuildManifest(std::string_view text, BuildManifest* out, bool keepFiles) {
    BuildManifest m;
    const size_t nl = text.find('\n');
    // When there is no newline, first is the whole text and rest stays empty, so "00ff" without a
    // trailing newline still parses as a hash-only manifest.
    const std::string_view first = text.substr(0, nl);
    if (first == "incomplete") {
        m.hashKnown = false;
    } else if (ParseHexHash(first, &m.hash)) {
        m.hashKnown = true;
    } else {
        return false;
    }
    std::string_view rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // An empty rest is the one-line form, and hasFileList stays false.
    if (!rest.empty()) {
        // "files <n>" and exactly n non-empty lines.
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) return false;
        const std::string_view head = rest.substr(0, end);
        if (head.substr(0, 6) != "files ") return false;
        const std::string_view count = head.substr(6);
        // Nine digits at most keeps n below 10^9, so the n * 10 accumulation cannot overflow.
        if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        size_t n = 0;
        for (char c : count) n = n * 10 + size_t(c - '0');
        rest.remove_prefix(end + 1);
        m.hasFileList = true;
        // The reserve is capped at 2^20 entries, so a huge announced count does not allocate up
        // front; the loop still checks the real number of lines.
        if (keepFiles) m.files.reserve(std::min<size_t>(n, 1u << 20));
        size_t listed = 0;
        while (!rest.empty()) {
            const size_t e = rest.find('\n');
            // e == 0 is an empty line, and npos means the last name has no newline; both reject
            // the manifest.
            if (e == std::string_view::npos || e == 0) return false;
            // Never written by a build: a name that could read as another path.
            const std::string_view name = rest.substr(0, e);
            if (name.find('\r') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
            if (keepFiles) m.files.emplace_back(name);
            ++listed;
            rest.remove_prefix(e + 1);
        }
        // "files 2" followed by one name, or by three names, fails here.
        if (listed != n) return false;
    }
    // out is written only on success, so a failed parse leaves the caller's value unchanged; a
    // null out only validates.
    if (out) *out = std::move(m);
    return true;
}

bool ParseBuildManifest(std::string_view text, uint64_t* out) {
    BuildManifest m;
    // An "incomplete" manifest has no hash to compare, so it counts as a miss.
    if (!ParseBuildManifest(text, &m, false) || !m.hashKnown) return false;
    if (out) *out = m.hash;
    return true;
}

namespace {

bool ReadManifest(const std::string& path, BuildManifest* out, bool keepFiles) {
    // Not a regular file (a FIFO would block) or too large: no manifest.
    std::string text;
    // Any read error, including a file that is not regular or is over the size limit, makes
    // ReadManifest return false.
    if (korvane::platform::ReadRegularFile(path, kBuildManifestMaxBytes, text) != korvane::platform::FileReadError::None)
        return false;
    return ParseBuildManifest(text, out, keepFiles);
}

}  // namespace

bool ReadBuildManifest(const std::string& path, BuildManifest* out) { return ReadManifest(path, out, true); }

bool ReadBuildManifest(const std::string& path, uint64_t* out) {
    BuildManifest m;
    if (!ReadManifest(path, &m, false) || !m.hashKnown) return false;
    if (out) *out = m.hash;
    return true;
}

bool WriteBuildManifest(const std::string& path, uint64_t hash) {
    return WriteTextIfChanged(path, FormatBuildManifest(hash), 0644);
}

bool WriteBuildManifest(const std::string& path, const uint64_t* hash, const std::vector<std::string>& files) {
    return WriteTextIfChanged(path, FormatBuildManifest(hash, files), 0644);
}
