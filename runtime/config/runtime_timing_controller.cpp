// [quaddle_timing], [timing] and [controller] of the runtime block, and the pad modes.
#include "config_toml.h"
#include "config_values.h"

#include <fmt/format.h>
#include <stdexcept>

namespace PSXZorvekV4 {
namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

GuestCycleScaleGatePredicate read_gate(const toml::value &e) {
    auto field = [&](const char *name, bool required, uint32_t fallback) -> uint32_t {
        const toml::value *v = required ? &toml::find(e, name) : toml_child(e, name);
        if (!v) return fallback;
        const int64_t x = toml_int(*v);
        if (x < 0 || x > 0xFFFFFFFFll) fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", name));
        return (uint32_t)x;
    };
    GuestCycleScaleGatePredicate p;
    p.addr = field("addr", true, 0);
    p.value = field("value", true, 0);
    p.size = field("size", false, 4);
    p.mask = field("mask", false, 0xFFFFFFFF);
    if ((p.size != 1 && p.size != 2 && p.size != 4) || p.addr % p.size != 0 || (p.addr & 0x1F800000) != 0)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    return p;
}

}  // namespace

int32_t pad_mode_from_string(const std::string &text, int32_t fallback) {
    const std::string word = config_lower(text);
    if (word == "analog") return 1;
    if (word == "digital") return 2;
    if (word == "hybrid")
        fail("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
             "value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback) {
    const std::string word = config_lower(text);
    if (word == "analog" || word == "hybrid") return 1;
    if (word == "digital") return 2;
    return fallback;
}

const char *pad_mode_to_string(int32_t mode) { return mode == 2 ? "digital" : "analog"; }

void runtime_read_timing(const toml::value &doc, RuntimeConfig &rc) {
    if (const toml::value *q = toml_table(doc, "quaddle_timing")) {
        rc.has_quaddle_timing = true;
        if (const toml::value *v = toml_child(*q, "mode")) rc.quaddle_timing_mode = config_lower(toml_str(*v));
        const struct {
            const char *key;
            uint32_t *member;
        } extras[] = {{"extra_early", &rc.quaddle_timing_extra_early}, {"extra_late", &rc.quaddle_timing_extra_late}};
        for (const auto &extra : extras) {
            const toml::value *v = toml_child(*q, extra.key);
            if (!v) continue;
            const int64_t x = toml_int(*v);
            if (x < 0 || x > 60) fail(fmt::format("[quaddle_timing] {} out of range (0..60): {}", extra.key, x));
            *extra.member = (uint32_t)x;
        }
    }
    const toml::value *t = toml_table(doc, "timing");
    if (!t) return;
    if (const toml::value *v = toml_child(*t, "guest_cycle_scale")) {
        const int64_t s = toml_int(*v);
        if (s < 1 || s > 64) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = (uint32_t)s;
    }
    if (const toml::value *v = toml_child(*t, "guest_cycle_scale_gated")) rc.guest_cycle_scale_gated = toml_bool(*v);
    if (const toml::value *v = toml_child(*t, "guest_cycle_scale_batch")) rc.guest_cycle_scale_batch = toml_bool(*v);
    if (const toml::value *v = toml_child(*t, "guest_cycle_scale_gate")) {
        std::vector<const toml::value *> elements;
        if (v->is_array())
            for (const toml::value &e : v->as_array()) elements.push_back(&e);
        else
            elements.push_back(v);
        if (elements.size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
        for (const toml::value *e : elements) rc.guest_cycle_scale_gate.push_back(read_gate(*e));
    }
}

void runtime_read_controller(const toml::value &t, RuntimeConfig &rc) {
    const toml::value *v;
    if ((v = toml_child(t, "default_analog"))) {
        rc.p1_mode = rc.p2_mode = toml_bool(*v) ? 1 : 2;
        rc.has_pad_modes = true;
    }
    if ((v = toml_child(t, "p1_analog"))) {
        rc.p1_mode = toml_bool(*v) ? 1 : 2;
        rc.has_pad_modes = true;
    }
    if ((v = toml_child(t, "p2_analog"))) {
        rc.p2_mode = toml_bool(*v) ? 1 : 2;
        rc.has_pad_modes = true;
    }
    if ((v = toml_child(t, "default_mode"))) {
        rc.p1_mode = rc.p2_mode = pad_mode_from_string(toml_str(*v), 1);
        rc.has_pad_modes = true;
    }
    if ((v = toml_child(t, "p1_mode"))) {
        rc.p1_mode = pad_mode_from_string(toml_str(*v), 1);
        rc.has_pad_modes = true;
    }
    if ((v = toml_child(t, "p2_mode"))) {
        rc.p2_mode = pad_mode_from_string(toml_str(*v), 1);
        rc.has_pad_modes = true;
    }
    if ((v = toml_child(t, "p1_device"))) {
        rc.p1_device = toml_str(*v);
        rc.has_p1_device = !rc.p1_device.empty();
    }
    if ((v = toml_child(t, "p2_device"))) {
        rc.p2_device = toml_str(*v);
        rc.has_p2_device = !rc.p2_device.empty();
    }
    if ((v = toml_child(t, "lock_mode"))) rc.lock_mode = toml_bool(*v);
    if ((v = toml_child(t, "lock_device"))) rc.lock_device = toml_bool(*v);
    if ((v = toml_child(t, "deadzone"))) {
        const int64_t dz = toml_int(*v);
        if (dz < 0 || dz > 32767) fail(fmt::format("[controller] deadzone out of range (0..32767): {}", dz));
        rc.deadzone = (uint32_t)dz;
        rc.has_deadzone = true;
    }
    if ((v = toml_child(t, "multitap_port"))) {
        const int64_t port = toml_int(*v);
        if (port != 1 && port != 2) fail(fmt::format("[controller] multitap_port must be 1 or 2, got {}", port));
        rc.multitap_port = (uint32_t)port;
        rc.has_multitap_port = true;
    }
    if ((v = toml_child(t, "multitap"))) {
        rc.multitap = toml_bool(*v);
        rc.has_multitap = true;
    }
    if ((v = toml_child(t, "multitap_analog"))) {
        rc.multitap_analog = toml_bool(*v);
        rc.has_multitap_analog = true;
    }
    if ((v = toml_child(t, "legacy_pad_config"))) rc.legacy_pad_config = toml_bool(*v);
    if ((v = toml_child(t, "direct_shortcut"))) {
        rc.direct_shortcut = toml_str(*v);
        const std::string &s = rc.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                             "fast_forward_toggle, got '{}'",
                             s));
        const toml::value *button = toml_child(t, "direct_shortcut_button");
        if (!button) fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut_button = toml_str(*button);
    }
    if ((v = toml_child(t, "experimental_jogcon_force_feedback")))
        rc.experimental_jogcon_force_feedback = toml_bool(*v);
    if ((v = toml_child(t, "experimental_jogcon_force_feedback_invert")))
        rc.experimental_jogcon_force_feedback_invert = toml_bool(*v);
    if ((v = toml_child(t, "anti_deadzone"))) {
        const int64_t dz = toml_int(*v);
        if (dz < 0 || dz > 32767) fail(fmt::format("[controller] anti_deadzone out of range (0..32767): {}", dz));
        rc.anti_deadzone = (uint32_t)dz;
        rc.has_anti_deadzone = true;
    }
}

}  // namespace PSXZorvekV4
