// Local addresses: the ranking of given lists (default route, classes, repeats, capacity) and
// this machine's list as a child sees it inside namespaces this test made: lo alone, and a veth
// pair with the default route through the other side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "psx_test_netns.h"
#include "znet_address.h"
#include "znet_address_rank.h"

namespace {

uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// One row of the ranking table. A default_route of 0 means there is none; otherwise it is the
// local address that should come first, and it has no effect if the list lacks it.
struct RankCase {
    const char *name;
    std::vector<ZNetIpv4Address> addresses;
    uint32_t default_route;
    std::vector<std::string> want;   // "ip interface"
};

class Ranking : public ::testing::TestWithParam<RankCase> {};

TEST_P(Ranking, ListsEachAddressOnceInRankOrder) {
    const RankCase &c = GetParam();
    ZNetIpv4Candidate out[16];
    // Filling with a nonzero byte makes a field the function failed to write or terminate show up
    // as wrong text instead of passing as an empty string.
    std::memset(out, 0x5A, sizeof out);
    const int n = znet_ipv4_normalize_candidates(c.addresses.data(), c.addresses.size(), c.default_route, out, 16);
    // Stops here on a wrong count, since the loop below reads n entries of out.
    ASSERT_EQ(n, (int)c.want.size());
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) got.push_back(std::string(out[i].ip) + " " + out[i].interface_name);
    EXPECT_EQ(got, c.want);
}

// Listed with the link-local address first, so returning the input order unchanged would fail
// every row that uses it.
const std::vector<ZNetIpv4Address> kLaptop = {
    {ip(169, 254, 7, 1), "eth0"}, {ip(10, 8, 0, 2), "tun0"}, {ip(192, 168, 1, 20), "wlan0"}};

INSTANTIATE_TEST_SUITE_P(
    Table, Ranking,
    ::testing::Values(
        RankCase{"wifi_default_route", kLaptop, ip(192, 168, 1, 20),
                 {"192.168.1.20 wlan0", "10.8.0.2 tun0", "169.254.7.1 eth0"}},
        RankCase{"no_default_route", kLaptop, 0, {"10.8.0.2 tun0", "192.168.1.20 wlan0", "169.254.7.1 eth0"}},
        RankCase{"default_route_not_listed", kLaptop, ip(192, 168, 1, 99),
                 {"10.8.0.2 tun0", "192.168.1.20 wlan0", "169.254.7.1 eth0"}},
        RankCase{"public_between_shared_and_link_local",
                 {{ip(127, 0, 0, 1), "lo"}, {ip(203, 0, 113, 5), "eth1"}, {ip(169, 254, 1, 1), "eth2"},
                  {ip(100, 64, 0, 9), "wwan0"}, {ip(172, 16, 4, 4), "br0"}},
                 0,
                 {"172.16.4.4 br0", "100.64.0.9 wwan0", "203.0.113.5 eth1", "169.254.1.1 eth2", "127.0.0.1 lo"}},
        RankCase{"one_address_two_interfaces",
                 {{ip(10, 0, 0, 7), "zz1"}, {ip(10, 0, 0, 7), "aa1"}, {ip(127, 0, 0, 1), "lo"}},
                 0,
                 {"10.0.0.7 aa1", "127.0.0.1 lo"}},
        RankCase{"class_edges",
                 {{ip(172, 32, 0, 1), "a"}, {ip(172, 31, 255, 255), "b"}, {ip(100, 128, 0, 1), "c"},
                  {ip(100, 63, 255, 255), "d"}, {ip(11, 0, 0, 1), "e"}},
                 0,
                 {"172.31.255.255 b", "11.0.0.1 e", "100.63.255.255 d", "100.128.0.1 c", "172.32.0.1 a"}},
        RankCase{"unusable_addresses_dropped",
                 {{ip(0, 1, 2, 3), "x"}, {ip(224, 0, 0, 1), "x"}, {ip(255, 255, 255, 255), "x"},
                  {ip(223, 255, 255, 255), "y"}, {ip(1, 0, 0, 0), "y"}},
                 0,
                 {"1.0.0.0 y", "223.255.255.255 y"}},
        RankCase{"unnamed_interfaces", {{ip(10, 1, 1, 1), nullptr}, {ip(10, 1, 1, 2), ""}}, 0,
                 {"10.1.1.1 Unnamed interface", "10.1.1.2 Unnamed interface"}},
        RankCase{"empty", {}, 0, {}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Ranking, CapacityAndArguments) {
    const int all = (int)kLaptop.size();
    // A null output with capacity 0 is a valid way to ask for the count alone.
    EXPECT_EQ(znet_ipv4_normalize_candidates(kLaptop.data(), kLaptop.size(), 0, nullptr, 0), all);
    ZNetIpv4Candidate one[2];
    std::memset(one, 0, sizeof one);
    // The result is the full count even though only one entry fits; the zeroed second slot shows
    // that nothing was written past the capacity.
    EXPECT_EQ(znet_ipv4_normalize_candidates(kLaptop.data(), kLaptop.size(), 0, one, 1), all);
    EXPECT_STREQ(one[0].ip, "10.8.0.2");
    EXPECT_STREQ(one[1].ip, "");
    EXPECT_EQ(znet_ipv4_normalize_candidates(nullptr, 1, 0, one, 1), -1);
    EXPECT_EQ(znet_ipv4_normalize_candidates(kLaptop.data(), kLaptop.size(), 0, nullptr, 1), -1);
    // 2147483648 is one more than the largest int, so the count could not be returned. It must be
    // refused before any entry is read, as the array holds only three.
    EXPECT_EQ(znet_ipv4_normalize_candidates(kLaptop.data(), 2147483648u, 0, one, 1), -1);
    EXPECT_EQ(znet_ipv4_enumerate(nullptr, 3), -1);

    ZNetRankedAddress a{ip(10, 0, 0, 1), "b", 0, ZNET_ADDR_PRIVATE}, b = a;
    EXPECT_EQ(ranked_candidate_compare(&a, &b), 0);
    std::strcpy(b.name, "a");
    EXPECT_GT(ranked_candidate_compare(&a, &b), 0);
    b.default_route = 1;
    b.addr_class = ZNET_ADDR_LOOPBACK;
    // b is now a loopback address but has the default route, and still sorts before the private a:
    // the route is compared before the class.
    EXPECT_GT(ranked_candidate_compare(&a, &b), 0);
}

// The probe's lines: "default ...", one per address, "count n".
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // For the last piece without a newline, end is npos and substr clamps the length to the
        // text. A trailing newline adds no empty line, so "a\nb\n" gives two entries.
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(LocalAddresses, LoopbackOnlyInAnIsolatedNamespace) {
    std::string why;
    if (!psx_netns_isolated_available(&why)) GTEST_SKIP() << why;
    const PsxRunOutput r = psx_netns_run_isolated({ZNET_ENUMERATE_PROBE});
    // Status comes first, so a probe that failed reports its error output rather than a confusing
    // difference in lines.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), std::vector<std::string>({"default none", "127.0.0.1 lo", "count 1"}));
}

TEST(LocalAddresses, VethWithDefaultRouteComesFirst) {
    // Must stay in scope while the probe runs and while its interface name is read below.
    PsxNetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << pair.why();
    const PsxRunOutput r = pair.run(PsxNetnsPair::A, {ZNET_ENUMERATE_PROBE});
    ASSERT_EQ(r.status, 0) << r.err;
    // The default line carries side A's own address, not the peer's that the route goes through.
    const std::vector<std::string> want = {std::string("default ") + PsxNetnsPair::kAddressA,
                                           std::string(PsxNetnsPair::kAddressA) + " " + pair.interface(PsxNetnsPair::A),
                                           "127.0.0.1 lo", "count 2"};
    EXPECT_EQ(lines_of(r.out), want);
}

}  // namespace
