// The rollback message pump's first duty: the peers' RB_SYNC messages are drained every pass, the
// content announcements among them handed to the content agreement. A peer's episode notices wait
// for the follower's part; until then they are dropped, as this side's own episodes end at once.
// Main thread.
#include "netplay_commits_link.h"
#include "netplay_rb_internal.h"

extern "C" void psx_netplay_rb_pump(void) {
    ZNetSession *session = rb_session();
    if (!session || !znet_session_is_running(session)) return;
    uint32_t w0, w1, w2, w3;
    uint8_t arg, op, flag;
    while (znet_session_take_rb_sync(session, &w0, &w1, &w2, &w3, &arg, &op, &flag))
        if (op == NP_RB_SYNC_CONTENT) psx_netplay_content_note(w0, w1, w2, w3, arg, op, flag);
}
