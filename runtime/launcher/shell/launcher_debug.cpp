#include "launcher_debug.h"

#include <GL/gl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb/stb_image_write.h>

#include "launcher_capture.h"
#include "launcher_jobs.h"

namespace {

constexpr int kMaxCommands = 64;
constexpr SDL_JoystickID kScriptPad = 42;

struct Script {
    char text[2048];
    const char *commands[kMaxCommands];
    int count, next, wait;
    int active, read;
};
Script s_script;
LauncherItemLocator s_locate = nullptr;

const char *const kViews[] = {"dashboard", "settings", "controller", "netplay", "mods",
                              "assist_tools", "credits", "lobby", "netplay_mode", "signin"};

bool starts(const char *cmd, const char *prefix, const char **rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(cmd, prefix, n)) return false;
    *rest = cmd + n;
    return true;
}

// A whole decimal integer.
bool integer(const char *text, long *out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end) return false;
    *out = v;
    return true;
}

// A whole decimal integer of int range.
bool int_arg(const char *text, int *out) {
    long v = 0;
    if (!integer(text, &v) || v < INT_MIN || v > INT_MAX) return false;
    *out = (int)v;
    return true;
}

bool needs_model(const char *cmd) {
    const char *rest;
    for (const char *free_cmd : {"size:", "click:", "click-item:", "key:", "text:", "wait:", "shot:"})
        if (starts(cmd, free_cmd, &rest)) return false;
    return std::strcmp(cmd, "quit") != 0;
}

SDL_WindowID window_id(const LauncherPlatform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push_click(LauncherPlatform *p, float x, float y) {
    const SDL_WindowID id = window_id(p);
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e{};
    e.motion.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (const SDL_EventType type : {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}) {
        e = SDL_Event{};
        e.button.type = type;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

void push_key(LauncherPlatform *p, const char *name) {
    const SDL_Keycode key = !std::strcmp(name, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    for (const bool down : {true, false}) {
        SDL_Event e{};
        e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = window_id(p);
        e.key.key = key;
        e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
        e.key.down = down;
        SDL_PushEvent(&e);
    }
}

void push_text(LauncherPlatform *p, const char *text) {
    // SDL keeps the pointer: the text stays until the next text command, a frame later at least.
    static char buf[256];
    std::snprintf(buf, sizeof buf, "%s", text);
    SDL_Event e{};
    e.text.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = window_id(p);
    e.text.text = buf;
    SDL_PushEvent(&e);
}

void push_pad_button(int button) {
    for (const SDL_EventType type : {SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_UP}) {
        SDL_Event e{};
        e.gbutton.type = type;
        e.gbutton.which = kScriptPad;
        e.gbutton.button = (Uint8)button;
        SDL_PushEvent(&e);
    }
}

void push_pad_axis(int axis, int value) {
    SDL_Event e{};
    e.gaxis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = kScriptPad;
    e.gaxis.axis = (Uint8)axis;
    e.gaxis.value = (Sint16)value;
    SDL_PushEvent(&e);
}

// "id:path": the content import of the selected mod feature's resource id.
void import_resource(LauncherModel *m, const char *arg) {
    const char *colon = std::strchr(arg, ':');
    if (!colon || colon == arg || colon - arg >= 96) return;
    const ZorvekLauncherCModProvider *mods = m->mod_provider;
    ZorvekLauncherCModFeature f{};
    if (!mods || !mods->feature_get || !mods->feature_get(mods->user, m->mod_selected_feature, &f)) return;
    f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = 0;
    char id[96] = {};
    std::memcpy(id, arg, (size_t)(colon - arg));
    launcher_model_import_mod_resource(m, f.package_id, f.id, id, colon + 1);
}

void run_model_command(const char *cmd, LauncherModel *m) {
    const char *rest;
    long n = 0, v = 0;
    int k = 0;
    if (starts(cmd, "view:", &rest)) {
        for (int i = 0; i < (int)(sizeof kViews / sizeof kViews[0]); ++i) {
            if (std::strcmp(rest, kViews[i])) continue;
            if (i == LAUNCHER_VIEW_NETPLAY) m->np_returned_to_lobby = 0;
            launcher_model_set_view(m, i);
        }
    } else if (!std::strcmp(cmd, "wait-ready")) {
        if (m->job_running) --s_script.next;
    } else if (starts(cmd, "player:", &rest)) {
        if (integer(rest, &n)) m->selected_player = (int32_t)(n < 0 ? 0 : n > 7 ? 7 : n);
    } else if (starts(cmd, "mod-select:", &rest)) {
        if (int_arg(rest, &k)) m->mod_selected_feature = k;
    } else if (starts(cmd, "resource-import:", &rest)) {
        import_resource(m, rest);
    } else if (starts(cmd, "capbtn:", &rest)) {
        if (int_arg(rest, &k)) launcher_model_begin_capture(m, k);
    } else if (starts(cmd, "cappad:", &rest)) {
        if (int_arg(rest, &k)) launcher_model_begin_pad_capture(m, k);
    } else if (starts(cmd, "caphk:", &rest)) {
        if (int_arg(rest, &k) && k >= 0) launcher_model_begin_hk_capture(m, (unsigned)k);
    } else if (starts(cmd, "padbutton:", &rest)) {
        if (integer(rest, &n) && n >= 0 && n <= 31) push_pad_button((int)n);
    } else if (starts(cmd, "padaxis:", &rest)) {
        char a[16] = {}, b[16] = {};
        const char *comma = std::strchr(rest, ',');
        if (comma && (size_t)(comma - rest) < sizeof a) {
            std::memcpy(a, rest, (size_t)(comma - rest));
            std::snprintf(b, sizeof b, "%s", comma + 1);
            if (integer(a, &n) && integer(b, &v) && n >= 0 && n <= 5 && v >= -32768 && v <= 32767)
                push_pad_axis((int)n, (int)v);
        }
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

// 1 when the command ended the script.
int run_free_command(const char *cmd, LauncherPlatform *p) {
    const char *rest;
    long n = 0;
    if (!std::strcmp(cmd, "quit")) return 1;
    if (starts(cmd, "wait:", &rest)) {
        if (integer(rest, &n) && n > 0) s_script.wait = (int)n;
    } else if (starts(cmd, "size:", &rest)) {
        int w = 0, h = 0;
        char tail = 0;
        if (std::sscanf(rest, "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            SDL_SyncWindow(p->window);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click:", &rest)) {
        float x = 0, y = 0;
        char tail = 0;
        if (std::sscanf(rest, "%f,%f%c", &x, &y, &tail) == 2) push_click(p, x, y);
    } else if (starts(cmd, "click-item:", &rest)) {
        float x = 0, y = 0;
        if (s_locate && s_locate(rest, &x, &y)) {
            const float ratio = p && p->window_units_per_point > 0.0f ? p->window_units_per_point : 1.0f;
            push_click(p, x * ratio, y * ratio);
        } else {
            std::fprintf(stderr, "[dbg] no item: %s\n", rest);
        }
    } else if (starts(cmd, "key:", &rest)) {
        push_key(p, rest);
    } else if (starts(cmd, "text:", &rest)) {
        push_text(p, rest);
    } else if (starts(cmd, "shot:", &rest)) {
        if (p) launcher_capture_png(rest, p->pixel_width, p->pixel_height);
    }
    return 0;
}

// 1 when the script ended; a command needing a model waits without one.
int step(LauncherPlatform *p, LauncherModel *m) {
    if (s_script.wait > 0) {
        --s_script.wait;
        return 0;
    }
    if (s_script.next >= s_script.count) return 1;
    const char *cmd = s_script.commands[s_script.next];
    if (needs_model(cmd)) {
        if (!m) return 0;
        ++s_script.next;
        run_model_command(cmd, m);
        return 0;
    }
    ++s_script.next;
    return run_free_command(cmd, p);
}

}  // namespace

void launcher_debug_set_item_locator(LauncherItemLocator locate) { s_locate = locate; }

void launcher_debug_init(void) {
    if (s_script.read) return;
    s_script.read = 1;
    launcher_debug_load(SDL_getenv("ZEZ_SCRIPT"));
}

void launcher_debug_load(const char *script) {
    s_script = Script{};
    s_script.read = 1;
    if (!script || !script[0]) return;
    std::snprintf(s_script.text, sizeof s_script.text, "%s", script);
    for (char *save = nullptr, *tok = strtok_r(s_script.text, ";", &save); tok; tok = strtok_r(nullptr, ";", &save)) {
        while (*tok == ' ') ++tok;
        if (*tok && s_script.count < kMaxCommands) s_script.commands[s_script.count++] = tok;
    }
    s_script.active = s_script.count > 0;
    if (s_script.active) std::fprintf(stderr, "[dbg] script: %d commands\n", s_script.count);
}

int32_t launcher_debug_active(void) { return s_script.active; }

void launcher_debug_step(LauncherPlatform *p, LauncherModel *model) {
    if (!s_script.active || !model || model->result) return;
    if (step(p, model)) model->result = 2;
}

int32_t launcher_debug_step_pending(LauncherPlatform *p) { return s_script.active && step(p, nullptr); }

int32_t launcher_capture_png(const char *path, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || !path) return 0;
    std::vector<uint8_t> rgba((size_t)width * height * 4), rgb((size_t)width * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *src = &rgba[(size_t)(height - 1 - y) * width * 4];
        uint8_t *dst = &rgb[(size_t)y * width * 3];
        for (int32_t x = 0; x < width; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
    if (!stbi_write_png(path, width, height, 3, rgb.data(), width * 3)) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
