// The render thread and its command ring: one producer (the emulator thread) writes records in
// place into a byte ring, one render thread executes them in order with the graphics context
// current. Frame markers bound how far the producer runs ahead; the producer can borrow the
// context back (acquire/release) for work that must touch graphics state directly. The module
// knows nothing of the graphics API: its client supplies the callbacks.
#pragma once
#include <cstdint>

// One record: this header, the payload, filler up to record_bytes (a multiple of 16).
struct RtCmdHeader {
    uint32_t record_bytes;
    uint16_t type;           // 1..65535 a client command; 0 a pad or a frame marker
    int16_t flags;           // a command's flags; for type 0: negative marks a frame marker, 0 a pad
    uint32_t payload_bytes;
    uint32_t seq;            // one number per command and marker since the start; a pad carries 0
};
static_assert(sizeof(RtCmdHeader) == 16, "records stay 16-byte aligned");

typedef void (*RtExecFn)(void *user, const RtCmdHeader *header, const void *payload);
typedef void (*RtContextFn)(void *user, int make_current);
typedef uint64_t (*RtTickFn)(void *user, uint64_t now_ns);

struct RtConfig {
    uint64_t ring_bytes;     // a power of two, 1 MiB to 2 GiB
    int max_frames_ahead;    // 0 or less means 1
    RtExecFn exec;
    RtContextFn context;
    void *user;
    RtTickFn tick;           // optional: returns the next deadline in rt_now_ns time, 0 for none
};

struct RtStats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize;
    uint64_t backpressure_waits, ring_full_waits, backpressure_ns, ring_full_ns, acquire_ns;
    uint64_t render_busy_ns, render_idle_ns, ring_high_water;
    int max_frames, active, held;
};

struct RtAcquireEvent {
    uint64_t frame;          // frames produced when the borrow completed
    uint64_t wait_ns;
    const char *reason;      // the caller's static text, or "?"
};

int rt_start(const RtConfig *config);
void rt_stop(void);
// rt_stop for a process that is about to exit, from any thread: the render thread runs what is
// queued and ends, and is joined when it does so within a bound; otherwise (or when called on the
// render thread) it is let go, its ring kept, so that no joinable thread is left for exit.
void rt_stop_at_exit(void);
int rt_running(void);
int rt_on_render_thread(void);
int rt_held(void);

// Producer: reserve a record and get its payload address (null: nothing reserved, the caller
// applies the call itself), fill it, publish it.
void *rt_cmd_begin(int type, int flags, uint32_t payload_bytes);
void rt_cmd_commit(void);
void rt_frame_end(void);
int64_t rt_frames_ahead(void);
void rt_drain(void);
void rt_acquire(const char *reason);   // reason: a text of static lifetime
void rt_release(void);

void rt_get_stats(RtStats *out);
int rt_acquire_events(RtAcquireEvent *out, int count);   // newest first
void rt_tick_at(uint64_t ns);
uint64_t rt_now_ns(void);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);

// The clock behind rt_now_ns: CLOCK_MONOTONIC unless a test, a benchmark or frame generation
// puts its own in (null puts the monotonic clock back).
typedef uint64_t (*RtClockFn)(void);
void rt_set_clock(RtClockFn clock);

// Tests: "work" wake-ups sent since the start, whether the render thread sleeps, and the two
// positions (bytes written and executed since the start).
uint64_t rt_work_wakes_for_test(void);
int rt_render_sleeping_for_test(void);
void rt_positions_for_test(uint64_t *write, uint64_t *read);
// Tests: 1 once the render thread's loop has returned (after a stop, or a thread let go at exit).
int rt_thread_ended_for_test(void);
