// Path arithmetic of the Generate host: joins, parents, first lines, private work folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "codegen_host.h"

namespace codegen {

std::string path_join(const std::string &left, const std::string &right) {
    if (left.empty() || left.back() == '/' || left.back() == '\\') return left + right;
    return left + "/" + right;
}

std::string path_parent(const std::string &path) {
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    size_t end = path.size();
    while (end > 1 && sep(path[end - 1])) end--;
    size_t cut = end;
    while (cut > 0 && !sep(path[cut - 1])) cut--;
    if (cut == 0) return ".";
    while (cut > 1 && sep(path[cut - 1])) cut--;
    return path.substr(0, cut);
}

std::string first_line(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    if (line.size() > 4095) line.resize(4095);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\t' || line.back() == ' ')) line.pop_back();
    return line;
}

bool is_file(const std::string &path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string &path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string make_work_dir(const char *prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] && is_dir(tmp) ? tmp : "/tmp";
    std::string templ = path_join(base, std::string(prefix) + "XXXXXX");
    if (!::mkdtemp(templ.data())) return "";
    return templ;
}

bool path_inside(const std::string &path, const std::string &dir) {
    if (dir.empty()) return false;
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (path.compare(0, d.size(), d) != 0) return false;
    return path.size() == d.size() || path[d.size()] == '/' || d == "/";
}

bool folder_untrusted(const std::string &dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;
    if (st.st_mode & S_IWOTH) return true;
    return st.st_uid != ::getuid() && st.st_uid != 0;
}

std::string canonical(const std::string &path) {
    std::error_code ec;
    const std::filesystem::path c = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : c.string();
}

void remove_tree(const std::string &path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) std::filesystem::remove(path, ec);
    else std::filesystem::remove_all(path, ec);
}

}  // namespace codegen
