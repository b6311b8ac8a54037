// The debug server (JSON lines over TCP on 127.0.0.1) and the debug hooks called by the machine
// core.
//
// One request line per connection, answered with one JSON reply, then the server closes the
// connection. A socket thread ("psx-dbg-io") does all socket work; requests run on the emulation
// thread inside debug_server_poll, between two guest instructions.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
extern CPUState *debug_cpu_ptr;
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern int g_ram_read_watch_active;   // written through psx_set_ram_read_watch_active (psx_page_maps.h)
// Set by the debug server while its parity trace records RAM stores; the store path calls
// parity_trace_note_write only then.
extern int g_parity_trace_active;
// Above 0 while the bus runs a device register access: a poll from there serves nothing, so a
// request never runs in the middle of a device's own register code.
extern int g_debug_server_device_access;

// Server life. init: a port above 0 replaces the port (4370 until then); nothing when running.
void debug_server_init(int port);
void debug_server_shutdown(void);                 // safe when stopped
// Runs the pending request, if any; emulation thread only. Nothing pending: one atomic load.
void debug_server_poll(void);
void debug_server_get_status(int *listening, uint32_t *port, int *last_error);
// 1 while a posted request waits for the emulation thread to take it.
int debug_server_request_waiting(void);
int debug_server_is_connected(void);
void debug_server_wait_if_paused(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);

// Enable policy: PSX_DEBUG_SERVER exactly "1" or "0" wins over the request flag.
int debug_server_request(int flag);
int debug_server_requested(void);
void debug_server_apply_request(int port);

// Time limits of the socket thread, in milliseconds: how long a hand-over waits for the emulation
// thread before the busy reply (30000) and how long a connection may take to send its whole line
// (5000). Values of 0 restore the defaults. For tests; set while the server is stopped.
void debug_server_set_time_limits(uint32_t busy_ms, uint32_t read_ms);

void debug_server_set_cpu(CPUState *ctx);
// An image the host draws (pixels 0xAARRGGBB, rows back to back): 1 with the image, 0 when
// there is none to show.
typedef int (*DebugImageSource)(const uint32_t **pixels, int *w, int *h);
// The host's on-screen message image, which host_osd_shot writes; null (the default): none.
void debug_server_set_osd_image_source(DebugImageSource source);
// Compares the watched bytes with what they held at the last look and writes one event line
// per change into the reply of the command being served; nothing outside a command.
void debug_server_check_watchpoints(void);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, int width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, int width);
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_log_thread_event(uint32_t kind, CPUState *ctx, uint32_t from, uint32_t to, uint32_t pc);
void parity_trace_note_write(uint32_t phys, int width, uint32_t pc);
int device_trace_note(uint32_t source, uint32_t value);
// Arming the parity trace (thread block, trigger PC, block size, flags, watched addresses) and
// the device-event trace.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t tcb_size, uint32_t flags, const uint32_t *watch,
                         int count);
void parity_trace_arm(int on);
void device_trace_arm(int on);
// SIO register writes for the debug trace. Set by the debug server while it records SIO events;
// the SIO port calls debug_server_log_sio_write and starvation_ring_record only then.
extern int g_debug_sio_hooks_active;
void debug_server_log_sio_write(uint32_t address, uint32_t value, int size);
}
