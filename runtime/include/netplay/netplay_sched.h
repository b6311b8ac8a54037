// Room netplay (runtime/netplay): the session's thin entry points to znet's frame scheduler, and
// its binding with the rollback glue's gates. Each forwards to the znet function of the same
// role. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "znet_sched.h"

// head: its variables and relay flag are copied and the gates added; null unbinds.
void np_sched_bind(const ZNetSchedBinding *head);
// The binding as the last np_sched_bind made it (the gates included).
const ZNetSchedBinding *np_sched_binding_for_tests(void);
void np_sched_reset_session(void);
uint32_t np_sched_wire_for_sim(uint32_t sim_tick);
int np_sched_real_delay_enabled(void);
void np_sched_sync_delay_from_session(void);
int np_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const ZNetSessionStats *stats);
int np_sched_on_remote_miss(int slot, uint32_t sim_tick, uint32_t wire_tick, const ZNetSessionStats *stats,
                            uint32_t prediction, char *out, size_t out_size);
void np_sched_note_remote_hit(void);
void np_sched_post_admit(int log);
void np_sched_set_admit_stall(const char *text);
void np_sched_clear_admit_stall(void);
const char *np_sched_admit_stall_tag(void);
void np_sched_note_mispredict(uint32_t depth);
void np_sched_note_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);
extern "C" void psx_netplay_timesync_on_episode_boundary(void);
