// Network namespaces for the netplay tests, which talk only to 127.0.0.1 or inside namespaces
// they made. A namespace belongs to a process, not a thread: the code under test runs in a child
// program started inside it.
//   - Isolated: the child runs under `unshare -rn` (a user and network namespace of its own with
//     only lo, brought up), which ends with the child.
//   - A pair: two uniquely named `ip netns` namespaces joined by a veth pair on 10.77.0.0/24,
//     side A 10.77.0.2 and side B 10.77.0.1, each with its default route through the other and
//     lo up; removed again when the object goes.
// Where namespaces cannot be made the helpers say why, for GTEST_SKIP.
#pragma once
#include <string>
#include <vector>

#include "psx_test_psxrun.h"

// The program of that name on PATH (ip, nft, unshare …), or the name when there is none.
std::string psx_netns_program(const std::string &name);

// Whether isolated namespaces can be made here; when not, why.
bool psx_netns_isolated_available(std::string *why);
// The command line that runs argv (argv[0] a path) in an isolated namespace.
std::vector<std::string> psx_netns_isolated_command(const std::vector<std::string> &argv);
// Runs argv there and waits for it.
PsxRunOutput psx_netns_run_isolated(const std::vector<std::string> &argv);

class PsxNetnsPair {
public:
    enum Side { A, B };
    static constexpr const char *kAddressA = "10.77.0.2";
    static constexpr const char *kAddressB = "10.77.0.1";

    PsxNetnsPair();
    ~PsxNetnsPair();
    PsxNetnsPair(const PsxNetnsPair &) = delete;
    PsxNetnsPair &operator=(const PsxNetnsPair &) = delete;

    // False when the namespaces could not be made; why() then says what failed.
    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }
    const std::string &name(Side side) const { return side == A ? ns_a_ : ns_b_; }
    const std::string &interface(Side side) const { return side == A ? veth_a_ : veth_b_; }

    // The command line that runs argv (argv[0] a path) inside one side, and a run of it.
    std::vector<std::string> command(Side side, const std::vector<std::string> &argv) const;
    PsxRunOutput run(Side side, const std::vector<std::string> &argv) const;

private:
    bool ip(const std::vector<std::string> &args);
    std::string ns_a_, ns_b_, veth_a_, veth_b_;
    bool made_a_ = false, made_b_ = false, ok_ = false;
    std::string why_;
};
