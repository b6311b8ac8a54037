// Per-present timings and counters: the running counters close into a record at each present,
// and the last 256 records are kept in a ring that vk_perf_json writes out, oldest first.
#include <SDL3/SDL_timer.h>

#include <cstdio>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

namespace {
constexpr unsigned kRing = 256;

struct PerfRecord {
    uint32_t f;
    uint64_t qpc;
    VkPerfCounters n;
};
PerfRecord s_ring[kRing];
uint64_t s_head;         // records ever written
uint32_t s_present_idx;  // presents numbered
}  // namespace

void vk_perf_close_record(void) {
    PerfRecord &r = s_ring[s_head % kRing];
    r.f = s_present_idx++;
    r.qpc = SDL_GetPerformanceCounter();
    r.n = g_vkr.c.perf;
    s_head += 1;
    g_vkr.c.perf = VkPerfCounters{};
}

void vk_perf_reset(void) {
    s_head = 0;
    s_present_idx = 0;
}

int vk_perf_json(char *buffer, int size, unsigned max_records) {
    if (!buffer || size < 1) return 0;
    uint64_t n = max_records < s_head ? max_records : s_head;
    if (n > kRing) n = kRing;
    int len = std::snprintf(buffer, (size_t)size, "[");
    for (uint64_t i = 0; i < n && len < size - 1; i++) {
        if (len >= size - 256) break;
        const PerfRecord &r = s_ring[(s_head - n + i) % kRing];
        const VkPerfCounters &c = r.n;
        int w = std::snprintf(buffer + len, (size_t)(size - len),
                              "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,"
                              "\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,"
                              "\"upload\":%u,\"copy\":%u,\"geo\":%u,\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
                              i ? "," : "", r.f, (unsigned long long)r.qpc, (unsigned)c.wait_us, c.acquire_us,
                              c.present_us, c.alloc, c.alloc_kb, c.oneshot, c.submit, c.sync, c.pack, c.blit, c.upload,
                              c.copy, c.geo, c.tex, c.wide, c.wclr);
        // A record cut at the buffer's end ends the text there, without the closing bracket.
        if (w < 0 || w >= size - len) return size - 1;
        len += w;
    }
    if (len < size - 1) len += std::snprintf(buffer + len, (size_t)(size - len), "]");
    return len;
}
