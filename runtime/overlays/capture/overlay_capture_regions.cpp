// The regions the DMA loaded, in load order, each with a copy of its bytes; a reload of the same
// bytes at a known address changes nothing.
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "crc32.h"
#include "fntrace.h"
#include "host_span.h"
#include "overlay_capture_internal.h"

namespace {

// Remembers the bytes each DMA brought in, keyed by exact start address, and computes a CRC over
// an address range from them. s_regions holds the copies and s_index maps an address to its
// position there, so the two have to change together. overlay_capture_on_dma ignores loads until
// capture is enabled and the game has started; the first one accepted sets active, which
// overlay_capture_before_dma also requires.
struct Region {
    uint32_t addr;
    uint32_t len;
    std::unique_ptr<uint8_t[]> bytes;
};

std::vector<Region> s_regions;
std::unordered_map<uint32_t, uint32_t> s_index;   // address -> table index

uint8_t *copy_of(const void *bytes, uint32_t len) {
    uint8_t *copy = new (std::nothrow) uint8_t[len];
    if (copy) std::memcpy(copy, bytes, len);
    return copy;
}

void record(uint32_t addr, uint32_t len, const void *bytes) {
    auto at = s_index.find(addr);
    if (at != s_index.end()) {
        Region &r = s_regions[at->second];
        if (r.len == len && std::memcmp(r.bytes.get(), bytes, len) == 0) return;
        // The new copy is made before the old one is released, so a failed allocation leaves the
        // region's former bytes and length in place.
        uint8_t *copy = copy_of(bytes, len);
        if (!copy) return;
        r.bytes.reset(copy);
        r.len = len;
        return;
    }
    // A full table turns away new addresses only; known ones were handled above.
    if (s_regions.size() >= OVERLAY_CAPTURE_MAX_REGIONS) return;
    uint8_t *copy = copy_of(bytes, len);
    if (!copy) return;
    if (s_regions.capacity() == 0) s_regions.reserve(64);
    s_index.emplace(addr, (uint32_t)s_regions.size());
    s_regions.push_back(Region{addr, len, std::unique_ptr<uint8_t[]>(copy)});
}

}  // namespace

void overlay_capture_regions_reset(void) {
    s_regions.clear();
    s_regions.shrink_to_fit();
    s_index.clear();
}

extern "C" {

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const void *bytes) {
    if (!capture_state().enabled || !len || !bytes) return;
    if (!capture_state().active) {
        if (!fntrace_is_game_started()) return;
        capture_state().active = 1;
    }
    const uint64_t span = host_span_begin();
    record(addr, len, bytes);
    host_span_end(HOST_SPAN_CAPTURE_ON_DMA, span, (int)addr);
}

int overlay_capture_count(void) { return (int)s_regions.size(); }

uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size) {
    // The trailing () zeroes the buffer, so gaps between regions enter the CRC as zero bytes.
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!buf) return 0;
    for (const Region &r : s_regions) {
        if (r.addr < addr || (uint64_t)r.addr >= (uint64_t)addr + size) continue;
        const uint32_t at = r.addr - addr;
        // A region is cut at the end of the range: for addr 0x1000 and size 0x800, one at 0x1600
        // of 0x400 bytes gives at = 0x600 and n = 0x200. Where regions overlap, the later table
        // entry wins.
        const uint32_t n = r.len < size - at ? r.len : size - at;
        std::memcpy(buf.get() + at, r.bytes.get(), n);
    }
    return crc32_compute(buf.get(), size);
}

}  // extern "C"
