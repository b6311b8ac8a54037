// What the machine and the layers below netplay know of a netplay session: whether one runs (a
// hot flag of the safe point, set by the session through psx_set_netplay_active in
// psx_hot_flags.h) and what they ask of it. The netplay layer fills the queries when it installs;
// an empty entry answers as when no session runs. Main thread.
#pragma once
#include <cstdint>

extern "C" {

extern int g_psx_netplay_active;
int psx_netplay_active(void);

struct PsxNetplayQueries {
    int (*resimulating)(void);        // a rollback session re-simulates past ticks (0)
    uint32_t (*sim_tick)(void);       // the current simulated tick (0)
    int (*cd_bisect_active)(void);    // the CD-bisect diagnostic wants CD command lines this tick (0)
    uint32_t (*sticky_bb_pc)(void);   // the rollback core's last good guest block address (0)
    int (*local_is_host)(void);       // this machine hosts the session (1)
    int (*local_slot)(void);          // this machine's seat, 0 the host (-1)
};
// Copies the table; null empties it.
void psx_netplay_set_queries(const PsxNetplayQueries *queries);
const PsxNetplayQueries *psx_netplay_queries(void);

}  // extern "C"

inline int psx_netplay_ask_resimulating(void) {
    const PsxNetplayQueries *q = psx_netplay_queries();
    return q->resimulating ? q->resimulating() : 0;
}
inline uint32_t psx_netplay_ask_sim_tick(void) {
    const PsxNetplayQueries *q = psx_netplay_queries();
    return q->sim_tick ? q->sim_tick() : 0;
}
inline int psx_netplay_ask_cd_bisect_active(void) {
    const PsxNetplayQueries *q = psx_netplay_queries();
    return q->cd_bisect_active ? q->cd_bisect_active() : 0;
}
inline uint32_t psx_netplay_ask_sticky_bb_pc(void) {
    const PsxNetplayQueries *q = psx_netplay_queries();
    return q->sticky_bb_pc ? q->sticky_bb_pc() : 0;
}
inline int psx_netplay_ask_local_is_host(void) {
    const PsxNetplayQueries *q = psx_netplay_queries();
    return q->local_is_host ? q->local_is_host() : 1;
}
inline int psx_netplay_ask_local_slot(void) {
    const PsxNetplayQueries *q = psx_netplay_queries();
    return q->local_slot ? q->local_slot() : -1;
}
