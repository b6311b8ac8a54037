// The freeze heartbeat thread and its dumps: the heartbeat file while paused and after, dump
// names within one second, the presentation counters, and the main thread's stack taken while it
// spins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_present.h"
#include "freeze_heartbeat.h"
#include "host_present_cadence.h"
#include "psx_install.h"

// Spins until flag is set; entered, when given, is set first.
extern "C" __attribute__((noinline)) void psx_test_spin_until(std::atomic<int> *flag, std::atomic<int> *entered) {
    if (entered) entered->store(1);
    while (!flag->load()) asm volatile("" ::: "memory");
}

namespace {

std::string s_dir;

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int ring_entries(const std::string &text) {
    int n = 0;
    for (size_t p = text.find("{\"wall\":"); p != std::string::npos; p = text.find("{\"wall\":", p + 1)) n++;
    return n;
}

// One heartbeat thread for the whole program, started paused from the main thread.
class FreezeHeartbeat : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!s_dir.empty()) return;
        psx_runtime_install();   // the dumps read the host's presentation counters
        char tmpl[] = "/tmp/psx_freeze_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_dir = tmpl;
        freeze_heartbeat_set_dir(s_dir.c_str());
        freeze_heartbeat_set_paused(1);
        ASSERT_EQ(freeze_heartbeat_start("psx-runtime"), 1);
        ASSERT_EQ(freeze_heartbeat_start("other"), 1);   // no second thread
    }
};

TEST_F(FreezeHeartbeat, PauseEmptiesTheRingAndResumingRefillsIt) {
    freeze_heartbeat_set_paused(1);
    // A beat written while paused, for at most 60 s (the beats are ~100 ms apart).
    std::string paused;
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 50) {
        paused = read_file(freeze_heartbeat_file_path());
        if (paused.find("\"backend\"") != std::string::npos && ring_entries(paused) == 0) break;
        usleep(50 * 1000);
    }
    ASSERT_NE(paused.find("\"backend\":\"psx-runtime\""), std::string::npos) << paused;
    EXPECT_EQ(ring_entries(paused), 0);
    EXPECT_NE(paused.find("\"fatal\":null"), std::string::npos);
    const auto resumed_at = std::chrono::steady_clock::now();
    freeze_heartbeat_set_paused(0);
    // The beats are ~100 ms apart; a loaded machine may delay the thread, so read on until the
    // refill shows, for at most 60 s.
    std::string resumed;
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 50) {
        usleep(50 * 1000);
        resumed = read_file(freeze_heartbeat_file_path());
        if (ring_entries(resumed) >= 2) break;
    }
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resumed_at);
    freeze_heartbeat_set_paused(1);
    EXPECT_GE(ring_entries(resumed), 2);
    // Only beats since the resume (at least 100 ms apart), however long this thread was held.
    EXPECT_LE(ring_entries(resumed), 1 + since.count() / 100) << since.count() << " ms";
    EXPECT_NE(resumed.find("\"automatic_freeze_dumps\":0"), std::string::npos);
}

TEST_F(FreezeHeartbeat, TwoDumpsInOneSecondDifferBySequence) {
    char a[128], b[128];
    ASSERT_TRUE(freeze_dump_format_path(a, sizeof a, "psx-runtime", 1700000000, 0));
    EXPECT_STREQ(a, "psx_freeze_dump_psx-runtime_1700000000_0.json");
    EXPECT_FALSE(freeze_dump_format_path(b, 20, "psx-runtime", 1700000000, 1));
    EXPECT_FALSE(freeze_dump_format_path(nullptr, 20, "x", 1, 1));
    ASSERT_EQ(freeze_dump_write_kind(3), 1);
    std::string first = freeze_dump_last_path();
    ASSERT_EQ(freeze_dump_write_kind(3), 1);
    std::string second = freeze_dump_last_path();
    // The same name up to the sequence number, which counts on by one (dumps of other tests in
    // this program may have taken the first numbers).
    const size_t cut = first.rfind('_');
    ASSERT_NE(cut, std::string::npos);
    const unsigned seq = (unsigned)std::stoul(first.substr(cut + 1));
    if (second.substr(0, cut) == first.substr(0, cut)) {   // not across a second boundary
        EXPECT_EQ(second, first.substr(0, cut + 1) + std::to_string(seq + 1) + ".json");
    }
    EXPECT_NE(first, second);
    std::string text = read_file(first);
    EXPECT_NE(text.find("\"wedge_kind_name\":\"slow_frames\""), std::string::npos);
    EXPECT_NE(text.find("\"main_stack\":[]"), std::string::npos);          // written on the main thread
    EXPECT_NE(text.find("\"main_stack_samples\":[]"), std::string::npos);
    EXPECT_NE(text.find("\"ram_peeks\":{\"ra\":"), std::string::npos);
}

// The header's keys, one per line before the heartbeat ring, in the file's order.
TEST_F(FreezeHeartbeat, DumpHeaderListsItsCountersInOrder) {
    ASSERT_EQ(freeze_dump_write_kind(2), 1);
    std::istringstream in(read_file(freeze_dump_last_path()));
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  \"", 0) != 0) continue;
        const std::string key = line.substr(3, line.find('"', 3) - 3);
        keys.push_back(key);
        if (key == "heartbeat_ring") break;
    }
    const std::vector<std::string> want = {
        "backend", "wall_clock_epoch", "frame_count", "psx_cycle_count", "current_func", "last_store_pc",
        "total_checks", "dispatch_count", "in_exception", "exception_entries", "exception_reentry_blocks", "sio_stat",
        "sio_ctrl", "sio_card_active", "i_stat", "i_mask", "mc_max_state", "tx_writes", "dirty_ram_blocks",
        "dirty_ram_insns", "dirty_pump_max_gap_insns", "dirty_pump_count", "tcp_send_stall_ms", "tcp_clients_dropped",
        "bail_first", "bail_resolved", "bail_flattened", "bail_anomaly", "present_slow_count",
        "present_vsync_disabled", "wedge_kind", "wedge_kind_name", "caps", "heartbeat_ring"};
    EXPECT_EQ(keys, want);
}

TEST_F(FreezeHeartbeat, DumpCarriesThePresentationCounters) {
    const uint32_t slow = g_present_slow_count;
    const int vsync_off = g_present_vsync_disabled;
    g_present_slow_count = 3;
    g_present_vsync_disabled = 1;
    ASSERT_EQ(freeze_dump_write_kind(2), 1);
    g_present_slow_count = slow;
    g_present_vsync_disabled = vsync_off;
    const std::string text = read_file(freeze_dump_last_path());
    EXPECT_NE(text.find("  \"present_slow_count\":3,\n  \"present_vsync_disabled\":1,\n"), std::string::npos);
}

TEST_F(FreezeHeartbeat, MainStackNamesTheFunctionItSpinsIn) {
    std::atomic<int> done{0}, spinning{0};
    std::string stack;
    std::thread sampler([&] {
        while (!spinning.load()) std::this_thread::yield();
        FILE *f = tmpfile();
        freeze_dump_main_stack_json(f);
        rewind(f);
        char buf[65536];
        size_t n = fread(buf, 1, sizeof buf, f);
        stack.assign(buf, n);
        fclose(f);
        done.store(1);
    });
    psx_test_spin_until(&done, &spinning);
    sampler.join();
    EXPECT_EQ(stack.find("[{\"depth\":0,\"addr\":\"0x"), 0u) << stack;
    EXPECT_NE(stack.find("\"symbol\":\"psx_test_spin_until\""), std::string::npos) << stack;
}

TEST_F(FreezeHeartbeat, SpinDumpFromAnotherThreadTakesEightSamples) {
    std::atomic<int> done{0};
    std::string path;
    std::thread dumper([&] {
        if (freeze_dump_write_kind(5)) path = freeze_dump_last_path();
        done.store(1);
    });
    psx_test_spin_until(&done, nullptr);
    dumper.join();
    ASSERT_FALSE(path.empty());
    std::string text = read_file(path);
    size_t at = text.find("\"main_stack_samples\":[");
    ASSERT_NE(at, std::string::npos);
    int arrays = 0;
    for (size_t p = text.find("[{\"depth\":0", at); p != std::string::npos; p = text.find("[{\"depth\":0", p + 1)) arrays++;
    EXPECT_EQ(arrays, 8);
}

}  // namespace
