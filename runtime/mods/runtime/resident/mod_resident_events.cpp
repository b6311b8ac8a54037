// The resident packs' event ring (8192 entries, the op texts copied) and the JSON the debug
// server reports: the registry's records and the ring's entries within a frame range.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "mod_resident_registry.h"
#include "psx_clock.h"
#include "psx_machine.h"
#include "psx_mod_runtime.h"

using namespace PSXZorvekV4;

namespace {

// Served requests are written into a fixed ring indexed by a running total, so a new event
// replaces the oldest once the ring is full. The events report walks back from the newest entry,
// filters by frame and prints the matches oldest first; the status report prints the registry's
// records with the counts of their packs. Both build the whole JSON in a string and pass it to one
// copy step, which delivers the complete text or nothing.
constexpr uint32_t kEventCapacity = 8192;
constexpr size_t kOpBytes = 64;   // 63 bytes of text and the terminator

struct ResidentEvent {
    uint64_t seq, frame, cycle;
    char op[kOpBytes];
    int32_t file;
    uint32_t lba, bytes, served;
};

ResidentEvent g_events[kEventCapacity];
// Events recorded so far, which is also the next sequence number. Event 8192 goes to slot 0 and
// replaces event 0.
uint64_t g_event_total = 0;

void json_string(std::string &out, const std::string &value) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += (char)c;
        }
    }
    out += '"';
}

// The key is not escaped, so it must hold no quotes, backslashes or control characters.
void add_number(std::string &out, const char *key, uint64_t v) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(v);
}

int copy_fitting(const std::string &text, char *dst, uint32_t size) {
    // The terminator needs room too: 10 bytes of text need a size of 11. On failure dst is left
    // untouched.
    if (!dst || text.size() >= size) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

// Kept for plug-ins linked into the program, which log what they served from their packs.
uint32_t psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served) {
    ResidentEvent &e = g_events[g_event_total % kEventCapacity];
    e.seq = g_event_total;
    e.frame = psx_frame_count();
    e.cycle = psx_get_cycle_count();
    // Longer texts are cut to 63 bytes, and a null or empty op is stored as "?".
    std::snprintf(e.op, sizeof e.op, "%s", op && *op ? op : "?");
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    // The ring keeps only 0 or 1, while the caller gets its own value back.
    e.served = served != 0;
    g_event_total++;
    return served;
}

int psx_resident_events_json(char *dst, uint32_t size, uint64_t frame_lo, uint64_t frame_hi, uint32_t max) {
    const uint64_t held = g_event_total < kEventCapacity ? g_event_total : kEventCapacity;
    std::vector<const ResidentEvent *> kept;
    // Starting from the newest means that, when more than max entries match, the oldest matches
    // are the ones left out. With a total of 10000 the first slot read is 9999 % 8192 = 1807.
    for (uint64_t back = 1; back <= held && kept.size() < max; back++) {
        const ResidentEvent &e = g_events[(g_event_total - back) % kEventCapacity];
        if (e.frame >= frame_lo && e.frame <= frame_hi) kept.push_back(&e);
    }
    std::string out = "{";
    add_number(out, "total", g_event_total);
    out += ',';
    add_number(out, "capacity", kEventCapacity);
    out += ",\"entries\":[";
    // The list was gathered newest first, so it is walked backwards. Inside the body i is already
    // the index, and 0 marks the last entry, which takes no comma.
    for (size_t i = kept.size(); i-- > 0;) {
        const ResidentEvent &e = *kept[i];
        out += '{';
        add_number(out, "seq", e.seq);
        out += ',';
        add_number(out, "frame", e.frame);
        out += ',';
        add_number(out, "cycle", e.cycle);
        out += ",\"op\":";
        json_string(out, e.op);
        out += ",\"file\":" + std::to_string(e.file) + ',';
        add_number(out, "lba", e.lba);
        out += ',';
        add_number(out, "bytes", e.bytes);
        out += ',';
        add_number(out, "served", e.served);
        out += i ? "}," : "}";
    }
    out += "]}";
    return copy_fitting(out, dst, size);
}

int psx_resident_status_json(char *dst, uint32_t size) {
    std::string out = "[";
    bool first = true;
    for (const ResidentRecord &r : resident_records()) {
        if (!first) out += ',';
        first = false;
        out += "{\"title\":";
        json_string(out, r.title);
        out += ",\"format\":";
        json_string(out, r.format);
        out += ",\"state\":";
        json_string(out, r.state);
        out += ",\"error\":";
        json_string(out, r.error);
        out += ",\"path\":";
        json_string(out, r.path);
        // A record may have no pack; its counts are then reported as 0.
        const PSXResidentPack *p = r.pack.get();
        out += ',';
        add_number(out, "files", p ? p->files.size() : 0);
        out += ',';
        add_number(out, "modified", p ? p->modified : 0);
        out += ',';
        add_number(out, "derived", p ? p->derived.size() : 0);
        out += ',';
        add_number(out, "blobs", p ? p->blobs.size() : 0);
        out += ',';
        add_number(out, "bytes", p ? resident_data_bytes(*p) : 0);
        char ms[48];
        std::snprintf(ms, sizeof ms, ",\"ms\":%.1f}", r.ms);
        out += ms;
    }
    out += ']';
    return copy_fitting(out, dst, size);
}
