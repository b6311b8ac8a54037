// The lazy dump of an address: the region base the on-demand load takes for it, and each lazy
// row whose entry is the address with its module and whether the bytes in RAM match it now.
// Nothing is changed.
#include <cstddef>
#include <cstdint>

#include "overlay_cache.h"
#include "overlay_debug_services.h"
#include "overlay_json_out.h"
#include "overlay_modules.h"

namespace {

constexpr int kRowsMax = 256;

bool contains(const OverlayManifestRecord &r, uint32_t phys) {
    if ((r.entry & 0x1FFFFFFFu) == phys) return true;
    for (int i = 0; i < r.range_count; i++) {
        const uint32_t s = r.start[i] & 0x1FFFFFFFu;
        if (phys >= s && phys - s < r.length[i]) return true;
    }
    return false;
}

}  // namespace

extern "C" int overlay_loader_dump_lazy_at(uint32_t address, char *buffer, size_t size) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    OverlayJsonOut o(buffer, size, 2);
    o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_lazy_region_base(phys));
    static int rows[kRowsMax];
    const int n = overlay_lazy_rows_at(phys, rows, kRowsMax);
    for (int i = 0, listed = 0; i < n && i < kRowsMax && o.room() >= 320; i++) {
        int ci = -1;
        const OverlayManifestRecord *r = overlay_lazy_row_record(rows[i], &ci);
        const OverlayCacheEntry *e = overlay_cache_entry(ci);
        if (!r || !e) continue;
        int inside = 0;
        const uint32_t live = overlay_ranges_live_crc(r->start, r->length, r->range_count, &inside);
        if (!o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
                   "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                   listed ? "," : "", rows[i], ci, e->region, r->entry, overlay_cache_file_name(e->path), e->function_count,
                   e->indexed_count, overlay_cache_entry_loaded(ci), r->checksum, inside ? live : 0u,
                   inside && live == r->checksum, contains(*r, phys)))
            break;
        listed++;
    }
    return o.close("]}");
}
