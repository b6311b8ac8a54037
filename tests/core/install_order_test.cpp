// The runtime's install step fills the core's observer lists in the order the layers' calls
// keep: at the safe point save states, the netplay snapshot, the self-check and rewind, then the
// debug server's service poll; at the game's entry the drive before the boot snapshot; a bound
// CPU context reaches the debug layer's profile before netplay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_install.h"
#include "psx_observers.h"

namespace {

std::vector<std::string> names(PsxObserverList list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < psx_observer_count(list); i++) out.push_back(psx_observer_name(list, i));
    return out;
}

struct OrderCase {
    const char *name;
    PsxObserverList list;
    std::vector<std::string> want;
};

class RuntimeInstall : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RuntimeInstall, ListsTakeTheLayersInTheirOrder) {
    psx_runtime_install();
    psx_runtime_install();   // a second install changes nothing
    EXPECT_EQ(names(GetParam().list), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RuntimeInstall,
    ::testing::Values(OrderCase{"safe_point", PSX_OBSERVE_SAFE_POINT, {"save states", "netplay snapshot", "self-check", "rewind"}},
                      OrderCase{"service", PSX_OBSERVE_SERVICE, {"debug server"}},
                      OrderCase{"game_start", PSX_OBSERVE_GAME_START, {"drive", "boot snapshot"}},
                      OrderCase{"cpu_bound", PSX_OBSERVE_CPU_BOUND, {"guest cycle profile", "netplay"}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
