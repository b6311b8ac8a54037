// quit ends the process with status 0 after naming its exit origin.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "debug_crash_trace.h"
#include "debug_server.h"
#include "debug_test_client.h"

namespace {

void say_exit_origin() {
    const char *origin = psx_crash_trace_exit_origin();
    fprintf(stderr, "exit origin %s\n", origin ? origin : "(none)");
}

// The port is picked in the child, right before its bind: the parent's pick would wait for the
// child's start, and another process can take the port meanwhile.
[[noreturn]] void serve_until_quit() {
    atexit(say_exit_origin);
    const int port = debug_test_free_port();
    debug_server_init(port);
    std::thread([port] {
        std::string reply;
        debug_test_request(port, "{\"cmd\":\"quit\",\"id\":8}\n", &reply);
    }).detach();
    for (int i = 0; i < 60000; i++) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fprintf(stderr, "quit never came\n");
    _Exit(3);
}

TEST(DebugServerQuitDeathTest, ExitsWithStatusZeroAsTcpQuit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(serve_until_quit(), ::testing::ExitedWithCode(0), "exit origin tcp_quit");
}

}  // namespace
