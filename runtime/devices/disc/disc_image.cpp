#include "disc_image.h"

#include <system_error>
#include <utility>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;

DiscImage::DiscImage(const fs::path &disc) : DiscImage(resolve_disc_path(disc)) {}

DiscImage::DiscImage(DiscPathResolution resolved) : m_path(std::move(resolved)), m_reader(new PS1::ISOReader()) {
    if (!m_reader->Open(m_path.mount_path.string())) m_reader.reset();
}

std::ifstream *DiscImage::data_file() {
    if (m_reader)
        if (std::ifstream *shared = m_reader->FileStream(m_path.data_path.string())) return shared;
    if (!m_own_tried) {
        m_own_tried = true;
        std::error_code ec;
        if (fs::is_regular_file(m_path.data_path, ec)) m_own_data_file.open(m_path.data_path, std::ios::binary);
    }
    return m_own_data_file.is_open() ? &m_own_data_file : nullptr;
}

DiscPathResolution resolve_mount_path(const DiscPathResolution &chosen) {
    if (chosen.mount_path == chosen.requested_path) return chosen;
    if (!chosen.bin_to_cue) return resolve_disc_path(chosen.mount_path);
    // The cue sheet that owns the named track image is usable: resolved itself, it is the mount
    // with the same data file, and nothing was put in place of anything.
    DiscPathResolution r = chosen;
    r.requested_path = chosen.mount_path;
    r.bin_to_cue = false;
    r.message.clear();
    return r;
}

}  // namespace PSXZorvekV4
