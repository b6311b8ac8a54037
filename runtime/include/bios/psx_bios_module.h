// Retail BIOS images compiled into native modules (".so"): recognising a known image, the
// module cache, the external builder and loading a module as a BIOS back end.
//
// Cache: <base>/cache/bios/<arch-abi>/bm<abi>_<codegen hash>_f<flavour>/<id>_<CRC>.so, with
// a sidecar "<module>.sha256" that this host writes after it built the module; a cached
// module is loaded only when its SHA-256 matches the sidecar, anything else is deleted and
// rebuilt. The builder is <base>/overlay_toolchain/bios_module_build.py run by the
// toolchain's Python, with a time limit (PSX_BIOS_BUILD_TIMEOUT seconds, default 3600).
// A module stays loaded and registered for the life of the process. Main thread or the
// launcher's single worker; one acquisition at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_bios_backend.h"

struct CPUState;
struct OverlayServiceTable;

enum : uint32_t {
    PSX_BIOS_MODULE_ABI = 2,
    PSX_BIOS_MODULE_CODEGEN_HASH = 0x3D3ADB8Cu,
    PSX_BIOS_MODULE_FLAVOUR = 0,
    PSX_BIOS_MODULE_CALLBACKS_SIZE = 192,
};

extern "C" {

// The host table handed to the module's init export.
struct PsxBiosModuleCallbacks {
    uint32_t struct_size;   // PSX_BIOS_MODULE_CALLBACKS_SIZE
    uint32_t pad;
    void (*psx_arith_overflow)(CPUState *cpu);
    void (*psx_break)(CPUState *cpu, uint32_t code, uint32_t pc);
    void (*psx_unaligned_access)(CPUState *cpu, uint32_t address, uint32_t pc);
    void (*psx_rfe_escape_check)(CPUState *cpu);
    int (*dirty_ram_dispatch)(CPUState *cpu, uint32_t pc, uint32_t return_address);
    int (*dirty_ram_is_dirty)(uint32_t address);
    int (*dirty_ram_text_native_ok)(uint32_t phys);
    int (*psx_kernel_bless_dispatchable)(uint32_t phys);
    int (*psx_game_address_in_text)(uint32_t address);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState *cpu, uint32_t target);
    void (*debug_server_trace_dispatch)(uint32_t key);
    void (*debug_server_log_probe)(const char *fmt, ...);
    void (*psx_segment_miss_record_kind)(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                         uint32_t kind);
    PsxBiosHleHook *g_psx_bios_hle_hook;
    int32_t *g_psx_dispatch_depth;
    uint64_t *g_dispatch_static_hits;
    uint32_t *g_debug_current_func_addr;
    uint64_t *g_psx_bail_flattened;
    uint32_t *g_psx_ram_mask;
    const uint64_t *s_frame_count;
    int *g_psx_mod_guest_functions;
    int (*psx_mod_dispatch_guest_function)(CPUState *cpu, uint32_t address);
};

// The four exports every module offers.
typedef uint32_t (*PsxBiosModuleAbiFn)(void);             // psx_bios_module_abi: 2
typedef uint32_t (*PsxBiosModuleCodegenHashFn)(void);     // psx_bios_module_codegen_hash: 0x3D3ADB8C
typedef int (*PsxBiosModuleInitFn)(const OverlayServiceTable *services, const PsxBiosModuleCallbacks *host);
typedef const PsxBiosBackend *(*PsxBiosModuleBackendFn)(void);

// Progress of a build: fraction 0..1, or -1 for "no change", and a text to show.
typedef void (*PsxBiosModuleProgressFn)(void *ctx, float fraction, const char *text);
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void *ctx);
// The last note (512 bytes at most).
const char *psx_bios_module_last_message(void);

// 1 when the build has its own back end, base is not empty and the toolchain probe in base
// succeeds.
int psx_bios_module_supported(const char *base);
// The model label ("SCPH-1001" ...) of the known image with that CRC-32 and size 524288.
const char *psx_bios_module_known_id(uint32_t crc, uint32_t size);
// 1 when the path fits (non-empty, shorter than size); 0 for a null or empty argument.
int psx_bios_module_cache_path(const char *base, const char *id, uint32_t crc, char *buf, size_t size);
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks *t);
// The probe log the callback table hands to modules: the debug server's, which it sets when it
// installs; without one a module's probe lines go nowhere.
void psx_bios_module_set_probe_log(void (*log)(const char *fmt, ...));
// 1 when the file is a known image whose module file is in the cache (not loaded, not checked).
int psx_bios_module_is_cached(const char *bios_path, const char *base);
// Loads, checks and registers one module; null with the reason in err. A refused module is
// unloaded again.
const PsxBiosBackend *psx_bios_module_load(const char *module_path, char *err, size_t err_size);
// The registered back end for the image: already registered, from the cache, or built now
// (when build_allowed). Null with the reason in err.
const PsxBiosBackend *psx_bios_module_acquire(const char *bios_path, const char *base, int build_allowed, char *err,
                                              size_t err_size);

}  // extern "C"
