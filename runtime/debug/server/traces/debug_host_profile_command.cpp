// host_profile: the host pc sampler's samples counted by pc and by loaded module. The tables are
// file-static and reused by every call (emulation thread only).
#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_timing_commands.h"
#include "psx_machine.h"
#include "starvation_ring.h"

// Only its address is used: dladdr on it gives the load base that identifies the program itself.
extern "C" char __executable_start;   // the linker's mark at the start of the program's image

namespace {

constexpr int kBins = 4096;
constexpr int kIndexSlots = 8192;   // open addressing over the bins, at most half full
constexpr int kModules = 24;
constexpr uint64_t kScanned = HOST_SAMPLER_CAPACITY;

// pc and count are parallel arrays whose first used entries are valid. Resetting index, used and
// unbinned is therefore enough to start a new count.
struct PcBins {
    uint64_t pc[kBins];
    uint64_t count[kBins];
    int16_t index[kIndexSlots];   // bin + 1, 0 empty
    int used;
    uint64_t unbinned;
};
struct ModuleBins {
    char name[kModules][96];
    uint64_t count[kModules];
    int used;
};
PcBins s_pcs;
ModuleBins s_modules;

void count_pc(uint64_t pc) {
    // The shift by 51 keeps the top 13 bits of the 64-bit product, which is a slot from 0 to 8191.
    uint32_t slot = (uint32_t)((pc >> 2) * 0x9E3779B97F4A7C15ull >> 51) % kIndexSlots;
    for (;; slot = (slot + 1) % kIndexSlots) {
        const int bin = s_pcs.index[slot] - 1;
        if (bin >= 0 && s_pcs.pc[bin] == pc) {
            s_pcs.count[bin]++;
            return;
        }
        if (bin < 0) break;
    }
    // The lookup runs before this test, so a full table still counts the pcs it knows. Only
    // samples of new pcs go to unbinned, and those are missing from the module counts too.
    if (s_pcs.used == kBins) {
        s_pcs.unbinned++;
        return;
    }
    s_pcs.pc[s_pcs.used] = pc;
    s_pcs.count[s_pcs.used] = 1;
    // The increment comes first, so bin 0 is stored as 1 and 0 keeps meaning an empty slot.
    s_pcs.index[slot] = (int16_t)++s_pcs.used;
}

void count_module(const char *name, uint64_t count) {
    int m = 0;
    while (m < s_modules.used && std::strcmp(s_modules.name[m], name) != 0) m++;
    if (m == s_modules.used) {
        if (s_modules.used == kModules) {
            // That bin keeps the name it was first given, so its count can include other modules.
            m = kModules - 1;   // the last bin takes every further name
        } else {
            std::snprintf(s_modules.name[m], sizeof s_modules.name[m], "%s", name);
            s_modules.count[m] = 0;
            s_modules.used++;
        }
    }
    s_modules.count[m] += count;
}

// A sample counts when it passes every filter the request gives.
struct SampleFilter {
    // A negative value turns its filter off; for frames, 0 does so as well.
    int frames, frame_lo, frame_hi, pass;
    bool keeps(const HostPcSample &s) const {
        // With a frame count of 1000 and frames 10, frame 990 is kept and 989 is dropped. The sum
        // is 64-bit so that a large frame number can't wrap.
        if (frames >= 1 && (uint64_t)s.frame + (uint64_t)frames < psx_frame_count()) return false;
        if (frame_lo >= 0 && s.frame < (uint32_t)frame_lo) return false;
        if (frame_hi >= 0 && s.frame > (uint32_t)frame_hi) return false;
        return pass < 0 || s.pass == pass;
    }
};

}  // namespace

// Takes an absolute address, not one relative to the image base, and writes a file name without
// its folder.
void debug_host_module_name(uint64_t address, char *out, size_t size) {
    Dl_info info{};
    const char *name = "(unknown)";
    if (!address) {
        name = "(non-image pc)";
    } else if (dladdr(reinterpret_cast<void *>(address), &info) && info.dli_fbase) {
        Dl_info program{};
        // The program is recognised by its load base, so its file name doesn't matter.
        if (dladdr(&__executable_start, &program) && program.dli_fbase == info.dli_fbase) {
            name = "(exe)";
        } else if (info.dli_fname && *info.dli_fname) {
            const char *slash = std::strrchr(info.dli_fname, '/');
            name = slash ? slash + 1 : info.dli_fname;
            if (!*name) name = "(unknown)";
        }
    }
    std::snprintf(out, size, "%s", name);
}

void handle_host_profile(int id, const char *line) {
    const int top = std::clamp(json_get_int(line, "top", 60), 1, 400);
    const SampleFilter filter{json_get_int(line, "frames", -1), json_get_int(line, "frame_lo", -1),
                              json_get_int(line, "frame_hi", -1), json_get_int(line, "pass", -1)};
    const uint64_t seq = host_sampler_seq();
    uint64_t first = seq > kScanned ? seq - kScanned : 0;
    const int since = json_get_int(line, "since", -1);
    // since can only move the start forward, never before the window of kScanned samples. A value
    // at or past seq gives an empty profile.
    if (since >= 0 && (uint64_t)since > first) first = (uint64_t)since;
    const uint64_t base = reinterpret_cast<uintptr_t>(host_sampler_image_base());

    std::memset(s_pcs.index, 0, sizeof s_pcs.index);
    s_pcs.used = 0;
    s_pcs.unbinned = 0;
    s_modules.used = 0;
    uint64_t samples = 0;
    for (uint64_t n = first; n < seq; n++) {
        HostPcSample s;
        if (!host_sampler_get(n, &s) || !filter.keeps(s)) continue;
        samples++;
        count_pc(s.pc);
    }
    // Modules are looked up once for each distinct pc, not for each sample. The stored pc is
    // relative to the image, so the base is added back; 0 stays 0 to get its own label.
    for (int b = 0; b < s_pcs.used; b++) {
        char name[96];
        debug_host_module_name(s_pcs.pc[b] ? s_pcs.pc[b] + base : 0, name, sizeof name);
        count_module(name, s_pcs.count[b]);
    }
    int order[kBins];
    for (int b = 0; b < s_pcs.used; b++) order[b] = b;
    // Sorting bin numbers leaves the bins and their index in place. Being stable, the sort lists
    // equal counts in the order the pcs were first seen.
    std::stable_sort(order, order + s_pcs.used, [](int a, int b) { return s_pcs.count[a] > s_pcs.count[b]; });

    DebugReplyBuffer out((size_t)top * 48 + 3328);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%" PRIu64 ",\"image_base\":\"0x%" PRIX64
            "\",\"samples\":%" PRIu64 ",\"unbinned\":%" PRIu64 ",\"top\":[",
            id, host_sampler_supported(), seq, base, samples, s_pcs.unbinned);
    for (int k = 0; k < s_pcs.used && k < top; k++)
        out.put("%s[\"0x%" PRIX64 "\",%" PRIu64 "]", k ? "," : "", s_pcs.pc[order[k]], s_pcs.count[order[k]]);
    out.put("],\"modules\":[");
    bool listed = false;
    for (int m = 0; m < s_modules.used; m++) {
        char name[96 * 6];
        json_escape_string(name, sizeof name, s_modules.name[m]);
        // listed is set only after put reports success, so the first entry that goes in has no
        // leading comma.
        if (out.put("%s[\"%s\",%" PRIu64 "]", listed ? "," : "", name, s_modules.count[m])) listed = true;
    }
    out.close("]}");
    debug_server_send_line(out.text());
}
