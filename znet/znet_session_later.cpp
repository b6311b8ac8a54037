// Stand-ins for the session's state transfer, profile negotiation and rollback and mod-set
// messages, which are not built yet: nothing is ever busy, nothing blocks admission, and those
// messages are taken without effect.
#include "private/znet_session_record.h"

bool znet_session_transfer_busy(const ZNetSession *) { return false; }

bool znet_session_transfer_active(const ZNetSession *) { return false; }

bool znet_session_profile_blocks(const ZNetSession *) { return false; }

void znet_session_pump_profile(ZNetSession *) {}

void znet_session_pump_transfer(ZNetSession *) {}

void znet_session_handle_later(ZNetSession *, const ZNetMsg *) {}

void znet_session_reset_later(ZNetSession *) {}
