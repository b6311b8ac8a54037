// Data shards: capture of one keyed function's memory traffic, replay of a matching shard, and
// the "PDS1" files that keep shards across runs.
#include "data_shards.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "crc32.h"
#include "psx_atomic_file.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_store_slow.h"
#include "psx_translated_helpers.h"

namespace fs = std::filesystem;

// Non-zero while a capture is being recorded: arm() turns recording on through
// psx_set_ds_recording, and psx_datashard_ret() or ds_reset() turns it off. It stays on for a
// poisoned capture until that capture's matching return.
int g_ds_recording = 0;

namespace {
constexpr uint32_t kSpace = 0x800400;      // shard space: RAM, then the scratchpad
constexpr uint32_t kRamSpace = 0x800000;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kPages = (kSpace + kPageSize - 1) / kPageSize;   // 2049
// Limit on first-touched bytes in one capture, counted by touch(). A byte that is read and later
// written counts twice, since it is kept in both lists.
constexpr uint32_t kBudget = 0x400000;
constexpr uint32_t kCodeBytes = 256;
constexpr uint32_t kMagic = 0x31534450;    // "PDS1"
// Eight words, four arguments and nineteen registers: 32 + 16 + 76 = 124 bytes. encode() and
// parse_file() both depend on this layout.
constexpr size_t kHeader = 124;
constexpr uint32_t kChunk = 2048;
constexpr uint32_t kMaxLoadedKeys = 256;
// Negative results of space_of(), which cannot collide with an offset: kIgnored bytes are skipped,
// while a kIo byte spoils the capture.
constexpr int64_t kIgnored = -1, kIo = -2;

// A run of bytes in shard space. The bytes themselves lie end to end in read_bytes or write_bytes,
// so a range's data is found by adding up the lengths of the ranges before it.
struct Range {
    uint32_t off, len;
};
// One recorded call. If the arguments and every read byte match, the write bytes, registers and
// cycles are what the call produced. crc covers read_bytes only; it names the file and speeds up
// the duplicate test, and is recomputed on load instead of being stored in the file.
struct Shard {
    uint32_t key = 0, args[4] = {}, crc = 0;
    std::vector<Range> reads, writes;
    std::vector<uint8_t> read_bytes, write_bytes;
    // Order: gpr 1 to 15, gpr 24, gpr 25, hi, lo. build_shard() and replay() must agree on it, and
    // so must existing files.
    uint32_t regs[19] = {};
    uint64_t cycles = 0;
    uint32_t replays = 0;
};

enum Poison { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonStale, kPoisonCauses };
struct Stats {
    uint64_t enters, replays, armed, completed, poisoned, verify_fail, shards, bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key;
    uint64_t poison[kPoisonCauses];
    uint64_t files_dropped;
} s_st;

int s_enabled = 0;
std::string s_dir;
std::vector<std::unique_ptr<Shard>> s_buckets[64];   // oldest first; searched from the back
std::vector<uint32_t> s_loaded_keys;

// One byte per byte of shard space. s_first holds a value only where s_read_flag is set; it is
// allocated unzeroed and clear_capture() leaves it alone.
std::unique_ptr<uint8_t[]> s_read_flag, s_write_flag, s_first;
std::vector<uint32_t> s_pages;
uint8_t s_page_touched[kPages];
uint32_t s_bytes_touched = 0;
bool s_armed = false;
// A poisoned capture stays armed, so nested entries start no new one, but it records nothing more
// and its return builds no shard.
int s_poisoned = 0;
uint32_t s_key, s_sp, s_ra, s_args[4];
CPUState *s_ctx = nullptr;
uint64_t s_cycle_at_entry = 0;

// Different keys share buckets, so users must still compare the key. For example 0x80012344 >> 2
// ends in 0xD1, and masking with 0x3F picks bucket 17.
std::vector<std::unique_ptr<Shard>> &bucket_of(uint32_t key) { return s_buckets[(key >> 2) & 0x3F]; }

// Maps a guest address to shard space. The segment bits are dropped and RAM mirrors folded, so
// every alias of a byte shares one flag. The scratchpad follows RAM: 0x1F800010 becomes 0x800010.
// Addresses from 0x1FC00000 up are ignored, and the rest count as I/O.
int64_t space_of(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    if (p < kRamSpace) return p & g_psx_ram_mask;
    if (p >= 0x1F800000u && p <= 0x1F8003FFu) return p - 0x1F000000u;
    return p > 0x1FBFFFFFu ? kIgnored : kIo;
}

uint8_t *memory_at(uint32_t off) {
    return off < kRamSpace ? memory_get_ram_ptr() + off : memory_get_scratchpad_ptr() + (off - kRamSpace);
}

void poison(Poison cause) {
    // Only the first cause is counted, so the per-cause counters add up to s_st.poisoned.
    if (s_poisoned) return;
    s_poisoned = 1;
    s_st.poisoned++;
    s_st.poison[cause]++;
    s_st.last_poison_key = s_key;
}

bool capturing(void) { return s_armed && !s_poisoned; }

// Called once per newly set flag. Recording the page here is what lets clear_capture() and runs()
// visit touched pages alone instead of the whole 8 MB space.
void touch(uint32_t off) {
    uint32_t page = off / kPageSize;
    if (!s_page_touched[page]) {
        s_page_touched[page] = 1;
        s_pages.push_back(page);   // reserved for every page at allocation
    }
    if (++s_bytes_touched > kBudget) poison(kPoisonBudget);
}

void note_bytes(uint32_t address, uint32_t n, bool write) {
    // The capture is tested again for each byte because touch() can poison it over the budget in
    // the middle of an access.
    for (uint32_t i = 0; i < n && capturing(); i++) {
        int64_t o = space_of(address + i);
        if (o == kIgnored) continue;
        if (o == kIo) {
            poison(kPoisonMmio);
            return;
        }
        uint32_t off = (uint32_t)o;
        // A byte the function has already written is no longer an input, so a later read of it is
        // not recorded. A read followed by a write leaves both flags set, and the byte is then
        // both checked and replayed.
        if (s_write_flag[off]) continue;
        if (write) {
            s_write_flag[off] = 1;
            touch(off);
        } else if (!s_read_flag[off]) {
            s_read_flag[off] = 1;
            // This must be the value found at entry. It is, as long as every earlier store to the
            // byte was noted, because the write flag would have skipped it.
            s_first[off] = *memory_at(off);
            touch(off);
        }
    }
}

void clear_capture(void) {
    for (uint32_t page : s_pages) {
        // The last page is cut short: shard space ends 1024 bytes into page 2048, so a full-page
        // clear would run past the maps.
        uint32_t lo = page * kPageSize, n = std::min(kPageSize, kSpace - lo);
        std::memset(&s_read_flag[lo], 0, n);
        std::memset(&s_write_flag[lo], 0, n);
        s_page_touched[page] = 0;
    }
    s_pages.clear();
    s_bytes_touched = 0;
    s_poisoned = 0;
}

bool allocate_maps(void) {
    if (s_read_flag) return true;
    s_read_flag.reset(new (std::nothrow) uint8_t[kSpace]());
    s_write_flag.reset(new (std::nothrow) uint8_t[kSpace]());
    s_first.reset(new (std::nothrow) uint8_t[kSpace]);
    if (!s_read_flag || !s_write_flag || !s_first) {
        // All three maps exist or none do. s_read_flag alone is then enough for the test at the
        // top and for ds_reset().
        s_read_flag.reset();
        s_write_flag.reset();
        s_first.reset();
        return false;
    }
    s_pages.reserve(kPages);
    return true;
}

// Maximal runs of flagged bytes over the touched pages in ascending order; a run crosses a page
// boundary only into the adjacent touched page, and never from RAM into the scratchpad.
void runs(const uint8_t *flags, std::vector<Range> *out) {
    bool open = false;
    uint32_t start = 0, end = 0;
    for (uint32_t page : s_pages) {
        uint32_t lo = page * kPageSize, hi = std::min(lo + kPageSize, kSpace);
        // Breaking at the scratchpad matters because memory_at() takes the two areas from separate
        // buffers; a range across the border would be read past the end of RAM.
        if (open && (lo != end || lo == kRamSpace)) {
            out->push_back({start, end - start});
            open = false;
        }
        for (uint32_t o = lo; o < hi; o++) {
            if (flags[o] && !open) {
                open = true;
                start = o;
            } else if (!flags[o] && open) {
                out->push_back({start, o - start});
                open = false;
            }
        }
        end = hi;
    }
    if (open) out->push_back({start, end - start});
}

void put32(std::string &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((char)(v >> (8 * i)));
}
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// Serializes with explicit little-endian words, so the bytes do not depend on the host's order.
// Each range list comes directly before its own bytes, and the counts in the header let
// parse_file() find every part.
std::string encode(const Shard &s) {
    std::string b;
    put32(b, kMagic);
    put32(b, s.key);
    put32(b, (uint32_t)s.cycles);
    put32(b, (uint32_t)(s.cycles >> 32));
    put32(b, (uint32_t)s.reads.size());
    put32(b, (uint32_t)s.writes.size());
    put32(b, (uint32_t)s.read_bytes.size());
    put32(b, (uint32_t)s.write_bytes.size());
    for (uint32_t a : s.args) put32(b, a);
    for (uint32_t r : s.regs) put32(b, r);
    for (const Range &r : s.reads) put32(b, r.off), put32(b, r.len);
    b.append(s.read_bytes.begin(), s.read_bytes.end());
    for (const Range &r : s.writes) put32(b, r.off), put32(b, r.len);
    b.append(s.write_bytes.begin(), s.write_bytes.end());
    return b;
}

// Publishes the shard under its name, or under the first free "_N" suffix when that is taken.
void persist(const Shard &s) {
    if (s_dir.empty()) return;
    char base[32];
    snprintf(base, sizeof base, "%08X_%08X", s.key, s.crc);
    std::error_code ec;
    for (int n = 0; n < 1000; n++) {
        fs::path p = fs::path(s_dir) / (std::string(base) + (n ? "_" + std::to_string(n) : std::string()) + ".dss");
        // An existing file is never overwritten. With key 0x80012340 and crc 0x0000ABCD the names
        // tried are 80012340_0000ABCD.dss, then 80012340_0000ABCD_1.dss, up to _999; if none is
        // free, the shard lives in memory only.
        if (fs::exists(p, ec) || ec) continue;
        char err[256];
        std::string bytes = encode(s);
        (void)psx_atomic_write_file(p.string().c_str(), bytes.data(), bytes.size(), err, sizeof err);
        return;
    }
}

// Ranges of one list: each non-empty, inside RAM (below the RAM size) or inside the scratchpad,
// summing to total.
bool read_ranges(const uint8_t *p, uint32_t count, uint32_t total, std::vector<Range> *out) {
    uint64_t sum = 0;
    out->reserve(count);
    for (uint32_t i = 0; i < count; i++, p += 8) {
        uint32_t off = get32(p), len = get32(p + 4);
        // Added in 64 bits, so that an offset and length from the file cannot wrap round to a
        // small end and pass the bounds.
        uint64_t end = (uint64_t)off + len;
        bool in_ram = off < kRamSpace && end <= memory_get_ram_bytes();
        bool in_pad = off >= kRamSpace && end <= kSpace;
        if (len == 0 || !(in_ram || in_pad)) return false;
        sum += len;
        out->push_back({off, len});
    }
    return sum == total;
}

bool parse_file(const fs::path &path, uint32_t key, Shard *s) {
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    if (ec || size < kHeader) return false;
    std::ifstream in(path, std::ios::binary);
    uint8_t h[kHeader];
    if (!in.read(reinterpret_cast<char *>(h), kHeader)) return false;
    uint32_t r = get32(h + 16), w = get32(h + 20), rb = get32(h + 24), wb = get32(h + 28);
    if (get32(h) != kMagic || get32(h + 4) != key) return false;
    // The size limits are tested before the body is allocated. The next test demands that header,
    // ranges and bytes add up to the file size exactly, so the walk over p below cannot leave the
    // body.
    if ((uint64_t)rb + wb > kBudget + kCodeBytes) return false;
    if (kHeader + 8ull * r + rb + 8ull * w + wb != size) return false;
    std::vector<uint8_t> body(size - kHeader);
    if (!in.read(reinterpret_cast<char *>(body.data()), (std::streamsize)body.size())) return false;
    const uint8_t *p = body.data();
    s->key = key;
    s->cycles = (uint64_t)get32(h + 8) | (uint64_t)get32(h + 12) << 32;
    for (int i = 0; i < 4; i++) s->args[i] = get32(h + 32 + 4 * i);
    for (int i = 0; i < 19; i++) s->regs[i] = get32(h + 48 + 4 * i);
    if (!read_ranges(p, r, rb, &s->reads)) return false;
    p += 8ull * r;
    s->read_bytes.assign(p, p + rb);
    p += rb;
    if (!read_ranges(p, w, wb, &s->writes)) return false;
    p += 8ull * w;
    s->write_bytes.assign(p, p + wb);
    s->crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
    return true;
}

bool same_shard(const Shard &a, const Shard &b) {
    return a.crc == b.crc && std::memcmp(a.args, b.args, sizeof a.args) == 0 && a.read_bytes == b.read_bytes &&
           a.write_bytes == b.write_bytes && a.reads.size() == b.reads.size() &&
           std::equal(a.reads.begin(), a.reads.end(), b.reads.begin(),
                      [](const Range &x, const Range &y) { return x.off == y.off && x.len == y.len; });
}

// Compares live memory with the bytes the recorded call found at entry. The code bytes noted by
// arm() are among them.
bool verify(const Shard &s) {
    size_t at = 0;
    for (const Range &r : s.reads) {
        if (std::memcmp(memory_at(r.off), &s.read_bytes[at], r.len) != 0) return false;
        at += r.len;
    }
    return true;
}

void replay(CPUState *cpu, Shard &s) {
    s.replays++;
    s_st.replays++;
    size_t at = 0;
    for (const Range &r : s.writes) {
        uint32_t base = r.off < kRamSpace ? 0x80000000u + r.off : 0x1F000000u + r.off;
        // Bytes go through psx_write_byte instead of straight into the buffers, so a replay takes
        // the ordinary store path. RAM offsets turn into 0x80000000 addresses, and scratchpad
        // offset 0x800010 turns back into 0x1F800010.
        for (uint32_t i = 0; i < r.len; i++) psx_write_byte(base + i, s.write_bytes[at + i]);
        if (r.off < kRamSpace) dirty_ram_mark_executable_range(base, r.len);
        at += r.len;
    }
    // Registers outside the list, such as gpr 16 to 23 and the stack pointer, keep the caller's
    // values.
    for (int i = 0; i < 15; i++) cpu->gpr[1 + i] = s.regs[i];
    cpu->gpr[24] = s.regs[15];
    cpu->gpr[25] = s.regs[16];
    cpu->hi = s.regs[17];
    cpu->lo = s.regs[18];
    s_st.bytes_replayed += s.write_bytes.size();
    // Read before interrupts are checked, so that pc ends at the caller's return address whatever
    // those checks do to the registers.
    uint32_t ra = cpu->gpr[R_RA];
    // The recorded time is paid in steps with an interrupt check after each, so interrupts due
    // within the call are not all held back to its end. 5000 cycles go as 2048, 2048 and 904.
    for (uint64_t left = s.cycles; left;) {
        uint32_t c = left > kChunk ? kChunk : (uint32_t)left;
        psx_advance_cycles(c);
        psx_check_interrupts_at(cpu, ra);
        left -= c;
    }
    s_st.cyc_credited += s.cycles;
    cpu->pc = ra;
}

void arm(CPUState *cpu, uint32_t key) {
    if (!allocate_maps()) return;
    clear_capture();
    s_key = key;
    s_ctx = cpu;
    s_sp = cpu->gpr[R_SP];
    s_ra = cpu->gpr[R_RA];
    for (int i = 0; i < 4; i++) s_args[i] = cpu->gpr[R_A0 + i];
    s_cycle_at_entry = psx_get_cycle_count();
    s_st.armed++;
    // Must be set before note_bytes() below, which records nothing unless a capture is armed.
    s_armed = true;
    psx_set_ds_recording(1);
    note_bytes(key, kCodeBytes, false);   // a shard over changed code fails its verify
}

void build_shard(CPUState *cpu) {
    // Pages were listed in order of first touch; runs() needs them ascending to join neighbours.
    std::sort(s_pages.begin(), s_pages.end());
    auto s = std::make_unique<Shard>();
    s->key = s_key;
    std::memcpy(s->args, s_args, sizeof s_args);
    runs(s_read_flag.get(), &s->reads);
    runs(s_write_flag.get(), &s->writes);
    // Inputs come from s_first, the values at entry, but outputs are read from memory now. Only
    // the final value of each written byte is kept, not the sequence of stores.
    for (const Range &r : s->reads) s->read_bytes.insert(s->read_bytes.end(), &s_first[r.off], &s_first[r.off] + r.len);
    for (const Range &r : s->writes) s->write_bytes.insert(s->write_bytes.end(), memory_at(r.off), memory_at(r.off) + r.len);
    for (int i = 0; i < 15; i++) s->regs[i] = cpu->gpr[1 + i];
    s->regs[15] = cpu->gpr[24];
    s->regs[16] = cpu->gpr[25];
    s->regs[17] = cpu->hi;
    s->regs[18] = cpu->lo;
    s->cycles = psx_get_cycle_count() - s_cycle_at_entry;
    s->crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
    s_st.completed++;
    s_st.shards++;
    persist(*s);
    bucket_of(s->key).push_back(std::move(s));
}
}  // namespace

// game must be a single folder name: an empty name, a path separator or ".." returns 0 and leaves
// s_dir as it was. Without a successful call, shards are neither loaded nor written.
int ds_init(const char *root, const char *game) {
    if (!root || !game || !*game || std::strchr(game, '/') || std::strchr(game, '\\') || std::strstr(game, ".."))
        return 0;
    fs::path dir = fs::path(root) / game / "datashards";
    if (dir.string().size() > 1023) return 0;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) return 0;
    s_dir = dir.string();
    return 1;
}

void ds_set_enabled(int on) { s_enabled = on ? 1 : 0; }

static void ds_load_key(uint32_t key);

// Returns 1 when a shard was replayed: memory, registers and pc are then as after the call, and
// the body must not run. Returns 0 when the body must run, either under a new capture or none.
int psx_datashard_enter(CPUState *cpu, uint32_t key) {
    if (!s_enabled) return 0;
    s_st.enters++;
    s_st.last_key = key;
    if (s_armed) {
        // A different key on the same CPU state is a nested call, whose traffic belongs to the
        // outer capture. The same key again, or another CPU state, means the armed capture can no
        // longer be matched to one call, so it is poisoned.
        if (key != s_key && cpu == s_ctx) return 0;
        poison(kPoisonStale);
        return 0;
    }
    ds_load_key(key);
    auto &bucket = bucket_of(key);
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        Shard &s = **it;
        if (s.key != key || std::memcmp(s.args, &cpu->gpr[R_A0], sizeof s.args) != 0) continue;
        if (!verify(s)) {
            s_st.verify_fail++;
            continue;
        }
        replay(cpu, s);
        return 1;
    }
    arm(cpu, key);
    return 0;
}

void psx_datashard_ret(CPUState *cpu) {
    // Nested returns also come here. Only the one with the stack pointer and return address seen
    // at entry closes the capture.
    if (!s_armed || cpu != s_ctx || cpu->gpr[R_SP] != s_sp || cpu->gpr[R_RA] != s_ra) return;
    s_armed = false;
    psx_set_ds_recording(0);
    if (!s_poisoned) build_shard(cpu);
    clear_capture();
}

void ds_note_read(uint32_t address, int width) {
    if (capturing()) note_bytes(address, (uint32_t)width, false);
}
void ds_note_write(uint32_t address, int width) {
    if (capturing()) note_bytes(address, (uint32_t)width, true);
}
void ds_note_dma_write(void) {
    if (capturing()) poison(kPoisonDma);
}
void ds_note_thread_switch(void) {
    if (capturing()) poison(kPoisonThread);
}

// Reads the shard files of key once (ds_init's folder).
static void ds_load_key(uint32_t key) {
    if (std::find(s_loaded_keys.begin(), s_loaded_keys.end(), key) != s_loaded_keys.end()) return;
    if (s_loaded_keys.size() >= kMaxLoadedKeys) return;   // further keys are not loaded from files
    // Marked as loaded before the folder is tested, so a key first entered without a folder is not
    // looked up again until ds_reset(). ds_init() must therefore come before the first entry.
    s_loaded_keys.push_back(key);
    if (s_dir.empty()) return;
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X_", key);
    std::error_code ec;
    for (fs::directory_iterator it(s_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".dss") != 0) continue;
        auto s = std::make_unique<Shard>();
        if (!it->is_regular_file(ec) || !parse_file(it->path(), key, s.get())) {
            s_st.files_dropped++;
            continue;
        }
        auto &bucket = bucket_of(key);
        // Shards already in memory, for instance captured in this run, are not added twice.
        if (std::any_of(bucket.begin(), bucket.end(), [&](const std::unique_ptr<Shard> &o) { return o->key == key && same_shard(*o, *s); }))
            continue;
        s_st.shards++;
        bucket.push_back(std::move(s));
    }
}

uint64_t ds_files_dropped(void) { return s_st.files_dropped; }

// Writes a list of members without enclosing braces. The result is the full length wanted, so a
// value of size or more means the text was cut; size 0 only measures, and buffer is then not used.
int ds_stats_json(char *buffer, size_t size) {
    char dummy[1];
    int n = snprintf(size ? buffer : dummy, size ? size : 0,
                     "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
                     "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%llu,\"bytes_replayed\":%llu,"
                     "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
                     "\"poison_mmio\":%llu,\"poison_dma\":%llu,\"poison_thread\":%llu,\"poison_budget\":%llu,"
                     "\"poison_stale\":%llu",
                     s_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays,
                     (unsigned long long)s_st.armed, (unsigned long long)s_st.completed,
                     (unsigned long long)s_st.poisoned, (unsigned long long)s_st.verify_fail,
                     (unsigned long long)s_st.shards, (unsigned long long)s_st.bytes_replayed,
                     (unsigned long long)s_st.cyc_credited, g_ds_recording, s_st.last_key, s_st.last_poison_key,
                     (unsigned long long)s_st.poison[kPoisonMmio], (unsigned long long)s_st.poison[kPoisonDma],
                     (unsigned long long)s_st.poison[kPoisonThread], (unsigned long long)s_st.poison[kPoisonBudget],
                     (unsigned long long)s_st.poison[kPoisonStale]);
    return n < 0 ? 0 : n;
}

// Also forgets the folder and the enabled switch, so ds_init() and ds_set_enabled() are needed
// again afterwards. The capture maps stay allocated for reuse.
void ds_reset(void) {
    if (s_read_flag) clear_capture();
    s_armed = false;
    s_ctx = nullptr;
    if (g_ds_recording) psx_set_ds_recording(0);
    for (auto &b : s_buckets) b.clear();
    s_loaded_keys.clear();
    s_st = Stats{};
    s_dir.clear();
    s_enabled = 0;
}
