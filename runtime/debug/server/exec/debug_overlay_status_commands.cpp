// overlay_loader_status: the loader's state, counters and interrupt diagnostics in one reply;
// overlay_dump: the executed runs of RAM pages as files of the shots folder.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crc32.h"
#include "debug_exec_files.h"
#include "debug_exec_rows.h"
#include "debug_png.h"
#include "debug_server_reply.h"
#include "dirty_ram.h"
#include "overlay_debug_services.h"
#include "overlay_loader.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace {

// A reply text of fixed capacity: each piece is cut at its end.
struct Text {
    char buf[4096];
    // Length so far, without the terminator. It never exceeds sizeof buf - 1, which keeps the
    // remaining size in put from wrapping.
    size_t n = 0;
    // The attribute counts the hidden this as argument 1, so the format is number 2 and the values
    // start at 3.
    void put(const char *fmt, ...) PSX_PRINTF(2, 3) {
        if (n + 1 >= sizeof buf) return;
        va_list ap;
        va_start(ap, fmt);
        const int w = vsnprintf(buf + n, sizeof buf - n, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted to write, not what fitted. With n at 4000 and a
        // piece of 200 the sum would be 4200, so n stops at 4095 and later pieces are dropped. An
        // output error leaves n as it was.
        if (w > 0) n = n + (size_t)w < sizeof buf ? n + (size_t)w : sizeof buf - 1;
    }
};

using ull = unsigned long long;

// Makes the folders of dir (a full path inside the shots folder), each part below the shots
// folder; a failure shows when the files are written.
void make_folders(const std::string &dir) {
    // Skips the shots folder and the slash after it, so that folder itself is not created here.
    // dir must begin with it.
    const size_t start = debug_shots_dir().size() + 1;
    // For a shots folder /s and a dir of /s/a/b this makes /s/a, then finds no further slash and
    // makes /s/a/b, since substr with npos takes the whole string. A folder that exists already
    // just makes mkdir fail, which does no harm.
    for (size_t slash = dir.find('/', start);; slash = dir.find('/', slash + 1)) {
        mkdir(dir.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

}  // namespace

void handle_overlay_loader_status(int id, const char *) {
    Text t;
    int active = 0, registered = 0, checked = 0, region_count = 0, found = 0;
    char cache_dir[512] = "", game_id[64] = "";
    uint32_t regions[8] = {}, last_crc = 0;
    // The 8 is the capacity of regions. region_count comes back separately and may be larger,
    // hence the double bound in the loop that lists them.
    overlay_loader_get_status(&active, &registered, &checked, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                              regions, 8, &region_count, &last_crc, &found);
    // The loader's texts come from configuration and files: escaped whole.
    char cache_esc[1600], game_esc[400], msg_esc[1600];
    json_escape_string(cache_esc, sizeof cache_esc, cache_dir);
    json_escape_string(game_esc, sizeof game_esc, game_id);
    json_escape_string(msg_esc, sizeof msg_esc, overlay_loader_last_msg());
    t.put("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
          "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
          id, active, registered, checked, last_crc, found, cache_esc, game_esc, msg_esc);
    // The "checked" list is left out entirely, not sent empty, until a region has been checked.
    if (checked > 0) {
        t.put(",\"checked\":[");
        for (int i = 0; i < region_count && i < 8; i++) t.put("%s\"0x%08X\"", i ? "," : "", regions[i]);
        t.put("]");
    }
    int loads = 0, region_total = 0;
    uint32_t invalidations = 0, unregistered = 0, revalidations = 0;
    uint64_t native = 0, fallback = 0, stale = 0;
    uint32_t write_pc = 0, write_addr = 0, write_size = 0;
    // Eleven positional outputs of a few integer types. The variables are declared in groups by
    // type and not in call order, so match them to the parameters when adding one.
    overlay_loader_get_counters(&loads, &invalidations, &unregistered, &native, &fallback, &stale, &write_pc, &write_addr,
                                &write_size, &region_total, &revalidations);
    t.put(",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
          "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\","
          "\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
          region_total, (unsigned)loads, (unsigned)invalidations, (unsigned)revalidations, (unsigned)unregistered,
          (ull)native, (ull)fallback, (ull)stale, write_pc, write_addr, write_size);
    int valid = 0;
    uint32_t writes = 0, fn_lo = 0, fn_hi = 0, crc_live = 0, attempts = 0, misses = 0, reval_crc = 0;
    overlay_loader_get_reload_debug(&valid, &writes, &fn_lo, &fn_hi, &crc_live, &attempts, &misses, &reval_crc);
    t.put(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
          "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
          "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
          "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,\"segment_alias_interp\":%llu,"
          "\"segment_native\":%llu",
          valid, writes, fn_lo, fn_hi, crc_live, attempts, misses, reval_crc, (ull)overlay_loader_gen_fastpath(),
          overlay_loader_range_link_count(), overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
          overlay_loader_lazy_manifest_overflow(), (ull)overlay_loader_candidate_overflow(),
          (ull)overlay_loader_pair_aliases(), (ull)overlay_loader_segment_alias_interp(),
          (ull)overlay_loader_segment_native());
    // One array serves two unrelated queries. The interrupt counters must be put into the text
    // before the second call overwrites them, and the index alone ties each value to its key.
    uint64_t d[6] = {};
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    t.put(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
          "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
          (ull)d[0], (ull)d[1], (ull)d[2], (ull)d[3], (ull)d[4], (ull)d[5]);
    overlay_loader_get_ci_skip_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    t.put(",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,"
          "\"ci_enter\":%llu,\"call_unit_depth\":%d",
          (ull)d[0], (ull)d[1], (ull)d[2], (ull)d[3], (ull)d[4], (ull)d[5], overlay_loader_call_unit_depth());
    int warm_loaded = 0, warm_pending = 0;
    overlay_image_warm_counts(&warm_loaded, &warm_pending);
    // Closes the object opened by the first put, so new fields have to go before this line.
    t.put(",\"image_warm_loaded\":%d,\"image_warm_pending\":%d}\n", warm_loaded, warm_pending);
    debug_server_send_line(t.buf);
}

// Each run of executed pages from "lo" (a RAM offset; default 0x98000) up becomes one file named
// after its CRC-32 in "dir" (default "overlays") of the shots folder, written whole or not at all.
void handle_overlay_dump(int id, const char *line) {
    char lo_text[32];
    uint32_t first = 152;
    // Base 0 accepts decimal or 0x text, and the division rounds down to a page: 0x98000 and
    // 0x98FFF both give page 152, the default.
    if (json_get_str(line, "lo", lo_text, sizeof lo_text)) first = (uint32_t)(strtoul(lo_text, nullptr, 0) / 4096);
    std::string dir, dir_name;
    const char *error = nullptr;
    if (!debug_exec_shot_path(line, "dir", "overlays", &dir, &dir_name, &error)) return debug_server_send_fail(id, error);
    // Each bitmap word covers 32 pages, so 16 words would stand for 512 pages, or 2 MB.
    const uint32_t pages = 32 * dirty_ram_get_bitmap_word_count();
    // Picks word page / 32 and bit page % 32; page 152 is bit 24 of word 4.
    auto marked = [](uint32_t page) { return (g_dirty_marks.exec_page[page >> 5] >> (page & 31)) & 1u; };
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"regions\":[";
    bool made = false;
    int listed = 0;
    for (uint32_t page = first; page < pages;) {
        if (!marked(page)) {
            page++;
            continue;
        }
        // end is exclusive and neighbouring marked pages merge: marks on 152, 153 and 155 give one
        // run of 8192 bytes and one of 4096.
        uint32_t end = page;
        while (end < pages && marked(end)) end++;
        const uint32_t offset = page * 4096, size = (end - page) * 4096;
        page = end;
        // The addition is done in 64 bits so it cannot wrap. Runs come in rising order, so once
        // one passes the end of RAM no later one can fit, and the walk ends.
        if ((uint64_t)offset + size > g_psx_ram_size) break;
        const uint32_t crc = crc32_compute(g_psx_ram + offset, size);
        char name[16];
        // The name depends on the content alone: two runs with equal bytes share one file but are
        // listed separately, each with its own address.
        snprintf(name, sizeof name, "%08X.bin", crc);
        // The folders are made when the first run is about to be written, so a dump without
        // executed pages creates nothing.
        if (!made) make_folders(dir);
        made = true;
        debug_shot_publish_bytes(dir + "/" + name, g_psx_ram + offset, size);   // a failed write is not reported
        char piece[160];
        snprintf(piece, sizeof piece, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                 listed++ ? "," : "", offset, size, crc, name);
        // Caps the reply at 64 KB; the 8 bytes held back cover the closing text.
        if (out.size() + strlen(piece) + 8 > 64 * 1024) break;
        out += piece;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}
