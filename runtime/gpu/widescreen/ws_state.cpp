// The widescreen engine's 4:3 decision state as a machine-state section: evaluator results land
// in guest registers, so a loaded state must decide its next frames as the saved run did. The
// payload is a magic word, the decision record, the overhang trackers, the coverage record and
// an FNV-1a check over all of it; a section that fails any test is refused whole.
#include <cstring>

#include "psx_log.h"
#include "ws_bdx.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

constexpr uint32_t kMagic = 0x31445357;   // "WSD1"

struct Overhang {
    uint32_t last_3d, last_ovh, sust_ovh;
    int32_t frame, count, prev;
};

struct Payload {
    uint32_t magic;
    WsDecisionState decision;
    Overhang overhang;
    WsBdx bdx;
};

constexpr size_t kBytes = sizeof(Payload) + sizeof(uint64_t);

uint64_t check(const uint8_t *p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

bool flag(uint8_t v) { return v <= 1; }

}  // namespace

// Written only while widescreen is on, so states of 4:3 sessions keep their layout.
size_t ws_state_size(void) { return ws_mode != 0 ? kBytes : 0; }
size_t ws_state_max_size(void) { return kBytes; }

int ws_state_write(uint8_t *out, size_t size) {
    if (!out || size != kBytes) return 0;
    Payload p{};
    p.magic = kMagic;
    p.decision = g_ws_decision;
    p.overhang = {ws_last_3d_stamp, ws_last_ovh_stamp, ws_sust_ovh_stamp, ws_ovh_frame, ws_ovh_count, ws_ovh_prev};
    p.bdx = ws_bdx;
    std::memcpy(out, &p, sizeof p);
    const uint64_t c = check(out, sizeof p);
    std::memcpy(out + sizeof p, &c, sizeof c);
    return 1;
}

int ws_state_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || size != kBytes)
        return psx_fail(err, err_size, "widescreen: decision state of %zu bytes, want %zu", size, kBytes);
    uint64_t c;
    std::memcpy(&c, in + sizeof(Payload), sizeof c);
    if (c != check(in, sizeof(Payload))) return psx_fail(err, err_size, "widescreen: decision state check failed");
    Payload p;
    std::memcpy(&p, in, sizeof p);
    const WsDecisionState &d = p.decision;
    if (p.magic != kMagic) return psx_fail(err, err_size, "widescreen: decision state magic %08x", p.magic);
    if (!flag(d.latch_evaluated) || !flag(d.latch_active) || !flag(d.hold_valid) || !flag(d.hold_value) ||
        !flag(d.hold_armed) || !flag(d.fmv_cached))
        return psx_fail(err, err_size, "widescreen: decision state flag out of range");
    const WsBdx &b = p.bdx;
    if (b.columns < 0 || b.columns > 1024 || b.bands < 0 || b.bands > 32 || b.band_height < 0)
        return psx_fail(err, err_size, "widescreen: coverage record of %d columns, %d bands", b.columns, b.bands);
    return 1;
}

int ws_state_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!ws_state_validate(in, size, err, err_size)) return 0;
    Payload p;
    std::memcpy(&p, in, sizeof p);
    g_ws_decision = p.decision;
    ws_last_3d_stamp = p.overhang.last_3d;
    ws_last_ovh_stamp = p.overhang.last_ovh;
    ws_sust_ovh_stamp = p.overhang.sust_ovh;
    ws_ovh_frame = p.overhang.frame;
    ws_ovh_count = p.overhang.count;
    ws_ovh_prev = p.overhang.prev;
    ws_bdx = p.bdx;
    return 1;
}
