// A poll made from inside a device register access (a device's own busy-wait path) serves
// nothing; the request runs at the next poll outside the access.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "../core/core_fixture.h"
#include "debug_server.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "debug_test_client.h"

namespace {

int s_runs = 0;
int s_runs_seen_in_access = -1;

void handle_mark(int id, const char *) {
    s_runs++;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

const DebugServerCommand kMark[] = {{"mark", handle_mark}, {nullptr, nullptr}};

// Stands in for a device whose register write busy-waits and polls the server meanwhile.
void polling_register(uint32_t, uint32_t, int) {
    debug_server_poll();
    s_runs_seen_in_access = s_runs;
}

class DebugServerBus : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        s_runs = 0;
        s_runs_seen_in_access = -1;
    }
    void TearDown() override {
        memory_set_exp2_write_hook(nullptr);
        debug_server_set_cpu(nullptr);   // the fixture's CPU goes with it; later tests must not read it
        debug_server_shutdown();
        debug_server_set_extra_commands(nullptr);
    }
};

TEST_F(DebugServerBus, RegisterAccessPollWaitsForTheSafePoint) {
    int port = debug_test_free_port();
    ASSERT_GT(port, 0);
    debug_server_set_extra_commands(kMark);
    testing::internal::CaptureStdout();
    debug_server_init(port);
    testing::internal::GetCapturedStdout();
    auto reply = std::async(std::launch::async, [port] {
        std::string r;
        debug_test_request(port, "{\"cmd\":\"mark\",\"id\":6}\n", &r);
        return r;
    });
    for (int i = 0; i < 30000 && !debug_server_request_waiting(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(debug_server_request_waiting());
    memory_set_exp2_write_hook(polling_register);
    psx_write_word(0xBF802080u, 1);
    EXPECT_EQ(s_runs_seen_in_access, 0);
    EXPECT_EQ(g_debug_server_device_access, 0);
    debug_server_poll();
    EXPECT_EQ(s_runs, 1);
    EXPECT_EQ(reply.get(), "{\"id\":6,\"ok\":true}\n");
}

}  // namespace
