// Data sectors plug-ins append after the disc, presented by the image reader as one more data
// track, and the audio tracks they append in place of the disc's own CD-audio layout.
#include <algorithm>
#include <cstring>
#include <new>

#include "iso_reader.h"
#include "mod_disc_state.h"
#include "mod_runtime_disc.h"

namespace PSXZorvekV4 {
namespace {

bool view_enabled() { return mod_disc_state().disc_patches_enabled; }

// Packs two decimal digits into one byte, tens in the high half: 42 becomes 0x42. The value must
// be below 100.
uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) * 16 + v % 10); }

// First sector after the last extent. The list must not be empty, as back() has no check.
uint32_t extents_end(const ModDiscState &s) {
    const ModDiscState::DiscExtent &last = s.disc_extents.back();
    return last.first_lba + last.sector_count;
}

// The disc an append measures, freshly opened; false when there is none or it cannot be opened.
bool open_source(PS1::ISOReader &reader) {
    const std::filesystem::path disc = mod_disc_source_path();
    return !disc.empty() && reader.Open(disc.string());
}

// One more audio track at the end of the list; false when it does not fit.
bool append_track(uint32_t length, uint32_t source_lba, const uint8_t *sectors, uint32_t &start) {
    // Tracks are laid end to end, so the new start is the end of the one before, or 150 for the
    // first. The sector pointer is stored, not the bytes, so the resource must stay in place as
    // long as the track is listed. A null pointer means the audio is read from the disc at
    // source_lba.
    ModDiscState &s = mod_disc_state();
    // 98 appended tracks and the data track in front make 99, the most a CD can have.
    if (!s.activating || length == 0 || s.cdda_tracks.size() >= 98) return false;
    start = s.cdda_tracks.empty() ? 150 : s.cdda_tracks.back().start_lba + s.cdda_tracks.back().sector_count;
    // The sum is made in 64 bits because a plug-in's length could wrap 32. A first track can have
    // at most 449999 - 300 = 449699 sectors.
    if ((uint64_t)start + length + 150 > 449999) return false;
    s.cdda_tracks.push_back({start, length, source_lba, sectors});
    return true;
}

// A source is either a track of the player's disc or a piece of a plug-in resource. Fields
// belonging to the other kind must be zero, or the source is refused.
bool append_one_source(const VAVUveCddaTrackSource &src, uint32_t &start, uint32_t &length) {
    if (!src.resource) {
        if (src.offset || src.sector_count) return false;
        PS1::ISOReader reader;
        if (!open_source(reader) || src.disc_track == 0 || (int64_t)src.disc_track > reader.TrackCount() ||
            !reader.TrackIsAudio((int)src.disc_track))
            return false;
        const uint32_t first = reader.TrackStartLBA((int)src.disc_track);
        // The track stops where the next one's pregap begins, so that gap is not copied; the last
        // track runs to the end of the disc.
        const uint32_t end = (int64_t)src.disc_track < reader.TrackCount()
                                 ? reader.TrackPregapLBA((int)src.disc_track + 1)
                                 : reader.GetSectorCount();
        if (end <= first) return false;
        length = end - first;
        return append_track(length, first, nullptr, start);
    }
    if (src.disc_track != 0 || src.sector_count == 0) return false;
    const std::vector<uint8_t> *bytes = mod_disc_plugin_resource(src.resource);
    const uint64_t need = (uint64_t)src.sector_count * 2352;
    // The size is compared before the subtraction, so an offset beyond the resource cannot wrap
    // into a large remainder.
    if (!bytes || bytes->size() < src.offset || bytes->size() - src.offset < need) return false;
    length = src.sector_count;
    return append_track(length, 0, bytes->data() + src.offset, start);
}

}  // namespace

// The extents lie in rising order without gaps, as the append function places each at the end of
// the last. The pointer leads into the plug-in's resource, and null means the sector is in no
// extent. The view switch is not looked at here.
const uint8_t *mod_disc_extent_body(uint32_t lba) {
    const ModDiscState &s = mod_disc_state();
    if (s.disc_extents.empty() || s.extent_base_lba == 0 || lba < s.extent_base_lba || lba >= extents_end(s))
        return nullptr;
    // Finds the first extent starting after lba; the one before it holds the sector. With extents
    // at 1000 (10 sectors) and 1010 (5), sector 1012 gives the second extent, sector 2. Stepping
    // back is valid because lba is not below the base, where the first extent starts.
    const auto it = std::upper_bound(s.disc_extents.begin(), s.disc_extents.end(), lba,
                                     [](uint32_t l, const ModDiscState::DiscExtent &e) { return l < e.first_lba; });
    const ModDiscState::DiscExtent &e = *(it - 1);
    return e.sectors + (size_t)(lba - e.first_lba) * kDiscBodyBytes;
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

// With the view off or no extents, the reader's own count passes through. Otherwise the larger end
// wins, so extents can only lengthen the disc.
uint32_t mod_runtime_disc_sector_count(uint32_t own_count) {
    const ModDiscState &s = mod_disc_state();
    if (!view_enabled() || s.disc_extents.empty() || s.extent_base_lba == 0) return own_count;
    return std::max(own_count, extents_end(s));
}

// Zero means there is no extra track; it cannot be a real start, since a disc with no sectors is
// refused when the first extent is appended.
uint32_t mod_runtime_disc_extent_start(void) {
    const ModDiscState &s = mod_disc_state();
    return view_enabled() && !s.disc_extents.empty() ? s.extent_base_lba : 0;
}

// Returns 1 with the sector in the buffer, or 0 with the buffer untouched.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t length) {
    if (!buffer || length < (raw ? 2352u : 2048u) || !view_enabled()) return 0;
    const uint8_t *body = mod_disc_extent_body(lba);
    if (!body) return 0;
    if (!raw) {
        // A stored body begins with the 8-byte subheader, and the user data follows it.
        std::memcpy(buffer, body + 8, 2048);
        return 1;
    }
    static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(buffer, sync, 12);
    // The header holds the address as minute, second and frame, counted from 150 sectors before
    // sector 0. Sector 1000 becomes 1150, which is 00:15:25.
    const uint32_t a = lba + 150;
    buffer[12] = bcd(a / 4500);
    buffer[13] = bcd((a / 75) % 60);
    buffer[14] = bcd(a % 75);
    // Mode 2, which matches the subheader at the start of the body.
    buffer[15] = 2;
    std::memcpy(buffer + 16, body, kDiscBodyBytes);
    return 1;
}

// The extra one is the data track, which is not in the list. Zero means that no replacement layout
// is in force.
int mod_runtime_cdda_track_count(void) {
    const ModDiscState &s = mod_disc_state();
    return view_enabled() && !s.cdda_tracks.empty() ? 1 + (int)s.cdda_tracks.size() : 0;
}

// Track 0 asks for the end of the layout, and appended tracks are numbered from 2. With tracks at
// 150 (1000 sectors) and 1150 (500), track 2 gives 150, track 3 gives 1150 and track 0 gives 1650.
// Track 1 and numbers out of range give 0.
uint32_t mod_runtime_cdda_track_start(int track) {
    const ModDiscState &s = mod_disc_state();
    if (!view_enabled() || s.cdda_tracks.empty() || track < 0) return 0;
    if (track == 0) return s.cdda_tracks.back().start_lba + s.cdda_tracks.back().sector_count;
    if (track == 1 || (size_t)track - 2 >= s.cdda_tracks.size()) return 0;
    return s.cdda_tracks[(size_t)track - 2].start_lba;
}

// Returns 1 when the buffer was filled from a resource, 2 when the caller has to read source_lba
// from the disc itself, and 0 when no track covers the sector. The buffer is left alone for 2, and
// source_lba for 1.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t length, int32_t *source_lba) {
    const ModDiscState &s = mod_disc_state();
    if (!buffer || !source_lba || length < 2352 || !view_enabled()) return 0;
    for (const ModDiscState::CddaTrack &t : s.cdda_tracks) {
        // The first test keeps the unsigned subtraction from wrapping.
        if (lba < t.start_lba || lba - t.start_lba >= t.sector_count) continue;
        if (t.sectors) {
            std::memcpy(buffer, t.sectors + (size_t)(lba - t.start_lba) * 2352, 2352);
            return 1;
        }
        *source_lba = (int32_t)(lba - t.start_lba + t.source_lba);
        return 2;
    }
    return 0;
}

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
int psx_mod_append_disc_extent(const char *resource, uint64_t offset, uint32_t sector_count, uint32_t *first_lba) {
    if (!first_lba) return 0;
    *first_lba = 0;
    try {
        ModDiscState &s = mod_disc_state();
        if (!s.activating || sector_count == 0 || !resource || !*resource) return 0;
        const std::vector<uint8_t> *bytes = mod_disc_plugin_resource(resource);
        const uint64_t need = (uint64_t)sector_count * kDiscBodyBytes;
        if (!bytes || bytes->size() < offset || bytes->size() - offset < need) return 0;
        uint32_t base = s.extent_base_lba;
        // Only the first extent measures the disc; later ones follow the last extent and keep the
        // same base.
        if (s.disc_extents.empty()) {
            PS1::ISOReader reader;
            // A disc with 99 tracks has no number left for the extra data track.
            if (!open_source(reader) || reader.TrackCount() > 98 || reader.GetSectorCount() == 0) return 0;
            base = reader.GetSectorCount();
        }
        const uint32_t next = s.disc_extents.empty() ? base : extents_end(s);
        if ((uint64_t)next + sector_count + 150 > kDiscLbaLimit) return 0;
        const uint8_t *sectors = bytes->data() + offset;
        for (uint32_t i = 0; i < sector_count; i++) {
            const uint8_t *body = sectors + (size_t)i * kDiscBodyBytes;
            // Mode 2 sectors carry the 4-byte subheader twice. A sector whose copies differ
            // refuses the whole extent.
            if (std::memcmp(body, body + 4, 4) != 0) return 0;
        }
        s.disc_extents.push_back({next, sector_count, sectors});
        // Set after push_back, which can throw, so the base does not change without an extent
        // behind it.
        s.extent_base_lba = base;
        *first_lba = next;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
int psx_mod_append_cdda_tracks(const VAVUveCddaTrackSource *sources, uint32_t count, uint32_t *start_lbas,
                               uint32_t *sector_counts) {
    if (count < 1 || count > 98 || !start_lbas || !sector_counts) return 0;
    std::fill(start_lbas, start_lbas + count, 0u);
    std::fill(sector_counts, sector_counts + count, 0u);
    ModDiscState &s = mod_disc_state();
    if (!s.activating || !sources || s.cdda_tracks.size() + count > 98) return 0;
    // Remembers the length to return to, so tracks from earlier successful calls survive a failure
    // in this one.
    const size_t before = s.cdda_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; i++) ok = append_one_source(sources[i], start_lbas[i], sector_counts[i]);
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    s.cdda_tracks.resize(before);
    // Sources accepted before the failing one have already written their starts and lengths, so
    // both arrays are cleared again.
    std::fill(start_lbas, start_lbas + count, 0u);
    std::fill(sector_counts, sector_counts + count, 0u);
    return 0;
}
