// The translator's shared state and helpers, private to the translation room.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "psx_memory.h"

namespace xlate {

enum Term : uint8_t { TERM_NONE = 0, TERM_NUL = 1, TERM_FFFF = 2 };

struct TableEntry {
    std::string text;   // UTF-8
    uint8_t term;
    // The text as it is written, transcoded, its controls mapped for the record's end: [0] a zero
    // byte, [1] FF FF (the terminator itself not included).
    std::vector<uint8_t> written[2];
};

struct MsgInplace {
    uint32_t addr;
    std::vector<uint8_t> src;
    std::string text;
    uint8_t term;
    uint8_t done;
};

struct GlyphLabel {
    uint32_t addr;
    uint32_t width;
    std::vector<uint8_t> src;
    std::string text;
    uint8_t patched;
};

struct VramPatch {
    int32_t x, y, w, h;
    std::vector<uint16_t> src;
    std::vector<uint16_t> dst;
    uint64_t applied;
};

struct MsgSep {
    uint32_t addr;
    uint8_t done;
};

constexpr size_t kCaptureBytes = 96;
constexpr size_t kInventoryMax = 60000;

struct Captured {
    uint8_t bytes[kCaptureBytes];
    uint16_t len;   // the full length
    uint32_t addr, pc, ra;
    uint64_t count;
    uint8_t term;
    uint8_t translated;
};

// A redirection's scratch slot and the stack pointer of the dispatch that made it.
struct ScratchSlot {
    uint32_t addr;   // 0: unused
    uint32_t sp;
};
constexpr uint32_t kScratchRing = 32;
constexpr uint32_t kSlotBytes = 0x208;   // 512 text bytes, the terminator, aligned to 8

struct XlateState {
    std::mutex mtx;
    std::unordered_map<uint64_t, TableEntry> table;
    // One bit for each pair of first bytes a table source starts with, read without the lock: a
    // record starting otherwise cannot be in the table.
    std::atomic<uint64_t> first_pairs[65536 / 64] = {};
    std::vector<MsgInplace> msg_inplace;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<MsgSep> msg_seps;
    std::atomic<uint32_t> glyph_pending{0}, msg_inplace_pending{0}, msg_sep_pending{0}, vram_patch_n{0};
    std::atomic<uint8_t> apply_armed{0}, capture_on{0};
    std::string lang = "en";
    std::string dir;
    std::unordered_map<uint64_t, Captured> inv;
    ScratchSlot scratch_ring[kScratchRing] = {};
    std::atomic<uint32_t> scratch_pos{0};
    std::atomic<uint64_t> calls{0}, hits{0};
    bool hooks_installed = false;
};
XlateState &xl_state();

// Fills an entry's written forms from its text.
void xl_prepare_entry(TableEntry &e);

// FNV-1a with the tables' own start value.
uint64_t xl_source_hash(const uint8_t *bytes, size_t len);
std::vector<uint8_t> hex_to_bytes(const std::string &text);
std::vector<uint16_t> hex_to_halfwords(const std::string &text);
// The load; the caller holds mtx. Returns the new apply flag.
bool load_tables_locked();
// After a load: the core's dispatch hook follows the two flags.
void sync_dispatch_hook();

// Guest RAM: an address is in main RAM when bits 0x1F800000 are clear; a range when it also
// ends inside the RAM image. Offsets are into g_psx_ram.
inline bool xl_ram_ready() { return g_psx_ram && g_psx_ram_size; }
inline uint32_t xl_ram_offset(uint32_t address) { return address & g_psx_ram_mask & 0x1FFFFFFFu; }
inline bool xl_in_ram(uint32_t address) {
    return (address & 0x1F800000u) == 0 && xl_ram_ready() && xl_ram_offset(address) < g_psx_ram_size;
}
inline bool xl_range_in_ram(uint32_t address, size_t len) {
    return xl_in_ram(address) && len <= (size_t)(g_psx_ram_size - xl_ram_offset(address));
}
inline const uint8_t *xl_ram_bytes() { return g_psx_ram; }
// Writes guest RAM directly, as a store would (the interpreter's view of the pages follows).
void xl_ram_write(uint32_t address, const uint8_t *bytes, size_t len);

// Shift-JIS byte classes.
inline bool sj_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool sj_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
inline bool sj_kana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
inline bool sj_ascii(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// The three transcoders' line feed, form feed and carriage return, and their byte order.
enum class Variant { Table, Inplace, Glyph };
// One Shift-JIS code for a character already folded (U+FF01..U+FF5E to ASCII).
uint16_t sj_code_for(uint32_t c);
void xl_transcode(const std::string &text, Variant variant, std::vector<uint8_t> &out);

// Fixed-address passes, each under mtx.
void glyph_label_pass();
void msg_inplace_pass();
void msg_sep_pass();

}  // namespace xlate

inline bool sj_first_byte_textish(uint8_t b) { return xlate::sj_ascii(b) || xlate::sj_lead(b) || xlate::sj_kana(b); }
bool sj_read_record(const uint8_t *ram, uint32_t address, uint8_t *out, size_t *len, uint8_t *term);
bool sj_capture_worthy(const uint8_t *bytes, size_t len);
void sj_transcode(const char *utf8, std::vector<uint8_t> &out);
int vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force);
