// Projection histories: the GTE hook that records perspective transforms during the real frame
// and replaces their matrix by a blend during render passes, the pairing of each frame's
// records with the previous frame's, and the session reset.
#include "render_pass_projection.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "gte_hooks.h"
#include "psx_cycle_freeze.h"
#include "render_pass.h"
#include "render_pass_motion.h"

namespace {
// Smooths motion in extra pictures by remembering each perspective transform of the real frame and
// swapping in a blended matrix when a render pass issues it again. Capture fills the current list,
// capture end pairs it with the previous frame's list, and replay looks transforms up in it. One
// history at a time owns the GTE hook through s_active, so beginning a capture or replay takes it
// from any other. The order is capture begin, capture end, then any number of replays, because
// capture end builds the map that replay searches.
constexpr uint32_t kMaxCapacity = 262144;
constexpr uint32_t kRtps = 0x01, kRtpt = 0x30;
constexpr double kAngleLimit = 1.2;

struct Projection {
    uint64_t key;
    int32_t in[6];   // VXY0, VZ0, VXY1, VZ1, VXY2, VZ2
    uint32_t site, command;
    PsxMotionMatrix current, previous;
    uint8_t blendable;
};
}  // namespace

struct PsxProjectionHistory {
    PsxProjectionHistory *next = nullptr;
    uint32_t capacity = 0;
    std::vector<Projection> current, previous;
    std::unordered_map<uint64_t, std::vector<uint32_t>> map;
    std::vector<uint8_t> used;
    PsxProjectionStats stats{};
    uint8_t capturing = 0, replaying = 0, pairable = 0;
    double fraction = 1.0;
};

namespace {
PsxProjectionHistory *s_histories = nullptr;
PsxProjectionHistory *s_active = nullptr;

void install(PsxProjectionHistory *h) {
    s_active = h;
    gte_set_projection_command(psx_projection_command);
}
void uninstall(void) {
    s_active = nullptr;
    gte_set_projection_command(nullptr);
}

// The matrix is left out of the key: the same vertices at the same call site must find each other
// across frames although the matrix moved. Z words are cut to 16 bits, so -1 is mixed in as
// 0xFFFF.
uint64_t key_of(const Projection &p) {
    uint64_t h = 0x14650FB0739D0383ull;
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 0x100000001B3ull; };
    mix(p.site);
    mix(p.command);
    const int words = p.command == kRtpt ? 6 : 2;
    for (int k = 0; k < words; k++) mix(k & 1 ? (uint32_t)p.in[k] & 0xFFFF : (uint32_t)p.in[k]);
    return h;
}

Projection record_of(const CPUState *cpu, uint32_t command) {
    Projection p{};
    // Register 31 is the MIPS return address, which identifies the calling code. The mask drops
    // the segment bits, so 0x80012340 and 0x00012340 are one site.
    p.site = cpu->gpr[31] & 0x1FFFFFFF;
    p.command = command;
    // RTPT transforms three vertices and RTPS one. Unused input words stay zero, which same_inputs
    // needs because it compares all six.
    const int words = command == kRtpt ? 6 : 2;
    for (int k = 0; k < words; k++) p.in[k] = k & 1 ? (int16_t)cpu->gte_data[k] : (int32_t)cpu->gte_data[k];
    const uint32_t *c = cpu->gte_ctrl;
    const uint32_t halves[10] = {c[0], c[0] >> 16, c[1], c[1] >> 16, c[2], c[2] >> 16, c[3], c[3] >> 16, c[4], 0};
    for (int k = 0; k < 9; k++) p.current.r[k] = (int16_t)halves[k];
    for (int k = 0; k < 3; k++) p.current.t[k] = (int32_t)c[5 + k];
    p.key = key_of(p);
    return p;
}

bool same_matrix(const PsxMotionMatrix &a, const PsxMotionMatrix &b) {
    return std::memcmp(a.r, b.r, sizeof a.r) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0;
}
// Different inputs can hash to the same key, so a map hit is confirmed by comparing the fields
// themselves.
bool same_inputs(const Projection &a, const Projection &b) {
    return a.site == b.site && a.command == b.command && std::memcmp(a.in, b.in, sizeof a.in) == 0;
}

void write_registers(CPUState *cpu, const PsxMotionMatrix &m) {
    auto pack = [](int16_t lo, int16_t hi) { return (uint32_t)(uint16_t)lo | (uint32_t)(uint16_t)hi << 16; };
    cpu->gte_ctrl[0] = pack(m.r[0], m.r[1]);
    cpu->gte_ctrl[1] = pack(m.r[2], m.r[3]);
    cpu->gte_ctrl[2] = pack(m.r[4], m.r[5]);
    cpu->gte_ctrl[3] = pack(m.r[6], m.r[7]);
    cpu->gte_ctrl[4] = (uint32_t)(int32_t)m.r[8];
    for (int k = 0; k < 3; k++) cpu->gte_ctrl[5 + k] = (uint32_t)m.t[k];
}

void map_records(PsxProjectionHistory *h, const std::vector<Projection> &records) {
    h->map.clear();
    for (uint32_t i = 0; i < records.size(); i++) h->map[records[i].key].push_back(i);
}

// The candidate's distance: squared translation differences plus the rotation differences / 16
// squared.
double distance(const PsxMotionMatrix &a, const PsxMotionMatrix &b) {
    // A translation off by 3 on one axis and one rotation term off by 48 give 9 + 9 = 18.
    double s = 0;
    for (int k = 0; k < 3; k++) {
        const double d = (double)a.t[k] - (double)b.t[k];
        s += d * d;
    }
    for (int k = 0; k < 9; k++) {
        const double d = ((double)a.r[k] - (double)b.r[k]) / 16;
        s += d * d;
    }
    return s;
}

bool translation_within(const PsxMotionMatrix &a, const PsxMotionMatrix &b, double limit) {
    // A limit that is zero, negative or NaN means no limit.
    if (!(limit > 0)) return true;
    for (int k = 0; k < 3; k++)
        if (std::abs((double)a.t[k] - (double)b.t[k]) > limit) return false;
    return true;
}

// Matches greedily in capture order, each previous record serving at most one current one. Among
// equal keys the nearest matrix wins, and a tie goes to the earlier record because the index lists
// ascend and the comparison is strict.
void pair_records(PsxProjectionHistory *h, double limit) {
    map_records(h, h->previous);
    h->used.assign(h->previous.size(), 0);
    for (Projection &rec : h->current) {
        const auto it = h->map.find(rec.key);
        int64_t best = -1;
        double best_distance = 0;
        if (it != h->map.end())
            for (const uint32_t i : it->second) {
                const Projection &cand = h->previous[i];
                if (h->used[i] || !same_inputs(cand, rec)) continue;
                const double d = distance(cand.current, rec.current);
                if (best < 0 || d < best_distance) best = i, best_distance = d;
            }
        if (best < 0) {
            h->stats.unmatched++;
            continue;
        }
        h->used[(size_t)best] = 1;
        rec.previous = h->previous[(size_t)best].current;
        PsxMotionMatrix half;
        // Whether a pair can be blended is settled here with a trial halfway blend; replay goes by
        // the flag and does not judge again.
        rec.blendable = translation_within(rec.previous, rec.current, limit) &&
                        psx_motion_blend_matrix(&rec.previous, &rec.current, 0.5, kAngleLimit, &half);
        if (rec.blendable) {
            h->stats.blendable++;
            if (!same_matrix(rec.previous, rec.current)) h->stats.moving++;
        } else {
            h->stats.rejected++;
        }
    }
}
}  // namespace

PsxProjectionHistory *psx_projection_create(uint32_t capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow((uint64_t)capacity, (uint64_t)sizeof(Projection) * 2, &bytes) ||
        bytes > (uint64_t)PTRDIFF_MAX)
        return nullptr;
    auto *h = new (std::nothrow) PsxProjectionHistory;
    if (!h) return nullptr;
    try {
        // Reserved up front so that recording, which stops at capacity, does not reallocate in the
        // middle of a frame. Swapping and clearing the lists keep this storage.
        h->current.reserve(capacity);
        h->previous.reserve(capacity);
        h->used.reserve(capacity);
    } catch (const std::bad_alloc &) {
        delete h;
        return nullptr;
    }
    h->capacity = capacity;
    h->next = s_histories;
    s_histories = h;
    return h;
}

// Forgets the records but keeps the history registered and usable. With pairable at 0 the next
// captured frame has nothing to pair with.
void psx_projection_invalidate(PsxProjectionHistory *h) {
    if (!h) return;
    if (s_active == h) uninstall();
    h->current.clear();
    h->previous.clear();
    h->map.clear();
    h->used.clear();
    h->capturing = h->replaying = h->pairable = 0;
    h->stats = PsxProjectionStats{};
}

void psx_projection_destroy(PsxProjectionHistory *h) {
    if (!h) return;
    psx_projection_invalidate(h);
    for (PsxProjectionHistory **p = &s_histories; *p; p = &(*p)->next)
        if (*p == h) {
            *p = h->next;
            break;
        }
    delete h;
}

void psx_projection_reset_session(void) {
    for (PsxProjectionHistory *h = s_histories; h; h = h->next) psx_projection_invalidate(h);
    uninstall();
}

void psx_projection_capture_begin(PsxProjectionHistory *h) {
    if (!h || g_psx_render_pass_active) return;
    // Last frame's records become the previous list without copying; the older list is emptied and
    // refilled.
    h->previous.swap(h->current);
    h->current.clear();
    h->capturing = 1;
    h->replaying = 0;
    h->stats = PsxProjectionStats{};
    install(h);
}

void psx_projection_capture_end(PsxProjectionHistory *h, int frames, double limit) {
    if (!h) return;
    h->capturing = 0;
    if (s_active == h) uninstall();
    const uint32_t n = (uint32_t)h->current.size();
    h->stats.records = n;
    h->map.clear();
    const bool lost = h->stats.lost != 0;
    // pairable still describes the previous capture here and is updated for this one only
    // afterwards. A capture that lost records is neither paired itself nor used by the next.
    if (!h->pairable || frames < 1 || frames > 8 || lost) {
        h->stats.unmatched = n;
    } else {
        // The translation limit grows with the number of frames between the captures: a limit of
        // 100 over 2 frames allows 200 on each axis.
        pair_records(h, (double)frames * limit);
    }
    h->pairable = !lost && n > 0;
    // pair_records left the map pointing into the previous list; replay needs indices into the
    // current one.
    map_records(h, h->current);
}

void psx_projection_replay_begin(PsxProjectionHistory *h, uint32_t fraction_q16) {
    if (!h || !g_psx_render_pass_active) return;
    h->capturing = 0;
    h->replaying = 1;
    // Records are used up again from the start in each replay, so one capture can serve several
    // passes. A fraction of 32768 gives 0.5, and values above 65536 count as 1.
    h->used.assign(h->current.size(), 0);
    h->stats.replaced = 0;
    h->fraction = (double)(fraction_q16 < 65536 ? fraction_q16 : 65536) / 65536.0;
    install(h);
}

void psx_projection_replay_end(PsxProjectionHistory *h) {
    if (!h) return;
    h->replaying = 0;
    if (s_active == h) uninstall();
}

void psx_projection_stats(const PsxProjectionHistory *h, PsxProjectionStats *out) {
    if (!out) return;
    *out = h ? h->stats : PsxProjectionStats{};
}

int psx_projection_command(CPUState *cpu, uint32_t command) {
    // The low six bits hold the GTE function number: 0x0280030 becomes 0x30, RTPT.
    command &= 0x3F;
    PsxProjectionHistory *h = s_active;
    if (!h || !cpu || (command != kRtps && command != kRtpt)) return 0;
    // A replay that outlived its render pass must not alter the real frame's transforms, so it
    // ends itself here.
    if (h->replaying && !g_psx_render_pass_active) {
        h->replaying = 0;
        uninstall();
        return 0;
    }
    const Projection live = record_of(cpu, command);
    if (h->capturing && !g_psx_render_pass_active) {
        if (h->current.size() < h->capacity) h->current.push_back(live);
        else h->stats.lost++;
        return 0;
    }
    if (!h->replaying || !g_psx_render_pass_active) return 0;
    const auto it = h->map.find(live.key);
    if (it == h->map.end()) return 0;
    for (const uint32_t i : it->second) {
        Projection &rec = h->current[i];
        // The live matrix must equal the recorded one exactly, otherwise the transform is left
        // alone. Marking records as used lets repeated identical transforms take successive
        // records, in the order they were captured.
        if (h->used[i] || !same_inputs(rec, live) || !same_matrix(rec.current, live.current)) continue;
        h->used[i] = 1;
        // An unmoved or unblendable transform still uses up its record, but the registers stay as
        // the guest set them. Only a return of 1 means they were overwritten.
        if (!rec.blendable || same_matrix(rec.previous, rec.current)) return 0;
        PsxMotionMatrix blended;
        psx_motion_blend_matrix(&rec.previous, &rec.current, h->fraction, kAngleLimit, &blended);
        write_registers(cpu, blended);
        h->stats.replaced++;
        return 1;
    }
    return 0;
}
