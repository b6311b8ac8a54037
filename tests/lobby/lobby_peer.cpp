// One online lobby client in a process of its own, for the lobby tests: connects to the URL as the
// display name given, prints "lobby_peer: welcome id=ID" and every other op the client dispatches
// ("lobby_peer: op NAME"), and ends with status 0 once the op of --until (default
// "turn_credentials") has been dispatched; 1 when the connection fails or ends first, or after
// --timeout seconds (default 60). With --sign-in it first signs the account in against that lobby
// URL (credentials in the --secret file), so that "hello" may carry the session.
//   Usage: lobby_peer --url URL --name NAME [--timeout S] [--until OP] [--sign-in URL --secret PATH]
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "psx_lobby.h"
#include "znet_auth.h"
#include "znet_open_url.h"

namespace {

std::string g_until = "turn_credentials";
bool g_done;

void on_op(const char *op) {
    if (strcmp(op, "welcome") == 0) printf("lobby_peer: welcome id=%s\n", psx_lobby_player_id());
    else printf("lobby_peer: op %s\n", op);
    fflush(stdout);
    if (g_until == op) g_done = true;
}

int no_browser(void *, const char *) { return 1; }

bool sign_in(const char *url, const char *secret) {
    znet_open_url_set_launcher_for_test(no_browser, nullptr);
    znet_account_set_secret_path(secret);
    znet_account_init(url);
    if (znet_account_login_begin() != 0 || !znet_account_wait_idle_for_test(60000)) return false;
    znet_account_pump();
    printf("lobby_peer: account state=%d session=%s\n", znet_account_state(), znet_account_session());
    return znet_account_state() == ZNET_ACCOUNT_SIGNED_IN;
}

}  // namespace

int main(int argc, char **argv) {
    const char *url = nullptr, *name = "", *account = nullptr, *secret = nullptr;
    double timeout = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--url")) url = argv[i + 1];
        else if (!strcmp(argv[i], "--name")) name = argv[i + 1];
        else if (!strcmp(argv[i], "--timeout")) timeout = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--until")) g_until = argv[i + 1];
        else if (!strcmp(argv[i], "--sign-in")) account = argv[i + 1];
        else if (!strcmp(argv[i], "--secret")) secret = argv[i + 1];
    }
    if (!url || (account && !secret)) {
        fprintf(stderr, "usage: lobby_peer --url URL --name NAME [--timeout S] [--until OP] [--sign-in URL --secret PATH]\n");
        return 2;
    }
    if (account && !sign_in(account, secret)) {
        printf("lobby_peer: the account did not sign in: %s\n", znet_account_error());
        return 1;
    }
    psx_lobby_set_display_name(name);
    psx_lobby_set_op_observer(on_op);
    if (psx_lobby_connect(url) != 0) {
        printf("lobby_peer: the URL was refused\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(timeout * 1000));
    while (!g_done) {
        psx_lobby_pump();
        if (!psx_lobby_connected() && !psx_lobby_connecting()) break;
        if (std::chrono::steady_clock::now() > end) {
            printf("lobby_peer: timed out\n");
            psx_lobby_disconnect();
            return 1;
        }
        poll(nullptr, 0, 2);
    }
    if (!g_done) printf("lobby_peer: the connection ended\n");
    psx_lobby_disconnect();
    return g_done ? 0 : 1;
}
