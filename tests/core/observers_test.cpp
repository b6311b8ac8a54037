// The core's observer lists on the core alone (no layer installed, fake devices): registration
// answers, and the order in which the safe point and the VBlank call their observers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_state.h"
#include "dma.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_observers.h"
#include "psx_video_timing.h"
#include "timers.h"

namespace {

// The callbacks obs_a to obs_e and a fake device's VBlank step each append a record to one shared
// list, s_calls, and the tests compare the names in it with the expected order. The ObserverList
// tests work on the registration calls without starting a machine, while the CoreAlone tests start
// one and drive it to a safe point or through one VBlank. Observer lists outlive a test, so each
// test, or its fixture, takes out what it added.
struct Call {
    std::string who;
    const CPUState *cpu;
    uint32_t pc;
    uint64_t frame;
};
std::vector<Call> s_calls;

// The frame counter is read during the callback, so a record shows whether the counter had already
// moved by then.
void note(const char *who, CPUState *cpu, uint32_t pc) { s_calls.push_back({who, cpu, pc, psx_frame_count()}); }
void obs_a(CPUState *cpu, uint32_t pc) { note("a", cpu, pc); }
void obs_b(CPUState *cpu, uint32_t pc) { note("b", cpu, pc); }
void obs_c(CPUState *cpu, uint32_t pc) { note("c", cpu, pc); }
void obs_d(CPUState *cpu, uint32_t pc) { note("d", cpu, pc); }
void obs_e(CPUState *cpu, uint32_t pc) { note("e", cpu, pc); }
void device_vblank(void) { note("device", nullptr, 0); }

// A device that only watches the VBlank.
PsxDevice watcher(void) {
    PsxDevice d{};
    d.name = "watcher";
    // Zero is itself a DMA channel number, so the zeroed fields are overwritten with -1.
    d.dma[0].channel = d.dma[1].channel = -1;
    d.vblank = device_vblank;
    return d;
}
const PsxDevice kVblankWatcher = watcher();

class CoreAlone : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the pointer array stays valid after SetUp returns.
        static const PsxDevice *const list[] = {&g_dma_device, &g_timers_device, &g_vblank_device, &kVblankWatcher};
        PsxMachineConfig cfg{};
        cfg.devices = list;
        cfg.device_count = sizeof list / sizeof list[0];
        char err[256];
        ASSERT_TRUE(psx_machine_start(&cfg, &cpu, err, sizeof err)) << err;
        // TearDown leaves the records alone, so those of an earlier test are dropped here.
        s_calls.clear();
    }
    void TearDown() override {
        // Tries every callback on every list these tests use and ignores the answers, since most
        // pairs are not registered. This also cleans up when an ASSERT ended the test early.
        for (PsxObserverList list : {PSX_OBSERVE_SAFE_POINT, PSX_OBSERVE_SERVICE, PSX_OBSERVE_FRAME})
            for (PsxObserverFn fn : {obs_a, obs_b, obs_c, obs_d}) psx_observer_remove(list, fn);
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const Call &c : s_calls) out.push_back(c.who);
        return out;
    }
    CPUState cpu;
};

TEST(ObserverList, RegistrationAnswersAndOrder) {
    const PsxObserverList l = PSX_OBSERVE_FRAME;
    EXPECT_EQ(psx_observer_add(l, "a", obs_a, nullptr), PSX_OBSERVE_OK);
    EXPECT_EQ(psx_observer_add(l, "c", obs_c, nullptr), PSX_OBSERVE_OK);
    EXPECT_EQ(psx_observer_add(l, "b", obs_b, "c"), PSX_OBSERVE_OK);        // between a and c
    EXPECT_EQ(psx_observer_add(l, "d", obs_d, "absent"), PSX_OBSERVE_OK);   // no such entry: at the end
    EXPECT_EQ(psx_observer_add(l, "again", obs_a, nullptr), PSX_OBSERVE_DUPLICATE);   // the same callback
    EXPECT_EQ(psx_observer_add(l, "b", obs_e, nullptr), PSX_OBSERVE_DUPLICATE);       // the same name
    // obs_a is already registered, yet the answer is not DUPLICATE: bad arguments are recognised
    // first.
    EXPECT_EQ(psx_observer_add(l, "", obs_a, nullptr), PSX_OBSERVE_BAD_ARGUMENT);
    EXPECT_EQ(psx_observer_add(l, "x", nullptr, nullptr), PSX_OBSERVE_BAD_ARGUMENT);
    EXPECT_EQ(psx_observer_add(PSX_OBSERVE_LIST_COUNT, "x", obs_a, nullptr), PSX_OBSERVE_BAD_ARGUMENT);
    std::vector<std::string> names;
    for (size_t i = 0; i < psx_observer_count(l); i++) names.push_back(psx_observer_name(l, i));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(psx_observer_remove(l, obs_b), PSX_OBSERVE_OK);
    EXPECT_EQ(psx_observer_remove(l, obs_b), PSX_OBSERVE_BAD_ARGUMENT);
    s_calls.clear();
    // The observers only store the context pointer, so null will do. With b removed, a, c and d
    // remain, hence three records.
    psx_observers_run(l, nullptr, 7);
    EXPECT_EQ(s_calls.size(), 3u);
    for (PsxObserverFn fn : {obs_a, obs_c, obs_d}) EXPECT_EQ(psx_observer_remove(l, fn), PSX_OBSERVE_OK);
    EXPECT_EQ(psx_observer_count(l), 0u);
}

TEST(ObserverList, FullListRefusesOneMore) {
    // Distinct callbacks: lambdas without captures, one per slot.
    static const PsxObserverFn fns[PSX_OBSERVERS_MAX + 1] = {
        [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {},
        [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {},
        [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {},
        [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {}, [](CPUState *, uint32_t) {},
        [](CPUState *, uint32_t) {}};
    // Both tables hold 17 entries for a limit of 16. A smaller limit would not compile, and a
    // larger one would leave null callbacks at the end, which registration refuses.
    static const char *const names[PSX_OBSERVERS_MAX + 1] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7", "8",
                                                             "9", "10", "11", "12", "13", "14", "15", "16"};
    const PsxObserverList l = PSX_OBSERVE_GAME_START;
    for (int i = 0; i < PSX_OBSERVERS_MAX; i++) ASSERT_EQ(psx_observer_add(l, names[i], fns[i], nullptr), PSX_OBSERVE_OK);
    EXPECT_EQ(psx_observer_add(l, names[PSX_OBSERVERS_MAX], fns[PSX_OBSERVERS_MAX], nullptr), PSX_OBSERVE_FULL);
    // Includes the refused last callback, so the answers are not checked.
    for (PsxObserverFn fn : fns) psx_observer_remove(l, fn);
    EXPECT_EQ(psx_observer_count(l), 0u);
}

// The maintenance polls at the safe point's cadence: the safe-point observers in registration
// order with the context and the resume pc, then the service polls.
TEST_F(CoreAlone, SafePointCallsItsPollsInRegistrationOrder) {
    ASSERT_EQ(psx_observer_add(PSX_OBSERVE_SAFE_POINT, "a", obs_a, nullptr), PSX_OBSERVE_OK);
    ASSERT_EQ(psx_observer_add(PSX_OBSERVE_SAFE_POINT, "c", obs_c, nullptr), PSX_OBSERVE_OK);
    ASSERT_EQ(psx_observer_add(PSX_OBSERVE_SERVICE, "d", obs_d, nullptr), PSX_OBSERVE_OK);
    // b goes in before c, giving a, b, c. Although d was registered earlier than b, it still runs
    // last because it is on the service list.
    ASSERT_EQ(psx_observer_add(PSX_OBSERVE_SAFE_POINT, "b", obs_b, "c"), PSX_OBSERVE_OK);
    const uint32_t pc = 0x80010040u;
    // One call need not reach the polls, so the loop repeats until the first records appear, at
    // most 16384 times. Stopping there leaves one round in s_calls.
    for (int i = 0; i < 0x4000 && s_calls.empty(); i++) psx_check_interrupts_at(&cpu, pc);
    // An ASSERT, because the checks below index four records.
    ASSERT_EQ(order(), (std::vector<std::string>{"a", "b", "c", "d"}));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s_calls[i].cpu, &cpu);
        EXPECT_EQ(s_calls[i].pc, pc);
    }
    // Service observers get no context, unlike the three before.
    EXPECT_EQ(s_calls[3].cpu, nullptr);
}

// One VBlank: the devices' VBlank steps in device-list order, then the frame observers in
// registration order, each after the frame counter moved.
TEST_F(CoreAlone, VblankCallsDevicesThenFrameObserversAfterTheCounterMoved) {
    // b is registered before a, so sorting by name would fail the check.
    ASSERT_EQ(psx_observer_add(PSX_OBSERVE_FRAME, "b", obs_b, nullptr), PSX_OBSERVE_OK);
    ASSERT_EQ(psx_observer_add(PSX_OBSERVE_FRAME, "a", obs_a, nullptr), PSX_OBSERVE_OK);
    const uint64_t frame = psx_frame_count();
    psx_advance_cycles_slow(g_psx_video.vblank_cycles);
    ASSERT_EQ(order(), (std::vector<std::string>{"device", "b", "a"}));
    // This covers the device's record too: if the counter was 5 before the advance, all three must
    // have seen 6.
    for (const Call &c : s_calls) EXPECT_EQ(c.frame, frame + 1) << c.who;
    // Bit 0 of the interrupt status register is the VBlank request.
    EXPECT_EQ(i_stat & 1u, 1u);
}

}  // namespace
