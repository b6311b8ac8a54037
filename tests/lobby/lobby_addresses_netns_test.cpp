// The launcher's local address services in network namespaces: only loopback gives
// "Unavailable", two veth interfaces are both listed, and an address on both appears once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_test_netns.h"

namespace {

// A final newline adds no empty line: "a\nb\n" gives "a" and "b". A last line without a newline is
// kept, because substr cuts the oversized length at the end of the text.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(LobbyAddresses, OnlyLoopbackIsUnavailable) {
    std::string why;
    if (!psx_netns_isolated_available(&why)) GTEST_SKIP() << why;
    const PsxRunOutput r = psx_netns_run_isolated({LOBBY_ADDRESSES_PROBE});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list has no "address" line, and asking for entry 0 returns 0 and leaves an empty address
    // text, which the probe prints as "zeroed".
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>({"local_ip 0 Unavailable", "first 0 zeroed"}));
}

TEST(LobbyAddresses, TwoVethsListedWithASharedAddressOnce) {
    std::string why;
    if (!psx_netns_isolated_available(&why)) GTEST_SKIP() << why;
    const std::string ip = psx_netns_program("ip");
    // The && chain stops at the first command that fails, and exec replaces the shell, so the
    // status checked below is that of the failed command or of the probe itself.
    const std::string script = ip + " link add zv0 type veth peer name zv1 && " + ip +
                               " addr add 10.91.0.1/24 dev zv0 && " + ip + " addr add 10.91.1.1/24 dev zv1 && " + ip +
                               " addr add 10.91.2.1/24 dev zv0 && " + ip + " addr add 10.91.2.1/24 dev zv1 && " + ip +
                               " link set zv0 up && " + ip + " link set zv1 up && exec " LOBBY_ADDRESSES_PROBE;
    const PsxRunOutput r = psx_netns_run_isolated({"/bin/sh", "-c", script});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>({"local_ip 1 10.91.0.1", "address 10.91.0.1 zv0",
                                                         "address 10.91.1.1 zv1", "address 10.91.2.1 zv0",
                                                         "first 1 filled"}));
}

}  // namespace
