#include "fake_mod_disc_view.h"

#include <cstring>

#include "mod_disc_view.h"

FakeModDiscView &fake_mod_disc_view() {
    static FakeModDiscView v;
    return v;
}

uint32_t mod_runtime_disc_sector_count(uint32_t count) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.extent_start) return count;
    const uint32_t end = v.extent_start + v.extent_count;
    return end > count ? end : count;
}

uint32_t mod_runtime_disc_extent_start(void) { return fake_mod_disc_view().extent_start; }

int mod_runtime_read_disc_extent(uint32_t lba, int raw, char *dst, uint32_t len) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.extent_start || !dst || lba < v.extent_start || lba >= v.extent_start + v.extent_count) return 0;
    if (len < (raw ? 2352u : 2048u)) return 0;
    memset(dst, v.extent_fill, raw ? 2352 : 2048);
    return 1;
}

void mod_runtime_patch_disc_sector(int, int, char *data, int) {
    FakeModDiscView &v = fake_mod_disc_view();
    v.patches++;
    data[0] = (char)(data[0] ^ v.patch_xor);
}

int mod_runtime_cdda_track_count(void) { return fake_mod_disc_view().cdda_count; }

uint32_t mod_runtime_cdda_track_start(int n) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.cdda_count || n == 1 || n < 0 || n > v.cdda_count || (size_t)n >= v.cdda_starts.size()) return 0;
    return v.cdda_starts[(size_t)n];
}

int mod_runtime_read_cdda_sector(uint32_t lba, char *dst, uint32_t len, int *source) {
    const FakeModDiscView &v = fake_mod_disc_view();
    if (!v.cdda_count || !dst || !source || len < 2352) return 0;
    if (lba < v.cdda_remap_lba) {
        *source = 0;
        return 2;
    }
    memset(dst, 0x77, 2352);
    return 1;
}
