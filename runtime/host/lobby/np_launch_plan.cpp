// The session slot plan: the host at slot 0, the guests' seats in ascending order after it.
#include <algorithm>

#include "np_launch_internal.h"

// Builds the plan in a local copy and writes it out at the end, so a null plan still yields the
// mask; negative, repeated and host seats are dropped before the guests are sorted.
uint32_t ae_np_plan_session_slots(const int *seats, int count, int host_seat, int local_seat, bool is_host,
                                  AeSlotPlan *plan) {
    AeSlotPlan p{};
    p.local_slot = is_host ? 0 : -1;
    p.players = 2;
    p.slot_seat[0] = host_seat;
    for (int i = 1; i < 9; ++i) p.slot_seat[i] = -1;
    int guests[8];
    int n = 0;
    for (int i = 0; seats && i < count && n < 8; ++i) {
        const int seat = seats[i];
        if (seat < 0 || seat == host_seat || std::find(guests, guests + n, seat) != guests + n) continue;
        guests[n++] = seat;
    }
    if (n > 0) {
        std::sort(guests, guests + n);
        for (int k = 1; k <= n; ++k) {
            p.slot_seat[k] = guests[k - 1];
            if (!is_host && guests[k - 1] == local_seat) p.local_slot = k;
        }
        p.players = n + 1;
    }
    // Seats 3, 0, 1 with the host in 0 give slots 0, 1, 3, so 3 players and mask 7.
    p.slot_mask = (1u << p.players) - 1u;
    if (plan) *plan = p;
    return p.slot_mask;
}
