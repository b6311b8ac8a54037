/*
 * Sets up the capture for a test and reads back what it left on disk. cap_start boots the machine
 * and points the capture at a store inside the test's temporary folder; cap_mark_executed then
 * writes evidence straight into g_dirty_marks, so no guest code has to run. The history folder and
 * the addendum file are found from cap_store's path, so the readers look where cap_start sent the
 * capture. The base64 and JSON helpers check the text of those files without using the capture's
 * own code.
 */
#include "capture_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "dirty_ram.h"
#include "fntrace.h"
#include "overlay_capture.h"
#include "psx_process.h"
#include "psx_test_machine.h"

namespace fs = std::filesystem;

fs::path cap_store(const PsxTempDir &dir) { return dir.path() / "store" / "overlay_captures.json"; }

// The reset comes first, so settings and regions of an earlier test are gone before the new path
// is set. A failed ASSERT returns from this helper only; a test body that calls it goes on.
void cap_start(CPUState *cpu, const PsxTempDir &dir, bool history) {
    overlay_capture_reset_for_test();
    ASSERT_TRUE(psx_test_boot(cpu));
    fntrace_set_game_started(1);
    fs::create_directories(cap_store(dir).parent_path());
    ASSERT_EQ(overlay_capture_set_path(cap_store(dir).c_str()), 1);
    overlay_capture_set_enabled(1);
    overlay_capture_configure_history(history ? 1 : 0, nullptr, "TEST GAME");
}

void cap_mark_executed(uint32_t off, bool entry) {
    // One bit per RAM word, one per 4 KiB page. Offset 0xA0004 is word 0x28001, so byte 0x5000 bit
    // 1, and page 0xA0, so exec_page[5] bit 0.
    const uint32_t w = off >> 2;
    g_dirty_marks.exec_pc[w >> 3] |= (uint8_t)(1u << (w & 7));
    g_dirty_marks.exec_page[off >> 17] |= 1u << ((off >> 12) & 31);
    if (!entry) return;
    g_dirty_marks.dispatch_pc[w >> 3] |= (uint8_t)(1u << (w & 7));
    g_dirty_marks.dispatch_seg[1][w >> 3] |= (uint8_t)(1u << (w & 7));
    g_dirty_marks.dispatch_page[off >> 17] |= 1u << ((off >> 12) & 31);
}

std::string cap_base64(const std::string &in) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Bytes past the end count as zero and their digits become '='. "ab" gives 0x616200 and
        // "YWI=".
        uint32_t v = (uint8_t)in[i] << 16;
        if (i + 1 < in.size()) v |= (uint8_t)in[i + 1] << 8;
        if (i + 2 < in.size()) v |= (uint8_t)in[i + 2];
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

std::string cap_base64_decode(const std::string &text) {
    static const std::string k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t v = k.find(c);
        if (v == std::string::npos) return "<bad base64>";
        // Old bits shift out of the top of acc harmlessly, as at most 12 are pending. For "YWI="
        // the last two bits are left over and dropped.
        acc = acc << 6 | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += (char)((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::vector<fs::path> cap_history(const PsxTempDir &dir) {
    std::vector<fs::path> out;
    const fs::path d = cap_store(dir).string() + ".d";
    // The iterator would throw on a missing folder, and a test may ask before the first commit.
    if (!fs::exists(d)) return out;
    for (const auto &e : fs::directory_iterator(d)) out.push_back(e.path());
    // Directory order is unspecified, so tests could not index the result without the sort.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> cap_addendum_lines(const PsxTempDir &dir) {
    std::vector<std::string> out;
    std::ifstream in(cap_store(dir).parent_path() / "overlay_captures.addendum.jsonl");
    // A last line without a newline is still returned, and a missing file gives no lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool cap_json_ok(const std::string &text) {
    PsxTempDir tmp;
    const fs::path file = tmp.write("check.json", text);
    const std::string f = file.string();
    const char *argv[] = {"/usr/bin/env", "python3", "-m", "json.tool", f.c_str(), nullptr};
    PsxProcessResult r{};
    char err[256];
    return psx_process_run(argv, 60000, nullptr, &r, err, sizeof err) == 1 && r.exit_code == 0;
}

std::string cap_string_field(const std::string &text, const std::string &key) {
    const std::string head = "\"" + key + "\":";
    size_t at = text.find(head);
    if (at == std::string::npos) return "";
    // Skipping to the next quote accepts both "key": "x" and "key":"x". The value must be a string
    // without escaped quotes, since it ends at the first quote that follows.
    at = text.find('"', at + head.size());
    if (at == std::string::npos) return "";
    const size_t end = text.find('"', at + 1);
    return text.substr(at + 1, end - at - 1);
}
