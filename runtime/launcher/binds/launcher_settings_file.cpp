/*
 * Carries launcher settings between the settings record and config.ini for the Super Nintendo; for
 * other systems load and save do nothing. One table ties an INI key to a field offset, a value
 * kind, a range and, where needed, a host flag that must be set. Loading runs through the file's
 * lines, looks up the row and stores the value if it converts; otherwise the field keeps what it
 * had. Saving compares the record with an earlier snapshot and writes the rows that differ, so
 * untouched keys stay as they are in the file.
 */
#include "launcher_settings_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_files.h"
#include "launcher_ini_writer.h"

namespace {

// Selects the spelling in the file, in convert for loading and in format for saving. Text rows go
// through neither and are copied directly.
enum Kind { INTEGER, BOOLEAN, TEXT, OUTPUT_METHOD, VSYNC, DISPLAY_ASPECT };

// Must be negative, since 0 is a valid offset.
constexpr long kNoCapability = -1;

// The offsets are used through casts, so the compiler cannot check a row: a non-text row must name
// a 32-bit integer field, and a text row a character array of exactly the given size.
struct SettingRow {
    const char *section, *key;
    size_t field;      // offset in the settings record
    size_t size;       // text rows: the field's size
    long capability;   // offset of the host's i32 offer in the game record, or kNoCapability
    Kind kind;
    // Inclusive limits. Saving checks them for all non-text rows, so they must also fit the name
    // tables that format indexes.
    int min, max;
};

#define S(f) offsetof(ZorvekLauncherCSettings, f)
#define G(f) static_cast<long>(offsetof(ZorvekLauncherCGameInfo, f))
// The length must match the rows given. A spare entry would be zero-filled, and its null section
// and key would reach the comparisons.
const SettingRow kSettings[26] = {
    // The model keeps the window scale within 1..6; a larger stored scale is left alone.
    {"Graphics", "WindowScale", S(scale), 0, kNoCapability, INTEGER, 1, 6},
    {"Graphics", "Fullscreen", S(fullscreen), 0, kNoCapability, INTEGER, 0, 2},
    {"Graphics", "IgnoreAspectRatio", S(ignore_aspect), 0, kNoCapability, BOOLEAN, 0, 1},
    {"Graphics", "LinearFiltering", S(linear_filter), 0, kNoCapability, BOOLEAN, 0, 1},
    {"Graphics", "OutputMethod", S(video_mode), 0, kNoCapability, OUTPUT_METHOD, 0, 2},
    {"Graphics", "Shader", S(shader_path), 512, G(shader_offered), TEXT, 0, 0},
    {"Graphics", "DisplayAspect", S(display_aspect), 0, G(display_aspect_offered), DISPLAY_ASPECT, 0, 2},
    {"Graphics", "FrameBlend", S(frame_blend), 0, G(frame_blend_offered), BOOLEAN, 0, 1},
    {"Graphics", "VSync", S(vsync), 0, G(vsync_offered), VSYNC, 1, 3},
    {"Graphics", "Renderer", S(renderer_id), 64, G(renderer_offered), TEXT, 0, 0},
    {"Sound", "EnableAudio", S(audio_enabled), 0, kNoCapability, BOOLEAN, 0, 1},
    {"Sound", "AudioFreq", S(audio_rate), 0, kNoCapability, INTEGER, 8000, 96000},
    {"Sound", "Volume", S(volume), 0, kNoCapability, INTEGER, 0, 100},
    {"Sound", "Msu1Enabled", S(msu1), 0, G(msu1_offered), BOOLEAN, 0, 1},
    {"Sound", "Msu1Dir", S(msu1_dir), 512, G(msu1_offered), TEXT, 0, 0},
    {"General", "SkipLauncher", S(skip_launcher), 0, kNoCapability, BOOLEAN, 0, 1},
    {"General", "RunAhead", S(run_ahead), 0, G(run_ahead_offered), INTEGER, 0, 4},
    {"Rewind", "Enabled", S(rewind), 0, G(rewind_offered), BOOLEAN, 0, 1},
    {"Rewind", "Depth", S(rewind_depth), 0, G(rewind_offered), INTEGER, 1, 600},
    {"Rewind", "Interval", S(rewind_interval), 0, G(rewind_offered), INTEGER, 1, 60},
    {"Controller", "SourceP1", S(input_source[0]), 0, kNoCapability, INTEGER, 0, 2},
    {"Controller", "SourceP2", S(input_source[1]), 0, kNoCapability, INTEGER, 0, 2},
    {"GamepadMap", "Deadzone", S(deadzone_pct[0]), 0, kNoCapability, INTEGER, 0, 100},
    {"GamepadMap", "DeadzoneP2", S(deadzone_pct[1]), 0, kNoCapability, INTEGER, 0, 100},
    {"Controller", "GuidP1", S(pad_guid[0]), 40, kNoCapability, TEXT, 0, 0},
    {"Controller", "GuidP2", S(pad_guid[1]), 40, kNoCapability, TEXT, 0, 0},
};
#undef S
#undef G

// The position in these two tables is the stored value, so reordering them would change the
// meaning of saved settings.
const char *const kOutputMethods[3] = {"SDL", "SDL-Software", "OpenGL"};
const char *const kAspects[3] = {"4:3", "8:7", "1:1"};

bool offered(const SettingRow &row, const ZorvekLauncherCGameInfo *info) {
    if (row.capability == kNoCapability) return true;
    int32_t word;
    // Copies the bytes at the offset, which works whatever type the field is declared with.
    // Nonzero means the host offers the setting.
    std::memcpy(&word, reinterpret_cast<const char *>(info) + row.capability, sizeof word);
    return word != 0;
}

int32_t *int_field(ZorvekLauncherCSettings *s, const SettingRow &row) {
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(s) + row.field);
}
const int32_t *int_field(const ZorvekLauncherCSettings *s, const SettingRow &row) {
    return reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(s) + row.field);
}
const char *text_field(const ZorvekLauncherCSettings *s, const SettingRow &row) {
    return reinterpret_cast<const char *>(s) + row.field;
}

// Accepts a whole decimal number that fits an int; "12x" and an empty value fail, and out is then
// left alone.
bool parse_int(std::string_view v, long *out) {
    if (v.empty()) return false;
    // strtol needs a terminating zero, which a string_view does not promise.
    const std::string text(v);
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older ERANGE would look like a
    // failure here.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE, so the int limits are tested as
    // well.
    if (errno == ERANGE || *end || n < INT_MIN || n > INT_MAX)
        return false;
    *out = n;
    return true;
}

bool in_range(const SettingRow &row, long n) { return n >= row.min && n <= row.max; }

// The value of a non-text row, or false when it does not convert.
bool convert(const SettingRow &row, std::string_view v, int32_t *out) {
    long n = 0;
    switch (row.kind) {
    case INTEGER:
        // Out-of-range numbers are refused, not clamped: a Volume of 150 leaves the current volume
        // in place.
        if (!parse_int(v, &n) || !in_range(row, n)) return false;
        break;
    case BOOLEAN:
        if (launcher_iequal(v, "true")) n = 1;
        else if (launcher_iequal(v, "false")) n = 0;
        else if (!parse_int(v, &n) || !in_range(row, n)) return false;
        break;
    case OUTPUT_METHOD:
        // -1 marks that no name matched, since 0 is the first method.
        n = -1;
        for (int i = 0; i < 3; i++)
            if (launcher_iequal(v, kOutputMethods[i])) n = i;
        if (n < 0) return false;
        break;
    case VSYNC:
        // The record and the file number this differently: on is 1 in both, but off is 2 in the
        // record and 0 in the file, and adaptive is 3.
        if (v == "1" || launcher_iequal(v, "true")) n = 1;
        else if (v == "0" || launcher_iequal(v, "false")) n = 2;
        else if (launcher_iequal(v, "adaptive")) n = 3;
        else return false;
        break;
    case DISPLAY_ASPECT:
        // Several spellings load as one value, but saving writes the ratio: a file with "CRT"
        // loads as 0, and a later change to 1 is written as "8:7".
        if (launcher_iequal(v, "4:3") || launcher_iequal(v, "CRT") || v == "0") n = 0;
        else if (launcher_iequal(v, "8:7") || launcher_iequal(v, "SquarePixels") || v == "1") n = 1;
        else if (launcher_iequal(v, "1:1") || launcher_iequal(v, "SquareFrame") || v == "2") n = 2;
        else return false;
        break;
    case TEXT:
        return false;
    }
    *out = static_cast<int32_t>(n);
    return true;
}

// The value indexes the name tables unchecked, so callers must test in_range first.
std::string format(const SettingRow &row, int32_t v) {
    switch (row.kind) {
    case BOOLEAN: return v ? "1" : "0";
    case OUTPUT_METHOD: return kOutputMethods[v];
    case VSYNC: return v == 1 ? "1" : v == 2 ? "0" : "adaptive";
    case DISPLAY_ASPECT: return kAspects[v];
    default: return std::to_string(v);
    }
}

// Without a path from the host, the name is relative to the working directory.
const char *config_path(const ZorvekLauncherCGameInfo *info) {
    return info->config_ini_path && *info->config_ini_path ? info->config_ini_path : "config.ini";
}

void apply_line(ZorvekLauncherCSettings *s, const ZorvekLauncherCGameInfo *info, std::string_view section,
                std::string_view key, std::string_view value) {
    for (const SettingRow &row : kSettings) {
        // A setting that the host does not offer is skipped like an unknown key, so its field
        // keeps its value.
        if (!launcher_iequal(section, row.section) || !launcher_iequal(key, row.key) || !offered(row, info)) continue;
        if (row.kind == TEXT) {
            // Text that does not fit is dropped whole, not cut: a 512-byte field takes at most 511
            // characters plus the terminator.
            if (value.size() >= row.size) return;
            char *dst = reinterpret_cast<char *>(s) + row.field;
            std::memcpy(dst, value.data(), value.size());
            dst[value.size()] = 0;
            return;
        }
        // Drops a trailing comment, so "48000 ; high" converts as 48000. Text rows have returned
        // by now and keep # and ;, which may be part of a path.
        const size_t cut = value.find_first_of("#;");
        int32_t n;
        if (convert(row, launcher_trim(value.substr(0, cut)), &n)) *int_field(s, row) = n;
        return;
    }
}

// Looks no further than the field itself, so that strcmp and strpbrk in the save cannot run on
// into the next field.
bool terminated_within(const char *text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

bool launcher_settings_supported(const ZorvekLauncherCGameInfo *info) {
    return info && info->system_name && launcher_iequal(info->system_name, "SUPER NINTENDO");
}

void launcher_settings_load(ZorvekLauncherCSettings *settings, const ZorvekLauncherCGameInfo *info) {
    if (!settings || !launcher_settings_supported(info)) return;
    std::string text;
    // A missing, unreadable or empty file leaves the settings as the caller filled them.
    if (launcher_file_read(config_path(info), text) <= 0) return;
    std::string section;
    LauncherLines lines{text, 0, 2046};
    for (std::string_view line; lines.next(line);) {
        line = launcher_trim(line);
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            // Spaces inside the brackets are dropped, so "[ Sound ]" gives "Sound". A header
            // without its closing bracket empties the section, and the keys below it are ignored
            // until the next header.
            section = close == std::string_view::npos ? std::string() : std::string(launcher_trim(line.substr(1, close - 1)));
            if (section.size() > 63) section.resize(63);
            continue;
        }
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // The first equals sign splits the line, so a value may itself contain one.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || section.empty()) continue;
        apply_line(settings, info, section, launcher_trim(line.substr(0, eq)), launcher_trim(line.substr(eq + 1)));
    }
}

// The snapshot is the record as it was before the user's changes; a row equal in both is not
// written.
void launcher_settings_save(const ZorvekLauncherCSettings *current, const ZorvekLauncherCSettings *snapshot,
                            const ZorvekLauncherCGameInfo *info) {
    if (!current || !snapshot || !launcher_settings_supported(info)) return;
    const char *path = config_path(info);
    for (const SettingRow &row : kSettings) {
        if (!offered(row, info)) continue;
        if (row.kind == TEXT) {
            const char *now = text_field(current, row), *before = text_field(snapshot, row);
            if (!terminated_within(now, row.size) || !terminated_within(before, row.size)) continue;
            // A line break in the text would spill into a second line of the file, so such a value
            // is not written.
            if (std::strcmp(now, before) == 0 || std::strpbrk(now, "\r\n")) continue;
            launcher_ini_kv_write(path, row.section, row.key, now);
            continue;
        }
        const int32_t now = *int_field(current, row);
        // The range test also protects format, which uses the value as an index.
        if (now == *int_field(snapshot, row) || !in_range(row, now)) continue;
        launcher_ini_kv_write(path, row.section, row.key, format(row, now).c_str());
    }
    // The source is also written as an on/off key per player, true for source 2, the gamepad.
    // Loading has no row for these keys and takes the source from SourceP1 and SourceP2.
    for (int p = 0; p < 2; p++) {
        if (current->input_source[p] == snapshot->input_source[p]) continue;
        launcher_ini_kv_write(path, "GamepadMap", p ? "EnableGamepad2" : "EnableGamepad1",
                              current->input_source[p] == 2 ? "true" : "false");
    }
}
