#include "cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace PSXZorvekV4 {
namespace {

// Sheets are a few kilobytes; anything past this is not a cue sheet worth reading.
constexpr size_t kMaxSheetBytes = 1u << 20;

std::string upper_copy(const std::string &s) {
    std::string u = s;
    for (char &c : u) c = (char)toupper((unsigned char)c);
    return u;
}

bool same_name_ci(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i])) return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Next whitespace-delimited word at or after `pos`; `end` receives the position after it.
std::string next_word(const std::string &line, size_t pos, size_t *end) {
    while (pos < line.size() && is_blank(line[pos])) pos++;
    size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) pos++;
    if (end) *end = pos;
    return line.substr(start, pos - start);
}

bool path_exists(const std::filesystem::path &p) {
    std::error_code ec;
    std::filesystem::file_type t = std::filesystem::status(p, ec).type();
    return t != std::filesystem::file_type::none && t != std::filesystem::file_type::not_found;
}

// mm:ss:ff as frames; false when a value is negative or the result leaves 32 bits.
bool msf_frames(int mm, int ss, int ff, uint32_t *out) {
    if (mm < 0 || ss < 0 || ff < 0) return false;
    int64_t n = (int64_t)mm * 4500 + (int64_t)ss * 75 + ff;
    if (n > 0xFFFFFFFFll) return false;
    *out = (uint32_t)n;
    return true;
}

uint32_t track_sector_size(bool audio, const char *type) {
    if (audio) return 2352;
    const char *slash = strchr(type, '/');
    if (!slash) return 0;
    uint32_t n = 0;
    for (const char *p = slash + 1; *p >= '0' && *p <= '9' && n < 100000; p++) n = n * 10 + (uint32_t)(*p - '0');
    return (n == 2048 || n == 2336 || n == 2352) ? n : 0;
}

}  // namespace

bool path_has_extension_ci(const std::filesystem::path &p, const char *ext) {
    return same_name_ci(p.extension().string(), ext);
}

std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &dir, const std::string &name) {
    std::string n = name;
    for (char &c : n)
        if (c == '\\') c = '/';
    std::filesystem::path p(n);
    bool network = n.size() > 2 && n[0] == '/' && n[1] == '/' && n[2] != '/';
    std::filesystem::path candidate = (p.is_absolute() || network) ? p : dir / p;
    if (path_exists(candidate)) return candidate;

    std::error_code ec;
    std::filesystem::path parent = candidate.parent_path();
    if (!std::filesystem::is_directory(parent, ec)) return candidate;
    std::string want = candidate.filename().string();
    std::filesystem::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (same_name_ci(it->path().filename().string(), want)) return it->path();
    return candidate;
}

bool CueSheet::usable() const {
    if (!parsed || files.empty()) return false;
    for (const CueFileRef &f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef &f : files)
        if (!f.binary) return true;
    return false;
}

size_t CueSheet::data_file_index() const {
    for (const CueTrack &t : tracks)
        if (!t.audio && t.file_index < files.size()) return (size_t)t.file_index;
    return 0;
}

CueSheet parse_cue_sheet(const std::filesystem::path &cue) {
    CueSheet sheet;
    std::ifstream in(cue, std::ios::binary);
    if (!in) return sheet;
    sheet.parsed = true;
    const std::filesystem::path dir = cue.parent_path();

    int track = -1, committed = -1;
    uint32_t pending_pregap = 0, pending_index0 = 0;
    bool pending_has_index0 = false, track_audio = false;
    uint32_t track_sector = 0;
    auto reset_track = [&] {
        committed = -1;
        pending_pregap = 0;
        pending_index0 = 0;
        pending_has_index0 = false;
    };

    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string text(size > 0 ? std::min((size_t)size, kMaxSheetBytes) : 0, '\0');
    in.read(text.data(), (std::streamsize)text.size());
    text.resize((size_t)in.gcount());
    // A UTF-8 byte-order mark would hide the first line's keyword.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    size_t next = 0;
    while (next < text.size()) {
        size_t nl = text.find('\n', next);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(next, nl - next);
        next = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper_copy(line);
        size_t after_key = 0;
        const std::string key = next_word(up, 0, &after_key);

        if (key == "FILE") {
            std::string name;
            size_t pos = after_key;
            size_t q = line.find('"', pos);
            bool ok = true;
            if (q != std::string::npos) {
                size_t close = line.find('"', q + 1);
                if (close == std::string::npos || close == q + 1) ok = false;
                else {
                    name = line.substr(q + 1, close - q - 1);
                    pos = close + 1;
                }
            } else {
                name = next_word(line, pos, &pos);
                if (name.empty()) ok = false;
            }
            if (ok) {
                CueFileRef f;
                f.name = name;
                f.binary = same_name_ci(next_word(line, pos, nullptr), "BINARY");
                f.path = resolve_cue_relative_file(dir, name);
                std::error_code ec;
                std::filesystem::file_type t = std::filesystem::status(f.path, ec).type();
                f.exists = t != std::filesystem::file_type::none && t != std::filesystem::file_type::not_found &&
                           t != std::filesystem::file_type::directory;
                sheet.files.push_back(std::move(f));
            }
            track = -1;
            reset_track();
            continue;
        }

        int a = 0, mm = 0, ss = 0, ff = 0;
        char type[32] = {0};
        uint32_t frames = 0;
        if (sscanf(up.c_str(), " TRACK %9d %31s", &a, type) == 2) {
            track = a;
            track_audio = strstr(type, "AUDIO") != nullptr;
            track_sector = track_sector_size(track_audio, type);
            reset_track();
        } else if (sscanf(up.c_str(), " PREGAP %9d:%9d:%9d", &mm, &ss, &ff) == 3) {
            if (track > 0 && msf_frames(mm, ss, ff, &frames)) pending_pregap = frames;
        } else if (sscanf(up.c_str(), " POSTGAP %9d:%9d:%9d", &mm, &ss, &ff) == 3) {
            if (committed >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == committed &&
                msf_frames(mm, ss, ff, &frames))
                sheet.tracks.back().postgap = frames;
        } else if (sscanf(up.c_str(), " INDEX %9d %9d:%9d:%9d", &a, &mm, &ss, &ff) == 4) {
            if (track <= 0 || sheet.files.empty() || !msf_frames(mm, ss, ff, &frames)) continue;
            if (a == 0) {
                pending_index0 = frames;
                pending_has_index0 = true;
            } else if (a == 1) {
                CueTrack t;
                t.number = track;
                t.audio = track_audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = frames;
                t.index0 = pending_index0;
                t.has_index0 = pending_has_index0;
                t.pregap = pending_pregap;
                t.sector_size = track_sector;
                sheet.tracks.push_back(t);
                committed = track;
                track = -1;
            }
        }
    }
    return sheet;
}

}  // namespace PSXZorvekV4
