// Clears the netplay switches for one test and puts back what the process had, also when an
// assertion fails.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class NetplayEnvGuard {
public:
    NetplayEnvGuard() {
        for (const char *name : kNames) {
            const char *v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    ~NetplayEnvGuard() {
        for (const auto &[name, value] : m_saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    NetplayEnvGuard(const NetplayEnvGuard &) = delete;
    NetplayEnvGuard &operator=(const NetplayEnvGuard &) = delete;
    void set(const char *name, const char *value) { setenv(name, value, 1); }

private:
    static constexpr const char *kNames[] = {
        "PSX_NETPLAY",          "PSX_NET_SLOT",         "PSX_NET_SLOTS",       "PSX_NET_INPUT_PLAYER",
        "PSX_NET_DELAY",        "PSX_NET_PREDICTION",   "PSX_NET_SESSION_ID",  "PSX_NET_BIND",
        "PSX_NET_PEER",         "PSX_NET_TRANSPORT",    "PSX_NET_FORCE_TURN",  "PSX_NET_MODE",
        "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES", "PSX_NET_TURN_HOST", "PSX_NET_TURN_USER",
        "PSX_NET_TURN_PASS",    "PSX_NET_TURN_PORT",    "PSX_NET_STUN_HOST",   "PSX_NET_STUN_PORT",
        "PSX_NET_ALLOW_STUN_ONLY", "PSX_NET_STARVATION_ENTER_FRAMES", "PSX_NET_STARVATION_EXIT_FRAMES",
        "PSX_NET_STARVATION_EXIT_HR_LEAD", "PSX_NET_STARVATION_RECOVERY_BURST", "PSX_NET_CATCHUP_CAP",
        "PSX_NET_DIAG",         "PSX_NET_DIAG_HZ",      "PSX_NET_DELAY_SYNC_DIAG", "PSX_NET_STARVATION_DIAG",
        "PSX_START_BISECT",     "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
        "PSX_START_BISECT_NO_CATCHUP", "PSX_START_BISECT_NO_REPLAY_PRODUCE", "PSX_START_BISECT_SPIN",
        "PSX_START_CONSUMER",   "PSX_RB_PAD_LOG",       "PSX_RB_PAD_TRACE",    "PSX_RB_CD_BISECT",
        "PSX_RB_CD_BISECT_ARM", "PSX_NET_LOCAL_VIEW_SHED", "PSX_STATE_DIR"};
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
