// gcp_ring: the guest cycle profile's head (period, counts, the frames and cycles it spans), its
// samples of a frame range written as CSV into the shots folder, or grouped by one of their
// fields with the heaviest groups listed.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <string>

#include "debug_png.h"
#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_timing_commands.h"
#include "guest_cycle_profile.h"

namespace {

// With 16 bytes to a Group the table takes 256 KiB, so it is allocated for one request and freed
// before the reply goes out.
constexpr uint32_t kSlots = 16384;
constexpr uint32_t kProbes = 64;

// used is 0 for an empty slot, 1 for a counted group and 2 for one already listed. It is kept
// apart from key so that key 0 can form a group of its own.
struct Group {
    uint32_t used;
    uint32_t key;
    uint64_t weight;
};

// Both ends are inclusive.
struct FrameRange {
    uint64_t lo, hi;
};

// Carries the range into write_csv and the row and weight totals back out, so it has to outlive
// the publish call.
struct CsvRequest {
    FrameRange frames;
    uint64_t rows, weight;
};

int write_csv(FILE *f, void *ctx) {
    CsvRequest *r = static_cast<CsvRequest *>(ctx);
    return guest_cycle_profile_write_csv(f, r->frames.lo, r->frames.hi, &r->rows, &r->weight);
}

// The common head of every reply, without its closing brace.
std::string head(int id) {
    const uint64_t total = guest_cycle_profile_total();
    GcpSample oldest{}, newest{};
    // The test on total comes first because total - 1 would wrap on an empty ring. If either end
    // can't be read both are zeroed, so the reply never pairs a real end with a blank one.
    if (!total || !guest_cycle_profile_get(guest_cycle_profile_oldest(), &oldest) ||
        !guest_cycle_profile_get(total - 1, &newest))
        oldest = newest = GcpSample{};
    char text[384];
    // The longest possible head is about 230 characters, well inside the buffer.
    std::snprintf(text, sizeof text,
                  "{\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%" PRIu64 ",\"capacity\":%" PRIu64
                  ",\"oldest_frame\":%u,\"newest_frame\":%u,\"oldest_cycle\":%" PRIu64 ",\"newest_cycle\":%" PRIu64,
                  id, guest_cycle_profile_period(), total, guest_cycle_profile_capacity(), oldest.frame, newest.frame,
                  oldest.cycle, newest.cycle);
    return text;
}

// The field a key letter groups by: b block, r return address, n native, d dispatch, else the
// function.
uint32_t key_of(const GcpSample &s, char letter) {
    switch (letter) {
    case 'b': return s.block;
    case 'r': return s.ra;
    case 'n': return s.native;
    case 'd': return s.disp;
    default: return s.fn;
    }
}

void send_csv(int id, const char *line, const FrameRange &frames) {
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, "", &path, &error)) return debug_server_send_fail(id, error);
    CsvRequest request{frames, 0, 0};
    error = debug_shot_publish(path, write_csv, &request, "cannot open path", "cannot open path");
    if (error) return debug_server_send_fail(id, error);
    // The totals are known only once the file has been written, so the head is built after
    // publishing. The format string adds the brace that head leaves open.
    debug_server_send_fmt("%s,\"rows\":%" PRIu64 ",\"weight\":%" PRIu64 "}", head(id).c_str(), request.rows,
                          request.weight);
}

void send_groups(int id, const char *line, const char *key, const FrameRange &frames) {
    const int top = std::clamp(json_get_int(line, "top", 32), 1, 256);
    Group *table = static_cast<Group *>(std::calloc(kSlots, sizeof(Group)));
    if (!table) return debug_server_send_fail(id, "oom");
    uint64_t rows = 0, weight = 0, drops = 0;
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < guest_cycle_profile_total(); seq++) {
        GcpSample s;
        // s has no value until the get succeeds, so the frame tests must stay to its right.
        if (!guest_cycle_profile_get(seq, &s) || s.frame < frames.lo || s.frame > frames.hi) continue;
        // rows and weight also include samples whose group finds no slot, so weight equals the sum
        // of all groups plus drops.
        rows++;
        weight += s.weight;
        const uint32_t k = key_of(s, key[0]);
        // Dividing by 4 drops the two low bits: keys 4 and 5 both start at slot 14769. The full
        // key is still compared, so the second one moves on to 14770 if that is free.
        uint32_t slot = (k / 4) * 0x9E3779B1u % kSlots, probe = 0;
        for (; probe < kProbes; probe++, slot = (slot + 1) % kSlots) {
            Group &g = table[slot];
            // Slots are never emptied while counting, so reaching an empty one proves the key is
            // new. It is claimed with weight 0 and the next test adds the sample.
            if (!g.used) g = Group{1, k, 0};
            if (g.key == k) {
                g.weight += s.weight;
                break;
            }
        }
        if (probe == kProbes) drops += s.weight;
    }
    char key_text[96];
    json_escape_string(key_text, sizeof key_text, key);
    DebugReplyBuffer out((size_t)top * 96 + 768);
    if (!out.ok()) {
        std::free(table);
        return debug_server_send_fail(id, "oom");
    }
    out.put("%s,\"key\":\"%s\",\"rows\":%" PRIu64 ",\"weight\":%" PRIu64 ",\"drops\":%" PRIu64 ",\"top\":[",
            head(id).c_str(), key_text, rows, weight, drops);
    // The heaviest groups, taken one at a time: the lower slot wins a tie.
    for (int listed = 0; listed < top; listed++) {
        int best = -1;
        // Each pass scans the whole table, so a top of 256 costs about four million slot visits.
        for (uint32_t slot = 0; slot < kSlots; slot++)
            if (table[slot].used == 1 && (best < 0 || table[slot].weight > table[best].weight)) best = (int)slot;
        if (best < 0) break;
        Group &g = table[best];
        g.used = 2;   // listed
        out.put("%s{\"addr\":\"0x%08X\",\"weight\":%" PRIu64 ",\"share\":%.4f}", listed ? "," : "", g.key, g.weight,
                weight ? (double)g.weight / (double)weight : 0.0);
    }
    std::free(table);
    out.close("]}");
    debug_server_send_line(out.text());
}

}  // namespace

void handle_gcp_ring(int id, const char *line) {
    const int lo = json_get_int(line, "frame_lo", 0), hi = json_get_int(line, "frame_hi", -1);
    // A negative frame_hi, also the default, leaves the range open at the top, and a negative
    // frame_lo becomes 0.
    const FrameRange frames{lo < 0 ? 0u : (uint64_t)lo, hi < 0 ? UINT64_MAX : (uint64_t)hi};
    char path[512];
    // A non-empty path wins over key; with neither, the reply is the head alone.
    if (json_get_str(line, "path", path, sizeof path) && path[0]) return send_csv(id, line, frames);
    char key[16];
    if (json_get_str(line, "key", key, sizeof key) && key[0]) return send_groups(id, line, key, frames);
    debug_server_send_fmt("%s}", head(id).c_str());
}
