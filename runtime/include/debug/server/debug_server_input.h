// Pad overrides of the debug server: single button words per port, stick, trigger, pad-type,
// connection and host-layer overrides, the scripted input route and the turbo flag. Commands
// store them; the host's VBlank work reads the two button getters once per frame, after
// debug_server_poll. Everything runs on the emulation thread.
#pragma once
#include <cstdint>

constexpr uint32_t DEBUG_INPUT_ROUTE_STEPS = 4096;

extern "C" {
// The button word of the port for this frame (active low), or -1 for the live input. A playing
// route on the port wins over the single override; both count down here.
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
int debug_server_get_axis_override(uint32_t *sticks);             // sticks: lx | ly << 8 | rx << 16 | ry << 24
int debug_server_get_trigger_override(int *lt, int *rt);
int debug_server_get_host_pad(uint16_t *buttons, uint32_t *axes, uint8_t *lt, uint8_t *rt);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(uint32_t port_index);  // -1 above index 1
int debug_server_turbo_enabled(void);
// After a save state was loaded: a route waiting for a load starts from step 0 next frame, and
// a fingerprint reset request resets the fingerprint state and empties its ring. Returns the
// previous value of that request.
int debug_server_note_savestate_loaded(void);
}
// Arms the fingerprint reset for the next loaded save state.
void debug_server_request_fp_reset_on_load(void);

// Every override, the route and the turbo flag back to their initial values (the steps too).
void debug_input_reset(void);
// PSX_DEBUG_INITIAL_PAD_TYPE: 0, 1 or 2 fixes the pad type with released buttons and centred
// sticks; anything else is reported on standard error and changes nothing.
void debug_input_read_initial_pad_type(void);

// The command side (values already validated by the handlers).
void debug_input_set_port1(int buttons, int frames, int connected, int pad_type, const int sticks[4]);
void debug_input_set_port2(int buttons, int frames, int connected);
void debug_input_set_triggers(int lt, int rt);
void debug_input_set_host_layer(uint16_t buttons, const int sticks[4], int lt, int rt);
void debug_input_set_turbo(int on);

// Route: 1 appended, 0 when active (*why = the reply's text), full or out of range.
int debug_input_route_append(int frames, uint32_t buttons, const char **why);
// Starts the route; 0 with *why on refusal. *start_frame and *waiting describe the start.
int debug_input_route_start(int port, int at_frame, int after_load, uint64_t *start_frame, int *waiting,
                            const char **why);
uint32_t debug_input_route_steps(void);

// Route control: stop keeps the steps and the index; clear forgets the steps too.
void debug_input_route_stop(void);
void debug_input_route_clear(void);

struct DebugInputRouteStatus {
    int active, waiting_for_load, port;
    uint32_t steps, index, remaining;   // remaining: frames left in the current step
};
void debug_input_route_status(DebugInputRouteStatus *out);

// Removes the overrides of one port (1 and any other non-zero value: port 1; 2: port 2) or of
// both (0), stopping the route when it drives that port (0: always).
void debug_input_clear(int port);

// The overrides as the pad status reports them.
struct DebugInputView {
    int override_word, override_frames, override_pad_type, override_p2, override_p2_frames;
    int axes_valid, host_layer;
    uint8_t axes[4], host_axes[4];
    uint16_t host_buttons;
    uint8_t host_lt, host_rt;
};
void debug_input_view(DebugInputView *out);
