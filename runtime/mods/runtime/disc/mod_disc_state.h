// Inside the mod runtime: the disc members of the runtime state (the mod view of the disc, the
// files plug-ins replaced, the appended audio tracks, the host's disc callbacks) and the
// operations the disc files, the derived disc and the plan installation share. Main thread,
// except the per-thread read sessions.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mod_resolution.h"

namespace PS1 {
class ISOReader;
}

namespace PSXZorvekV4 {

constexpr uint32_t kDiscBodyBytes = 2336;          // a Mode 2 sector without sync and header
constexpr uint64_t kDiscFileMaxBytes = 737280000;  // 360000 sectors of 2048
constexpr uint64_t kDiscLbaLimit = 450000;         // N + count + 150 may reach it, not pass it

struct ModDiscState {
    struct DiscExtent {
        uint32_t first_lba = 0;
        uint32_t sector_count = 0;
        const uint8_t *sectors = nullptr;  // sector_count bodies of 2336 bytes; not owned
    };
    struct ReplacedRange {
        uint64_t user_offset = 0;
        std::vector<uint8_t> bytes;
    };
    struct CddaTrack {
        uint32_t start_lba = 0;
        uint32_t sector_count = 0;
        uint32_t source_lba = 0;
        const uint8_t *sectors = nullptr;  // raw 2352-byte sectors, or null: the image from source_lba
    };
    using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

    std::vector<DiscExtent> disc_extents;
    std::vector<ReplacedRange> replaced_file_ranges;
    std::vector<std::vector<uint8_t>> replaced_file_data;
    std::vector<CddaTrack> cdda_tracks;
    uint32_t extent_base_lba = 0;
    SectorIndex raw_write_index, user_write_index, raw_overlay_index, user_overlay_index;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
    bool activating = false;  // the session's plug-in activation callbacks run
    std::filesystem::path measured_disc_path;
};

ModDiscState &mod_disc_state();

// The extents, replaced files and tracks emptied, with the base LBA; the indexes kept.
void mod_disc_clear_appended();
// The enable and rejected flags cleared and everything appended dropped (initialisation).
void mod_disc_reset();
// The disc-change provider and its owner forgotten.
void mod_disc_forget_request_provider();

// The path of the disc image the mods see; empty when no disc.
std::filesystem::path mounted_disc_path();
// The disc image an append or a replacement measures: the derived disc, else the player's.
std::filesystem::path mod_disc_source_path();
// The plan applied to a sector, without the enable check (raw: 2352 bytes, cooked: 2048).
void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
// The 2048 user bytes of a sector as the patched disc presents them.
bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t *out);
// The 2336-byte body of an appended sector, or null.
const uint8_t *mod_disc_extent_body(uint32_t lba);

// The plug-in resource of the calling plug-in with that id (its loaded bytes), or null.
const std::vector<uint8_t> *mod_disc_plugin_resource(const std::string &id);

// The ISO 9660 lookup over the effective disc; record_position may be null.
bool find_effective_file(PS1::ISOReader &reader, const std::string &path, uint32_t &lba, uint32_t &size,
                         bool &is_directory, uint64_t *record_position);
// The reader to read `image` through on this thread: the session's cached one, or `local`
// opened on it; null when it cannot be opened.
PS1::ISOReader *mod_disc_read_reader(const std::string &image, PS1::ISOReader &local);

// The test seam: `activating` set or cleared as the session's plug-in activation does.
void mod_disc_set_activating_for_tests(bool on);

// The ECMA-130 error detection code over `length` bytes.
uint32_t mod_disc_edc(const uint8_t *data, size_t length);

}  // namespace PSXZorvekV4
