// The toolchain pack from its release repository: the release's tag, the asset fetched by that
// tag and checked against its SHA-256 pin before it is unpacked, the update check, and the
// launcher's ensure job that chooses between what exists, a zip and a download.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "codegen_host.h"
#include "psx_sha256_file.h"

namespace fs = std::filesystem;

namespace codegen {

namespace {

// The release repository of the pack. Pins name the releases whose asset may be installed; a
// release is pinned when its asset is published.
ReleaseEndpoints s_endpoints{
    "https://api.github.com/repos/tovrane/cmake-clang-v1/releases/latest",
    "https://github.com/tovrane/cmake-clang-v1/releases/latest",
    "https://github.com/tovrane/cmake-clang-v1/releases/download/",
    {},
};

// Longer than curl's own --max-time of 15 seconds, so curl normally gives up first and reports its
// own exit code.
constexpr uint32_t kUpdateKillMs = 20000;

// The character after the host must be a colon or a slash; a longer host name that starts with the
// same digits does not match.
bool loopback_http(const std::string &url) {
    return url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://127.0.0.1/", 0) == 0;
}

bool allowed_url(const std::string &url) { return url.rfind("https://", 0) == 0 || loopback_http(url); }

// The protocols curl may use, redirects included: HTTPS, or plain HTTP for a loopback test server.
std::vector<std::string> curl_base(const std::string &url) {
    // The "=" makes curl permit exactly this protocol instead of adding it to its default set.
    const char *proto = loopback_http(url) ? "=http" : "=https";
    return {"curl", "--proto", proto, "--proto-redir", proto};
}

// An empty result means the tag is not pinned, and the download stops there.
std::string pin_for(const std::string &tag) {
    for (const auto &p : s_endpoints.pins)
        if (p.first == tag) return p.second;
    return "";
}

// Returns 64 lower-case digits, or an empty text when the file cannot be hashed. The caller
// compares exactly, so pins must be lower case too.
std::string sha256_hex(const std::string &file) {
    uint8_t d[32];
    if (psx_sha256_file(file, d) != PSX_FILE_HASH_OK) return "";
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites; the last starts
    // at offset 62 and ends the text at 64.
    for (int i = 0; i < 32; i++) std::snprintf(hex + i * 2, 3, "%02x", d[i]);
    return hex;
}

// A tag that may name a folder in an address: the characters of a version text.
bool plain_tag(const std::string &tag) {
    if (tag.empty() || tag.size() > 63) return false;
    for (char c : tag)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            return false;
    // Both names pass the character test above, yet in an address path they mean the current and
    // the parent folder.
    return tag != "." && tag != "..";
}

void copy_out(const std::string &v, char *out, size_t size) {
    if (size) std::snprintf(out, size, "%s", v.c_str());
}

}  // namespace

const ReleaseEndpoints &release_endpoints() { return s_endpoints; }

// All three addresses are checked before anything is assigned, so a refusal leaves the current
// endpoints as they were.
bool set_release_endpoints_for_test(const ReleaseEndpoints &e) {
    if (!allowed_url(e.latest_json) || !allowed_url(e.latest_page) || !allowed_url(e.asset_base)) return false;
    s_endpoints = e;
    return true;
}

// Reads a tag from either form the version check can receive: the JSON field "tag_name", or an
// address containing /releases/tag/. When the key is there but its value is not properly quoted,
// the result is empty and the address form is not tried.
std::string release_tag_from_text(const std::string &text) {
    const size_t key = text.find("\"tag_name\"");
    if (key != std::string::npos) {
        // The quoted key is 10 characters long, so the search starts behind it. In
        // "tag_name":"v1.2" the value's quotes are at offsets 11 and 16, and 16 - 11 - 1 gives the
        // four characters v1.2.
        const size_t open = text.find('"', key + 10);
        if (open == std::string::npos) return "";
        const size_t close = text.find('"', open + 1);
        return close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
    }
    const size_t at = text.find("/releases/tag/");
    if (at == std::string::npos) return "";
    // 14 is the length of "/releases/tag/". The tag then runs to a quote, space, line end, # or ?,
    // or to the end of the text, so "/releases/tag/v1.2?x" gives v1.2.
    const size_t start = at + 14;
    const size_t end = text.find_first_of("\"\r\n #'?", start);
    return text.substr(start, (end == std::string::npos ? text.size() : end) - start);
}

// Asks the JSON address first and the release page second. The output is emptied at the start, so
// a failed call leaves an empty string whenever size is not zero.
int host_remote_toolchain_version(char *out, size_t size) {
    copy_out("", out, size);
    const ReleaseEndpoints &e = release_endpoints();
    const std::string json_url = e.latest_json;
    std::vector<std::string> a = curl_base(json_url);
    for (const char *x : {"-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A", "psxzorvek-codegen", "-H",
                          "Accept: application/vnd.github+json"})
        a.push_back(x);
    a.push_back(json_url);
    ChildRun r;
    std::string tag;
    if (run_child(a, kUpdateKillMs, &r, 8191) && r.exit_code == 0) tag = release_tag_from_text(r.output);
    if (tag.empty()) {
        const std::string page = e.latest_page;
        std::vector<std::string> b = curl_base(page);
        // The page request follows redirects, discards the headers and prints the final address,
        // so the tag is read from where "latest" led and not from page content.
        for (const char *x : {"-fsSIL", "--connect-timeout", "5", "--max-time", "15", "-A", "psxzorvek-codegen", "-o",
                              "/dev/null", "-w", "%{url_effective}"})
            b.push_back(x);
        b.push_back(page);
        if (!run_child(b, kUpdateKillMs, &r, 8191) || r.exit_code != 0) return 0;
        tag = release_tag_from_text(r.output);
    }
    if (tag.empty()) return 0;
    // The test on size keeps size - 1 from wrapping when the caller passes a zero-sized buffer.
    copy_out(tag.substr(0, size ? size - 1 : 0), out, size);
    return 1;
}

// This is more than a query: it resolves the toolchain again and activates its path, so
// toolchain_bin in the shared state may change or end up empty.
int host_local_toolchain_version(char *out, size_t size) {
    copy_out("", out, size);
    HostState &h = state();
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) {
        h.toolchain_bin.clear();
        return 0;
    }
    activate_toolchain_path();
    std::string v;
    if (!read_pack_version(path_parent(h.toolchain_bin), &v, 4095) || v.empty()) return 0;
    copy_out(v.substr(0, size ? size - 1 : 0), out, size);
    return 1;
}

// Runs in a fixed order: read the tag, check its form, find its pin, fetch into a private folder,
// compare the hash, then install. Nothing is unpacked before the hash matches.
int host_download_and_install_toolchain(ZorvekLauncherProgress progress, void *user, char *error,
                                        size_t error_size) {
    char tag_buf[64];
    if (!host_remote_toolchain_version(tag_buf, sizeof tag_buf) || !plain_tag(tag_buf)) {
        std::snprintf(error, error_size, "Toolchain download failed: the latest release could not be read.");
        return 0;
    }
    const std::string tag = tag_buf;
    const std::string pin = pin_for(tag);
    if (pin.empty()) {
        std::snprintf(error, error_size, "Toolchain download failed verification (release %s is not pinned).",
                      tag.c_str());
        return 0;
    }
    const std::string w = make_work_dir("psxzorvek-tc-");
    if (w.empty()) {
        std::snprintf(error, error_size, "Cannot create a temporary download folder.");
        return 0;
    }
    const std::string z = path_join(w, kAssetName);
    // Built from the tag already looked up, not from "latest", so a release published in the
    // meantime cannot be paired with the wrong pin.
    const std::string url = release_endpoints().asset_base + tag + "/" + kAssetName;
    report_progress(progress, user, 0.10f, "Downloading portable cmake/clang…");
    std::vector<std::string> a = curl_base(url);
    // With -f an HTTP error status becomes a failing exit code instead of an error page saved
    // under the zip's name.
    for (const char *x : {"-fsSL", "--max-filesize", "512M", "--retry", "3", "--retry-delay", "2", "-o"}) a.push_back(x);
    a.push_back(z);
    a.push_back(url);
    ChildRun r;
    const bool started = run_child(a, kDownloadMs, &r);
    int ok = 0;
    if (!started || r.exit_code != 0) {
        // Code 1 stands in when curl did not start or gave no positive exit code.
        std::snprintf(error, error_size, "Toolchain download failed (curl exit %d). Check network / curl.",
                      started && r.exit_code > 0 ? r.exit_code : 1);
    } else if (is_file(z)) {
        // A file that could not be hashed gives an empty text, which differs from the pin because
        // an empty pin was refused earlier.
        if (sha256_hex(z) != pin)
            std::snprintf(error, error_size, "Toolchain download failed verification (SHA-256 mismatch).");
        else
            ok = host_install_toolchain_from_zip(z.c_str(), progress, user, error, error_size);
    }
    std::error_code ec;
    // Runs after success and failure alike; the error_code form keeps a failed clean-up from
    // throwing or changing the result.
    fs::remove_all(w, ec);
    return ok;
}

}  // namespace codegen

using namespace codegen;

namespace {

// The ready test also fails for a pack below the minimum version, so the message mentions that
// cause when a minimum is set.
const char *min_version_note() {
    return toolchain_min_version().empty() ? "" : " (or is below TOVRANE_TOOLCHAIN_MIN_VERSION)";
}

// The healing step clears the stamp and the active toolchain only if it removed something; here
// both are cleared in either case, so the next resolve starts afresh.
void repair_cache() {
    heal_broken_toolchain_pointers();
    clear_project_toolchain_stamp();
    clear_active_toolchain();
}

bool resolve_and_activate() {
    HostState &h = state();
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) {
        h.toolchain_bin.clear();
        return false;
    }
    activate_toolchain_path();
    return true;
}

// Unpacking is not enough for success: the installed toolchain must also pass the ready test, or
// the error text is replaced with advice.
int install_step(const char *zip, ZorvekLauncherProgress progress, void *user, char *error, size_t error_size) {
    report_progress(progress, user, 0.05f, "Installing toolchain from zip…");
    if (!host_install_toolchain_from_zip(zip, progress, user, error, error_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    std::snprintf(error, error_size,
                  "Toolchain zip installed but cmake will not run%s. Try Unblock on the zip, or set "
                  "TOVRANE_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.",
                  min_version_note());
    return 0;
}

int download_step(const char *text, ZorvekLauncherProgress progress, void *user, char *error, size_t error_size) {
    report_progress(progress, user, 0.05f, text);
    if (!host_download_and_install_toolchain(progress, user, error, error_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    std::snprintf(error, error_size,
                  "Downloaded toolchain is present but cmake will not run%s. Check "
                  "~/.local/share/tovrane/toolchains/cmake-clang-v1/<tag>/bin/cmake --version, or set "
                  "TOVRANE_TOOLCHAIN_DIR.",
                  min_version_note());
    return 0;
}

}  // namespace

// Mode 2 forces an install even when the present toolchain works. In the other modes a working
// toolchain ends the job before the zip is considered. A given zip comes before a download, and
// mode 0 forbids the download.
int host_ensure_toolchain_with_progress(int mode, const char *zip_path_or_null, char *error, size_t error_size,
                                        ZorvekLauncherProgress progress, void *user) {
    if (error_size) error[0] = 0;
    if (state().project_root.empty()) {
        std::snprintf(error, error_size, "Project root is not available.");
        return 0;
    }
    const bool zip = zip_path_or_null && zip_path_or_null[0];
    // The result is not needed here: the ready test below fails when no toolchain was resolved.
    resolve_and_activate();
    if (mode == 2) {
        report_progress(progress, user, 0.03f, "Preparing toolchain update…");
        repair_cache();
        resolve_and_activate();
        if (zip) return install_step(zip_path_or_null, progress, user, error, error_size);
        return download_step("Downloading toolchain update…", progress, user, error, error_size);
    }
    if (host_portable_cmake_ready()) return 1;
    report_progress(progress, user, 0.02f, "Checking for an existing portable toolchain…");
    report_progress(progress, user, 0.03f, "Repairing broken toolchain cache if needed…");
    repair_cache();
    // Removing a broken "latest" or a stale stamp can uncover another usable pack, so resolving is
    // tried once more before anything is installed.
    if (resolve_and_activate() && host_portable_cmake_ready()) return 1;
    if (zip) return install_step(zip_path_or_null, progress, user, error, error_size);
    if (mode == 0) {
        std::snprintf(error, error_size,
                      "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                      "TOVRANE_TOOLCHAIN_DIR.");
        return 0;
    }
    return download_step("Downloading latest portable cmake/clang…", progress, user, error, error_size);
}

// Returns 1 when both versions are known and the current one is lower; otherwise 0. The buffers
// are filled even when there is no update.
int host_toolchain_update_available(char *current, size_t current_size, char *latest, size_t latest_size) {
    if (current_size) current[0] = 0;
    if (latest_size) latest[0] = 0;
    const std::string skip = env("TOVRANE_TOOLCHAIN_SKIP_UPDATE");
    // A skip value such as "1" or "yes" turns the check off; an empty value or one starting with
    // "0" leaves it on.
    if ((!skip.empty() && skip[0] != '0') || state().project_root.empty()) return 0;
    host_local_toolchain_version(current, current_size);
    host_remote_toolchain_version(latest, latest_size);
    // Failed lookups leave empty strings, which count as no update. The sizes are tested first
    // because a zero-sized buffer may not be read.
    return current_size && latest_size && current[0] && latest[0] && version_cmp(current, latest) < 0 ? 1 : 0;
}
