// The hooks psx_exit runs before exit: last added first, each once, also when a hook exits again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "psx_exit.h"

namespace {

void first(void) { std::fputs("first\n", stderr); }
void second(void) { std::fputs("second\n", stderr); }
void again(void) {
    std::fputs("again\n", stderr);
    psx_exit(9);   // an exit inside a hook does not run the hooks a second time
}

TEST(ExitHooks, RunLastAddedFirstOnceThenExitWithTheStatus) {
    EXPECT_EXIT(
        {
            if (psx_exit_hook_add(first) != PSX_EXIT_HOOK_OK || psx_exit_hook_add(second) != PSX_EXIT_HOOK_OK ||
                psx_exit_hook_add(first) != PSX_EXIT_HOOK_DUPLICATE || psx_exit_hook_add(nullptr) != PSX_EXIT_HOOK_BAD_ARGUMENT)
                std::exit(99);
            psx_exit(3);
        },
        ::testing::ExitedWithCode(3), "^second\nfirst\n$");
    EXPECT_EXIT(
        {
            psx_exit_hook_add(first);
            psx_exit_hook_add(again);
            psx_exit(3);
        },
        ::testing::ExitedWithCode(9), "^again\n$");
}

}  // namespace
