#include "psx_test_tempdir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

// The folders not yet removed, each with the process that made it. The child of a death test
// builds its own fixture and ends with exit(), past every destructor, and a forked child that
// ends with exit() runs the static ones on folders that are its parent's: at exit a process
// removes what it made itself, and only that.
std::mutex s_live_lock;
std::map<std::string, pid_t> *s_live;   // never destroyed: static folders outlive it otherwise

void remove_own_at_exit() {
    std::lock_guard<std::mutex> hold(s_live_lock);
    for (const auto &[path, owner] : *s_live) {
        std::error_code ec;
        if (owner == getpid()) std::filesystem::remove_all(path, ec);
    }
    s_live->clear();
}

void note_live(const std::string &path) {
    std::lock_guard<std::mutex> hold(s_live_lock);
    if (!s_live) {
        s_live = new std::map<std::string, pid_t>;
        std::atexit(remove_own_at_exit);
    }
    (*s_live)[path] = getpid();
}

// Whether this process made the folder and has not removed it yet; forgotten either way.
bool forget_live(const std::string &path) {
    std::lock_guard<std::mutex> hold(s_live_lock);
    const auto it = s_live->find(path);
    if (it == s_live->end()) return false;
    const bool own = it->second == getpid();
    s_live->erase(it);
    return own;
}

}  // namespace

PsxTempDir::PsxTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "psxz-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    note_live(tmpl);
}

PsxTempDir::~PsxTempDir() {
    if (!forget_live(m_path.string())) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path PsxTempDir::write(const std::string &name, const std::string &bytes) const {
    std::filesystem::path p = m_path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return p;
}

std::string psx_test_read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool psx_test_wait_for(const std::function<bool()> &ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
