// Save-state, rewind, snapshot-safety and movie status: the turbo switch, the save-state
// requests and menu, rewind, whether a snapshot may be taken now, the FMV configuration with the
// MDEC and XA figures, and the MDEC state record. All only read.
#include "cdrom.h"
#include "debug_host_hooks.h"
#include "debug_server_input.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "mdec.h"
#include "psx_irq.h"
#include "psx_mod_runtime.h"
#include "psx_rewind.h"
#include "savestate.h"
#include "savestate_menu.h"
#include "sio.h"

namespace {
using ull = unsigned long long;
const char *flag(int v) { return v ? "true" : "false"; }
}  // namespace

void handle_turbo_state(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void handle_savestate_status(int id, const char *) {
    char members[256];
    const int n = savestate_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, n > 0 ? "," : "", n > 0 ? members : "");
}

void handle_overlay_status(int id, const char *) {
    int open = 0, slot = 0, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
                          "\"rewind_open\":%s,\"rewind_blocked\":%s}",
                          id, flag(open), slot, flag(unavailable), flag(psx_rewind_is_open()),
                          flag(psx_rewind_title_blocked()));
}

void handle_rewind_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
                          flag(psx_rewind_enabled()), flag(psx_rewind_is_open()), flag(psx_rewind_title_blocked()),
                          (unsigned)psx_rewind_snap_count());
}

void handle_snapshot_status(int id, const char *) {
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
                          "\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, flag(psx_mod_function_entry_active()), psx_snapshot_host_call_depth(),
                          (int)psx_irq_resume_context_snapshot_site(), pc,
                          flag(psx_irq_resume_context_snapshot_safe_at(pc)));
}

void handle_fmv_state(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.fmv_config) return debug_server_send_fail(id, "no host");
    uint32_t auto_skip = 0, skip_total = 0, movie_id = 0, no_xa_hold = 0;
    const char *path = nullptr;
    host.fmv_config(&auto_skip, &skip_total, &movie_id, &no_xa_hold, &path);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path ? path : "(null)");
    MdecDebugState m;
    mdec_debug_get_state(&m);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
                          "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
                          "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
                          "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
                          id, escaped, (int)auto_skip, (int)no_xa_hold, skip_total, movie_id, mdec_get_decode_count(),
                          m.units_decoded, m.words_read, (int)cdrom_xa_stream_active(),
                          (ull)cdrom_get_dataready_fires(), (ull)g_irq_counts.cdrom_delivered,
                          (unsigned)sio_get_pad_buttons());
}

void handle_mdec_state(int id, const char *) {
    MdecDebugState m;
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, m.command, m.expected, m.received, m.output_length, m.output_position, m.depth, m.signed_flag,
        m.bit15_flag, m.active, m.reserved_flag, m.dma_in_enable, m.dma_out_enable, m.last_status, m.units_decoded,
        m.blocks_decoded, m.decode_result, m.halfwords_consumed, m.halfwords_given, m.dma_in_words, m.words_read,
        m.underruns, (ull)mdec_debug_get_event_total());
}
