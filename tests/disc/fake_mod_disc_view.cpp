#include "fake_mod_disc_view.h"

#include <cstring>

#include "mod_disc_view.h"

namespace {

uint32_t sector_count(uint32_t count) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.extent_start) return count;
    const uint32_t end = v.extent_start + v.extent_count;
    return end > count ? end : count;
}

uint32_t extent_start(void) { return fake_mod_disc_view().extent_start; }

int read_extent(uint32_t lba, int raw, uint8_t *dst, uint32_t len) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.extent_start || !dst || lba < v.extent_start || lba >= v.extent_start + v.extent_count) return 0;
    if (len < (raw ? 2352u : 2048u)) return 0;
    memset(dst, v.extent_fill, raw ? 2352 : 2048);
    return 1;
}

void patch_sector(uint32_t, int, uint8_t *data, uint32_t) {
    FakeModDiscView &v = fake_mod_disc_view();
    v.patches++;
    data[0] = (uint8_t)(data[0] ^ v.patch_xor);
}

int cdda_track_count(void) { return fake_mod_disc_view().cdda_count; }

uint32_t cdda_track_start(int n) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.cdda_count || n == 1 || n < 0 || n > v.cdda_count || (size_t)n >= v.cdda_starts.size()) return 0;
    return v.cdda_starts[(size_t)n];
}

int read_cdda_sector(uint32_t lba, uint8_t *dst, uint32_t len, int32_t *source) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.cdda_count || !dst || !source || len < 2352) return 0;
    if (lba < v.cdda_remap_lba) {
        *source = 0;
        return 2;
    }
    memset(dst, 0x77, 2352);
    return 1;
}

}  // namespace

FakeModDiscView &fake_mod_disc_view() {
    static FakeModDiscView v;
    return v;
}

void fake_mod_disc_view_register() {
    fake_mod_disc_view() = FakeModDiscView{};
    const PsxModDiscView table = {sector_count,     extent_start,     read_extent,     patch_sector,
                                  cdda_track_count, cdda_track_start, read_cdda_sector};
    psx_set_mod_disc_view(&table);
}
