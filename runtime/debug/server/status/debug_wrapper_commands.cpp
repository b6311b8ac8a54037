// Small queries that wrap other subsystems' services: the launch timings, the mod runtime's
// counters, the resident disc packs and their event ring, and a run of guest memory words.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "host_launch_timing.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_mod_runtime.h"

namespace {

using ull = unsigned long long;

// Buffers of growing size until the service reports that its text fitted; empty when none did
// (or one could not be had).
template <typename Fill>
std::vector<char> fitting_text(size_t first, int tries, Fill fill) {
    size_t size = first;
    for (int i = 0; i < tries; i++, size *= 4) {
        std::vector<char> buf;
        try {
            buf.resize(size, 0);
        } catch (...) {
            return {};
        }
        if (fill(buf.data(), (uint32_t)size)) return buf;
    }
    return {};
}

}  // namespace

void handle_host_launch_timings(int id, const char *line) {
    using PSXZorvekV4::HostLaunchTimingEntry;
    const int count = std::clamp(json_get_int(line, "count", 256), 1, 256);
    std::vector<HostLaunchTimingEntry> recs;
    try {
        recs.resize((size_t)count);
    } catch (...) {
        return debug_server_send_fail(id, "alloc failed");
    }
    uint64_t total = 0, overwritten = 0;
    const size_t n = host_launch_timing_snapshot(recs.data(), (uint32_t)count, &total, &overwritten);
    DebugReplyBuffer out(n * 1536 + 512);
    if (!out.ok()) return debug_server_send_fail(id, "alloc failed");
    out.put("{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
            "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
            id, (unsigned)PSXZorvekV4::kHostLaunchTimingSlots, (ull)total, (ull)overwritten);
    for (size_t i = 0; i < n; i++) {
        const HostLaunchTimingEntry &r = recs[i];
        char package[400], feature[400];
        json_escape_string(package, sizeof package, std::string(r.package, strnlen(r.package, sizeof r.package)).c_str());
        json_escape_string(feature, sizeof feature, std::string(r.feature, strnlen(r.feature, sizeof r.feature)).c_str());
        out.put("%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                i ? "," : "", (ull)r.seq, (ull)r.scope_id, (ull)r.parent_id, host_launch_timing_stage_name(r.stage),
                (ull)r.start_us, (ull)r.duration_us, r.ok, package, feature, r.labels_truncated);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_mod_counters(int id, const char *) {
    const char *names[128] = {};
    uint64_t counts[128] = {}, frames[128] = {}, overflow = 0;
    const uint32_t held = psx_mod_counters_snapshot(names, counts, frames, 128, &overflow);
    const uint32_t n = std::min<uint32_t>(held, 128);
    DebugReplyBuffer out((size_t)n * 160 + 256);
    if (!out.ok()) return debug_server_send_fail(id, "alloc failed");
    out.put("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, (ull)psx_frame_count());
    bool first = true;
    for (uint32_t i = 0; i < n; i++) {
        // Names are copied without quotes, backslashes and control bytes, cut after 94 characters.
        char name[95];
        size_t len = 0;
        for (const char *p = names[i] ? names[i] : ""; *p && len < 94; p++)
            if (*p != '"' && *p != '\\' && (unsigned char)*p >= 0x20) name[len++] = *p;
        name[len] = 0;
        if (out.put("%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", first ? "" : ",", name, (ull)counts[i],
                    (ull)frames[i]))
            first = false;
    }
    out.close("],\"overflow\":%llu}", (ull)overflow);
    debug_server_send_line(out.text());
}

void handle_resident_status(int id, const char *) {
    std::vector<char> packs = fitting_text(4096, 6, psx_resident_status_json);
    if (packs.empty()) return debug_server_send_fail(id, "resident status too large");
    DebugReplyBuffer out(std::strlen(packs.data()) + 64);
    if (!out.ok()) return debug_server_send_fail(id, "alloc failed");
    out.put("{\"id\":%d,\"ok\":true,\"packs\":", id);
    out.put("%s", packs.data());
    out.close("}");
    debug_server_send_line(out.text());
}

void handle_resident_events(int id, const char *line) {
    const int count = json_get_int(line, "count", 4096);
    if (count <= 0) return debug_server_send_fail(id, "count must be positive");
    const int lo = std::max(0, json_get_int(line, "frame_lo", 0));
    const int hi = json_get_int(line, "frame_hi", -1);
    const uint64_t frame_hi = hi < 0 ? ~0ull : (uint64_t)hi;
    std::vector<char> events = fitting_text(65536, 5, [&](char *buf, uint32_t size) {
        return psx_resident_events_json(buf, size, (uint64_t)lo, frame_hi, (uint32_t)count);
    });
    if (events.empty()) return debug_server_send_fail(id, "resident events too large");
    const char *members = events.data()[0] == '{' ? events.data() + 1 : events.data();
    DebugReplyBuffer out(std::strlen(members) + 64);
    if (!out.ok()) return debug_server_send_fail(id, "alloc failed");
    out.put("{\"id\":%d,\"ok\":true,", id);
    out.put("%s", members);
    debug_server_send_line(out.text());
}

// Main RAM, scratchpad and BIOS are peeked as read_ram peeks them; other addresses are guest loads
// through the bus (an I/O register read this way has the device's read effects). Nothing raises
// a guest exception: an unaligned or unmapped address answers what the bus gives.
void handle_mem_words(int id, const char *line) {
    uint32_t addr = 0;
    const int has_addr = json_read_hex(line, "addr", &addr, nullptr);
    if (has_addr == 0) return debug_server_send_fail(id, "missing addr");
    if (has_addr < 0) return debug_server_send_fail(id, "addr must be a hexadecimal address");
    const int count = std::clamp(json_get_int(line, "count", 16), 1, 256);
    const size_t size = ((size_t)count + 8) * 32;
    std::vector<char> buf;
    try {
        buf.resize(size);
    } catch (...) {
        return debug_server_send_fail(id, "oom");
    }
    char *p = buf.data() + std::snprintf(buf.data(), size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    char *const end = buf.data() + size;
    for (int i = 0; i < count && end - p > 32; i++) {
        const uint32_t a = addr + 4u * (uint32_t)i;
        uint32_t w = 0;
        if (!psx_peek_word(a, &w)) w = psx_read_word(a);
        if (i) *p++ = ',';
        *p++ = '"';
        p = json_put_hex(p, w, 8);
        *p++ = '"';
    }
    std::memcpy(p, "]}", 3);
    debug_server_send_line(buf.data());
}
