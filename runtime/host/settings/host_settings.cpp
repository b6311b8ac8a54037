/*
 * Holds the one settings record of the process and lets it change only as a whole. A caller copies
 * the record, edits the copy and hands it to host_settings_apply, which corrects values out of
 * range, compares the result with the record field by field, stores it and then calls the
 * listeners. The bits in the returned change are indexed by HostSetting, and the field table,
 * generated from the same settings list, has to keep that order. There is no locking here.
 */
#include "host_settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace {

// Built on first use: a static initialiser of another file may read it before this file's run.
HostSettings &current() {
    static HostSettings s;
    return s;
}

struct Listener {
    HostSettingsListener fn;
    void *user;
};
constexpr int kMaxListeners = 16;
Listener s_listeners[kMaxListeners];
int s_listener_count;

template <class T>
bool same(const T &a, const T &b) {
    // Built-in arrays would decay to pointers under ==, so they are compared element by element.
    if constexpr (std::is_array_v<T>) return std::equal(std::begin(a), std::end(a), std::begin(b));
    else return a == b;
}

enum When { live, restart };

struct Field {
    bool (*differs)(const HostSettings &a, const HostSettings &b);
    When when;
};

const Field kFields[] = {
#define HOST_SETTING_FIELD(name, when) \
    {[](const HostSettings &a, const HostSettings &b) { return !same(a.name, b.name); }, when},
    HOST_SETTINGS_LIST(HOST_SETTING_FIELD)
#undef HOST_SETTING_FIELD
};
// The position in this table is the bit number host_settings_apply sets, while refuse() takes its
// bit from the enum value. The assertion catches a differing count, not a differing order.
static_assert(std::size(kFields) == kHostSettingCount);

void refuse(HostSettingsChange *c, HostSetting s) { c->refused.set((size_t)s); }

// A value outside its range keeps the one in force (the current record always holds in range).
template <class T, class InRange>
void keep_unless(T &next, const T &now, InRange in_range, HostSettingsChange *c, HostSetting s) {
    // A value equal to the one in force passes without a range test, so an untouched field is not
    // reported as refused.
    if (next == now || in_range(next)) return;
    next = now;
    refuse(c, s);
}

// A value outside its range becomes the setting's default, as the loaders always did.
template <class T>
void fall_back(T &next, T fallback, HostSettingsChange *c, HostSetting s) {
    next = fallback;
    refuse(c, s);
}

void apply_ranges(HostSettings &next, const HostSettings &now, HostSettingsChange *c) {
    const HostSettings initial;
    keep_unless(next.fov_scale, now.fov_scale, host_fov_scale_valid, c, HostSetting::fov_scale);
    const auto supersampling = [](int v) { return v >= 1000 && v <= 4000; };
    keep_unless(next.video_ss_milli, now.video_ss_milli, supersampling, c, HostSetting::video_ss_milli);
    keep_unless(next.title_ss_milli, now.title_ss_milli, supersampling, c, HostSetting::title_ss_milli);
    keep_unless(next.video_scanline_strength, now.video_scanline_strength,
                [](double v) { return v >= 0.0 && v <= 1.0; }, c, HostSetting::video_scanline_strength);
    // Written as a negated condition so that NaN and infinity fall back as well as zero and
    // negative values.
    if (!(std::isfinite(next.fast_forward_preference) && next.fast_forward_preference > 0))
        fall_back(next.fast_forward_preference, initial.fast_forward_preference, c,
                  HostSetting::fast_forward_preference);
    if (next.present_thread_slots < 1)
        fall_back(next.present_thread_slots, initial.present_thread_slots, c, HostSetting::present_thread_slots);
    if (next.render_thread_frames < 1)
        fall_back(next.render_thread_frames, initial.render_thread_frames, c, HostSetting::render_thread_frames);
    const struct {
        uint32_t HostSettings::*code;
        HostSetting id;
    } hotkeys[] = {{&HostSettings::hotkey_pad_rewind, HostSetting::hotkey_pad_rewind},
                   {&HostSettings::hotkey_pad_save_state_menu, HostSetting::hotkey_pad_save_state_menu},
                   {&HostSettings::hotkey_pad_fast_forward, HostSetting::hotkey_pad_fast_forward},
                   {&HostSettings::hotkey_pad_fast_forward_toggle, HostSetting::hotkey_pad_fast_forward_toggle}};
    for (const auto &h : hotkeys) {
        uint32_t &code = next.*h.code;
        const uint32_t fallback = initial.*h.code;
        // The validator returns its second argument for a bad code, so a result different from the
        // input means the code was bad.
        if (host_valid_pad_hotkey(code, fallback) != code) fall_back(code, fallback, c, h.id);
    }
}

}  // namespace

const HostSettings &host_settings(void) { return current(); }

// Differences are taken after the ranges are applied. With 2000 in force, asking for a
// video_ss_milli of 5000 puts 2000 back, so the setting is marked refused but not changed.
HostSettingsChange host_settings_apply(const HostSettings &wanted) {
    HostSettingsChange c;
    HostSettings next = wanted;
    apply_ranges(next, current(), &c);
    for (size_t i = 0; i < kHostSettingCount; i++) {
        if (!kFields[i].differs(current(), next)) continue;
        c.changed.set(i);
        if (kFields[i].when == restart) c.restart.set(i);
    }
    if (!c.any()) return c;
    current() = std::move(next);
    // The record is already replaced here, so a listener that calls host_settings() reads the new
    // values. Listeners run in the order they registered.
    for (int i = 0; i < s_listener_count; i++) s_listeners[i].fn(c, current(), s_listeners[i].user);
    return c;
}

// Returns 0 when added, 1 when the table is full, 2 for a null function and 3 for a pair already
// present. The same function may register again with another user pointer.
int host_settings_listen(HostSettingsListener fn, void *user) {
    if (!fn) return 2;
    for (int i = 0; i < s_listener_count; i++)
        if (s_listeners[i].fn == fn && s_listeners[i].user == user) return 3;
    if (s_listener_count == kMaxListeners) return 1;
    s_listeners[s_listener_count++] = Listener{fn, user};
    return 0;
}

void host_settings_unlisten(HostSettingsListener fn, void *user) {
    for (int i = 0; i < s_listener_count; i++) {
        if (s_listeners[i].fn != fn || s_listeners[i].user != user) continue;
        // Closes the gap by shifting the later entries down, which keeps the calling order.
        std::copy(s_listeners + i + 1, s_listeners + s_listener_count, s_listeners + i);
        s_listener_count--;
        return;
    }
}

uint32_t host_valid_pad_hotkey(uint32_t code, uint32_t fallback) {
    // Accepts 0, 1 to 26, 100 to 111 and everything above 1000. Thus 27 and 1000 itself yield the
    // fallback, while 1001 passes.
    if (code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000) return code;
    return fallback;
}

bool host_fov_scale_valid(double scale) { return std::isfinite(scale) && scale > 0 && scale <= 8; }

// Listeners stay registered and are not told about the reset.
void host_settings_reset_for_test(void) { current() = HostSettings{}; }
