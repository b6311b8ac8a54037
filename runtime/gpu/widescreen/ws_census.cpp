// The primitive census: one fixed record per drawing command in a ring of 2,097,152 (48 MiB,
// allocated zeroed on the first record), dumped as CSV for a frame range. Emulation thread;
// recording is one store and one increment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_atomic_file.h"
#include "psx_memory.h"
#include "psx_prefault.h"
#include "ws_engine.h"

namespace {

constexpr uint64_t kRing = 2097152;

struct CensusRecord {
    uint32_t frame, src_addr;
    int16_t cam_x, cam_y, x, y, xmin, xmax, base_x;
    uint8_t opcode, tagged;
};
static_assert(sizeof(CensusRecord) == 24, "census records are 24 bytes");

int s_on = 1;
CensusRecord *s_ring;
uint64_t s_seq;
const uint8_t *s_scratch;   // the camera half-words live in the scratchpad

int16_t scratch_half(uint32_t offset) {
    int16_t v;
    std::memcpy(&v, s_scratch + offset, 2);
    return v;
}

// Kept out of the recording path, which then stays a leaf. The ring's pages are mapped by a
// helper thread while recording goes on, so that the first pass over 48 MiB does not take a page
// fault every 170 records on the emulation thread.
[[gnu::noinline, gnu::cold]] bool allocate_ring(void) {
    s_ring = (CensusRecord *)std::calloc(kRing, sizeof(CensusRecord));
    s_scratch = memory_get_scratchpad_ptr();
    if (s_ring && s_scratch) {
        psx_prefault_in_background(s_ring, kRing * sizeof(CensusRecord));
        return true;
    }
    std::free(s_ring);
    s_ring = nullptr;
    s_on = 0;
    return false;
}

}  // namespace

int gpu_ws_census_set(int flag) { return s_on = flag != 0; }
int gpu_ws_census_on(void) { return s_on; }
uint64_t gpu_ws_census_seq(void) { return s_seq; }

void gpu_ws_census_note(const WsCensusNote &n) {
    if (!s_ring && !allocate_ring()) return;
    s_ring[s_seq % kRing] = CensusRecord{n.frame,
                                         n.src_addr,
                                         scratch_half(0x176),
                                         scratch_half(0x186),
                                         (int16_t)n.x,
                                         (int16_t)n.y,
                                         (int16_t)n.xmin,
                                         (int16_t)n.xmax,
                                         (int16_t)n.base_x,
                                         n.opcode,
                                         n.tagged};
    s_seq++;
}

int gpu_ws_census_write(uint32_t first_frame, uint32_t last_frame, FILE *f) {
    if (std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f) < 0) return -1;
    const uint64_t n = !s_ring ? 0 : s_seq < kRing ? s_seq : kRing;
    int rows = 0;
    for (uint64_t i = s_seq - n; i < s_seq; i++) {
        const CensusRecord &r = s_ring[i % kRing];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        if (std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x, r.cam_y, r.x,
                         r.y, r.xmin, r.xmax, r.base_x, r.opcode, (unsigned)r.tagged) < 0)
            return -1;
        rows++;
    }
    return rows;
}

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path) {
    if (!s_ring) return 0;
    char *bytes = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&bytes, &size);
    if (!f) return -1;
    const int rows = gpu_ws_census_write(first_frame, last_frame, f);
    std::fclose(f);
    const std::string text(bytes ? bytes : "", size);
    std::free(bytes);
    char err[256];
    return rows >= 0 && psx_atomic_write_file(std::string(path), text, err, sizeof err) ? rows : -1;
}
