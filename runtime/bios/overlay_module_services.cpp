// The service table of compiled modules: every slot whose target lies at or below the BIOS layer
// filled here, the overlay loader's and the mod runtime's slots as their install offered them,
// slot 7 empty. Also the Linux module tag and the compiler search on the PATH, which the BIOS
// module builder below the overlays asks too.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gte.h"
#include "gte_nclip_exact.h"
#include "overlay_module_services.h"
#include "pgxp.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_icache.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_hot_flags.h"
#include "psx_ram_store_fast.h"
#include "psx_store_slow.h"
#include "psx_stall.h"
#include "psx_syscall.h"
#include "psx_timed_load.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"

namespace {

bool on_path(const char *name) {
    const char *path = getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The multiply latencies are inline helpers of the core; the table needs them out of line.
uint32_t mult_latency_s(int32_t x) { return psx_mult_latency_s(x); }
uint32_t mult_latency_u(uint32_t x) { return psx_mult_latency_u(x); }

template <typename F>
const void *target(F *f) {
    return reinterpret_cast<const void *>(f);
}

OverlayLoaderServices s_loader;
OverlayModServices s_mods;
bool s_mods_offered = false;
OverlayServiceTable s_callbacks;

OverlayDirectRam s_direct_ram;

template <typename F>
void offer(F &slot, F given) {
    if (given) slot = given;
}

void fill(OverlayServiceTable &t) {
    t.slot[OVERLAY_SLOT_DISPATCH_CALL] = target(s_loader.dispatch_call);
    t.slot[OVERLAY_SLOT_CHECK_INTERRUPTS] = target(s_loader.check_interrupts);
    t.slot[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = target(s_loader.check_interrupts_at);
    t.slot[OVERLAY_SLOT_CPU_CHARGE] = target(s_loader.cpu_charge);
    t.slot[OVERLAY_SLOT_GTE_EXECUTE] = target(gte_execute);
    t.slot[OVERLAY_SLOT_SYSCALL] = target(psx_syscall);
    t.slot[OVERLAY_SLOT_UNKNOWN_DISPATCH] = target(psx_unknown_dispatch);
    t.slot[OVERLAY_SLOT_EMPTY] = nullptr;
    t.slot[OVERLAY_SLOT_RESTORE_STATE_ESCAPE] = target(psx_restore_state_escape);
    t.slot[OVERLAY_SLOT_CALL_BAIL] = &g_psx_call_bail;
    t.slot[OVERLAY_SLOT_BAIL_FIRST] = &g_psx_bail_first;
    t.slot[OVERLAY_SLOT_BAIL_RESOLVED] = &g_psx_bail_resolved;
    t.slot[OVERLAY_SLOT_WS_BACKDROP_X] = target(psx_ws_backdrop_x);
    t.slot[OVERLAY_SLOT_WS_X_MARGIN] = target(psx_ws_x_margin);
    t.slot[OVERLAY_SLOT_WS_SPRITE_TAG] = target(psx_ws_sprite_tag);
    t.slot[OVERLAY_SLOT_WS_BACKDROP_VALUE] = target(psx_ws_backdrop_value);
    t.slot[OVERLAY_SLOT_BAD_ENTRY] = target(s_loader.bad_entry);
    t.slot[OVERLAY_SLOT_LOAD_WORD] = target(psx_cyc_load_word_slow);
    t.slot[OVERLAY_SLOT_LOAD_HALF] = target(psx_cyc_load_half_slow);
    t.slot[OVERLAY_SLOT_LOAD_BYTE] = target(psx_cyc_load_byte);
    t.slot[OVERLAY_SLOT_LWC2_READ] = target(psx_cyc_lwc2_read);
    t.slot[OVERLAY_SLOT_ICACHE_FETCH] = target(psx_icache_fetch_fn);
    t.slot[OVERLAY_SLOT_MULDIV_SET] = target(psx_muldiv_set);
    t.slot[OVERLAY_SLOT_MULDIV_STALL] = target(psx_muldiv_stall);
    t.slot[OVERLAY_SLOT_MULT_LATENCY_S] = target(mult_latency_s);
    t.slot[OVERLAY_SLOT_MULT_LATENCY_U] = target(mult_latency_u);
    t.slot[OVERLAY_SLOT_GTE_STALL] = target(psx_gte_stall);
    t.slot[OVERLAY_SLOT_GTE_READ] = target(psx_gte_read);
    t.slot[OVERLAY_SLOT_SLICE_BLOCK] = target(psx_slice_block_impl);
    t.slot[OVERLAY_SLOT_GTE_READ_DATA] = target(gte_read_data);
    t.slot[OVERLAY_SLOT_GTE_READ_CTRL] = target(gte_read_ctrl);
    t.slot[OVERLAY_SLOT_GTE_WRITE_DATA] = target(gte_write_data);
    t.slot[OVERLAY_SLOT_GTE_WRITE_CTRL] = target(gte_write_ctrl);
    t.slot[OVERLAY_SLOT_RFE_MARK_ESCAPE] = target(psx_rfe_mark_escape);
    t.slot[OVERLAY_SLOT_WS_PLAYER_X_BOUND] = target(psx_ws_player_x_bound);
    t.slot[OVERLAY_SLOT_GTE_PRECISION_STORE] = target(gte_precision_store_word);
    t.slot[OVERLAY_SLOT_WS_DEPTH_BOUND] = target(psx_ws_depth_bound);
    t.slot[OVERLAY_SLOT_WS_PLANE_NX] = target(psx_ws_plane_nx);
    t.slot[OVERLAY_SLOT_WS_XCLIP_BOUND] = target(psx_ws_xclip_bound);
    t.slot[OVERLAY_SLOT_WS_CULL_KEEP] = target(psx_ws_cull_keep_result);
    t.slot[OVERLAY_SLOT_WS_ASPECT_CONE] = target(psx_ws_aspect_cone_result);
    t.slot[OVERLAY_SLOT_WS_ANGLE_WIDEN] = target(psx_ws_angle_widen);
    t.slot[OVERLAY_SLOT_GAME_TEXT_NATIVE_OK] = target(psx_game_text_native_ok);
    t.slot[OVERLAY_SLOT_PGXP_HOOKS] = &pgxp_hooks_table;
    t.slot[OVERLAY_SLOT_WS_SCREEN_X_BOUND] = target(psx_ws_screen_x_bound);
    t.slot[OVERLAY_SLOT_MOD_FUNCTION_ENTRY] = target(s_mods.function_entry);
    t.slot[OVERLAY_SLOT_LAST_STORE_PC] = &g_debug_last_store_pc;
    t.slot[OVERLAY_SLOT_WS_MASKED_REJECT] = target(psx_ws_masked_reject);
    t.slot[OVERLAY_SLOT_WS_NCLIP_BRANCH] = target(psx_ws_nclip_branch);
    t.slot[OVERLAY_SLOT_WS_CULL_SCALE] = target(psx_ws_cull_scale);
    t.slot[OVERLAY_SLOT_NCLIP_EXACT_SIGN] = target(gte_nclip_exact_sign);
    t.slot[OVERLAY_SLOT_MOD_INSTRUCTION] = target(s_mods.instruction);
    t.slot[OVERLAY_SLOT_MOD_MEMORY_ADDRESS] = target(s_mods.memory_address);
    t.slot[OVERLAY_SLOT_MOD_IMMEDIATE_SELECT] = target(s_mods.immediate_select);
    t.slot[OVERLAY_SLOT_MOD_FUNCTION_REPLACEMENT] = target(s_mods.function_replacement);
    t.slot[OVERLAY_SLOT_BLOCK_END_QUIET] = target(s_loader.block_end_quiet);
    s_direct_ram = {g_bus_ram,       &g_psx_ram_mask,          &g_psx_span_slow,     &g_psx_store_slow,
                    PSX_STORE_SLOW_OVERLAY_FLUSH,       g_psx_store_fast_maps[0], &g_bus_sr_ptr, &g_guest_store_count,
                    &g_debug_last_store_pc,             psx_read_word,            psx_write_word};
    t.slot[OVERLAY_SLOT_DIRECT_RAM] = &s_direct_ram;
}

}  // namespace

extern "C" {

const char *overlay_loader_arch_abi(void) { return "linux-x64"; }

const OverlayServiceTable *overlay_loader_callbacks(void) {
    fill(s_callbacks);
    return &s_callbacks;
}

void overlay_services_set_loader(const OverlayLoaderServices *t) {
    if (!t) return;
    offer(s_loader.dispatch_call, t->dispatch_call);
    offer(s_loader.check_interrupts, t->check_interrupts);
    offer(s_loader.check_interrupts_at, t->check_interrupts_at);
    offer(s_loader.cpu_charge, t->cpu_charge);
    offer(s_loader.bad_entry, t->bad_entry);
    offer(s_loader.block_end_quiet, t->block_end_quiet);
    fill(s_callbacks);
}

void overlay_services_set_mods(const OverlayModServices *t) {
    if (!t) return;
    offer(s_mods.function_entry, t->function_entry);
    offer(s_mods.instruction, t->instruction);
    offer(s_mods.memory_address, t->memory_address);
    offer(s_mods.immediate_select, t->immediate_select);
    offer(s_mods.function_replacement, t->function_replacement);
    s_mods_offered = true;
    fill(s_callbacks);
}

int overlay_services_mods_offered(void) { return s_mods_offered ? 1 : 0; }

int autocompile_toolchain_available(void) {
    static const int s_available = on_path("gcc") || on_path("cc") || on_path("clang");
    return s_available;
}

}  // extern "C"
