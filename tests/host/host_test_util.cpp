#include "host_test_util.h"

#include <cstdio>
#include <fstream>

#include "bios_choice.h"
#include "host_paths.h"
#include "host_settings.h"

namespace fs = std::filesystem;

std::vector<HostBoxCall> g_test_boxes;
std::deque<fs::path> g_test_picks;
std::vector<std::string> g_test_pick_titles;

namespace {

void fake_box(HostBoxKind kind, const char *title, const char *text) { g_test_boxes.push_back({kind, title, text}); }

int fake_picker(const std::string &title, const std::vector<HostFileFilter> &, fs::path &out) {
    g_test_pick_titles.push_back(title);
    if (g_test_picks.empty()) return 0;
    fs::path next = g_test_picks.front();
    g_test_picks.pop_front();
    if (next.empty()) return 0;
    out = next;
    return 1;
}

}  // namespace

HostPackage::HostPackage() {
    m_exe_dir = m_dir.path() / "a" / "b" / "c" / "pkg";
    fs::create_directories(m_exe_dir);
    m_argv0 = (m_exe_dir / "psxzorvek").string();
    host_paths_set_module_path_for_test(m_argv0.c_str());
    host_prompt_set_message_box(fake_box);
    host_prompt_set_file_picker(fake_picker);
    host_settings_update([&](HostSettings &s) { s.headless = s.hidden_window = false; });
    g_test_boxes.clear();
    g_test_picks.clear();
    g_test_pick_titles.clear();
    bios_choice_test_reset();
}

HostPackage::~HostPackage() {
    host_paths_set_module_path_for_test(nullptr);
    host_prompt_set_message_box(nullptr);
    host_prompt_set_file_picker(nullptr);
    host_settings_update([&](HostSettings &s) { s.headless = s.hidden_window = false; });
    bios_choice_test_reset();
}

fs::path HostPackage::write(const std::string &rel, const std::string &bytes) const {
    const fs::path p = m_exe_dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    return p;
}

std::string host_test_sha256sum(const fs::path &file) {
    const std::string cmd = "sha256sum '" + file.string() + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[65] = {};
    size_t n = fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

std::string host_test_bytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 24);
    }
    return s;
}
