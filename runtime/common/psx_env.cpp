/*
 * Reads environment variables through one process-wide cache guarded by a mutex. The first lookup
 * of a name stores its text, or the fact that it is unset, and later changes to the environment go
 * unseen until the cache is cleared.
 */
#include "psx_env.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "psx_log.h"

namespace {
struct EnvCache {
    std::mutex lock;
    std::map<std::string, std::optional<std::string>> values;   // nullopt: unset
    std::map<std::string, int64_t> numbers;
};
// Built on first call, so it also works from other static initialisers.
EnvCache &cache() {
    static EnvCache c;
    return c;
}

// Caller holds the lock.
const std::optional<std::string> &cached_value(EnvCache &c, const char *name) {
    auto it = c.values.find(name);
    if (it != c.values.end()) return it->second;
    const char *raw = getenv(name);
    std::optional<std::string> v;
    if (raw) v = std::string(raw);
    return c.values.emplace(name, std::move(v)).first->second;
}
}  // namespace

int psx_env_flag(const char *name) {
    EnvCache &c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    const auto &v = cached_value(c, name);
    // Unset, empty and "0" are false; other text, even "false", is true.
    return v && !v->empty() && *v != "0";
}

int64_t psx_env_int(const char *name, int64_t def, int64_t min, int64_t max) {
    EnvCache &c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    auto done = c.numbers.find(name);
    // Cached by name alone: the default and range of the first call hold for later ones.
    if (done != c.numbers.end()) return done->second;
    int64_t result = def;
    const auto &v = cached_value(c, name);
    if (v && !v->empty()) {
        errno = 0;
        char *end = nullptr;
        // Base 0 accepts "0x10" as 16 and "010" as 8; trailing characters reject the value.
        long long n = strtoll(v->c_str(), &end, 0);
        if (errno != 0 || end == v->c_str() || *end != '\0' || n < min || n > max) {
            psx_log_warn("%s=\"%s\" is not a number in %lld..%lld; using %lld", name, v->c_str(),
                         (long long)min, (long long)max, (long long)def);
        } else {
            result = n;
        }
    }
    c.numbers.emplace(name, result);
    return result;
}

std::string psx_env_text(const char *name, const char *def) {
    EnvCache &c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    const auto &v = cached_value(c, name);
    return v ? *v : std::string(def ? def : "");
}

void psx_env_forget_all(void) {
    EnvCache &c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    c.values.clear();
    c.numbers.clear();
}
