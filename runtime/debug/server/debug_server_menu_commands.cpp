// The runtime disc menu driven by a client: open, close, select, insert, a menu button, or only
// the status, answered with the menu's and the tray's state. While the menu is open its loop
// holds the guest and keeps serving the client, so a whole disc change can be scripted.
#include <climits>
#include <cstring>

#include "debug_host_hooks.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"

namespace {
const char *yes(bool b) { return b ? "true" : "false"; }
}  // namespace

void handle_runtime_menu(int id, const char *line) {
    const DebugDiscMenuHooks &menu = debug_host_hooks().disc_menu;
    if (!menu.open || !menu.close || !menu.select || !menu.insert || !menu.input || !menu.is_open || !menu.selected ||
        !menu.mounted || !menu.tray_events || !menu.tray_last_result)
        return debug_server_send_fail(id, "not available in this build");
    char op[32] = "";
    int n, button;
    if (debug_arg_text(id, line, "op", op, sizeof op) < 0 || !debug_arg_int(id, line, "n", 0, INT_MIN, INT_MAX, &n) ||
        !debug_arg_int(id, line, "button", -1, INT_MIN, INT_MAX, &button))
        return;
    bool ok = true;
    if (std::strcmp(op, "open") == 0) ok = menu.open() != 0;
    else if (std::strcmp(op, "close") == 0) menu.close();
    else if (std::strcmp(op, "select") == 0) ok = menu.select(n) != 0;
    else if (std::strcmp(op, "insert") == 0) ok = menu.insert() != 0;
    else if (std::strcmp(op, "input") == 0) menu.input(button, 0);
    else if (op[0] && std::strcmp(op, "status") != 0) ok = false;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d}",
                          id, yes(ok), yes(menu.is_open() != 0), menu.selected(), menu.mounted(),
                          (unsigned long long)menu.tray_events(), menu.tray_last_result());
}
