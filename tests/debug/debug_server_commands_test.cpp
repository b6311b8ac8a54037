// The command table: every name in its fixed order (against the committed list), exact lookup,
// the aliases, the removed run-control commands, the rows not in this build, and the backdrop
// stretch rows with the settings they write.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "gpu_services.h"
#include "ws_engine.h"

namespace {

std::string run(const char *name, int id, const char *request = "{}") {
    DebugServerHandler h = debug_server_find_command(name);
    if (!h) return "(unknown)";
    debug_server_reply_begin();
    h(id, request);
    debug_server_reply_end();
    uint64_t len = 0;
    const char *d = debug_server_reply_data(&len);
    std::string out = d ? std::string(d, len) : std::string();
    debug_server_reply_release();
    return out;
}

TEST(DebugCommands, TableMatchesTheCommittedListInOrder) {
    std::ifstream in(DEBUG_COMMAND_NAMES_FILE);
    ASSERT_TRUE(in) << DEBUG_COMMAND_NAMES_FILE;
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) golden.push_back(line);
    size_t count = 0;
    const DebugServerCommand *rows = debug_server_commands(&count);
    ASSERT_EQ(count, 377u);
    ASSERT_EQ(golden.size(), count);
    std::set<std::string> seen;
    for (size_t i = 0; i < count; i++) {
        EXPECT_EQ(rows[i].name, golden[i]) << "row " << i;
        EXPECT_NE(rows[i].handler, nullptr) << rows[i].name;
        EXPECT_TRUE(seen.insert(rows[i].name).second) << "duplicate " << rows[i].name;
        EXPECT_EQ(std::string(rows[i].name).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
    }
    EXPECT_EQ(rows[count].name, nullptr);
    EXPECT_EQ(rows[count].handler, nullptr);
}

TEST(DebugCommands, AliasesReachTheSameHandler) {
    const char *pairs[][2] = {{"dump_ram", "read_ram"}, {"wtrace_arm", "wtrace_add"},
                              {"wtrace_disarm", "wtrace_del"}, {"wtrace_reset", "wtrace_clear"}};
    for (auto &p : pairs) {
        ASSERT_NE(debug_server_find_command(p[0]), nullptr) << p[0];
        EXPECT_EQ(debug_server_find_command(p[0]), debug_server_find_command(p[1])) << p[0];
        EXPECT_EQ(run(p[0], 3), run(p[1], 3)) << p[0];
    }
}

TEST(DebugCommands, LookupIsExact) {
    for (const char *name : {"Quit", "QUIT", " quit", "quit ", "qui", "quitx", "", "Wtrace_arm"})
        EXPECT_EQ(debug_server_find_command(name), nullptr) << "'" << name << "'";
    EXPECT_NE(debug_server_find_command("quit"), nullptr);
}

struct ReplyCase { const char *name; int id; const char *want; };

class DebugCommandReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DebugCommandReply, AnswersTheFailureTemplate) {
    const ReplyCase &c = GetParam();
    EXPECT_EQ(run(c.name, c.id), std::string(c.want) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Removed, DebugCommandReply, ::testing::Values(
    ReplyCase{"pause", 4, "{\"id\":4,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, "
                          "wtrace_dump, gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}"},
    ReplyCase{"continue", 5, "{\"id\":5,\"ok\":false,\"error\":\"continue is removed (pause is removed; nothing to resume)\"}"},
    ReplyCase{"step", 6, "{\"id\":6,\"ok\":false,\"error\":\"step is removed; query a ring buffer over the window of "
                         "interest instead of advancing N frames synchronously\"}"},
    ReplyCase{"run_to_frame", -1, "{\"id\":-1,\"ok\":false,\"error\":\"run_to_frame is removed; use frame_range / "
                                  "read_frame_ram against the live frame ring buffer instead\"}"}),
    [](const auto &i) { return std::string(i.param.name); });

// Every row answers with its id first (quit would end the process, and
// synth_recurse writes no reply at all).
TEST(DebugCommands, EveryRowAnswersWithItsId) {
    size_t count = 0;
    const DebugServerCommand *rows = debug_server_commands(&count);
    for (size_t i = 0; i < count; i++) {
        if (std::string(rows[i].name) == "quit") continue;
        if (std::string(rows[i].name) == "synth_recurse") {
            EXPECT_EQ(run(rows[i].name, 1), "");
            continue;
        }
        std::string reply = run(rows[i].name, 1);
        EXPECT_EQ(reply.rfind("{\"id\":1,\"ok\":", 0), 0u) << rows[i].name << ": " << reply;
    }
}

// Rows whose defaults make a complete request (they are tested with their handlers; the register
// reads once an earlier test has bound a CPU) and quit are left out; every other row refuses an
// empty request.
TEST(DebugCommands, NoOtherRowAnswersOkWithoutKeys) {
    const std::set<std::string> complete = {"quit", "record_frame_dump", "record_reads_dump", "capture_mark", "host_pause",
                                            "vram_peek", "screenshot", "screenshot_file", "screenshot_hires", "dump_buffer",
                                            "history", "first_failure", "get_snapshots", "display_ring_stats",
                                            "dirty_break_state", "capture_freeze", "chain_trace", "wtrace_stats",
                                            "wtrace_boot_stats", "wtrace_all_stats", "wtrace_trans_stats", "call_focus_stats",
                                            "rtrace_stats", "sreg_trace_stats", "probe_trace", "rtrace_ranges", "fn_filter",
                                            "fn_disable", "fn_stats", "dispatch_stats", "dispatch_check", "dispatch_tail",
                                            "pc_probe_dump", "cyc_watch_dump", "get_registers", "gte_state",   // these two once a CPU is bound
                                            "pad_status", "clear_input", "input_route_clear", "input_route_stop",
                                            "input_route_status", "host_mouse",   // a click at 0, 0 once SDL is up
                                            "phase_profile", "phase_hot", "bioscall_dump", "unknown_dispatch_log", "ping",
                                            "frame", "ce_profile", "stack_profile", "display_timing",
                                            "menu_host", "perf", "present_ring", "dirty_block_log",
                                            "runtime_menu", "present_shot",   // these two once the host is installed
                                            "vk_perf", "ws_ui_groups", "qelt_freshfix", "dynres", "openxr_stats",
                                            "openxr_views", "openxr_control", "openxr_hands", "openxr_input",
                                            "ws_backdrop_stretch", "ws_dbg_stretch", "stereo_stats", "frame_trace",
                                            "parity_ctl", "devtrace_ctl", "frame_wall_ring", "host_span_ring",
                                            "host_profile", "frame_fingerprint", "gcp_ring", "starv_ring",
                                            "xlate",   // the translator's statistics
                                            // the ring dumps (once the server's start allocated its rings)
                                            "wtrace_dump", "wtrace_boot_dump", "wtrace_boot_summary", "wtrace_all_dump",
                                            "wtrace_trans_dump", "wtrace_ranges", "call_focus_dump", "sreg_trace_dump",
                                            "thread_trace", "thread_ctx_ring", "restore_trace", "hle_dump", "guest_tty_dump",
                                            "fntrace_dump", "fntrace_armed", "segment_misses", "mmio_dump", "rtrace_dump",
                                            "gp1_dump", "mdec_trace", "disp_ring", "sp_ring", "dma_hold_ring", "irqctx_ring",
                                            "callret_watch",   // lists its window
                                            // the clears
                                            "wtrace_clear", "wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset",
                                            "wtrace_trans_reset", "wtrace_disarm_all", "call_focus_reset", "mmio_clear",
                                            "rtrace_clear", "probe_clear", "sreg_trace_clear", "thread_trace_clear",
                                            "restore_trace_clear", "sio_ctrl_reg_clear", "card_mgr_clear", "fn_clear",
                                            "pc_probe_clear", "cyc_watch_clear", "dirty_break_clear", "event_ring_clear",
                                            "fntrace_clear", "fntrace_arm_clear", "card_data_writes_reset",
                                            "card_read_summary_reset", "dma_trace_clear", "cdrom_trace_clear",
                                            "cdrom_command_history_clear", "cdrom_sector_history_clear", "mdec_trace_clear",
                                            "spu_events_reset",
                                            // the status rows and the drawing-side dumps
                                            "irq_exc_stats", "d44_ring", "freeze_check", "bios_info", "dma_state",
                                            "ws_dome_probe", "netplay_status", "capture_quads", "get_quads",
                                            "c0_history", "a0_history", "gpu_opcodes", "gpu_ring_stats", "turbo_state",
                                            "savestate_status", "overlay_status", "rewind_status", "snapshot_status",
                                            "mdec_state", "spu_status", "spu_voices", "spu_ram", "spu_events",
                                            "audio_events", "irq_state", "cycles_to_next_event", "timers_state",
                                            "vblank_rate", "dma_hold_stats", "cdrom_state", "ws_dome", "ws_far_threshold",
                                            "ws_backdrop_margin", "ws_tag_stats", "gpu_state", "pgxp", "pgxp_shadow",
                                            "geom_correction", "gte_latch_dump", "gte_frame_stats", "gte_intpl_dump",
                                            "gte_ring_dump", "pgxp_tri_ring", "ws_backdrop_ring", "host_launch_timings",
                                            "mod_counters", "resident_status", "resident_events",
                                            // these once the host is installed
                                            "present_shot_seq", "video_info", "fmv_state", "audio_stats", "ws_nw", "scanline",
                                            // the disc, card, SIO and kernel dumps and queries
                                            "parity_dump", "devtrace_dump", "cdrom_sector_dump", "cdrom_sector_history",
                                            "cdrom_command_history", "cdrom_trace_dump", "dma_trace_dump",
                                            "dma_cdrom_history", "sio_state", "mc_status", "sio_arm_audit",
                                            "sio_burst_stats", "pace_state", "sio_trace", "sio_pc_trace",
                                            "sio_ctrl_reg_trace", "sreg_trace_find", "card_trace_dump", "card_txn_dump",
                                            "card_read_summary", "card_data_writes", "sio_irq_dump", "evcb_walk_stats",
                                            "imask_trace", "card_handoff", "cdrom_timing_dump", "card_mgr_trace",
                                            "cd_read_log", "event_ring_dump", "cdrom_instant_rate", "cd_overwrite",
                                            "cdrom_bursts", "cdrom_timing", "evcb_walk_dump",   // once its ring exists
                                            "evcb_snapshot",   // once a CPU is bound
                                            "turbo_loads", "turbo_audio_sink", "load_transitions", "disc_tray_log",
                                            "cd_reinsert",   // these once the host is installed
                                            // the renderer's switches and reports and the drawing-side listings
                                            "gl_texwin_batch", "gl_wide_fast", "render_pass_refuse", "gl_ws_ablate",
                                            "dithering", "texture_filter", "accurate_blending", "texture_lod",
                                            "fmv_chroma", "post_aa", "bloom", "gl_interp", "batch_sites", "fmv_hd",
                                            "hd_uploads", "frame_gen", "render_thread", "present_image_ring_stats",
                                            "render_pass_stats", "hd_textures", "post_shader", "nclip_stats",
                                            "gpu_timeline", "gl_present_ring", "gl_coh_ring", "pgxp_miss_ring",
                                            // the execution rows: overlay loader, interpreter watches and logs,
                                            // probes, switches and function rings
                                            "overlay_rescan", "autocompile_run", "overlay_capture_dump",
                                            "overlay_native_on", "overlay_native_off", "overlay_diff_on",
                                            "overlay_diff_off", "overlay_irq_suppress_on", "overlay_irq_ratelimit",
                                            "overlay_irq_suppress_off", "overlay_cps_probe", "overlay_native_block",
                                            "autocompile_status", "overlay_fp_dump", "overlay_shadow_dump",
                                            "overlay_shadow_detail", "overlay_native_ring", "overlay_candidates",
                                            "overlay_loader_status", "overlay_dump", "insn_freeze", "insn_freeze_status",
                                            "insn_freeze_target", "insn_freeze_snapshot", "ra_load_watch",
                                            "s3_smear_watch", "dirty_insn_gate", "dirty_ram_unsupported",
                                            "dirty_insn_log", "dirty_flow_log", "dirty_insn_dump_file",
                                            "dirty_block_dump_file", "dirty_ram_stats", "func_override", "kernel_bless",
                                            "record_frame", "xprobe_watch", "xprobe_arm", "xprobe", "game_options",
                                            "latency", "xlate", "event_ring_tail", "lockstep", "lockstep_func",
                                            "idle_skip", "warm_cd_route", "vsync_query_hle", "data_shards",
                                            "fn_entry_tail", "fn_entry_dump", "fn_exit_dump"};
    size_t count = 0;
    const DebugServerCommand *rows = debug_server_commands(&count);
    for (size_t i = 0; i < count; i++) {
        if (complete.count(rows[i].name)) continue;
        EXPECT_EQ(run(rows[i].name, 1).find("\"ok\":true"), std::string::npos) << rows[i].name;
    }
}

// Each value given (0 or more) is stored and stays; the reply reports the settings in force,
// then the last presented frame's readout. A debug mode also switches the stretch on in phase
// mode; hex keys take an optional 0x, addresses keep 29 bits and the CLUT 16.
TEST(DebugWsStretch, TheRowsStoreWhatIsGivenAndReportWhatIsInForce) {
    struct Step {
        const char *cmd, *request, *reply_begins;
    };
    const Step steps[] = {
        {"ws_backdrop_stretch", R"({"on":1,"pct":0,"thresh":0,"mode":0})",
         R"({"id":1,"ok":true,"on":1,"pct":0,"thresh":0,"mode":0,"dbg":{"applied":)"},
        {"ws_backdrop_stretch", R"({"on":0,"pct":120,"thresh":7,"mode":1})",
         R"({"id":1,"ok":true,"on":0,"pct":120,"thresh":7,"mode":1,"dbg":{"applied":)"},
        {"ws_backdrop_stretch", R"({"on":-1,"mode":0})", R"({"id":1,"ok":true,"on":0,"pct":120,"thresh":7,"mode":0,)"},
        {"ws_dbg_stretch", R"({"mode":2})",
         R"({"id":1,"ok":true,"mode":2,"on":1,"pct":120,"lo":"00000000","hi":"00000000","clut":"0000","matched":)"},
        {"ws_backdrop_stretch", "{}", R"({"id":1,"ok":true,"on":1,"pct":120,"thresh":7,"mode":1,)"},
        {"ws_dbg_stretch", R"({"lo":"0x80010000","pct":0})",
         R"({"id":1,"ok":true,"mode":2,"on":1,"pct":0,"lo":"00010000","hi":"00000000","clut":"0000",)"},
        {"ws_dbg_stretch", R"({"hi":"1234","clut":"0X1abcd","mode":-1})",
         R"({"id":1,"ok":true,"mode":2,"on":1,"pct":0,"lo":"00010000","hi":"00001234","clut":"abcd",)"},
        {"ws_dbg_stretch", R"({"mode":0})", R"({"id":1,"ok":true,"mode":0,"on":1,)"},
    };
    for (const Step &st : steps) {
        const std::string reply = run(st.cmd, 1, st.request);
        EXPECT_EQ(reply.rfind(st.reply_begins, 0), 0u) << st.cmd << " " << st.request << "\n" << reply;
        EXPECT_EQ(reply.substr(reply.size() - 2), "}\n") << reply;
    }
    EXPECT_EQ(g_ws_bd_phase_mode, 1) << "set by the debug mode";
    const std::string backdrop = run("ws_backdrop_stretch", 2);
    for (const char *key : {"\"prims\":", "\"wide_cur\":", "\"base\":", "\"wide_w\":", "\"off\":", "\"bd_lo\":\"",
                            "\"bd_hi\":\"", "\"src_lo\":\"", "\"src_hi\":\""})
        EXPECT_NE(backdrop.find(key), std::string::npos) << key << " in " << backdrop;
    const std::string dbg = run("ws_dbg_stretch", 2);
    for (const char *key : {"\"matched_tagged\":", "\"applied\":"})
        EXPECT_NE(dbg.find(key), std::string::npos) << key << " in " << dbg;
    ws_backdrop_stretch_apply(1, 0, 0, 0);
    const uint32_t zero = 0;
    psx_ws_dbg_stretch_select(0, &zero, &zero, &zero);
}

}  // namespace
