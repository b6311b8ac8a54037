// Primitive tags, roles and HUD anchors: what mods, plug-ins and overlays told the engine about
// individual packets, kept in fixed open-addressed tables whose entries live for the frame they
// were made in and the two after. Also the GTE screen-point grid, the ordering-table rank and
// the native-wide options. Emulation thread; no allocation while drawing.
#include <cmath>
#include <cstring>

#include "cpu_state.h"
#include "gpu.h"
#include "gte_gpu_hooks.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "ws_engine.h"
#include "ws_internal.h"

// Tagging calls take a packet's address, read and check its command words, and store an entry
// under a key made from the address. While a packet is drawn, the queries take its source address
// from the GP0 front end, probe the same slots and test the entry's age; content tags must also
// match the word count and hash, so reused packet memory does not inherit an old tag. Writers go
// through place() and share its write counter, which lets ws_clear_frame_tag_tables skip tables
// nothing has touched. Frame stamps come from ws_frame.
WsScreenTag ws_tags[4096];
WsPacketTag ws_hud_anchor_tags[4096], ws_background_tags[4096];
WsRadialMaskTag ws_radial_screen_mask_tags[4096];
WsTag ws_screen_mask_tags[4096], ws_reveal_clear_tags[4096], ws_feedback_rect_tags[256], ws_repeat_rect_tags[256];
WsPrimitiveRole ws_primitive_roles[4096];
WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
static WsTagStats ws_hud_role_stats, ws_world_role_stats;   // the roles mods tag
uint32_t ws_background_tags_used, ws_background_tag_frame;
uint16_t gp0_ot_rank = 0xFFFF;
int ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop;
int ws_nw_textured_edges;
static int g_ws_tex_edge_pct;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
// The frame s_bg_phase_over belongs to. Code that finds another frame here has to store the new
// number and clear the flag before using it.
uint32_t s_bg_phase_frame;
int s_bg_phase_over;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

uint64_t s_table_writes;   // every entry written, or about to be, counts one
// Differs from the counter's starting 0, so the first clear walks the tables.
uint64_t s_writes_at_clear = ~0ull;   // s_table_writes as the last clear left it

uint16_t s_sxy[512 * 1024];   // 512 rows of 1024 stamps; zero pages until first touched
int s_sxy_tracking;

uint32_t now(void) { return ws_frame(); }
bool live_mod(uint32_t stamp) { return now() - stamp <= 2; }             // modulo 2^32
// Unlike live_mod it refuses a stamp ahead of the current frame or one from before a wrap: with
// stamp 0xFFFFFFFF and frame 1, live_mod says yes and this says no.
bool live_ordered(uint32_t stamp) { return now() >= stamp && now() - stamp <= 2; }
// The exact opposite of live_mod. A stamp ahead of the current frame counts as old as well,
// because the unsigned difference is then huge.
bool old(uint32_t stamp) { return now() - stamp >= 3; }

bool wide(void) { return ws_mode == 2 && ws_wider_than_43(); }

// The executing packet's source address and words.
struct Exec {
    uint32_t addr;
    const uint32_t *words;
    uint32_t count;
};
// The record is zeroed before the call, so the words are null and the count is 0 unless the front
// end fills them.
Exec exec(void) {
    Exec e{};
    e.addr = gpu_gp0_command_source(&e.words, &e.count);
    return e;
}

// The command words at addr + 4 into buf; their number, 0 when the packet is refused.
uint32_t command_words(uint32_t addr, uint32_t buf[12]) {
    // Refuses an unaligned address, and the one from which addr + 4 would wrap to 0.
    if ((addr & 3) || addr == 0xFFFFFFFCu) return 0;
    // The word at addr is the packet's list header; its command starts one word later.
    const uint32_t a = addr + 4, p = a & 0x1FFFFFFFu;
    const bool ram = p <= g_psx_ram_size - 4;
    if (!ram && !psx_mod_gpu_dma_memory_contains(a, 4)) return 0;
    const uint32_t op = psx_read_word(a) >> 24;
    // Keeps to the drawing commands: polygons, lines and rectangles.
    if (op < 0x20 || op > 0x7F) return 0;
    const int n = gpu_gp0_command_word_count(op);
    // The callers' buffers hold 12 words, so this limit also guards the copy below.
    if (n < 1 || n > 12) return 0;
    // The earlier test covered just the first word. Now the whole command has to fit in one
    // region: with 5 words in main RAM, p may be at most the RAM size less 20.
    if (!(ram && p <= g_psx_ram_size - 4u * (uint32_t)n) && !psx_mod_gpu_dma_memory_contains(a, 4u * (uint32_t)n))
        return 0;
    for (int i = 0; i < n; i++) buf[i] = psx_read_word(a + 4u * (uint32_t)i);
    return (uint32_t)n;
}

// The placing rule: first free or same-key probe, else the old entry of the highest probe from
// 1 on, else home.
template <typename T, typename Free, typename Stamp>
T &place(T *table, uint32_t size, uint32_t probes, uint32_t key, Free is_free, Stamp stamp_of) {
    s_table_writes++;
    // Keys 4 apart get neighbouring homes. In a table of 4096, key 0x12344 gives 0x48D1 and so
    // slot 0x8D1.
    const uint32_t home = (key >> 2) % size;
    for (uint32_t i = 0; i < probes; i++) {
        T &e = table[(home + i) % size];
        // Reusing an entry with the same key makes a second tag on a packet replace the first, so
        // one key does not fill several slots.
        if (is_free(e) || e.key == key) return e;
    }
    // Runs from the last probe down to 1; with 8 probes, slots home + 7 to home + 1.
    for (uint32_t i = probes - 1; i >= 1; i--) {
        T &e = table[(home + i) % size];
        if (old(stamp_of(e))) return e;
    }
    // With every probe taken by a live entry, the one at home is overwritten: a new tag is stored
    // at the cost of an earlier one.
    return table[home];
}
auto stamp_of = [](const auto &e) { return e.stamp; };
auto frame_of = [](const auto &e) { return e.frame; };
auto unused = [](const auto &e) { return !e.used; };
// A key of 0 marks an empty slot in these tables, which is why their writers turn a zero key away
// before calling place().
auto no_key = [](const auto &e) { return e.key == 0; };

// A content tag of the command words at addr + 4 in table; the entry, none when key(addr + 4) is 0.
template <typename T>
T *tag_with_words(T *table, uint32_t size, uint32_t addr, const uint32_t *words, uint32_t n) {
    // Keyed by the command's address, not the header's, to agree with content_tag_lookup, which
    // looks up the executing command's own address.
    const uint32_t key = psx_gpu_packet_key(addr + 4);
    if (!key) return nullptr;
    T &e = place(table, size, 8, key, unused, stamp_of);
    // Clears what a previous owner of the slot left in fields that are not set here, such as the
    // side or the radius factor.
    e = T{};
    e.key = key;
    e.stamp = now();
    e.used = 1;
    e.word_count = n;
    e.content_hash = gpu_packet_hash(words, n);
    return &e;
}

WsPacketTag *packet_tag(WsPacketTag *table, uint32_t addr, int side, int projected) {
    uint32_t w[12];
    const uint32_t n = command_words(addr, w);
    if (!n) return nullptr;
    WsPacketTag *e = tag_with_words(table, 4096, addr, w, n);
    if (e) {
        // Reduced to its sign before the narrowing cast, so a side of 256 becomes 1 and not 0.
        e->side = (int8_t)(side < 0 ? -1 : side > 0 ? 1 : 0);
        e->projected = (uint8_t)projected;
    }
    return e;
}

void hud_anchor(uint32_t addr, int side, int projected) {
    WsTagStats &s = ws_hud_tag_stats;
    s.tag_calls++;
    // Tests run left to right, so a packet is neither read nor stored when the picture is not wide
    // and the scale ratio is 1. That still counts as a rejected call.
    if (!(wide() || ws_xnum != ws_xden) || !packet_tag(ws_hud_anchor_tags, addr, side, projected)) {
        s.tag_rejected++;
        return;
    }
    s.last_tag_frame = now();
}

// The WsTag form of tag_with_words, for entries that have active and frame where the others have
// used and stamp. A key of 0 drops the tag silently.
void rect_tag(WsTag *table, uint32_t size, uint32_t addr, const uint32_t *w, uint32_t n, uint32_t value) {
    const uint32_t key = psx_gpu_packet_key(addr + 4);
    if (!key) return;
    WsTag &e = place(table, size, 8, key, [](const WsTag &x) { return !x.active; }, frame_of);
    e = WsTag{key, now(), value, 1, n, gpu_packet_hash(w, n)};
}

WsScreenTag *screen_packet(uint32_t addr, int anchor_x, int period, int width) {
    if (ws_mode == 0) return nullptr;
    uint32_t w[12];
    const uint32_t n = command_words(addr, w);
    // Keyed by the header's address, so find_screen_tag steps back 4 from the command to find it.
    const uint32_t key = psx_gpu_packet_key(addr);
    if (!n || !key) return nullptr;
    WsScreenTag &e = place(ws_tags, 4096, 8, key, no_key, stamp_of);
    // The 1 turns the content check on. The four zeros leave the source range empty, which
    // ws_screen_transform_quad takes as plain scaling about anchor_x.
    e = WsScreenTag{key, now(), anchor_x, period, width, 1, n, gpu_packet_hash(w, n), 0, 0, 0, 0};
    return &e;
}

void role(uint32_t addr, int hud, int world, bool is_hud) {
    WsTagStats &s = is_hud ? ws_hud_role_stats : ws_world_role_stats;
    s.tag_calls++;
    const uint32_t key = psx_gpu_packet_key(addr);
    if (!key) {
        s.tag_rejected++;
        return;
    }
    s.last_tag_frame = now();
    WsPrimitiveRole &e = place(ws_primitive_roles, 4096, 4, key, no_key, frame_of);
    // HUD and world roles share one entry, so a second call in the same frame must keep the other
    // role. HUD side 1 and then world 1 in frame 50 leave both set; a world call in frame 51
    // starts again with side 0.
    const bool keep = e.key == key && e.frame == now();
    if (!keep) e = WsPrimitiveRole{key, now(), 0, 0};
    e.frame = now();
    if (is_hud) e.hud_side = (int8_t)(hud < 0 ? -1 : hud > 0 ? 1 : 0);
    else e.world = world != 0;
}

// Screen-tag lookup; pass 2 only for plain tags. content_only: pass 1 alone, content tags only.
const WsScreenTag *find_screen_tag(bool content_only) {
    const Exec x = exec();
    if (x.addr == kNone) return nullptr;
    for (int pass = 1; pass <= (content_only ? 1 : 2); pass++) {
        // Pass 1 asks for the header's address, pass 2 for the command's own.
        const uint32_t key = psx_gpu_packet_key(pass == 1 ? x.addr - 4 : x.addr);
        if (!key) continue;
        for (uint32_t i = 0; i < 8; i++) {
            const WsScreenTag &e = ws_tags[((key >> 2) + i) % 4096];
            // A stale entry or another key does not end the search; the remaining probes are still
            // tried.
            if (e.key != key || !live_mod(e.stamp)) continue;
            if (!e.content_check) {
                if (content_only) continue;
                return &e;
            }
            // Content tags count only in mode 1, and only while the packet still holds the words
            // it was tagged with.
            if (pass == 1 && ws_mode == 1 && e.word_count == x.count &&
                e.content_hash == gpu_packet_hash(x.words, x.count))
                return &e;
        }
    }
    return nullptr;
}

// Rounds to nearest with halves away from zero, so both sides of an anchor are treated alike: 7/2
// gives 4 and -7/2 gives -4. The divisor has to be positive.
int rounded_div(int64_t n, int64_t d) {
    return (int)(n >= 0 ? (n + d / 2) / d : (n - d / 2) / d);
}

}  // namespace

// Tagging calls.
void gpu_ws_tag_hud_prim(uint32_t addr, int side) { hud_anchor(addr, side, 0); }
// Kept for the mod runtime's psx_mod_anchor_hud_primitive_projected.
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side) { hud_anchor(addr, side, 1); }
void gpu_ws_tag_hud_primitive(uint32_t addr, int side) { role(addr, side, 0, true); }
void gpu_ws_tag_world_primitive(uint32_t addr, int world) { role(addr, 0, world, false); }

void gpu_ws_tag_background_prim(uint32_t addr) {
    WsTagStats &s = ws_background_tag_stats;
    s.tag_calls++;
    uint32_t w[12];
    const uint32_t n = wide() ? command_words(addr, w) : 0;
    const uint32_t op = n ? w[0] >> 24 : 0;
    // Bit 1 of the opcode is semi-transparency, so polygons with it are refused, as are rectangles
    // other than opaque textured ones of variable size (0x64, 0x65).
    const bool opaque = (op >= 0x20 && op <= 0x3F && !(op & 2)) || op == 0x64 || op == 0x65;
    // The test that stores the tag comes last, so a refused packet leaves the table alone.
    if (!n || !opaque || !tag_with_words(ws_background_tags, 4096, addr, w, n)) {
        s.tag_rejected++;
        return;
    }
    s.last_tag_frame = now();
    // These two let the backdrop test give up early, without a table lookup, when no background
    // tag was made or the latest is too old.
    ws_background_tags_used = 1;
    ws_background_tag_frame = now();
}

// Kept for plug-ins and hosts, which tag black reveal rectangles; nothing in the program does.
void gpu_ws_tag_black_reveal_rect(uint32_t addr) {
    uint32_t w[12];
    const uint32_t n = wide() ? command_words(addr, w) : 0;
    // n has to be tested first: the words are not filled in when it is 0.
    if (n && (w[0] >> 24 == 0x64 || w[0] >> 24 == 0x65)) rect_tag(ws_reveal_clear_tags, 4096, addr, w, n, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t addr, int period) {
    uint32_t w[12];
    const uint32_t n = wide() && period >= 1 && period <= 4096 ? command_words(addr, w) : 0;
    if (!n || (w[0] >> 24 != 0x64 && w[0] >> 24 != 0x65)) return;
    const uint32_t width = w[3] & 0xFFFF, height = w[3] >> 16, u = w[2] & 0xFF;
    // The texture span must stay within 256 texels: with u = 200 a width of 56 passes and 57 is
    // refused. The period is not compared with the width here.
    if (width < 1 || width > 256 || u + width > 256 || height < 1 || height > 511) return;
    rect_tag(ws_repeat_rect_tags, 256, addr, w, n, (uint32_t)period);
}

void gpu_ws_tag_feedback_rect(uint32_t addr) {
    uint32_t w[12];
    const uint32_t n = wide() ? command_words(addr, w) : 0;
    // Takes the semi-transparent forms 0x66 and 0x67 as well, unlike the reveal and repeat
    // rectangles.
    if (n && w[0] >> 24 >= 0x64 && w[0] >> 24 <= 0x67) rect_tag(ws_feedback_rect_tags, 256, addr, w, n, 1);
}

// Kept for the mod runtime's psx_mod_tag_screen_mask_quad.
void gpu_ws_tag_screen_mask_quad(uint32_t addr) {
    uint32_t w[12];
    const uint32_t n = wide() ? command_words(addr, w) : 0;
    if (n == 5 && (w[0] >> 24 == 0x28 || w[0] >> 24 == 0x2A)) rect_tag(ws_screen_mask_tags, 4096, addr, w, n, 0);
}

// Kept for the mod runtime's psx_mod_tag_radial_screen_mask_quad.
void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float factor) {
    // NaN and infinity are refused along with factors outside 1 to 64, before the packet is read.
    if (!std::isfinite(factor) || factor < 1.0f || factor > 64.0f) return;
    uint32_t w[12];
    const uint32_t n = wide() ? command_words(addr, w) : 0;
    const uint32_t op = n ? w[0] >> 24 : 0;
    // Flat four-point polygons of 5 words or shaded ones of 8, opaque or semi-transparent;
    // textured ones are not taken.
    if (!((n == 5 && (op == 0x28 || op == 0x2A)) || (n == 8 && (op == 0x38 || op == 0x3A)))) return;
    WsRadialMaskTag *e = tag_with_words(ws_radial_screen_mask_tags, 4096, addr, w, n);
    if (e) e->radius_factor = factor;
}

void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x) { screen_packet(addr, anchor_x, 0, 0); }
// Kept for plug-ins and hosts, which tag screen packets; nothing in the program does.
void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int width) {
    // A period below the width is refused, so copies laid one period apart do not overlap.
    if (width >= 1 && width <= 256 && period >= width && period <= 4096) screen_packet(addr, anchor_x, period, width);
}
// Kept for plug-ins and hosts, which tag screen packets; nothing in the program does.
void gpu_ws_tag_stretched_prim(uint32_t addr, int src_lo, int src_hi, int lo_anchor, int hi_anchor) {
    // The source range is a divisor in ws_screen_transform_quad, and an empty one there means
    // plain scaling, so it must not be stored.
    if (src_lo >= src_hi) return;
    // The low anchor doubles as anchor_x, which is what ws_tagged_anchor reports for this packet.
    WsScreenTag *e = screen_packet(addr, lo_anchor, 0, 0);
    if (!e) return;
    e->src_lo = src_lo;
    e->src_hi = src_hi;
    e->lo_anchor = lo_anchor;
    e->hi_anchor = hi_anchor;
}

void psx_ws_sprite_tag(CPUState *cpu) {
    if (ws_mode == 0 || ws_anchor_addr == 0 || !cpu) return;
    const uint32_t key = psx_gpu_packet_key(cpu->gpr[4]);
    if (!key) return;
    // The low half of the word, taken as signed: 0xFFF0 becomes -16. Without a CPU read function
    // the word is peeked instead.
    const int anchor = (int16_t)((cpu->read_word ? cpu->read_word(ws_anchor_addr) : ws_peek_word(ws_anchor_addr)) &
                                 0xFFFFu);
    WsScreenTag &e = place(ws_tags, 4096, 8, key, no_key, stamp_of);
    // A plain tag: with the content check at 0, find_screen_tag accepts it by key and age in
    // either pass.
    e = WsScreenTag{key, now(), anchor, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    gpu_ws_note_tagged_sprite();
}

// Queries.
int psx_ws_prim_is_tagged(void) { return ws_mode != 0 && find_screen_tag(false) != nullptr; }

int ws_tagged_anchor(int *anchor_x) {
    if (ws_xnum == ws_xden || gpu_ws_present_native_43() || exec().addr == kNone) return 0;
    int side;
    // An explicit HUD anchor takes precedence over a screen tag. The lookup also counts in
    // ws_hud_tag_stats.
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) return 0;
    const WsScreenTag *t = find_screen_tag(false);
    if (!t) return 0;
    if (anchor_x) *anchor_x = t->anchor_x;
    return 1;
}

const WsScreenTag *ws_screen_tag(void) {
    if (ws_mode != 1 || ws_xnum == ws_xden || gpu_ws_present_native_43()) return nullptr;
    return find_screen_tag(true);
}

// Rewrites the four x values in place, or leaves them alone when the packet has no live content
// tag.
void ws_screen_transform_quad(int *xs) {
    const WsScreenTag *t = ws_screen_tag();
    if (!t) return;
    for (int i = 0; i < 4; i++) {
        if (t->src_hi <= t->src_lo) {
            // With anchor 160 and a ratio of 3/4, x = 320 becomes 160 + 120 = 280. The 64-bit
            // product avoids overflow before the division.
            xs[i] = t->anchor_x + rounded_div((int64_t)(xs[i] - t->anchor_x) * ws_xnum, ws_xden);
        } else {
            // Both ends of the source range are scaled about their own anchors, then x is
            // interpolated between them. With range 0 to 320 and anchors 0 and 320 the ends stay
            // put, so the primitive keeps its full width at any ratio.
            const int lo = t->lo_anchor + rounded_div((int64_t)(t->src_lo - t->lo_anchor) * ws_xnum, ws_xden);
            const int hi = t->hi_anchor + rounded_div((int64_t)(t->src_hi - t->hi_anchor) * ws_xnum, ws_xden);
            xs[i] = lo + rounded_div((int64_t)(xs[i] - t->src_lo) * (hi - lo), t->src_hi - t->src_lo);
        }
    }
}

namespace {

// The live content tag of the executing packet in table: same key among 8 probes, stamped at
// most 2 frames ago, same words.
template <typename T>
const T *content_tag_lookup(const T *table, WsTagStats *stats) {
    const Exec x = exec();
    if (x.addr == kNone || x.count < 1 || x.count > 12 || (x.addr & 3)) return nullptr;
    if ((x.addr & 0x1FFFFFFFu) >= g_psx_ram_size && !psx_mod_gpu_dma_memory_contains(x.addr, 4)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(x.addr);
    for (uint32_t i = 0; i < 8; i++) {
        // The 4096 is fixed, so only tables of that size may be passed in; the probe count has to
        // match the 8 used for placing.
        const T &e = table[((key >> 2) + i) % 4096];
        if (!e.used || e.key != key) continue;
        // An expired or altered entry ends the search, as place() keeps a key in one slot.
        if (!live_ordered(e.stamp)) {
            if (stats) stats->stale++;
            return nullptr;
        }
        if (e.word_count != x.count || e.content_hash != gpu_packet_hash(x.words, x.count)) {
            if (stats) stats->guard_mismatch++;
            return nullptr;
        }
        if (stats) {
            stats->hit++;
            stats->last_hit_frame = now();
        }
        return &e;
    }
    return nullptr;
}

}  // namespace

const WsPacketTag *ws_packet_tag_lookup(WsPacketTag *table, WsTagStats *stats) {
    return content_tag_lookup(table, stats);
}

const WsRadialMaskTag *ws_radial_mask_lookup(void) { return content_tag_lookup(ws_radial_screen_mask_tags, nullptr); }

int ws_explicit_hud_anchor_ex(int *side, int *projected) {
    const WsPacketTag *e = ws_packet_tag_lookup(ws_hud_anchor_tags, &ws_hud_tag_stats);
    if (!e) return 0;
    if (side) *side = e->side;
    if (projected) *projected = e->projected;
    return 1;
}

const WsPrimitiveRole *ws_role_lookup(void) {
    const Exec x = exec();
    if (x.addr == kNone) return nullptr;
    // role() keyed the entry by the header's address, one word before the command.
    const uint32_t key = psx_gpu_packet_key(x.addr - 4);
    if (!key) return nullptr;
    for (uint32_t i = 0; i < 4; i++) {
        const WsPrimitiveRole &e = ws_primitive_roles[((key >> 2) + i) % 4096];
        if (e.key != key) continue;
        const bool live = live_mod(e.frame);
        // An entry with both roles counts in both records; one with neither counts in none but is
        // still returned while live.
        for (WsTagStats *st : {e.hud_side ? &ws_hud_role_stats : nullptr, e.world ? &ws_world_role_stats : nullptr}) {
            if (!st) continue;
            if (!live) {
                st->stale++;
            } else {
                st->hit++;
                st->last_hit_frame = now();
            }
        }
        if (live) return &e;
    }
    return nullptr;
}

WsBox ws_quad_box(const int *xs, const int *ys) {
    WsBox b{xs[0], xs[0], ys[0], ys[0]};
    for (int i = 1; i < 4; i++) {
        b.lx = xs[i] < b.lx ? xs[i] : b.lx;
        b.hx = xs[i] > b.hx ? xs[i] : b.hx;
        b.ly = ys[i] < b.ly ? ys[i] : b.ly;
        b.hy = ys[i] > b.hy ? ys[i] : b.hy;
    }
    return b;
}

int ws_axis_aligned_quad(const int *xs, const int *ys) {
    // The binding goes by position, so the order of WsBox's members matters here.
    const auto [lx, hx, ly, hy] = ws_quad_box(xs, ys);
    if (lx == hx || ly == hy) return 0;
    unsigned corners = 0;
    for (int i = 0; i < 4; i++) {
        if ((xs[i] != lx && xs[i] != hx) || (ys[i] != ly && ys[i] != hy)) return 0;
        // Gives each corner its own bit, in whatever order the points come: (0,0), (10,0), (0,10)
        // and (10,10) set 1, 2, 4 and 8. A repeated corner leaves a bit clear, and the quad is
        // refused.
        corners |= 1u << ((xs[i] == hx ? 1 : 0) + (ys[i] == hy ? 2 : 0));
    }
    return corners == 0xF;
}

// The OpenGL renderer then composites the whole wide surface.
int gpu_ws_background_requires_full_composite(void) {
    return wide() && (ws_background_tags_used || ws_nw_phase_backdrop || ws_nw_flat_backdrop);
}
// Kept for plug-ins and hosts; nothing in the program asks it.
int gpu_ws_background_stretch_active(void) {
    return ws_background_tags_used && ws_mode == 2 && !gpu_ws_present_native_43() &&
           live_ordered(ws_background_tag_frame);
}
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
void gpu_ws_get_role_stats(WsTagStats *hud, WsTagStats *world) {
    if (hud) *hud = ws_hud_role_stats;
    if (world) *world = ws_world_role_stats;
}

void gpu_ws_get_tag_stats(WsTagStats *hud, WsTagStats *background) {
    if (hud) *hud = ws_hud_tag_stats;
    if (background) *background = ws_background_tag_stats;
}

// GPU reset and snapshot load: packet tags forgotten, screen tags and roles left to age out.
void ws_clear_frame_tag_tables(void) {
    // Nothing written since the last clear: the tables are still as it left them (every snapshot
    // load clears, and walking them touches over half a megabyte).
    const bool written = s_table_writes != s_writes_at_clear;
    // Counted even when the walk is skipped, so a reader of ws_tag_table_writes sees that a clear
    // took place.
    s_table_writes++;
    if (written) {
        for (WsPacketTag &e : ws_hud_anchor_tags) e.used = 0;
        for (WsPacketTag &e : ws_background_tags) e.used = 0;
        for (WsRadialMaskTag &e : ws_radial_screen_mask_tags) e.used = 0;
        for (WsTag &e : ws_screen_mask_tags) e.active = 0;
        for (WsTag &e : ws_reveal_clear_tags) e.active = 0;
        for (WsTag &e : ws_feedback_rect_tags) e.active = 0;
        for (WsTag &e : ws_repeat_rect_tags) e.active = 0;
    }
    // Taken after the clear's own count, or the next clear would see that as a write and walk
    // again.
    s_writes_at_clear = s_table_writes;
    ws_background_tags_used = 0;
    // Set 1000 frames back, so that neither stamp looks recent after the clear.
    g_ws_decision.tag_last = now() - 1000;
    ws_last_3d_stamp = now() - 1000;
}

uint64_t ws_tag_table_writes(void) { return s_table_writes; }
// Counts a change made without place(), so that the next clear walks the tables instead of
// skipping them.
void ws_tag_tables_rewritten(void) { s_table_writes++; }

// GTE screen points: the GTE's table names the note only while they are tracked.
void gpu_ws_refresh_gte_sxy_note(void) {
    // Reads the current hooks and changes one of them, so the others survive the write back.
    GteGpuHooks h = gte_gpu_hooks();
    h.note_screen_xy = s_sxy_tracking ? gpu_ws_note_gte_sxy : nullptr;
    gte_set_gpu_hooks(&h);
}
int gpu_ws_set_gte_sxy_tracking(int on) {
    s_sxy_tracking = on != 0;
    gpu_ws_refresh_gte_sxy_note();
    return s_sxy_tracking;
}
void gpu_ws_note_gte_sxy(int32_t x, int32_t y) {
    if (!s_sxy_tracking || ws_xnum == ws_xden || ws_native_scene_claims() || gpu_ws_present_native_43()) return;
    // Coordinates are shifted to be positive and wrapped: x = -10, y = 5 goes to row 261, column
    // 502. The top bit keeps a stamp from being 0, which stands for a point not noted.
    s_sxy[((y + 256) & 511) * 1024 + ((x + 512) & 1023)] = (uint16_t)((now() | 0x8000u) & 0xFFFFu);
}
int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!s_sxy_tracking) return 0;
    const uint16_t c = s_sxy[((y + 256) & 511) * 1024 + ((x + 512) & 1023)];
    // The age is taken modulo 0x8000, which drops the marker bit. A point stored in frame 0x0A as
    // 0x800A is 8 old in frame 0x12 and still recent, and 9 old in 0x13 and not.
    return c != 0 && ((now() - c) & 0x7FFFu) <= 8;
}

// Ordering-table rank of the linked-list node being executed.
void gpu_ws_begin_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_restore_linked_list_rank(uint16_t rank) { gp0_ot_rank = rank; }
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count) {
    // A node with no words raises the rank and nodes with words keep it; 0xFFFF means no empty
    // node has been met yet. Word counts 0, 4, 0 give ranks 0, 0, 1.
    if (word_count == 0) gp0_ot_rank = gp0_ot_rank == 0xFFFF ? 0 : (uint16_t)(gp0_ot_rank + 1);
}

// Native-wide options.
void gpu_ws_set_nw_hud_corners(int value) { ws_nw_hud_corners = value != 0; }
// Kept for the debug server's HUD-mode command (its "tag_rects" key).
int gpu_ws_set_nw_hud_tag_rects(int value) { return ws_nw_hud_tag_rects = value != 0; }
void gpu_ws_set_nw_backdrop(int value) { ws_nw_backdrop = value != 0; }
void gpu_ws_set_nw_flat_backdrop(int value) { ws_nw_flat_backdrop = value != 0; }
void gpu_ws_set_nw_phase_backdrop(int value) { ws_nw_phase_backdrop = value != 0; }
void gpu_ws_set_nw_textured_edges(int on, int edge_pct) {
    ws_nw_textured_edges = on != 0;
    g_ws_tex_edge_pct = edge_pct;
}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Both bounds are cut to 29 bits, so they have to be compared with addresses cut the same way.
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}

// Kept for plug-ins and hosts: the front end and the backdrop test apply the same rule inline.
void ws_bg_phase_note(int opcode) {
    // The reset for a new frame has to come before the opcode test, or it would wipe the flag a
    // shaded polygon sets as the frame's first command.
    if (s_bg_phase_frame != now()) {
        s_bg_phase_frame = now();
        s_bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = now();
    }
}
