// Widescreen site tables and their setters: sorted explicit lists of guest PCs (bisection),
// keyed tables of PC and expected instruction word (linear, first match wins), and the
// automatic screen-cull recognisers. Filled at session start; emulation thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu_draw_options.h"
#include "psx_interp_services.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "ws_internal.h"
#include "ws_sites_internal.h"

// A guest address, usually paired with the instruction word expected there, is the key by which
// the widescreen code is told where to step in. Setters cut addresses to 29 bits, fill g_ws_sites,
// and those that change whether anything is active finish in ws_sites_refresh_live, which gives
// the interpreter its word test and step hook. The lookups at the end cut the queried address the
// same way and read the tables back. A test can install g_ws_fake, whose scripted functions then
// answer before the tables are looked at.
WsSiteTables g_ws_sites;
const PsxWsSiteFake *g_ws_fake;

namespace {

// Drops the top three address bits, so that the cached and uncached views of one word compare
// equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kMask = 0x1FFFFFFFu;

// Takes the capacity from the array's own type, so a resized table needs no second constant. For a
// 64-entry table a count of -1 gives 0 and 70 gives 64.
template <typename T, size_t N>
int store_count(T (&)[N], int n) {
    return n < 0 ? 0 : n > (int)N ? (int)N : n;
}

// Accepts BLTZ and BGEZ (opcode 1, rt 0 or 1) and BLEZ and BGTZ (opcodes 6 and 7, rt 0). The
// linking forms, which carry rt 16 or 17, are refused.
bool nclip_branch_word(uint32_t w) {
    const uint32_t op = w >> 26, rt = w >> 16 & 31;
    return (op == 1 && rt <= 1) || ((op == 6 || op == 7) && rt == 0);
}

}  // namespace

// Replaces the whole list and returns how many distinct addresses it now holds. A negative count
// or a null array empties it, and the hook is refreshed in that case too, since this may have been
// the last active list.
int ws_explicit_store(WsExplicitList *list, const uint32_t *values, long count, const char *name) {
    list->n = 0;
    if (count < 0 || !values) {
        ws_sites_refresh_live();
        return 0;
    }
    // The cut comes before sorting, so the first 256 addresses in the caller's order are kept, not
    // the 256 lowest.
    if (count > 256) {
        std::fprintf(stderr, "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                     "vanilla in interpreted code\n", name ? name : "sites", (int)count, 256);
        count = 256;
    }
    // Masking has to come before the sort: aliases of one address become equal neighbours that
    // std::unique can drop. For example {0x80010008, 0x00010008, 0x80010004} ends as {0x10004,
    // 0x10008} with n = 2.
    for (long i = 0; i < count; i++) list->items[i] = values[i] & kMask;
    std::sort(list->items, list->items + count);
    list->n = (int)(std::unique(list->items, list->items + count) - list->items);
    ws_sites_refresh_live();
    return list->n;
}

// Binary search, which relies on ws_explicit_store having left the items masked and sorted. In an
// empty list the search returns end, so the test before the dereference is needed.
int ws_explicit_has(const WsExplicitList *list, uint32_t pc) {
    pc &= kMask;
    const uint32_t *end = list->items + list->n;
    const uint32_t *it = std::lower_bound(list->items, end, pc);
    return it != end && *it == pc;
}

// Tells whether the interpreter needs the step hook at all. The width and height immediates are
// not counted: they start with two entries each, so counting them would keep the hook installed
// with no site set.
int ws_sites_any(void) {
    const WsSiteTables &t = g_ws_sites;
    for (const WsExplicitList &l : t.lists)
        if (l.n) return 1;
    return t.masked_reject_n || t.packed_x_n || t.cull_keep_n || t.cull_scale_n || t.signed_bound_n || t.sxy_n ||
           t.nclip_zero_n || t.nclip_branch_n || t.lv_width_n || t.backdrop_n || t.angle_n || ws_cone_any() ||
           g_ws_cfg.auto_cull || g_ws_cfg.auto_backdrop;
}

// 1 when the word at pc is at any site, or is a word an automatic hook may take; a test's
// scripted engine takes every word.
int ws_site_word(uint32_t pc, uint32_t word) {
    if (g_ws_fake) return 1;
    const WsSiteTables &t = g_ws_sites;
    const uint32_t p = pc & kMask, op = word >> 26, fn = word & 0x3F;
    // SLTI, SLTIU and BLTZ are the instructions taken here, by opcode alone and at any address,
    // because the automatic recognisers have no list of addresses to go by.
    if (g_ws_cfg.auto_cull && (op == 0x0A || op == 0x0B || (op == 0x01 && (word >> 16 & 31) == 0))) return 1;
    // The same for ADDI, ADDIU, ADDU and OR.
    if (g_ws_cfg.auto_backdrop && (op == 0x08 || op == 0x09 || (op == 0 && (fn == 0x21 || fn == 0x25)))) return 1;
    for (const WsExplicitList &l : t.lists)
        if (ws_explicit_has(&l, p)) return 1;
    // Generic over the entry type, as these tables hold different structs that share a pc member.
    // The expected word is not compared here, so a hit means no more than that the address is
    // listed.
    auto in = [p](const auto *table, int n) {
        for (int i = 0; i < n; i++)
            if (table[i].pc == p) return true;
        return false;
    };
    if (in(t.masked_reject, t.masked_reject_n) || in(t.packed_x, t.packed_x_n) || in(t.cull_keep, t.cull_keep_n) ||
        in(t.cull_scale, t.cull_scale_n) || in(t.signed_bound, t.signed_bound_n) || in(t.angle, t.angle_n) ||
        in(t.nclip_zero, t.nclip_zero_n) || in(t.nclip_branch, t.nclip_branch_n) || ws_cone_has(p))
        return 1;
    // kind is the number of fold slots in use, 3 or 4; a fourth slot of a 3-fold site must not
    // match. The consumer's address is not a hit by itself.
    for (int i = 0; i < t.sxy_n; i++)
        for (uint32_t k = 0; k < t.sxy[i].kind; k++)
            if (t.sxy[i].fold_pc[k] == p) return 1;
    for (int i = 0; i < t.lv_width_n; i++)
        if (t.lv_width[i] == p) return 1;
    for (int i = 0; i < t.backdrop_n; i++)
        if (t.backdrop[i] == p) return 1;
    return 0;
}

// Has to run after a change to the fake, to the automatic hooks or to a table count that
// ws_sites_any reads. Otherwise the step hook stays off with sites set, or stays on with none. The
// word test is registered either way; the step pointer is null when nothing is live.
void ws_sites_refresh_live(void) {
    const int live = g_ws_fake != nullptr || ws_sites_any();
    psx_interp_set_ws_site_test(ws_site_word);
    psx_interp_set_ws_step(live ? psx_ws_interp_step : nullptr, live);
}

// Keeps the pointer and not a copy, so the object must outlive its use here. Null takes the fake
// out again and returns the lookups to the tables.
void psx_ws_sites_install_fake(const PsxWsSiteFake *fake) {
    g_ws_fake = fake;
    ws_sites_refresh_live();
}

// Explicit lists.
int gpu_ws_set_cull_screen_x_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_SCREEN_X], pcs, n, "screen_x_sites");
}
// Replaces three lists in one call, but the returned count is that of the range list alone.
int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int nbias, const uint32_t *slti, int nslti,
                                   const uint32_t *range, int nrange) {
    ws_explicit_store(&g_ws_sites.lists[WS_L_BIAS], bias, nbias, "bias_sites");
    ws_explicit_store(&g_ws_sites.lists[WS_L_SLTI], slti, nslti, "slti_sites");
    return ws_explicit_store(&g_ws_sites.lists[WS_L_RANGE], range, nrange, "range_sites");
}
int gpu_ws_set_bias_lower_cull_sites(const uint32_t *pcs, int n) {
    // The count is cut to 256 before the call, so the store's message about the cap is not reached
    // and no name is needed for it.
    return ws_explicit_store(&g_ws_sites.lists[WS_L_BIAS_LOWER], pcs, n > 256 ? 256 : n, nullptr);
}
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_SLTI_LOWER], pcs, n, "slti_lower_sites");
}
int gpu_ws_set_negsub_cull_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_NEGSUB], pcs, n, "negsub_sites");
}
int gpu_ws_set_vxrange_cull_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_VXRANGE], pcs, n, "vxrange_sites");
}
int gpu_ws_set_depth_cull_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_DEPTH], pcs, n, "depth_sites");
}
int gpu_ws_set_plane_nx_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_PLANE_NX], pcs, n, "plane_nx_sites");
}
int gpu_ws_set_xclip_load_sites(const uint32_t *pcs, int n) {
    return ws_explicit_store(&g_ws_sites.lists[WS_L_XCLIP_LOAD], pcs, n, "xclip_load_sites");
}
// As with the bias, slti and range lists, the result counts just the last list stored, here the
// keep list.
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int nbltz, const uint32_t *bgez, int nbgez,
                                 const uint32_t *keep, int nkeep) {
    ws_explicit_store(&g_ws_sites.lists[WS_L_BLTZ], bltz, nbltz, "bltz_sites");
    ws_explicit_store(&g_ws_sites.lists[WS_L_BGEZ], bgez, nbgez, "bgez_sites");
    return ws_explicit_store(&g_ws_sites.lists[WS_L_BRANCH_KEEP], keep, nkeep, "branch_keep_sites");
}
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *pcs, int n, uint32_t width) {
    // A width of 0 selects the default of 320, so the stored width is not zero.
    g_ws_sites.clip_edge_width = width ? width : 320;
    return ws_explicit_store(&g_ws_sites.lists[WS_L_CLIP_EDGE_X_LOAD], pcs, n, "clip_edge_x_load_sites");
}

// Keyed tables.
void gpu_ws_set_masked_reject_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *masks, int n) {
    // The cast folds both bad cases into one test, as -1 becomes 4294967295. A bad count ends the
    // process here, where the other keyed tables clamp it.
    if ((unsigned)n > 256) {
        std::fprintf(stderr, "psxzorvek: invalid masked reject site count %d\n", n);
        std::exit(1);
    }
    WsSiteTables &t = g_ws_sites;
    t.masked_reject_n = 0;
    // The null tests sit in the loop condition, so a missing array leaves the table empty.
    for (int i = 0; i < n && pcs && expected && masks; i++)
        t.masked_reject[t.masked_reject_n++] = {pcs[i] & kMask, expected[i], masks[i]};
    ws_sites_refresh_live();
}
void gpu_ws_set_packed_x_sites(const uint32_t *pcs, const uint32_t *expected, int n) {
    WsSiteTables &t = g_ws_sites;
    n = store_count(t.packed_x, n);
    t.packed_x_n = 0;
    for (int i = 0; i < n && pcs && expected; i++) t.packed_x[t.packed_x_n++] = {pcs[i] & kMask, expected[i]};
    ws_sites_refresh_live();
}
void gpu_ws_set_cull_keep_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *results, int n) {
    WsSiteTables &t = g_ws_sites;
    n = store_count(t.cull_keep, n);
    t.cull_keep_n = 0;
    // results may be null, which stores 0 for the sites; a given value is reduced to 0 or 1.
    for (int i = 0; i < n && pcs && expected; i++)
        t.cull_keep[t.cull_keep_n++] = {pcs[i] & kMask, expected[i], results && results[i] ? 1u : 0u};
    ws_sites_refresh_live();
}
// The flags and half extents are optional and read as 0 when their array is null. Without pcs or
// expected the table ends up empty.
void gpu_ws_set_cull_scale_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *operand_flags,
                                 const int32_t *half_extents, int n) {
    WsSiteTables &t = g_ws_sites;
    n = store_count(t.cull_scale, n);
    t.cull_scale_n = 0;
    for (int i = 0; i < n && pcs && expected; i++)
        t.cull_scale[t.cull_scale_n++] = {pcs[i] & kMask, expected[i], operand_flags && operand_flags[i] ? 1u : 0u,
                                          half_extents ? half_extents[i] : 0};
    ws_sites_refresh_live();
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t *pcs, const uint32_t *expected, int n) {
    WsSiteTables &t = g_ws_sites;
    n = store_count(t.signed_bound, n);
    t.signed_bound_n = 0;
    for (int i = 0; i < n && pcs && expected; i++) t.signed_bound[t.signed_bound_n++] = {pcs[i] & kMask, expected[i]};
    ws_sites_refresh_live();
}
// The fold arrays hold four slots per site even when the site uses three, so the slots of site 2
// start at index 8. Consumer arrays have one entry per site.
void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_pcs, const uint32_t *fold_words,
                               const uint32_t *regs, const uint32_t *consumer_pcs, const uint32_t *consumer_words,
                               int n) {
    WsSiteTables &t = g_ws_sites;
    t.sxy_n = 0;
    for (int i = 0; i < n && kinds && fold_pcs && fold_words && regs && consumer_pcs && consumer_words; i++) {
        // A site of another kind is skipped without using a table entry, so the limit of 64 counts
        // accepted sites. Later input is still read.
        if (kinds[i] != 3 && kinds[i] != 4) continue;
        if (t.sxy_n >= 64) break;
        WsSxySite &s = t.sxy[t.sxy_n++];
        s.kind = kinds[i];
        for (int k = 0; k < 4; k++) {
            s.fold_pc[k] = fold_pcs[4 * i + k] & kMask;
            s.fold_word[k] = fold_words[4 * i + k];
            s.reg[k] = regs[4 * i + k] & 31;
        }
        s.consumer_pc = consumer_pcs[i] & kMask;
        s.consumer_word = consumer_words[i];
    }
    // A copy of the count kept outside the table; it has to follow every change to sxy_n made
    // here.
    g_psx_ws_sxy_cull_n = t.sxy_n;
    ws_sites_refresh_live();
}
void gpu_ws_set_local_viewport_width_sites(const uint32_t *pcs, size_t n) {
    WsSiteTables &t = g_ws_sites;
    t.lv_width_n = 0;
    // Entries past the sixteenth are dropped without a message, and a null array leaves the list
    // empty.
    for (size_t i = 0; pcs && i < n && i < 16; i++) t.lv_width[t.lv_width_n++] = pcs[i] & kMask;
    ws_sites_refresh_live();
}
void psx_ws_set_backdrop_sites(const uint32_t *pcs, size_t n) {
    WsSiteTables &t = g_ws_sites;
    t.backdrop_n = 0;
    for (size_t i = 0; pcs && i < n && i < 16; i++) t.backdrop[t.backdrop_n++] = pcs[i] & kMask;
    ws_sites_refresh_live();
}
// Unlike the site setters, a null or empty list keeps the current values, so one half can be
// changed alone. Up to 8 are taken, unmasked; they are compared with 16-bit immediates, so a value
// above 0xFFFF cannot match. No refresh is needed because ws_sites_any does not look at these.
void gpu_ws_set_cull_imms(const uint32_t *w, size_t nw, const uint32_t *h, size_t nh) {
    WsSiteTables &t = g_ws_sites;
    if (w && nw > 0) {
        t.w_imm_n = (int)(nw > 8 ? 8 : nw);
        std::memcpy(t.w_imm, w, sizeof(uint32_t) * t.w_imm_n);
    }
    if (h && nh > 0) {
        t.h_imm_n = (int)(nh > 8 ? 8 : nh);
        std::memcpy(t.h_imm, h, sizeof(uint32_t) * t.h_imm_n);
    }
}
void gpu_ws_set_auto_hooks(int cull, int backdrop) {
    g_ws_cfg.auto_cull = cull != 0;
    g_ws_cfg.auto_backdrop = backdrop != 0;
    ws_sites_refresh_live();
}

// NCLIP sites offered to mods: a call that breaks a rule changes nothing and returns 0.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *pcs, const uint32_t *words, int n) {
    // A count of 0 is valid even with null arrays and clears the table.
    if (n < 0 || n > 256 || (n > 0 && (!pcs || !words))) return 0;
    for (int i = 0; i < n; i++) {
        const uint32_t w = words[i];
        // Accepts BLEZ on a register other than $zero, at a word-aligned address. All entries are
        // checked before the first one is stored, which is how a refused call leaves the table as
        // it was.
        if ((pcs[i] & 3) || w >> 26 != 6 || (w >> 16 & 31) != 0 || (w >> 21 & 31) == 0) return 0;
    }
    WsSiteTables &t = g_ws_sites;
    t.nclip_zero_n = n;
    for (int i = 0; i < n; i++) t.nclip_zero[i] = {pcs[i] & kMask, words[i], 0};
    ws_sites_refresh_live();
    return 1;
}
// Replaces the branch sites after checking them all, and restarts the rescue count. The entries
// are rebuilt with previous = 0, so psx_mod_set_native_wide_nclip_previous_site has to be called
// after this, not before.
int psx_mod_set_native_wide_nclip_sites(const uint32_t *pcs, const uint32_t *words, int n) {
    if (n < 0 || n > 256 || (n > 0 && (!pcs || !words))) return 0;
    for (int i = 0; i < n; i++)
        if ((pcs[i] & 3) || !nclip_branch_word(words[i])) return 0;
    WsSiteTables &t = g_ws_sites;
    t.nclip_branch_n = n;
    for (int i = 0; i < n; i++) t.nclip_branch[i] = {pcs[i] & kMask, words[i], 0};
    t.nclip_rescues = 0;
    ws_sites_refresh_live();
    return 1;
}
// Marks a site that is already in the branch table; address and word must both match, else it
// returns 0. The number of sites stays the same, so the hook needs no refresh.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t pc, uint32_t word) {
    WsSiteTables &t = g_ws_sites;
    for (int i = 0; i < t.nclip_branch_n; i++) {
        if (t.nclip_branch[i].pc == (pc & kMask) && t.nclip_branch[i].word == word) {
            t.nclip_branch[i].previous = 1;
            return 1;
        }
    }
    return 0;
}
uint64_t gpu_ws_native_wide_nclip_rescues(void) { return g_ws_sites.nclip_rescues; }

int ws_precise_nclip_cfg = 0;

void gpu_ws_set_precise_nclip(int value) {
    // Keeps the global and the configuration record equal, as 0 or 1, before the PGXP enable is
    // derived again.
    ws_precise_nclip_cfg = g_ws_cfg.precise_nclip = value != 0;
    gpu_pgxp_rederive_enable();
}

// Lookups.
#define WS_FAKE_LIST(list) WS_FAKE(is_site, list, pc)

extern "C" {
// WS_FAKE_LIST returns from the function when the fake has an is_site; a fake without one falls
// through to the real list. This holds for the one-line lookups below as well.
int psx_ws_is_cull_negsub_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_NEGSUB); return ws_explicit_has(&g_ws_sites.lists[WS_L_NEGSUB], pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_BLTZ); return ws_explicit_has(&g_ws_sites.lists[WS_L_BLTZ], pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_BGEZ); return ws_explicit_has(&g_ws_sites.lists[WS_L_BGEZ], pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_BRANCH_KEEP); return ws_explicit_has(&g_ws_sites.lists[WS_L_BRANCH_KEEP], pc); }
int psx_ws_is_cull_screen_x_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_SCREEN_X); return ws_explicit_has(&g_ws_sites.lists[WS_L_SCREEN_X], pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_BIAS); return ws_explicit_has(&g_ws_sites.lists[WS_L_BIAS], pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_BIAS_LOWER); return ws_explicit_has(&g_ws_sites.lists[WS_L_BIAS_LOWER], pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_DEPTH); return ws_explicit_has(&g_ws_sites.lists[WS_L_DEPTH], pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_SLTI); return ws_explicit_has(&g_ws_sites.lists[WS_L_SLTI], pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_SLTI_LOWER); return ws_explicit_has(&g_ws_sites.lists[WS_L_SLTI_LOWER], pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_VXRANGE); return ws_explicit_has(&g_ws_sites.lists[WS_L_VXRANGE], pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_RANGE); return ws_explicit_has(&g_ws_sites.lists[WS_L_RANGE], pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_PLANE_NX); return ws_explicit_has(&g_ws_sites.lists[WS_L_PLANE_NX], pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { WS_FAKE_LIST(PSX_WS_XCLIP_LOAD); return ws_explicit_has(&g_ws_sites.lists[WS_L_XCLIP_LOAD], pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) {
    WS_FAKE_LIST(PSX_WS_CLIP_EDGE_X_LOAD);
    return ws_explicit_has(&g_ws_sites.lists[WS_L_CLIP_EDGE_X_LOAD], pc);
}
int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    WS_FAKE_LIST(PSX_WS_LOCAL_VIEWPORT_WIDTH);
    const WsSiteTables &t = g_ws_sites;
    // The list keeps the caller's order, so it is scanned and not binary searched; 16 entries at
    // most.
    for (int i = 0; i < t.lv_width_n; i++)
        if (t.lv_width[i] == (pc & kMask)) return 1;
    return 0;
}
int psx_ws_is_backdrop_site(uint32_t pc) {
    WS_FAKE_LIST(PSX_WS_BACKDROP);
    const WsSiteTables &t = g_ws_sites;
    for (int i = 0; i < t.backdrop_n; i++)
        if (t.backdrop[i] == (pc & kMask)) return 1;
    return 0;
}
// Compares the word too, so other code loaded at the same address is not taken for the site.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    WS_FAKE(is_signed_x_bound_site, pc, word);
    const WsSiteTables &t = g_ws_sites;
    for (int i = 0; i < t.signed_bound_n; i++)
        if (t.signed_bound[i].pc == (pc & kMask) && t.signed_bound[i].word == word) return 1;
    return 0;
}
// Compares all 32 bits, so the caller has to pass the immediate zero-extended.
int psx_ws_is_cull_w_imm(uint32_t imm16) {
    WS_FAKE(is_cull_w_imm, imm16);
    const WsSiteTables &t = g_ws_sites;
    for (int i = 0; i < t.w_imm_n; i++)
        if (t.w_imm[i] == imm16) return 1;
    return 0;
}

// Looks through a function for SLTI or SLTIU against a known width and, in either order, a known
// height. With the starting values, compares with 320 and 224 give 1, while 320 and 321 give 0, as
// both are widths.
int psx_ws_func_has_screen_cull(const uint32_t *words, int count) {
    WS_FAKE(func_has_screen_cull, words, count);
    const WsSiteTables &t = g_ws_sites;
    bool w = false, h = false;
    for (int i = 0; i < count; i++) {
        const uint32_t op = words[i] >> 26;
        if (op != 10 && op != 11) continue;
        const uint32_t imm = words[i] & 0xFFFFu;
        // An immediate present in both lists counts as a width, because the height test is reached
        // only when this one fails.
        if (std::find(t.w_imm, t.w_imm + t.w_imm_n, imm) != t.w_imm + t.w_imm_n) w = true;
        else if (std::find(t.h_imm, t.h_imm + t.h_imm_n, imm) != t.h_imm + t.h_imm_n) h = true;
        if (w && h) return 1;
    }
    return 0;
}

// Recognises a BLTZ at index i as half of a screen-width test in two ways: a width compare in its
// delay slot, or an ADDU before it whose operands are subtracted again shortly after and then
// compared. For example, ADDU t0,t1,t2 at 9, BLTZ t0 at 10, SUBU v0,t1,t2 at 12 and SLTI with 320
// at 13 give 1.
int psx_ws_cull_bltz_at(const uint32_t *words, int end, int i) {
    WS_FAKE(cull_bltz_at, words, end, i);
    if (i < 0 || i >= end) return 0;
    const uint32_t b = words[i];
    if (b >> 26 != 1 || (b >> 16 & 31) != 0) return 0;
    const WsSiteTables &t = g_ws_sites;
    // Checks the index itself, so the callers below can ask about words past the end.
    auto width_compare = [&](int k) {
        if (k < 0 || k >= end) return false;
        const uint32_t op = words[k] >> 26;
        const uint32_t imm = words[k] & 0xFFFFu;
        return (op == 10 || op == 11) && std::find(t.w_imm, t.w_imm + t.w_imm_n, imm) != t.w_imm + t.w_imm_n;
    };
    if (width_compare(i + 1)) return 1;
    if (i < 1) return 0;
    const uint32_t add = words[i - 1];
    // The ADDU must write the register the branch tests, or the two are unrelated.
    if (add >> 26 != 0 || (add & 0x3F) != 0x21 || (add >> 11 & 31) != (b >> 21 & 31)) return 0;
    const uint32_t rs = add >> 21 & 31, rt = add >> 16 & 31;
    for (int k = i + 1; k <= i + 4 && k < end; k++) {
        const uint32_t s = words[k];
        // SUBU with the same operands in the same order; swapped operands do not match. The
        // compare may follow directly or after one other word.
        if (s >> 26 == 0 && (s & 0x3F) == 0x23 && (s >> 21 & 31) == rs && (s >> 16 & 31) == rt &&
            (width_compare(k + 1) || width_compare(k + 2)))
            return 1;
    }
    return 0;
}

// Returns the register listed for the fold at pc, or 0 for none. The remaining words of the site
// are read from guest memory first, so a site whose code has been partly replaced is not used.
// With kind 3 and pc at fold 1, it checks the consumer, fold 0 and fold 2, then returns reg[1].
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t)) {
    WS_FAKE(sxy_cull_vertex_reg, pc, word, read_word);
    const WsSiteTables &t = g_ws_sites;
    pc &= kMask;
    for (int r = 0; r < t.sxy_n; r++) {
        const WsSxySite &s = t.sxy[r];
        int k = -1;
        for (int j = 0; j < (int)s.kind; j++)
            if (s.fold_pc[j] == pc && s.fold_word[j] == word) k = j;
        if (k < 0) continue;
        bool ok = read_word(s.consumer_pc) == s.consumer_word;
        // Fold k was already compared through word, so it is not read again. A failed check moves
        // on to the next site, since another may list the same fold.
        for (int j = 0; ok && j < (int)s.kind; j++)
            if (j != k && read_word(s.fold_pc[j]) != s.fold_word[j]) ok = false;
        if (ok) return s.reg[k];
    }
    return 0;
}
}  // extern "C"
