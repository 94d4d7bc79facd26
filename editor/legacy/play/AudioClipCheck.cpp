/*
 * Answers whether a stored clip path would load, without decoding its samples. AudioClipProblem
 * resolves the path, takes the file's stamp, and returns the cached answer when the stamp is
 * unchanged; otherwise it runs Probe and stores the result in s_checked, keyed by resolved file.
 * Probe opens the file without blocking, requires a regular file within kMaxAudioClipBytes, reads
 * at most its first kProbeBytes and passes them to ParseWav with no output struct.
 */
#include "editor/legacy/play/AudioClipCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "editor/legacy/base/LoadFailureMemo.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/Wav.h"

namespace {

// Enough for the chunks before the samples of anything common tools write.
constexpr size_t kProbeBytes = size_t(1) << 20;

struct Checked {
    LoadFailureMemo::Stamp stamp;
    std::string problem;
};
std::unordered_map<std::string, Checked> s_checked;

std::string Probe(const std::string& file) {
    // O_NONBLOCK keeps opening a FIFO from hanging; the fstat check below then rejects it.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? "file not found" : std::strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "not a regular file";
    }
    if (uint64_t(st.st_size) > kMaxAudioClipBytes) {
        close(fd);
        return "file too large (limit " + std::to_string(kMaxAudioClipBytes >> 20) + " MiB)";
    }
    // A 4 MiB file reads only its first 1 MiB; a 10 KB file is read whole.
    std::vector<uint8_t> head(std::min<size_t>(size_t(st.st_size), kProbeBytes));
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error other than EINTR ends the loop; ParseWav sees only the got
        // bytes.
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    std::string why;
    if (!ParseWav(head.data(), got, nullptr, &why)) return why;
    return std::string();
}

}  // namespace

const std::string& AudioClipProblem(const char* path) {
    static const std::string kNone = "no clip";
    if (!path || !*path) return kNone;
    const std::string file = ResolveProjectAssetPath(path);
    const LoadFailureMemo::Stamp stamp = LoadFailureMemo::FileState(file);
    auto it = s_checked.find(file);
    if (it != s_checked.end() && it->second.stamp == stamp) return it->second.problem;
    Checked c;
    c.stamp = stamp;
    // A negative mtime stands for a missing file, so no open is attempted.
    c.problem = stamp.mtimeNs < 0 ? "file not found" : Probe(file);
    Checked& slot = s_checked[file];
    slot = std::move(c);
    return slot.problem;
}

void ClearAudioClipChecks() { s_checked.clear(); }
