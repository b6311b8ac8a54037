// The Generate host's state record and the environment it hands its children.
#include <cstdlib>

#include "codegen_host.h"
#include "psx_process.h"

namespace codegen {

namespace {
HostState s_host;
}  // namespace

HostState &state() { return s_host; }

// Forgets the resolved paths and where the toolchain came from. The env overrides, the config and
// the stored notes stay, so a later resolve still sees values set through env_set.
void reset_paths() {
    HostState &h = s_host;
    h.project_root.clear();
    h.cli_path.clear();
    h.game_toml.clear();
    h.python.clear();
    h.cmake.clear();
    h.build_dir.clear();
    h.exe_path.clear();
    h.toolchain_bin.clear();
    h.cli_toolchain_bin.clear();
    h.toolchain_source = TcSource::none;
}

// Overrides from env_set come before the process environment, even when their value is empty. An
// unset variable and an empty one look the same to the caller.
std::string env(const char *name) {
    for (const auto &kv : s_host.env)
        if (kv.first == name) return kv.second;
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Replaces an existing entry in place, so a name has one entry here; the process's own environment
// is not changed.
void env_set(const char *name, const std::string &value) {
    for (auto &kv : s_host.env)
        if (kv.first == name) {
            kv.second = value;
            return;
        }
    s_host.env.emplace_back(name, value);
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>> &extra) {
    std::vector<PsxEnvVar> vars;
    for (const auto &kv : extra) vars.push_back({kv.first.c_str(), kv.second.c_str()});
    for (const auto &kv : s_host.env) {
        bool shadowed = false;
        // An entry in extra wins over a host override of the same name, which is then left out
        // rather than passed twice.
        for (const auto &e : extra) shadowed |= e.first == kv.first;
        if (!shadowed) vars.push_back({kv.first.c_str(), kv.second.c_str()});
    }
    return psx_process_environment_with(vars.data(), vars.size());
}

}  // namespace codegen
