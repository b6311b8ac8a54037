// The NAT probe's world, run as the root of a user, network and mount namespace of its own
// (`unshare -rnm`): a private /run for `ip netns`, then
//   this namespace: bridge zbr 10.77.0.254/24, the routers' shared net;
//   "srv": turnserver on 10.77.0.1;
//   "ra", "rb": routers, wan 10.77.0.2 / 10.77.0.3, lan 10.77.1.1 / 10.77.2.1, masquerading out
//   of wan with nftables (preserving ports where it can, or fully random ones) and dropping
//   unsolicited traffic from wan;
//   "a", "b": the agents, 10.77.1.2 and 10.77.2.2, each routed through its router alone.
// Everything goes with the namespaces when the world ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "psx_test_netns.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "znet_ice_nat_probe.h"
#include "znet_test_turnserver.h"

extern char **environ;

namespace {

// The first command that fails, with what it printed; empty while all succeed.
struct Builder {
    std::string why;

    bool run(const std::string &program, const std::vector<std::string> &args) {
        if (!why.empty()) return false;
        const PsxRunOutput r = psx_test_psxrun(psx_netns_program(program), args);
        if (r.status == 0) return true;
        std::string shown = program;
        for (const std::string &a : args) shown += " " + a;
        const std::string &text = r.err.empty() ? r.out : r.err;
        why = shown + ": " + text.substr(0, text.find('\n'));
        return false;
    }
    bool ip(const std::vector<std::string> &args) { return run("ip", args); }
    bool in(const std::string &ns, const std::string &program, std::vector<std::string> args) {
        args.insert(args.begin(), {"netns", "exec", ns, psx_netns_program(program)});
        return run("ip", args);
    }
};

std::string build(const std::string &masquerade) {
    Builder b;
    b.ip({"link", "set", "lo", "up"});
    b.ip({"link", "add", "zbr", "type", "bridge"});
    b.ip({"addr", "add", "10.77.0.254/24", "dev", "zbr"});
    b.ip({"link", "set", "zbr", "up"});
    for (const char *ns : {"srv", "ra", "rb", "a", "b"}) {
        b.ip({"netns", "add", ns});
        b.ip({"-n", ns, "link", "set", "lo", "up"});
    }
    struct Leg {
        const char *bridge_end, *ns, *name, *address;
    };
    for (const Leg &l : {Leg{"zsrv", "srv", "wan", "10.77.0.1/24"}, Leg{"zra", "ra", "wan", "10.77.0.2/24"},
                         Leg{"zrb", "rb", "wan", "10.77.0.3/24"}}) {
        b.ip({"link", "add", l.bridge_end, "type", "veth", "peer", "name", l.name, "netns", l.ns});
        b.ip({"link", "set", l.bridge_end, "master", "zbr", "up"});
        b.ip({"-n", l.ns, "addr", "add", l.address, "dev", l.name});
        b.ip({"-n", l.ns, "link", "set", l.name, "up"});
    }
    struct Lan {
        const char *router, *host, *router_address, *host_address, *gateway;
    };
    for (const Lan &l : {Lan{"ra", "a", "10.77.1.1/24", "10.77.1.2/24", "10.77.1.1"},
                         Lan{"rb", "b", "10.77.2.1/24", "10.77.2.2/24", "10.77.2.1"}}) {
        b.ip({"link", "add", "lan", "netns", l.router, "type", "veth", "peer", "name", "eth0", "netns", l.host});
        b.ip({"-n", l.router, "addr", "add", l.router_address, "dev", "lan"});
        b.ip({"-n", l.router, "link", "set", "lan", "up"});
        b.ip({"-n", l.host, "addr", "add", l.host_address, "dev", "eth0"});
        b.ip({"-n", l.host, "link", "set", "eth0", "up"});
        b.ip({"-n", l.host, "route", "add", "default", "via", l.gateway});
        b.in(l.router, "sysctl", {"-qw", "net.ipv4.ip_forward=1"});
        // Unsolicited traffic to the router is dropped before conntrack keeps it, as a home router's
        // firewall does: a peer's early check would otherwise hold the port the masquerade preserves.
        b.in(l.router, "nft", {"add table ip nat; add chain ip nat post { type nat hook postrouting priority 100; }; "
                               "add rule ip nat post oifname wan masquerade" +
                                   std::string(masquerade == "random" ? " fully-random" : "") +
                                   "; add table ip filter; add chain ip filter in { type filter hook input priority 0; }; "
                                   "add rule ip filter in iifname wan ct state new drop"});
    }
    return b.why;
}

pid_t spawn_peer(const char *self, const char *ns, bool offer, int fd, uint16_t port, const std::string &scenario,
                 const std::string &out) {
    const std::vector<std::string> args = {psx_netns_program("ip"), "netns", "exec", ns, self, "peer",
                                           offer ? "offer" : "answer", "3", kZNetNatServer,
                                           std::to_string(port), scenario};
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 3);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for the peer a while past its own limit; kills it when it overstays. Its status.
int wait_peer(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kZNetNatPeerLimitMs + 10000);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both sides of one scenario, with the lines they printed; false when a side did not end well.
bool run_scenario(const char *self, uint16_t port, const std::string &scenario) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    PsxTempDir dir;
    const std::string out_a = dir.write("a.out", "").string(), out_b = dir.write("b.out", "").string();
    const pid_t b = spawn_peer(self, "b", false, pair[1], port, scenario, out_b);
    const pid_t a = spawn_peer(self, "a", true, pair[0], port, scenario, out_a);
    close(pair[0]);
    close(pair[1]);
    const int status_a = a > 0 ? wait_peer(a) : -1, status_b = b > 0 ? wait_peer(b) : -1;
    for (const auto &[side, path] : {std::pair{"A", out_a}, std::pair{"B", out_b}}) {
        std::string line = psx_test_read_file(path);
        line = line.substr(0, line.find('\n'));
        printf("%s %s %s\n", scenario.c_str(), side, line.empty() ? "none" : line.c_str());
    }
    fflush(stdout);
    return status_a == 0 && status_b == 0;
}

}  // namespace

int znet_ice_nat_world(const std::string &masquerade, int scenario_count, char **scenarios, const char *self) {
    // `ip netns` keeps its names under /run/netns: a private /run keeps them out of the machine's.
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
        printf("skip: cannot mount a private /run: %s\n", strerror(errno));
        return kZNetNatSkip;
    }
    const std::string why = build(masquerade);
    if (!why.empty()) {
        printf("skip: cannot build the NAT namespaces (%s)\n", why.c_str());
        return kZNetNatSkip;
    }
    ZNetTestTurnServer turn(kZNetNatServer, {psx_netns_program("ip"), "netns", "exec", "srv"});
    if (!turn.ok()) {
        fprintf(stderr, "znet_ice_nat_probe: %s\n", turn.why().c_str());
        return 2;
    }
    bool ok = true;
    for (int i = 0; i < scenario_count; i++) ok = run_scenario(self, turn.port(), scenarios[i]) && ok;
    return ok ? 0 : 2;
}
