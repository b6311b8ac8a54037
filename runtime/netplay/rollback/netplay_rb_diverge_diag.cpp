// The lines a POST divergence prints before its realign: the episode, the sealed rows of its span
// beside the input history's, and the local and peer frame commits of the span with the first
// tick where they part. Main thread.
#include <cstdio>

#include "netplay_rb_internal.h"

namespace {

// Seats to print, held to 1..8 whatever the binding says: a count of 0 gives 1 and 12 gives 8. A
// binding without a seat pointer gives 2.
int diag_seats(void) {
    const RbGlue &g = rb_glue();
    if (!g.binding.seats) return 2;
    const int n = *g.binding.seats;
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// Compares the buttons and both sticks but leaves out valid and invented. As log_seals prints just
// the button words, a pair can carry the '!' mark although its two hex values are equal: a stick
// differs.
bool rows_differ(const ZNetInputRow &a, const ZNetInputRow &b) {
    return a.buttons != b.buttons || a.stick_x != b.stick_x || a.stick_y != b.stick_y || a.right_x != b.right_x ||
           a.right_y != b.right_y;
}

void log_seals(uint32_t load, uint32_t target) {
    const RbGlue &g = rb_glue();
    const ZNetInputHistory *h = g.binding.input_history;
    rb_log("psxzorvek: rb POST-DIVERGE seals (btn; P=predicted):");
    for (uint32_t t = load; t <= target; ++t) {
        char line[256];
        // snprintf returns the length the full text would have had, so n can run past the buffer.
        // The writes below are reached only while n is under sizeof line; otherwise sizeof line -
        // n would wrap to a huge size.
        size_t n = (size_t)std::snprintf(line, sizeof line, "  t=%u", t);
        for (int seat = 0; seat < diag_seats() && n < sizeof line; ++seat) {
            ZNetInputRow sealed{}, hist{};
            const bool have_s = znet_rb_get_sealed_frame(g.rb, seat, t, &sealed) && sealed.valid;
            const bool have_h = h && znet_ih_get(h, seat, t, &hist) && hist.valid;
            int w = have_s ? std::snprintf(line + n, sizeof line - n, " s%d=%04x%s", seat, sealed.buttons,
                                           sealed.invented ? "P" : "")
                           : std::snprintf(line + n, sizeof line - n, " s%d=----", seat);
            if (w > 0) n += (size_t)w;
            if (n >= sizeof line) break;
            w = have_h ? std::snprintf(line + n, sizeof line - n, "/h=%04x%s", hist.buttons, hist.invented ? "P" : "")
                       : std::snprintf(line + n, sizeof line - n, "/h=----");
            if (w > 0) n += (size_t)w;
            // The mark takes two bytes, itself and a new terminator, hence the limit one below the
            // buffer size. A pair with a missing side is shown with dashes and gets no mark.
            if (n < sizeof line - 1 && have_s && have_h && rows_differ(sealed, hist)) line[n++] = '!', line[n] = 0;
        }
        rb_log("%s", line);
    }
}

void log_commits(const ZNetHashConfirm *w, uint32_t load, uint32_t target) {
    rb_log("psxzorvek: rb POST-DIVERGE fc (local/peer core):");
    uint32_t local_n = 0, peer_n = 0, both = 0, ok = 0, first = 0, first_l = 0, first_p = 0;
    bool mismatch = false;
    for (uint32_t t = load; t <= target; ++t) {
        uint32_t l = 0, p = 0;
        // A missing digest is printed with a '?' behind its hex value, and its tick stays out of
        // both, ok and the verdict.
        const bool hl = znet_hc_local_digest(w, t, &l) != 0, hp = znet_hc_peer_digest(w, t, &p) != 0;
        local_n += hl;
        peer_n += hp;
        const char *verdict = "";
        if (hl && hp) {
            both++;
            if (l == p) {
                ok++;
                verdict = " ok";
            } else {
                verdict = " MISMATCH";
                // Later mismatches still get their verdict on their own line, but the summary
                // needs the earliest one.
                if (!mismatch) mismatch = true, first = t, first_l = l, first_p = p;
            }
        }
        rb_log("  t=%u L=%08x%s P=%08x%s%s", t, l, hl ? "" : "?", p, hp ? "" : "?", verdict);
    }
    // Both ends count: load 100 and target 107 make a span of 8.
    const uint32_t span = target - load + 1;
    rb_log("psxzorvek: rb POST-DIVERGE fc coverage local=%u peer=%u both=%u ok=%u span=%u", local_n, peer_n, both, ok,
           span);
    // A first mismatch at 103 under target 107 is reported as a fork 4 ticks earlier. Without one,
    // the branches tell apart overlapping ticks that agreed, peer digests that met no local one,
    // and no peer digest at all.
    if (mismatch)
        rb_log("psxzorvek: rb POST-DIVERGE fc FIRST_MISMATCH t=%u local=%08x peer=%08x (POST tip=%u — fork was %u ticks "
               "earlier)",
               first, first_l, first_p, target, target - first);
    else if (both)
        rb_log("psxzorvek: rb POST-DIVERGE fc FIRST_MISMATCH: none in ring (%u overlapping FC ok — tip cores matched; wire "
               "dig_m is core-only)",
               ok);
    else if (peer_n)
        rb_log("psxzorvek: rb POST-DIVERGE fc FIRST_MISMATCH: none — no overlapping local+peer FC ticks in ring");
    else
        rb_log("psxzorvek: rb POST-DIVERGE fc FIRST_MISMATCH: none — peer FC hole (0 peer digests in load..tip; relay "
               "loss?)");
}

}  // namespace

// Load, target and epoch come from the core's episode record, so this must run before the episode
// is reset. The target >= load tests keep a reversed range out of both loops and out of the
// unsigned span subtraction.
void rb_log_post_diverge_diag(const char *why) {
    const RbGlue &g = rb_glue();
    if (!g.rb || !rb_episode_active()) return;
    const uint32_t load = znet_rb_get_load_tick(g.rb), target = znet_rb_get_target_tick(g.rb);
    const int sealed = znet_rb_inputs_sealed(g.rb);
    rb_log("psxzorvek: rb POST-DIVERGE diag epoch=%u load=%u tip=%u seal_base=%u span=%u sealed=%d why=%s",
           znet_rb_get_epoch_id(g.rb), load, target, znet_rb_get_seal_base_tick(g.rb), znet_rb_get_seal_span(g.rb),
           sealed, why);
    if (sealed && target >= load) log_seals(load, target);
    else rb_log("psxzorvek: rb POST-DIVERGE seals: (none — inputs not sealed or empty span)");
    if (const ZNetHashConfirm *w = rb_window(); w && target >= load) log_commits(w, load, target);
}
