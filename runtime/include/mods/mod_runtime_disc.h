// The disc as mods see it: the services the drive's image reader asks (registered as its view
// table by psx_mods_install), the plug-ins' disc services (appended extents and audio tracks,
// disc files, the disc-change provider), the host's disc services, and the derived disc the
// session mounts in place of the player's. Main thread unless said otherwise.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The image reader's view (see PsxModDiscView); cooked sectors are 2048 bytes, raw 2352.
void mod_runtime_enable_disc_patches(void);
uint32_t mod_runtime_disc_sector_count(uint32_t own_count);
uint32_t mod_runtime_disc_extent_start(void);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int track);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t length, int32_t *source_lba);

// One audio track a plug-in appends: `sector_count` raw sectors of its resource at `offset`, or
// (resource null, offset and count 0) track `disc_track` of the mounted disc.
struct VAVUveCddaTrackSource {
    const char *resource;
    uint64_t offset;
    uint32_t sector_count;
    uint32_t disc_track;
};

// Plug-in services; appending and registering act only inside an activation callback. 1/0.
int psx_mod_append_disc_extent(const char *resource, uint64_t offset, uint32_t sector_count, uint32_t *first_lba);
int psx_mod_append_cdda_tracks(const VAVUveCddaTrackSource *sources, uint32_t count, uint32_t *start_lbas,
                               uint32_t *sector_counts);
// A plug-in's disc-change provider: nonzero when the game wants the disc in *disc_number.
typedef int (*PsxModDiscRequestProvider)(int32_t *disc_number);
// Registers the provider of the calling plug-in, or clears it with null.
void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider);
// The mounted disc's 1-based number; 0 when the host has not said.
int psx_mod_mounted_disc(void);
// A file of the disc by its path: with buffer null and capacity 0 only its size.
int psx_mod_read_disc_file(const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *size);
int psx_mod_disc_file_extent(const char *path, uint32_t *lba, uint32_t *size);
// The file's content replaced by `size` bytes appended after the disc; *lba its first sector.
int psx_mod_replace_disc_file(const char *path, const void *data, uint32_t size, uint32_t *lba);

// Host services: the roster disc now selected (path, 1-based number), null clears; asked once
// per frame, the provider's answer with *disc_number set (0 without a provider).
void mod_runtime_set_mounted_disc_resolver(const char *(*mounted_path)(void), int (*mounted_number)(void));
int mod_runtime_disc_request(int32_t *disc_number);

namespace PSXZorvekV4 {

struct ModResolution;

// Empty when no mod supplies a disc; emptied whenever the mod runtime is initialised again.
std::filesystem::path &mod_runtime_effective_disc_path();
// The player's disc image the plan was measured against.
void mod_runtime_set_measured_disc_path(const std::filesystem::path &disc);

// The plan's disc writes and overlays indexed by sector; everything appended dropped.
void mod_disc_index_build(const ModResolution &plan);

// While one is open on a thread, the disc-file reads of that thread open one image once.
class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession &) = delete;
    ModDiscReadSession &operator=(const ModDiscReadSession &) = delete;
};
// A file of the mounted disc as the game sees it, in whole 2048-byte sectors (max_size 0: no
// limit); false with "<path>: <reason>" in error. Any thread.
bool mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_size, std::vector<uint8_t> &out,
                                        uint32_t &first_lba, uint32_t &size, std::string *error);

}  // namespace PSXZorvekV4
