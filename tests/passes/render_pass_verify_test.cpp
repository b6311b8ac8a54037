// With PSX_RENDER_PASS_VERIFY on (this program sets it before main, as the switch is read once a
// process), every transaction compares the machine's hash before the pass with the hash after its
// rollback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "psx_test_machine.h"
#include "render_pass.h"
#include "spu.h"

namespace {
const bool s_verify_on = setenv("PSX_RENDER_PASS_VERIFY", "1", 1) == 0;

int draw_nothing(CPUState *cpu, void *, uint32_t) {
    cpu->write_word(0x80020000, 0x12345678);
    return 1;
}
// A device the checkpoint does not hold, changed behind the bus's back: the rollback cannot
// put it back, and the verification must say so.
int touch_spu_directly(CPUState *, void *, uint32_t) {
    spu_write(0x1F801C00, 0x1234);
    return 1;
}

TEST(RenderPassVerify, RollbackThatMissesStateIsReported) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    render_pass_reset_state();
    ASSERT_TRUE(s_verify_on);
    ASSERT_EQ(render_pass_verification_enabled(), 1);
    const RenderPassRequest r{16, 0x8000, 0, 0, 320, 240};
    EXPECT_EQ(render_transaction(&cpu, &r, draw_nothing, nullptr, RENDER_PASS_MODE_PLAIN), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_transaction(&cpu, &r, touch_spu_directly, nullptr, RENDER_PASS_MODE_PLAIN), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    RenderPassStats st;
    render_pass_get_stats(&st);
    EXPECT_EQ(st.verify_checks, 2u);
    EXPECT_EQ(st.verify_mismatch, 1u);
    EXPECT_EQ(st.passes, 2u);   // a plain pass keeps its result
    EXPECT_NE(log.find("psxzorvek: RENDER PASS VERIFY mismatch (state "), std::string::npos) << log;
    render_pass_reset_state();
}
}  // namespace
