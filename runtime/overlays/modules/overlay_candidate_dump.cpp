// The registered candidates as JSON for the debug server and tests: each with its checksum
// beside the CRC of its ranges' current bytes and the page write generations now and at its
// last check. Reading changes nothing.
#include "overlay_candidates.h"
#include "overlay_json_out.h"
#include "overlay_loader.h"
#include "overlay_modules.h"

namespace {

struct Live {
    uint32_t crc;
    int match;
    uint32_t gen;
};

Live live_of(const OverlayCandidate &c) {
    int inside = 0;
    const uint32_t crc = overlay_ranges_live_crc(c.start, c.length, c.range_count, &inside);
    const uint32_t gen = (uint32_t)overlay_ranges_generation(c.start, c.length, c.range_count);
    return {crc, inside && crc == c.checksum, gen};
}

}  // namespace

extern "C" {

// Kept for the debug server's candidate dump.
int overlay_loader_dump_candidates(char *buffer, size_t size) {
    OverlayJsonOut o(buffer, size, 1);
    o.add("[");
    const char *sep = "";
    for (int i = 0; i < overlay_candidate_count() && o.room() >= 160; i++, sep = ",") {
        const OverlayCandidate &c = *overlay_candidate_at(i);
        const Live l = live_of(c);
        if (!o.add("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
              "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
              sep, c.entry, c.state, c.range_count, c.checksum, l.crc, l.match, (uint32_t)c.validation_generation, l.gen,
              c.owner, c.diff_passes))
            break;
    }
    return o.close("]");
}

// Kept for the debug server's candidate dump by address.
int overlay_loader_dump_candidates_at(uint32_t address, char *buffer, size_t size) {
    OverlayJsonOut o(buffer, size, 1);
    o.add("[");
    const char *sep = "";
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (int i = 0; i < overlay_candidate_count() && o.room() >= 180; i++) {
        const OverlayCandidate &c = *overlay_candidate_at(i);
        if (c.entry != phys) continue;
        const Live l = live_of(c);
        if (!o.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
              "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,\"device_touch\":%d}",
              sep, i, c.entry, c.segment, c.state, c.range_count, c.checksum, l.crc, l.match,
              (uint32_t)c.validation_generation, l.gen, c.owner, c.diff_passes, c.device_touch))
            break;
        sep = ",";
    }
    return o.close("]");
}

}  // extern "C"
