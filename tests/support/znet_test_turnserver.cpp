/*
 * Runs a STUN/TURN server as a child process and probes it over UDP until it answers. The
 * constructor makes a temporary folder, then makes up to three attempts: find a port, build the
 * command line, spawn, wait for the ready check. A child that does not answer is stopped before
 * the next attempt. pid_ ties the steps together: while positive it names both the child and its
 * process group, and -1 means there is nothing to signal or wait for.
 */
#include "znet_test_turnserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "znet_address.h"

extern char **environ;

namespace {

// The server ends by itself this long after it started, whatever happens to the test.
constexpr const char *kLifetimeSeconds = "180";

bool stun_check(const std::string &address, uint16_t port, void *) { return znet_test_stun_answers(address, port, 30000); }

}  // namespace

bool znet_test_stun_answers(const std::string &address, uint16_t port, int timeout_ms) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    // A binding request: type 1, no attributes, the magic cookie and a transaction id.
    uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    // The transaction id is fixed (byte 8 is 8 * 37 = 296, stored as 40) and shared by every
    // resend, so a late reply to an earlier request counts too.
    for (int i = 8; i < 20; i++) request[i] = (uint8_t)(i * 37);
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!answered && std::chrono::steady_clock::now() < end) {
        // The server may not be listening yet and UDP may lose the request, so it is sent again
        // after each wait of at most 100 ms.
        sendto(fd, request, sizeof request, 0, (const sockaddr *)&to, sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            uint8_t reply[512];
            const ssize_t n = recv(fd, reply, sizeof reply, 0);
            // Type 0x0101 is a binding success response. The 12 bytes from offset 8 must echo the
            // request's transaction id, and n >= 20 makes sure that a whole header was received.
            answered = n >= 20 && reply[0] == 0x01 && reply[1] == 0x01 && memcmp(reply + 8, request + 8, 12) == 0;
        }
    }
    close(fd);
    return answered;
}

// Signal 0 only tests for the process. A child that has ended but was not waited for still counts
// as alive; zero and negative values are kept out because kill() takes them as process groups.
bool znet_test_process_alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

ZNetTestTurnServer::ZNetTestTurnServer(const std::string &address, const std::vector<std::string> &prefix,
                                       bool (*ready)(const std::string &, uint16_t, void *), void *ready_user,
                                       const std::string &auth_secret) {
    char folder[] = "/tmp/znet-turn-XXXXXX";
    if (!mkdtemp(folder)) {
        why_ = "cannot make a folder for turnserver";
        return;
    }
    folder_ = folder;
    if (!ready) ready = stun_check;
    for (int attempt = 0; attempt < 3 && !ok_; attempt++) {
        // The search starts between 20000 and 49999, depending on the pid so that parallel tests
        // tend to start apart: pid 1234 gives 28638, then 29638 and 30638 on the later attempts.
        const int found = znet_udp_find_free_port(20000 + (int)(getpid() * 7 + attempt * 1000) % 30000, 200);
        if (found < 0) {
            why_ = "no free UDP port for turnserver";
            return;
        }
        port_ = (uint16_t)found;
        std::vector<std::string> args = prefix;
        const std::vector<std::string> users =
            auth_secret.empty()
                ? std::vector<std::string>{"--lt-cred-mech", std::string("--user=") + kUser + ":" + kPassword}
                : std::vector<std::string>{"--use-auth-secret", "--static-auth-secret=" + auth_secret};
        std::vector<std::string> server = {
            "/usr/bin/timeout", "--kill-after=5", kLifetimeSeconds, "/usr/bin/turnserver", "-n",
            "--listening-ip=" + address, "--relay-ip=" + address, "--listening-port=" + std::to_string(port_),
            "--min-port=" + std::to_string(port_ + 1), "--max-port=" + std::to_string(port_ + 100),
            "--allow-loopback-peers"};
        server.insert(server.end(), users.begin(), users.end());
        const std::vector<std::string> rest = {
            "--realm=znet.test", "--no-tls", "--no-dtls", "--no-cli", "--no-software-attribute",
            "--pidfile=" + folder_ + "/turnserver.pid", "--userdb=" + folder_ + "/turndb", "--log-file=stdout"};
        server.insert(server.end(), rest.begin(), rest.end());
        args.insert(args.end(), server.begin(), server.end());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string log = folder_ + "/turnserver.log";
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its own pid; stop() relies
        // on this when it signals -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc = posix_spawn(&pid_, argv[0], &files, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        // posix_spawn returns the error number instead of setting errno. pid_ is reset because its
        // value is unspecified after a failure.
        if (rc != 0) {
            pid_ = -1;
            why_ = std::string("cannot start turnserver: ") + strerror(rc);
            return;
        }
        ok_ = ready(address, port_, ready_user);
        if (!ok_) {
            why_ = "turnserver did not answer on " + address + ":" + std::to_string(port_);
            stop();
        }
    }
}

void ZNetTestTurnServer::stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status;
    // The child gets 40 * 50 ms = 2 seconds to end after SIGTERM; after that the whole group is
    // killed and the wait blocks until the child is reaped.
    for (int i = 0; i < 40; i++) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

ZNetTestTurnServer::~ZNetTestTurnServer() {
    // stop() sets pid_ to -1, so the group id is saved first: members of the group can outlive the
    // child that was waited for.
    const pid_t group = pid_;
    stop();
    if (group > 0) kill(-group, SIGKILL);   // anything the group still holds
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}
