// The mod runtime's services to plug-ins, as plain functions with unmangled names (a plug-in
// module reaches the same functions through its services table, psx_mod_plugin_module.h). They
// act for the plug-in whose callback runs and answer 1 for success and 0 for refusal. Main
// thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_core_hooks.h"

struct CPUState;

extern "C" {

// Inside a function-entry hook, called with the CPU context the hook was handed: the hooked
// function is skipped and execution resumes at r31. 0 for any other pointer, outside a hook and
// inside a host-output hook.
int psx_mod_finish_function(const void *cpu);
// 1 while a host-output hook runs in netplay view mode (machine services then refuse).
int psx_mod_host_output_scope(void);

// A function override of the plug-in named before the name's first ':' (or the whole name):
// when the guest enters address and the guard words stand there, fn runs in the guest
// function's place; cycle_charge guest cycles are charged when it handles the call (-1 and 0
// charge none). Entered into the core's override table when a plan names the plug-in.
int psx_mod_register_function_override(const char *name, uint32_t address, int (*fn)(CPUState *),
                                       const void *guard_words, unsigned guard_count, int cycle_charge);
// The title's own hooks at function entries, run during netplay whatever plan is active; 0 for
// address 0 or a null fn.
int psx_game_register_netplay_function_entry(uint32_t address, void (*fn)(CPUState *, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*fn)(CPUState *, uint32_t));

// Function replacements: host code that runs when the guest enters the function at address (any
// segment form of its physical address); answering non-zero skips the guest function. A null
// fn removes the address's replacement. At most 64 addresses.
int psx_mod_set_function_replacement(uint32_t address, int (*fn)(CPUState *));
void psx_mod_clear_function_replacements(void);
// The entry check: 1 when a replacement handled the call (the resume word then holds r31).
int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address);
// The nesting of running replacements, read and set back around host-side guest calls.
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);

// The plug-in's callback for live option changes (answers non-zero when it took the value); a
// later registration of the id replaces it. 0 for a null or empty id or a null fn.
int psx_mod_register_option_changed_plugin(const char *plugin_id, int (*fn)(const char *option, const char *value));

// Guest memory (little-endian, guest virtual addresses): the bus read with its device side
// effects and the host write. Inside a host-output hook in netplay view mode reads peek RAM,
// scratchpad and ROM (0 elsewhere) and writes and allocations are refused; a host-output
// plug-in's writes are dropped in netplay view mode. A code word marks its 4 bytes changed.
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_code_word(uint32_t address, uint32_t word);
// A zeroed block of the mod arena or of the GPU-DMA arena: its guest address, or 0.
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

// The effective text of a feature's option (its live value when one was set during play, else
// the committed plan's), or of the calling plug-in feature's option: 1 when it is not empty and
// fits with its NUL; out is emptied first.
int psx_mod_option_value(const char *package, const char *feature, const char *option, char *out, size_t size);
int psx_mod_current_option_value(const char *option, char *out, int out_size);

// The current plug-in feature's resource: its path (UTF-8 with its NUL, 1 when it fits) and its
// verified bytes (valid while the plan is installed).
int psx_mod_current_resource_path(const char *resource, char *out, int out_size);
int psx_mod_current_resource_bytes(const char *resource, uint64_t *data, uint64_t *size);
// The HD texture pack of the calling plug-in's folder resource configured (1, or 0 with a line
// on standard error); dumping switched while a pack is configured; the pack reloaded.
int psx_mod_set_hd_texture_pack(const char *resource, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int enabled);
int psx_mod_reload_hd_texture_pack(void);
// 1 once the game's own code has started; the display's width and visible height.
int psx_mod_game_started(void);
int psx_mod_display_width(void);
int psx_mod_display_height(void);

// The widescreen engine's services, forwarded unchanged (ws_engine.h).
int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int enable, int anchor);
void psx_mod_tag_hud_primitive(uint32_t packet, int flag);
void psx_mod_anchor_hud_primitive(uint32_t packet, int anchor);
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor);
int psx_mod_set_gte_sxy_tracking(int enable);
int psx_mod_gte_sxy_recent(int x, int y);
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius);
void psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_feedback_rect(uint32_t packet);

// Debug commands the debug server runs: at most 16 names of 1..63 bytes; registering a name
// again replaces its handler (1), a 17th name is refused (0). Running one answers the handler's
// answer, or -1 for no such command; the reply always ends with a NUL within reply_size.
typedef int (*PsxModCommandHandler)(const char *argument, char *reply, int reply_size);
int psx_mod_register_command(const char *name, PsxModCommandHandler handler);
int psx_mod_run_command(const char *name, const char *argument, char *reply, int reply_size);

// Texture banks: a 16-bit image (1..1024 x 1..512) under bank id & 0xFFFF (0 refused); a bank
// already defined answers 1 only for the same image. 256 MiB in all.
int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t *pixels);
// Banks first .. first + count - 1 forgotten (not from inside the resolver).
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
// Guest memory of the GPU-DMA arena whose 9-word textured triangles may name a bank: at least 40
// bytes, at most 16 blocks; its guest address or 0.
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

// Guest services. Each refuses (0, nothing changed) inside a host-output hook in netplay view
// mode; a RAM range must lie in main RAM (KUSEG, KSEG0 or KSEG1) and end within it.
// A guest function called with a0..a3 until it returns to return_address: v0; the registers,
// pc, hi and lo come back, and snapshots wait. Uncharged: inside a window of cycle_limit guest
// cycles (none of its own inside another); *thawed 1 when it ran past the limit and time stayed
// charged, *counted the cycles it took.
uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int *thawed);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t function, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                              uint32_t cycle_limit, int *thawed, uint64_t *counted);
// Bytes into guest RAM as a CD-ROM DMA (word-aligned address and length; tag: the LBA logged)
// or as host stores (bytes up to a word boundary, words, then the rest).
int psx_mod_dma_write_ram(uint32_t address, const uint8_t *bytes, uint32_t length, uint32_t tag);
int psx_mod_host_write_ram(uint32_t address, const uint8_t *bytes, uint32_t length);
// The SPU's sample banks and private voices (spu.h).
int psx_mod_spu_sample_bank(uint32_t bank, const uint8_t *bytes, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t parameters[8], uint32_t mode);
void psx_mod_spu_private_voice_stop(uint32_t mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, uint32_t left, uint32_t right);
uint32_t psx_mod_spu_private_voice_active(void);
// length bytes of guest RAM into sound RAM at sound_address (8-byte units) through the SPU's
// DMA write mode, left on unless stop is set.
int psx_mod_spu_upload(uint32_t sound_address, uint32_t guest_address, uint32_t length, uint32_t stop);
// A 16-bit image of guest RAM into VRAM at (x, y) through GP0's CPU-to-VRAM copy.
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address);
// The running disc read completed from count 2048-byte sectors in memory, or its next sector
// delivered now; 1 when the drive took them (it checks them against the disc).
int psx_mod_resident_cd_read(uint32_t address, const uint8_t *bytes, uint32_t lba, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t *bytes);

}  // extern "C"

// Adds n to the plug-in counter `name` (its first 63 bytes; the text is copied). Past 128
// names the amounts go to the overflow sum (psx_mod_counters_snapshot).
void psx_mod_counter_add(const char *name, int64_t n);

// The plug-in call context copied out and back, by code that may leave a plug-in call without
// returning through it (exception delivery, render-pass checkpoints).
void mod_runtime_function_entry_context_save(ModFunctionEntryContext *out);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext *in);
