// Whole files of the mounted disc as the game sees them, for the runtime's own builders, and the
// per-thread read session that keeps one image open across many of them.
#include <memory>

#include "iso_reader.h"
#include "mod_disc_state.h"
#include "mod_runtime_session.h"
#include "mod_runtime_disc.h"

namespace PSXZorvekV4 {
namespace {

// Reads whole files into memory through the patched view of the disc, and lets a thread reuse one
// open image across many reads. Sessions nest by a depth count: inside one, mod_disc_read_reader
// hands out the cached reader, and outside it opens the caller's local one. The state is per
// thread and takes no lock, so a session must end on the thread that began it.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string path;
    std::unique_ptr<PS1::ISOReader> reader;
};

ModDiscReadSessionState &session() {
    static thread_local ModDiscReadSessionState s;
    return s;
}

// Empties out, so that a failure part-way leaves no partial file, and returns false for the caller
// to pass on.
bool fail(const std::string &path, const std::string &reason, std::vector<uint8_t> &out, std::string *error) {
    out.clear();
    if (error) *error = path + ": " + reason;
    return false;
}

}  // namespace

ModDiscReadSession::ModDiscReadSession() { session().depth++; }

ModDiscReadSession::~ModDiscReadSession() {
    ModDiscReadSessionState &s = session();
    // An inner session leaves the image open; the outermost one closes it.
    if (--s.depth > 0) return;
    s.depth = 0;
    s.reader.reset();
    s.path.clear();
}

// A cached reader stays valid until the session ends or another image is asked for on this thread.
PS1::ISOReader *mod_disc_read_reader(const std::string &image, PS1::ISOReader &local) {
    ModDiscReadSessionState &s = session();
    if (s.depth == 0) return local.Open(image) ? &local : nullptr;
    if (s.reader && s.path == image) return s.reader.get();
    // The old image is dropped before the new one is opened, so a failed open leaves an empty
    // cache and not a reader under the wrong path.
    s.reader.reset();
    s.path.clear();
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(image)) return nullptr;
    s.reader = std::move(reader);
    s.path = image;
    return s.reader.get();
}

// Kept for the resident-pack builder, which reads its disc files through it.
bool mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_size, std::vector<uint8_t> &out,
                                        uint32_t &first_lba, uint32_t &size, std::string *error) {
    out.clear();
    first_lba = 0;
    size = 0;
    try {
        const std::filesystem::path disc = mounted_disc_path();
        if (disc.empty()) return fail(path, "no disc mounted", out, error);
        PS1::ISOReader local;
        PS1::ISOReader *reader = mod_disc_read_reader(disc.string(), local);
        if (!reader) return fail(path, "cannot open disc", out, error);
        uint32_t lba = 0, length = 0;
        bool directory = false;
        if (!find_effective_file(*reader, path, lba, length, directory, nullptr) || directory)
            return fail(path, "not found on the disc", out, error);
        // A max_size of 0 sets no limit beyond the general one.
        if (length == 0 || length > kDiscFileMaxBytes || (max_size && length > max_size))
            return fail(path, "unsupported size " + std::to_string(length), out, error);
        const uint32_t sectors = (length + 2047) / 2048;
        // The output holds whole sectors: a 5000-byte file gives 6144 bytes, and size tells where
        // its content ends.
        out.resize((size_t)sectors * 2048);
        for (uint32_t i = 0; i < sectors; i++) {
            if (i % 1024 == 0) mod_runtime_progress_tick();  // before every 2 MiB
            if (!read_effective_user_sector(*reader, lba + i, out.data() + (size_t)i * 2048))
                return fail(path, "unreadable sector " + std::to_string(lba + i), out, error);
        }
        mod_runtime_progress_tick();
        // Set only after the last sector is read, so a failure leaves both at 0.
        first_lba = lba;
        size = length;
        return true;
    } catch (const std::exception &e) {
        return fail(path, e.what(), out, error);
    }
}

}  // namespace PSXZorvekV4
