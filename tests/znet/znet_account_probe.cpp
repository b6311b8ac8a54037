// Signs in once against the lobby URL given, with the browser seam standing in for a browser, and
// prints the outcome: "state=N error=TEXT session=TEXT". Run inside namespaces by the account
// tests. With --exit-while-running it returns from main while the sign-in still waits for the
// lobby, once the lobby's log (LOBBY_LOG) shows the request: the program must end cleanly all
// the same.
//   Usage: znet_account_probe URL CREDENTIALS_PATH [--exit-while-running LOBBY_LOG]
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "znet_auth.h"
#include "znet_open_url.h"

namespace {
int opened(void *, const char *) { return 1; }

// Waits up to 60 s for the lobby to log a request: on a loaded machine the job's connection and
// TLS handshake take a while.
bool lobby_has_request(const char *log) {
    for (int i = 0; i < 6000; i++) {
        std::ifstream f(log);
        std::stringstream text;
        text << f.rdbuf();
        if (text.str().find("\"path\"") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
}  // namespace

int main(int argc, char **argv) {
    const bool exit_early = argc == 5 && strcmp(argv[3], "--exit-while-running") == 0;
    if (argc != 3 && !exit_early) {
        fprintf(stderr, "usage: znet_account_probe URL CREDENTIALS_PATH [--exit-while-running LOBBY_LOG]\n");
        return 2;
    }
    znet_open_url_set_launcher_for_test(opened, nullptr);
    znet_account_set_secret_path(argv[2]);
    znet_account_init(argv[1]);
    if (znet_account_login_begin() != 0) return 1;
    if (exit_early) {
        if (!lobby_has_request(argv[4])) fprintf(stderr, "the lobby never got the request\n");
        printf("leaving with state=%d\n", znet_account_state());
        return 0;
    }
    if (!znet_account_wait_idle_for_test(60000)) return 1;
    znet_account_pump();
    printf("state=%d error=%s session=%s\n", znet_account_state(), znet_account_error(), znet_account_session());
    return 0;
}
