// The present thread: takes the window copy and the swap off the thread that renders. The
// producer draws each picture into a slot of its own, submits it with a payload (a fence of its
// drawing) and at once gets another free slot; the present thread presents the submitted slots
// in order through a callback, which returns a fence telling when the slot's image was consumed.
#pragma once
#include <cstdint>

struct PtConfig {
    int slots;                                            // 2..4
    int (*init)(void *user, int start);                   // on the present thread: 1 at start, 0 at the end
    uint64_t (*present)(void *user, int slot, uint64_t payload);   // returns a fence, 0 for none
    void (*release)(void *user, uint64_t fence);          // optional: disposes of a fence nobody took
    void *user;
};

struct PtStats {
    uint64_t submits, presents, waits, wait_ns, present_ns_total, present_ns_max;
    int slots, queued_high;
};

int pt_start(const PtConfig *config);
void pt_stop(void);
// pt_stop for a process that is about to exit: the queued presents are made and the thread ends,
// joined when it does so within a bound, otherwise (or when called on the present thread) let go.
void pt_stop_at_exit(void);
int pt_running(void);
int pt_current(void);
// Queues the current slot and returns the next one the producer draws into; -1 when not running.
int pt_submit(uint64_t payload, uint64_t *out_fence, uint64_t *out_wait_ns);
void pt_drain(void);
void pt_get_stats(PtStats *out);

// Called on the present thread with stage 2 just before each present callback and 3 just after
// (the latency ring's swap stamps); null for none. Set when the session starts.
void pt_set_swap_mark(void (*mark)(int stage));
