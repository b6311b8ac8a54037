// Angle widening and aspect cones: field-of-view constants replaced by the half-angle that
// covers the widened picture, and a view-cone test widened horizontally, with hysteresis per
// object and a guard that refuses extra objects when the game's queues are nearly full.
// Emulation thread; no allocation.
#include <cmath>
#include <cstring>

#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "ws_internal.h"
#include "ws_sites_internal.h"

namespace {

// Widens the game's field-of-view angles and its view-cone visibility test to match the wider
// picture. Each patched instruction is found in a site table by physical address and instruction
// word, and the site functions return 0 when it is not listed. A cone test keeps whatever the game
// kept and reconsiders only the objects it rejected, using the forward vector read from guest
// memory. Per-object slots remember the last verdict for hysteresis. Installing a new cone table
// resets the sites, counters and slots together.
struct ConeSite {
    uint32_t pc, word;
    int32_t cosine;
    uint8_t obj_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t counters[8];
};
// Indexes both the per-site and the global counters, which the getters copy out in this order.
enum { C_CALLS, C_IDENTITY, C_VANILLA_KEEP, C_VISIBLE_KEEP, C_GUARD_KEEP, C_HYST_KEEP, C_OUTSIDE, C_QUEUE };

// Object 0 marks a free slot, so a test without an object address never finds an earlier verdict.
struct ConeSlot {
    uint32_t site, object, frame;
    uint8_t visible;
};

struct ConeState {
    ConeSite sites[256];
    int n;
    uint32_t forward_addr, forward_off[3];
    uint32_t type_off;
    int32_t hysteresis;
    uint32_t reserve;
    uint32_t q_count_addr[3], q_cap[3], q_mask[3];
    uint64_t counters[8];
    uint32_t highwater[3];
    ConeSlot slots[512];
    int wide_latched;
};
ConeState s_cone;

struct AngleCounters {
    uint64_t calls, identity;
    uint32_t max_vanilla, max_widened;
};
AngleCounters s_angle;

// Keeps the site's counters and the global totals in step.
void count(ConeSite &s, int which) {
    s.counters[which]++;
    s_cone.counters[which]++;
}

int to_320(int px) { return ws_margin_320(px); }

// Looks at 8 consecutive slots from the hash position, wrapping at 512. It takes a match, else a
// slot that is free or untouched for more than 120 frames, else evicts the least recently used. A
// new slot starts as not visible, so it gains no hysteresis.
ConeSlot &slot_for(uint32_t site, uint32_t object, uint32_t frame) {
    const uint32_t h = (object / 4) * 0x9E3779B1u ^ (site / 4) * 0x85EBCA77u;
    ConeSlot *oldest = nullptr;
    for (uint32_t k = 0; k < 8; k++) {
        ConeSlot &s = s_cone.slots[(h + k) % 512];
        if (s.object == object && s.site == site && object != 0) {
            s.frame = frame;
            return s;
        }
        if (s.object == 0 || frame - s.frame > 120) {
            s = ConeSlot{site, object, frame, 0};
            return s;
        }
        if (!oldest || s.frame < oldest->frame) oldest = &s;
    }
    *oldest = ConeSlot{site, object, frame, 0};
    return *oldest;
}

int16_t forward(int i) { return (int16_t)ws_peek_half(s_cone.forward_addr + s_cone.forward_off[i]); }

// 1 when the object's queue is too full for one more widened object.
bool queue_refuses(uint32_t object) {
    if (object == 0) return true;
    const uint32_t type = ws_peek_byte(object + s_cone.type_off);
    // The type selects a bit in a 32-bit mask, so larger types belong to no queue and are not
    // refused.
    if (type > 31) return false;
    for (int q = 0; q < 3; q++) {
        // The first queue whose mask holds the type decides alone; later queues are not consulted.
        if (!(s_cone.q_mask[q] >> type & 1)) continue;
        const uint32_t cap = s_cone.q_cap[q];
        if (cap == 0 || s_cone.q_count_addr[q] == 0) return false;
        const uint32_t n = ws_peek_half(s_cone.q_count_addr[q]);
        // Testing the reserve first keeps the unsigned subtraction from wrapping. With a capacity
        // of 100 and a reserve of 8, widened objects are refused from a count of 92.
        return s_cone.reserve >= cap || n >= cap - s_cone.reserve;
    }
    return false;
}

}  // namespace

// Forgets verdicts only; sites, counters and high-water marks stay.
void ws_cone_clear_state(void) {
    std::memset(s_cone.slots, 0, sizeof s_cone.slots);
    s_cone.wide_latched = 0;
}
int ws_cone_any(void) { return s_cone.n > 0; }
int ws_cone_has(uint32_t pc) {
    for (int i = 0; i < s_cone.n; i++)
        if (s_cone.sites[i].pc == pc) return 1;
    return 0;
}

extern "C" {

// Angles count 4096 to a full turn, and m is the margin per side on a 320-pixel screen. Half the
// picture's width grows with the tangent, so the tangent is scaled, not the angle: a = 512 (45
// degrees) with m = 53 gives 604. Results stay within 1 to 1023, short of the right angle where
// the tangent has no value. A negative angle turns into a large unsigned value and also returns
// 1023.
int psx_ws_widen_angle_q12(int a, int m) {
    if (m <= 0 || a == 0) return a;
    if ((uint32_t)a > 1023) return 1023;
    const double pi = 3.14159265358979323846;
    const double r = std::atan((m + 160) / 160.0 * std::tan(a * 2 * pi / 4096)) * 4096 / (2 * pi);
    const long v = std::lround(r);
    return v <= 0 ? 1 : v > 1023 ? 1023 : (int)v;
}

int psx_ws_angle_widen(int angle) {
    s_angle.calls++;
    const int m320 = ws_margin_320(ws_margin());
    // Without a margin the angle passes through untouched, so 4:3 output keeps the game's own
    // value.
    if (m320 <= 0) {
        s_angle.identity++;
        return angle;
    }
    const int w = psx_ws_widen_angle_q12(angle, m320);
    if ((uint32_t)angle > s_angle.max_vanilla) s_angle.max_vanilla = (uint32_t)angle;
    if ((uint32_t)w > s_angle.max_widened) s_angle.max_widened = (uint32_t)w;
    return w;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *out) {
    WS_FAKE(angle_site, pc, word, out);
    const WsSiteTables &t = g_ws_sites;
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < t.angle_n; i++) {
        if (t.angle[i].pc != pc || t.angle[i].word != word) continue;
        // The angle is the instruction's own signed 16-bit immediate, so matching the word also
        // fixes the value that gets widened.
        const int w = psx_ws_angle_widen((int16_t)(word & 0xFFFFu));
        if (out) *out = (uint32_t)w;
        return 1;
    }
    return 0;
}

void gpu_ws_get_angle_counters(uint64_t *calls, uint64_t *identity, uint32_t *max_vanilla, uint32_t *max_widened) {
    if (calls) *calls = s_angle.calls;
    if (identity) *identity = s_angle.identity;
    if (max_vanilla) *max_vanilla = s_angle.max_vanilla;
    if (max_widened) *max_widened = s_angle.max_widened;
}

// Tests a point relative to the camera against a view whose half-angle has cosine q / 1024. The
// offset is split into depth, vertical and lateral parts along the camera's axes, and only the
// lateral limit grows with the margin. The forward vector is in units of 4096.
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int q, int m) {
    if (q < 1 || q > 1023 || m < 0) return 0;
    const double h = std::hypot((double)fx, (double)fz);
    // Looking straight up or down leaves no horizontal direction from which to build the lateral
    // axis.
    if (h < 1) return 0;
    const double xz = (double)fx * x + (double)fz * z;
    const double depth = (xz + (double)fy * y) / 4096;
    if (depth <= 0) return 0;
    const double w = q / 1024.0;
    // Turns the cosine into a tangent times depth: q = 724 is close to 45 degrees, so reach is
    // about equal to depth.
    const double reach = std::sqrt((1 - w * w) / (w * w)) * depth;
    const double vertical = ((double)fy * xz - h * h * y) / (4096 * h);
    if (std::fabs(vertical) > reach) return 0;
    const double lateral = ((double)fz * x - (double)fx * z) / h;
    return std::fabs(lateral) <= reach * (m + 160) / 160;
}

// Returns 0 to keep the object and nonzero to cull it, the game's own convention. Unknown sites
// and 4:3 output hand back the vanilla result.
int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int x, int z, int y) {
    pc &= 0x1FFFFFFFu;
    ConeSite *site = nullptr;
    for (int i = 0; i < s_cone.n && !site; i++)
        if (s_cone.sites[i].pc == pc) site = &s_cone.sites[i];
    if (!site) return vanilla;
    count(*site, C_CALLS);
    const int m320 = ws_margin_320(ws_margin());
    if (m320 <= 0) {
        count(*site, C_IDENTITY);
        // Verdicts from a wide period must not feed the hysteresis of the next one.
        if (s_cone.wide_latched) ws_cone_clear_state();
        return vanilla;
    }
    s_cone.wide_latched = 1;
    for (int q = 0; q < 3; q++) {
        if (!s_cone.q_count_addr[q]) continue;
        const uint32_t n = ws_peek_half(s_cone.q_count_addr[q]);
        if (n > s_cone.highwater[q]) s_cone.highwater[q] = n;
    }
    ConeSlot &slot = slot_for(site->pc, object, ws_frame());
    if (vanilla == 0) {
        count(*site, C_VANILLA_KEEP);
        // Recorded even though the game kept the object, so that hysteresis applies as soon as it
        // leaves the game's own cone.
        slot.visible = 1;
        return 0;
    }
    const int fx = forward(0), fz = forward(1), fy = forward(2);
    const int guard = to_320(g_ws_cfg.cull_guard), hyst = to_320(s_cone.hysteresis);
    // With a margin of 53, a guard of 8 and a hysteresis of 16, objects are kept freely up to 45,
    // kept subject to the queue check up to 53, and up to 69 only if they were visible last time.
    const int inner = guard < m320 ? m320 - guard : 0;
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->cosine, inner)) {
        count(*site, C_VISIBLE_KEEP);
        slot.visible = 1;
        return 0;
    }
    int keep_kind;
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->cosine, m320)) {
        keep_kind = C_GUARD_KEEP;
    } else if (slot.visible && psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->cosine, m320 + hyst)) {
        keep_kind = C_HYST_KEEP;
    } else {
        count(*site, C_OUTSIDE);
        slot.visible = 0;
        return 1;
    }
    // Only the outer bands reach this check; objects kept by the game or by the inner cone are
    // never refused for a full queue.
    if (site->queue_guard && queue_refuses(object)) {
        count(*site, C_QUEUE);
        slot.visible = 0;
        return 1;
    }
    slot.visible = 1;
    count(*site, keep_kind);
    return 0;
}

int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t *out) {
    WS_FAKE(aspect_cone_site, cpu, pc, word, vanilla, out);
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_cone.n; i++) {
        const ConeSite &s = s_cone.sites[i];
        // A word of 0 from the caller matches on the address alone.
        if (s.pc != p || (word != 0 && s.word != word)) continue;
        // Without out the call only reports whether the site is listed, leaving counters and slots
        // untouched.
        if (out) {
            // Coordinates are the low 16 bits of their registers, sign-extended, while the object
            // address uses the full register.
            const uint32_t *r = cpu->gpr;
            *out = (uint32_t)psx_ws_aspect_cone_result(pc, (int)vanilla, r[s.obj_reg], (int16_t)r[s.x_reg],
                                                        (int16_t)r[s.z_reg], (int16_t)r[s.y_reg]);
        }
        return 1;
    }
    return 0;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, GpuWsConeSiteDebug *out) {
    if (!out) return 0;
    address &= 0x1FFFFFFFu;
    for (int i = 0; i < s_cone.n; i++) {
        if (s_cone.sites[i].pc != address) continue;
        out->address = address | 0x80000000u;
        std::memcpy(out->counters, s_cone.sites[i].counters, sizeof out->counters);
        return 1;
    }
    return 0;
}

void gpu_ws_get_aspect_cone_counters(uint64_t out[8], uint32_t highwater[3]) {
    std::memcpy(out, s_cone.counters, sizeof s_cone.counters);
    std::memcpy(highwater, s_cone.highwater, sizeof s_cone.highwater);
}

}  // extern "C"

void gpu_ws_set_angle_sites(const uint32_t *pcs, const uint32_t *expected, int n) {
    WsSiteTables &t = g_ws_sites;
    t.angle_n = 0;
    for (int i = 0; i < n && i < 256 && pcs && expected; i++) t.angle[t.angle_n++] = {pcs[i] & 0x1FFFFFFFu, expected[i]};
    // The counters restart with the table, so they describe only the sites now installed.
    s_angle = AngleCounters{};
    ws_sites_refresh_live();
}

void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *words, const int32_t *cosines,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count, uint32_t forward_addr,
                            const uint32_t *forward_offsets, uint32_t object_type_offset, int hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs,
                            const uint32_t *queue_capacities, const uint32_t *queue_type_masks) {
    s_cone = ConeState{};
    count = count < 0 ? 0 : count > 256 ? 256 : count;
    auto reg = [](const uint32_t *a, int i) { return a ? (uint8_t)(a[i] & 31) : (uint8_t)0; };
    // Missing arrays fall back to defaults: word and cosine 0, register 0, queue guard on. A
    // cosine of 0 fails every widened test, leaving just the game's own keeps.
    for (int i = 0; i < count && addresses; i++) {
        ConeSite &s = s_cone.sites[s_cone.n++];
        s.pc = addresses[i] & 0x1FFFFFFFu;
        s.word = words ? words[i] : 0;
        s.cosine = cosines ? cosines[i] : 0;
        s.obj_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        s.queue_guard = queue_guards ? queue_guards[i] != 0 : 1;
    }
    s_cone.forward_addr = forward_addr;
    for (int k = 0; k < 3; k++) {
        // By default the three forward components are consecutive half-words, read in the order x,
        // z, y.
        s_cone.forward_off[k] = forward_offsets ? forward_offsets[k] : 2u * k;
        s_cone.q_count_addr[k] = queue_count_addrs ? queue_count_addrs[k] : 0;
        s_cone.q_cap[k] = queue_capacities ? queue_capacities[k] : 0;
        s_cone.q_mask[k] = queue_type_masks ? queue_type_masks[k] : 0;
    }
    s_cone.type_off = object_type_offset;
    s_cone.hysteresis = hysteresis_pixels;
    s_cone.reserve = queue_reserve;
    ws_sites_refresh_live();
}

