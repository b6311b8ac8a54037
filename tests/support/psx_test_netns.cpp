#include "psx_test_netns.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace {

std::string first_line(const PsxRunOutput &r) {
    const std::string &text = r.err.empty() ? r.out : r.err;
    return text.substr(0, text.find('\n'));
}

PsxRunOutput run_argv(const std::vector<std::string> &argv) {
    return psx_test_psxrun(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

std::atomic<int> s_pairs{0};

}  // namespace

std::string psx_netns_program(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

std::vector<std::string> psx_netns_isolated_command(const std::vector<std::string> &argv) {
    // The script is fixed; argv reaches the child as the shell's own arguments, never as text.
    std::vector<std::string> cmd = {psx_netns_program("unshare"), "-rn", psx_netns_program("sh"), "-c",
                                    "ip link set lo up && exec \"$@\"", "sh"};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

PsxRunOutput psx_netns_run_isolated(const std::vector<std::string> &argv) {
    return run_argv(psx_netns_isolated_command(argv));
}

bool psx_netns_isolated_available(std::string *why) {
    const PsxRunOutput r = psx_netns_run_isolated({psx_netns_program("true")});
    if (r.status == 0) return true;
    if (why) *why = "cannot make a network namespace with unshare -rn: " + first_line(r);
    return false;
}

PsxNetnsPair::PsxNetnsPair() {
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(s_pairs++);
    ns_a_ = "psxz" + tag + "a";
    ns_b_ = "psxz" + tag + "b";
    veth_a_ = "zv" + tag + "a";
    veth_b_ = "zv" + tag + "b";
    made_a_ = ip({"netns", "add", ns_a_});
    made_b_ = made_a_ && ip({"netns", "add", ns_b_});
    ok_ = made_b_ && ip({"link", "add", veth_a_, "netns", ns_a_, "type", "veth", "peer", "name", veth_b_, "netns", ns_b_}) &&
          ip({"-n", ns_a_, "addr", "add", std::string(kAddressA) + "/24", "dev", veth_a_}) &&
          ip({"-n", ns_b_, "addr", "add", std::string(kAddressB) + "/24", "dev", veth_b_}) &&
          ip({"-n", ns_a_, "link", "set", "lo", "up"}) && ip({"-n", ns_b_, "link", "set", "lo", "up"}) &&
          ip({"-n", ns_a_, "link", "set", veth_a_, "up"}) && ip({"-n", ns_b_, "link", "set", veth_b_, "up"}) &&
          ip({"-n", ns_a_, "route", "add", "default", "via", kAddressB}) &&
          ip({"-n", ns_b_, "route", "add", "default", "via", kAddressA});
}

// Removing a namespace removes its end of the veth pair, and with it the other end.
PsxNetnsPair::~PsxNetnsPair() {
    if (made_a_) ip({"netns", "del", ns_a_});
    if (made_b_) ip({"netns", "del", ns_b_});
}

bool PsxNetnsPair::ip(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {psx_netns_program("ip")};
    argv.insert(argv.end(), args.begin(), args.end());
    const PsxRunOutput r = run_argv(argv);
    if (r.status == 0) return true;
    if (why_.empty()) {
        std::string shown;
        for (const std::string &a : args) shown += " " + a;
        why_ = "cannot make network namespaces (ip" + shown + "): " + first_line(r);
    }
    return false;
}

std::vector<std::string> PsxNetnsPair::command(Side side, const std::vector<std::string> &argv) const {
    std::vector<std::string> cmd = {psx_netns_program("ip"), "netns", "exec", name(side)};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

PsxRunOutput PsxNetnsPair::run(Side side, const std::vector<std::string> &argv) const {
    return run_argv(command(side, argv));
}
