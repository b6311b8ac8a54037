#include "psx_menu_provider_imgui.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "psx_menu_host.h"
#include "runtime_ui_imgui.h"
#include "zorvek_runtime_settings.h"
#include "zorvek_runtime_ui.h"

namespace {

const PsxMenuHost *g_host = nullptr;
ZorvekRuntimeUi *g_ui = nullptr;
PsxHostVideoSettings g_video{};
bool g_paused = false;
int g_restart = 0;
int g_disc = 1;
bool g_pause_in_menu = true;
char g_subtitle[96];
char g_status[160];
uint32_t g_pad_held = 0;
ImGuiContext *g_ctx = nullptr;
bool g_gl_ready = false;
uint64_t g_last_ns = 0;

ZorvekRuntimeUiItem g_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     ZORVEK_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", ZORVEK_UI_RANGE, 1, 1, 1,
     nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     ZORVEK_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

bool is_key(const ZorvekRuntimeUiItem *item, const char *key) { return item->key && std::strcmp(item->key, key) == 0; }

int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

void set_status(const char *text) {
    std::snprintf(g_status, sizeof g_status, "%s", text);
    zorvek_runtime_ui_set_status(g_ui, g_status);
}

bool disc_items_enabled() {
    if (disc_count() < 2) return false;
    return !(g_host->netplay_active && g_host->netplay_active());
}

void apply_video() {
    if (!g_host || !g_host->video_apply) return;
    const int32_t r = (int32_t)g_host->video_apply(&g_video);
    if (r < 0) {
        set_status("Applies after the match");
        return;
    }
    g_restart = r & 7;
    if (g_restart) set_status("Applies with a quick restart when you close the menu");
}

void pause_for_menu() {
    g_paused = false;
    if (!g_pause_in_menu || !g_host->set_paused) return;
    g_paused = g_host->set_paused(1) != 0;
    if (!g_paused) set_status("Online: the game keeps running");
}

int cb_get(void *, const ZorvekRuntimeUiItem *item, int *out) {
    if (is_key(item, "display.fullscreen")) *out = g_video.fullscreen;
    else if (is_key(item, "graphics.render_thread")) *out = g_video.render_thread;
    else if (is_key(item, "system.pause_in_menu")) *out = g_pause_in_menu ? 1 : 0;
    else if (is_key(item, "media.disc")) *out = g_disc;
    else return 0;
    return 1;
}

int cb_set(void *, const ZorvekRuntimeUiItem *item, int value) {
    if (is_key(item, "display.fullscreen")) {
        g_video.fullscreen = value;
        apply_video();
    } else if (is_key(item, "graphics.render_thread")) {
        g_video.render_thread = value ? 1 : 0;
        apply_video();
    } else if (is_key(item, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        if (!zorvek_runtime_ui_is_open(g_ui) || !g_host->set_paused) return 1;
        if (g_pause_in_menu && !g_paused) pause_for_menu();
        else if (!g_pause_in_menu && g_paused) {
            g_host->set_paused(0);
            g_paused = false;
        }
    } else if (is_key(item, "media.disc")) {
        if (value < 1 || value > disc_count()) return 0;
        g_disc = value;
    } else {
        return 0;
    }
    return 1;
}

void request_exit(int how) {
    if (g_host->request_exit) g_host->request_exit(how);
}

int cb_action(void *, const ZorvekRuntimeUiItem *item) {
    if (is_key(item, "media.insert")) {
        const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (r == 0) zorvek_runtime_ui_close(g_ui);
        else if (r == 3) set_status("Disc changes are unavailable in this game mode.");
        else set_status("That disc could not be inserted.");
    } else if (is_key(item, "system.resume")) {
        zorvek_runtime_ui_close(g_ui);
    } else if (is_key(item, "system.return_to_launcher")) {
        zorvek_runtime_ui_close(g_ui);
        request_exit(1);
    } else if (is_key(item, "system.quit")) {
        zorvek_runtime_ui_close(g_ui);
        request_exit(0);
    }
    return 0;
}

int cb_enabled(void *, const ZorvekRuntimeUiItem *item) {
    if (is_key(item, "media.disc") || is_key(item, "media.insert")) return disc_items_enabled() ? 1 : 0;
    return 1;
}

void on_open() {
    zorvek_runtime_ui_enter_section(g_ui, 0);
    zorvek_runtime_ui_leave_section(g_ui);
    if (g_host->video_get) g_host->video_get(&g_video);
    g_restart = 0;
    g_disc = g_host->disc_mounted ? std::max(1, g_host->disc_mounted()) : 1;
    if (disc_count() > 1) std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", g_disc);
    else g_subtitle[0] = 0;
    pause_for_menu();
}

// Pending restart-bound changes take effect once, when the menu closes.
void on_close() {
    if (g_paused && g_host->set_paused) g_host->set_paused(0);
    g_paused = false;
    if (g_restart) {
        g_restart = 0;
        request_exit(2);
    }
}

void cb_visibility(void *, int open) {
    if (!g_host) return;
    if (open) on_open();
    else on_close();
}

bool build_model() {
    const int discs = disc_count();
    g_extra[1].max = std::max(1, discs);
    ZorvekRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = g_subtitle;
    d.base.system = "psx";
    d.base.confirm_label = "Enter / Cross";
    d.base.back_label = "Esc / Circle";
    d.base.get = cb_get;
    d.base.set = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.visibility = cb_visibility;
    d.flags = ZORVEK_STD_FULLSCREEN | ZORVEK_STD_RESUME | ZORVEK_STD_RETURN_TO_LAUNCHER | ZORVEK_STD_QUIT |
              ZORVEK_STD_PAUSE_IN_MENU;
    d.extra_items = g_extra;
    d.extra_count = discs < 2 ? 1 : 3;
    g_ui = zorvek_runtime_ui_create_standard(&d);
    return g_ui != nullptr;
}

int p_attach(void *, SDL_Window *, void *, const PsxMenuHost *host) {
    std::lock_guard<std::mutex> guard(zui_psx::lock());
    if (!host || host->version != 1) return 0;
    if (host->default_selection && !(host->disc_count && host->disc_count() >= 2)) return 0;
    g_host = host;
    g_pad_held = 0;
    zorvek_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    if (build_model()) return 1;
    g_host = nullptr;
    return 0;
}

int p_event(void *, const SDL_Event *event) { return zui_psx::sdl_event(event); }

int p_is_open(void *) {
    std::lock_guard<std::mutex> guard(zui_psx::lock());
    return zorvek_runtime_ui_is_open(g_ui);
}

void p_set_open(void *, int open) {
    std::lock_guard<std::mutex> guard(zui_psx::lock());
    if (open) zorvek_runtime_ui_open(g_ui);
    else zorvek_runtime_ui_close(g_ui);
}

void p_draw(void *, int width, int height) { zui_psx::draw(width, height); }

void p_detach(void *) {
    zui_psx::release_gl();
    std::lock_guard<std::mutex> guard(zui_psx::lock());
    zorvek_runtime_ui_close(g_ui);
    zorvek_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    g_host = nullptr;
}

const PsxMenuProvider g_provider = {1, "zorvek-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

// The model's input code of a key while the menu is open, or -1.
int key_code(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE: return ZORVEK_UI_IN_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER: return ZORVEK_UI_IN_ACCEPT;
    case SDLK_UP: return ZORVEK_UI_IN_UP;
    case SDLK_DOWN: return ZORVEK_UI_IN_DOWN;
    case SDLK_LEFT: return ZORVEK_UI_IN_LEFT;
    case SDLK_RIGHT: return ZORVEK_UI_IN_RIGHT;
    default: return -1;
    }
}

int pad_code(uint8_t button) {
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return ZORVEK_UI_IN_ACCEPT;
    case SDL_GAMEPAD_BUTTON_EAST: return ZORVEK_UI_IN_BACK;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return ZORVEK_UI_IN_UP;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return ZORVEK_UI_IN_DOWN;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return ZORVEK_UI_IN_LEFT;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return ZORVEK_UI_IN_RIGHT;
    default: return -1;
    }
}

int key_down(const SDL_KeyboardEvent &k) {
    const bool toggle = k.key == SDLK_F10 || (k.key == SDLK_L && (k.mod & SDL_KMOD_CTRL));
    if (toggle && !k.repeat) {
        zui_psx::input(ZORVEK_UI_IN_MENU);
        return 1;
    }
    if (!zorvek_runtime_ui_is_open(g_ui)) return 0;
    const int code = key_code(k.key);
    if (code >= 0) zorvek_runtime_ui_handle_input(g_ui, (uint32_t)code, 1, k.repeat ? 1 : 0);
    return 1;
}

int pad_down(const SDL_GamepadButtonEvent &b) {
    const uint32_t chord = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);
    const uint32_t before = g_pad_held;
    if (b.button < 32) g_pad_held |= 1u << b.button;
    if ((g_pad_held & chord) == chord && (before & chord) != chord) {
        zui_psx::input(ZORVEK_UI_IN_MENU);
        return 1;
    }
    if (!zorvek_runtime_ui_is_open(g_ui)) return 0;
    const int code = pad_code(b.button);
    if (code >= 0) zorvek_runtime_ui_handle_input(g_ui, (uint32_t)code, 1, 0);
    return 1;
}

// Frame time from the performance counter; 1/60 s on the first draw or a counter that stood.
float frame_seconds() {
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t last = g_last_ns;
    g_last_ns = now;
    if (!last || now <= last) return 1.0f / 60.0f;
    return (float)((double)(now - last) / (double)SDL_GetPerformanceFrequency());
}

// Makes the private context current, creating it on first use.
void use_private_context() {
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        return;
    }
    ImGui::SetCurrentContext(g_ctx);
}

}  // namespace

namespace zui_psx {

std::mutex &lock() {
    static std::mutex *mu = new std::mutex;   // outlives every static destructor
    return *mu;
}

ZorvekRuntimeUi *model() { return g_ui; }

void input(int code) {
    if (!g_ui) return;
    if (code == ZORVEK_UI_IN_MENU) {
        if (zorvek_runtime_ui_is_open(g_ui)) zorvek_runtime_ui_close(g_ui);
        else zorvek_runtime_ui_open(g_ui);
        return;
    }
    zorvek_runtime_ui_handle_input(g_ui, (uint32_t)code, 1, 0);
}

int sdl_event(const SDL_Event *event) {
    std::lock_guard<std::mutex> guard(lock());
    if (!g_ui || !event) return 0;
    const bool open = zorvek_runtime_ui_is_open(g_ui) != 0;
    switch (event->type) {
    case SDL_EVENT_KEY_DOWN: return key_down(event->key);
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: return pad_down(event->gbutton);
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        if (event->gbutton.button < 32) g_pad_held &= ~(1u << event->gbutton.button);
        return open ? 1 : 0;
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: return open ? 1 : 0;
    default: return 0;
    }
}

void draw(int width, int height) {
    std::lock_guard<std::mutex> guard(lock());
    if (!g_ui || !zorvek_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
    ImGuiContext *saved = ImGui::GetCurrentContext();
    use_private_context();
    if (!g_gl_ready) {
        if (!ImGui_ImplOpenGL3_Init(nullptr)) {
            ImGui::SetCurrentContext(saved);
            return;
        }
        g_gl_ready = true;
    }
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)width, (float)height);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    io.DeltaTime = frame_seconds();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    zorvek_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(saved);
}

void release_gl() {
    std::lock_guard<std::mutex> guard(lock());
    if (!g_ctx) return;
    ImGuiContext *saved = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    ImGui::SetCurrentContext(saved == g_ctx ? nullptr : saved);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
}

}  // namespace zui_psx

const PsxMenuProvider *zorvek_ui_psx_menu_provider(void) { return &g_provider; }

void zorvek_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> guard(zui_psx::lock());
    zui_psx::input(code);
}
