// The launcher's frame loop: Dear ImGui on the launcher window, then one frame after another
// (the job collected, events and captures, pads, drawing, the launch step, the script) until the
// model's result word says what the player chose.
//
// Call flow: launcher_backend_run -> set_up -> frame (collect_or_end, handle_event,
// lui_capture_route, poll_pads, draw_frame, launch_step, script_step) -> shut_down.
#include <GL/gl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_binds.h"
#include "launcher_capture_route.h"
#include "launcher_controls.h"
#include "launcher_debug.h"
#include "launcher_emoji.h"
#include "launcher_frame.h"
#include "launcher_game_panel.h"
#include "launcher_input.h"
#include "launcher_jobs.h"
#include "launcher_moderation.h"
#include "launcher_pad_profiles.h"
#include "launcher_panels.h"
#include "launcher_platform.h"
#include "launcher_shell.h"
#include "launcher_ui_widgets.h"

static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with 32-bit characters");
static_assert(IMGUI_VERSION_NUM >= 19190, "Dear ImGui 1.91.9 or newer");

namespace {

constexpr int kMaxPads = 8;
constexpr Sint32 kWaitMs = 16;  // the loop's only pacing: about 60 idle frames a second

// Refilled by poll_pads. The list stays as last polled while a preparation job runs and after the
// loop, where shut_down still reads it.
LauncherPadInfo s_pads[kMaxPads];
int s_pad_count;
bool s_pad_nav_armed;  // a pad button was pressed outside a capture: pad navigation may run
LuiFrameStats s_stats;

// SDL video drivers whose global mouse position can stand in for a scaled window's.
const char *const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

const char *const kFontFiles[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                   "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                   "assets/fonts/Symbola.ttf"};

// State of one run. The pointers are borrowed from launcher_backend_run's caller and its stack, so
// a Loop must not outlive that call.
struct Loop {
    LauncherPlatform *p;
    LauncherModel *m;
    const LauncherUiTheme *theme;
    LauncherModPreparation *prep;
    std::string fonts[4];
    float font_scale;  // the scale the fonts were built for; 0 before the first build
    int smoke_limit, frames;
    bool quit;             // the window was closed (or the smoke run ended)
    bool close_after_job;  // close as soon as the preparation job ends
    bool first_frame_done;
};

// Compares by prefix, so a driver whose name merely begins with a listed word also matches.
// Without a video driver the answer is false.
bool sdl_has_global_mouse() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    for (const char *w : kWhitelist)
        if (!std::strncmp(driver, w, std::strlen(w))) return true;
    return false;
}

// A close request counts for the launcher's own window; one for another window is handled as an
// ordinary event.
bool is_close(const Loop &L, const SDL_Event &e) {
    return e.type == SDL_EVENT_QUIT ||
           (e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && L.p->window && e.window.windowID == SDL_GetWindowID(L.p->window));
}

// The device id of the pad of the player being configured: the model's, else the connected pad
// with the player's remembered GUID; -1 none.
int player_pad(const LauncherModel *m) {
    // Out-of-range selections are clamped to 0..7 to keep the array reads in bounds.
    const int p = m->selected_player < 0 ? 0 : m->selected_player > 7 ? 7 : m->selected_player;
    // SDL device ids start at 1, so 0 or less means the model has none and the remembered GUID is
    // tried.
    if (m->pad_device_ids[p] > 0) return m->pad_device_ids[p];
    if (m->settings.input_source[p] != LAUNCHER_INPUT_GAMEPAD || !m->settings.pad_guid[p][0]) return -1;
    for (int k = 0; k < s_pad_count; ++k)
        if (!std::strcmp(s_pads[k].guid, m->settings.pad_guid[p])) return s_pads[k].device_id;
    return -1;
}

int event_pad(const SDL_Event &e) {
    if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) return (int)e.gaxis.which;
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP) return (int)e.gbutton.which;
    return 0;
}

void capture_event(Loop &L, const SDL_Event &e) {
    LuiCaptureInput in{};
    in.player_pad = player_pad(L.m);
    const int from = event_pad(e);
    in.held_buttons = from ? launcher_input_gamepad_button_mask(from) : 0;
    // With no pad configured the pad counts as at rest, so a wait for release can end rather than
    // hang.
    in.pad_at_rest = in.player_pad < 0 || launcher_input_gamepad_at_rest(in.player_pad);
    // Leaves the other buttons held; route_assist_pad adds the new one back when it builds the
    // chord mask. The range test keeps the shift valid.
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button < 32) in.held_buttons &= ~(1u << e.gbutton.button);
    lui_capture_apply(L.m, lui_capture_route(L.m, e, in));
}

// Coordinates are converted first, so ImGui and the captures both see logical units. A close
// during a preparation job is remembered and takes effect when the job ends. Otherwise it sets
// quit, and the current frame still runs to its end.
void handle_event(Loop &L, SDL_Event &e) {
    lui_fix_event_coords(&e, L.p->window_units_per_point);
    const bool job = L.prep->running;
    if (is_close(L, e)) {
        if (job) {
            L.close_after_job = true;
            ImGui_ImplSDL3_ProcessEvent(&e);
            return;
        }
        L.quit = true;
    }
    if (job) {
        ImGui_ImplSDL3_ProcessEvent(&e);
        return;
    }
    // Outside a capture ImGui gets the event. During one it doesn't, so the key being bound can't
    // also press a button or move focus.
    if (!lui_capture_any(L.m)) {
        if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) s_pad_nav_armed = true;
        ImGui_ImplSDL3_ProcessEvent(&e);
        return;
    }
    capture_event(L, e);
}

// The poll must come first: the sync calls and player_pad read the list it fills. A waiting pad
// capture is then offered the held buttons, which is how PlayStation directions bind without an
// event.
void poll_pads(Loop &L) {
    LauncherModel *m = L.m;
    s_pad_count = launcher_input_poll(s_pads, kMaxPads, m->host.gyro_offered);
    lui_connected_pads_set(s_pads, s_pad_count);
    launcher_binds_sync_psx_pad_sources(m, s_pads, s_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, s_pads, s_pad_count);
    if (!m->capture_active || !m->capture_pad) return;
    const int pad = player_pad(m);
    if (pad < 0) return;
    lui_capture_apply(m, lui_capture_poll_direction(m, launcher_input_gamepad_button_mask(pad),
                                                    launcher_input_gamepad_at_rest(pad)));
}

// Step 1 of a frame: false when the loop ends.
bool collect_or_end(Loop &L) {
    // True means carry on. After a result or a close, the loop still runs while a model job works.
    // While a preparation job runs, lui_commit_collect decides, and its true ends the loop.
    LauncherModel *m = L.m;
    LauncherModPreparation *prep = L.prep;
    if (m->result || L.quit) {
        if (!prep->running) return m->job_running != 0;
        return !lui_commit_collect(prep, m, L.close_after_job || L.quit);
    }
    if (prep->running) return !lui_commit_collect(prep, m, L.close_after_job);
    return true;
}

void new_imgui_frame(Loop &L) {
    ImGuiIO &io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();
    // Decided anew each frame before ImGui::NewFrame, so pad navigation is off while a capture
    // waits or a job runs and a bound button doesn't also steer the menu.
    const bool pad_nav = !L.prep->running && !L.m->job_running && !lui_capture_any(L.m) && !lui_automap_running() &&
                         s_pad_nav_armed;
    if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL3_NewFrame();
    const LauncherPlatform *p = L.p;
    const float ratio = p->window_units_per_point;
    // The SDL backend has just filled these fields in window units. The override must sit between
    // its NewFrame and ImGui's, which reads them; at ratio 1 the backend's values stand.
    if (ratio != 1.0f && p->width > 0 && p->height > 0) {
        const bool minimised = (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) != 0;
        io.DisplaySize = minimised ? ImVec2(0, 0) : ImVec2((float)p->width, (float)p->height);
        io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
        if (sdl_has_global_mouse() && (SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS)) {
            float gx = 0, gy = 0;
            int wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(p->window, &wx, &wy);
            // Screen position becomes logical position: with the window at x 100, the pointer at
            // 500 and a ratio of 2, ImGui gets 200.
            io.AddMousePosEvent((gx - (float)wx) / ratio, (gy - (float)wy) / ratio);
        }
    }
    ImGui::NewFrame();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        s_stats.click_x = io.MouseClickedPos[ImGuiMouseButton_Left].x;
        s_stats.click_y = io.MouseClickedPos[ImGuiMouseButton_Left].y;
    }
}

// Draws one of three screens: the preparation window, the setup progress of a model job, or the
// normal pages.
void draw_frame(Loop &L) {
    LauncherModPreparation *prep = L.prep;
    if (!prep->running) {
        if (L.m->job_running) draw_setup_wizard_modal(L.m, L.theme);
        else draw_ui(L.m, L.theme, (float)L.p->width);
        return;
    }
    // Only report can stop a commit: a close asks it to.
    if ((L.quit || L.close_after_job) && prep->commit_with_progress) prep->cancel = true;
    lui_draw_prep_window(prep, L.close_after_job);
}

// Does nothing while a job is already under way or once a result is set. The background check is
// told when the player is mid-edit or has a popup open.
void launch_step(Loop &L) {
    LauncherModPreparation *prep = L.prep;
    const bool working = prep->running && !prep->start_requested;
    if (working || L.m->result) return;
    if (!prep->start_requested) {
        const bool busy = ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        lui_commit_background_check(prep, L.m, L.quit, busy);
    }
    // Tested again because the background check may have just raised the request.
    if (!prep->start_requested) return;
    // A job started after a close must not keep the launcher open, so the close is carried over to
    // the job's end.
    if (L.quit) L.close_after_job = true;
    lui_commit_start_requested(prep);
}

// The debug script advances when no job runs. During a job, a step that is still pending becomes a
// request to close.
void script_step(Loop &L) {
    if (L.prep->running) {
        if (launcher_debug_step_pending(L.p)) L.close_after_job = true;
    } else if (L.m->job_running) {
        if (launcher_debug_step_pending(L.p)) L.quit = true;
    } else {
        launcher_debug_step(L.p, L.m);
    }
}

// One frame; false when the loop ends.
bool frame(Loop &L) {
    LauncherModel *m = L.m;
    if (!collect_or_end(L)) return false;
    // With a limit of 3, three frames are drawn and the fourth call begins the close. A running
    // job delays the end; with none, the loop stops at once.
    if (L.smoke_limit > 0 && ++L.frames > L.smoke_limit) {
        if (L.prep->running) {
            L.close_after_job = true;
        } else {
            L.quit = true;
            if (!m->job_running) return false;
        }
    }
    SDL_Event e;
    ++s_stats.waits;
    // Sleeps until an event comes or the time runs out, then empties the queue without waiting, so
    // a burst of input is handled within one frame.
    if (SDL_WaitEventTimeout(&e, kWaitMs)) {
        do handle_event(L, e);
        while (SDL_PollEvent(&e));
    }
    // Refreshed after the events, so a resize or a move to another display is seen by the scale
    // test and layout of this same frame.
    launcher_platform_refresh_metrics(L.p);
    // A new scale, or a sprite rendered last frame: the font set once, before this frame.
    if (L.p->display_scale != L.font_scale || emoji_atlas_dirty()) {
        const bool first = L.font_scale == 0.0f;
        apply_scale(*L.theme, L.p->display_scale, L.fonts[0].c_str(), L.fonts[1].c_str(), L.fonts[2].c_str(),
                    L.fonts[3].c_str());
        L.font_scale = L.p->display_scale;
        if (first) launcher_shell_boot_timing_mark("zui:fonts_built");
    }
    // Polled before the ImGui frame starts, so a capture that ends here is already reflected in
    // the navigation flag.
    if (!L.prep->running) poll_pads(L);
    new_imgui_frame(L);
    draw_frame(L);
    lui_item_log_end_frame();
    ImGui::Render();
    launch_step(L);
    const float *bg = L.theme->bg;
    glViewport(0, 0, L.p->pixel_width, L.p->pixel_height);
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // Painted after the clear and before ImGui's draw data, so it lies beneath the interface. The
    // max avoids dividing by a height of 0.
    lui_backdrop_paint(*L.theme, (float)L.p->pixel_height / (float)std::max(1, L.p->height), L.p->pixel_height);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    script_step(L);
    // A content import is a model job: it may start only while no preparation job runs.
    if (!L.prep->running) launcher_model_start_pending_mod_import(m);
    launcher_platform_present(L.p);
    ++s_stats.frames;
    if (!L.first_frame_done) launcher_shell_boot_timing_mark("zui:first_swap");
    L.first_frame_done = true;
    return true;
}

// The order matters: the ImGui context exists before its settings and backends are touched. The
// font paths are kept in the Loop, since frame passes them again at each font rebuild.
void set_up(Loop &L) {
    launcher_shell_boot_timing_mark("zui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A null name stops ImGui from reading or writing its layout file.
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    const char *always = std::getenv("ZEZ_NAV_ALWAYS");
    if (always && always[0] == '1') io.ConfigNavCursorVisibleAlways = true;
    lui_set_theme(L.theme);
    ImGui_ImplSDL3_InitForOpenGL(L.p->window, L.p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_shell_boot_timing_mark("zui:imgui_gl_ready");
    lui_images_load(L.m);
    launcher_shell_boot_timing_mark("zui:textures_loaded");
    for (int i = 0; i < 4; ++i) L.fonts[i] = asset(kFontFiles[i]);
    // The colour emoji font draws flags too: the sheet is optional and its absence says nothing.
    zorvek_emoji_flags_load(asset("assets/img/flags.png").c_str());
    launcher_debug_init();
    launcher_debug_set_item_locator(lui_item_locate);
    L.smoke_limit = launcher_backend_smoke_frames();
}

int shut_down(Loop &L) {
    LauncherModel *m = L.m;
    launcher_shell_boot_timing_mark("zui:action_requested");
    launcher_input_shutdown();
    launcher_shell_boot_timing_mark("zui:input_closed");
    // Textures go before the backends, and the backends before the ImGui context they are attached
    // to.
    lui_covers_free();
    lui_images_free();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    lui_set_theme(nullptr);
    launcher_shell_boot_timing_mark("zui:backend_closed");
    // An unfinished model job overrides any choice and yields 0. A close without a choice yields 1
    // when a paused game waits to resume and 2 otherwise; an earlier choice is kept.
    if (m->job_running) {
        m->result = 0;
    } else if (L.quit && !m->result) {
        if (m->resume_mode) {
            mod_commit_launch(m);  // the game resumes whatever the commit answers
            m->result = 1;
        } else {
            m->result = 2;
        }
    }
    if (m->result == 1 || m->result == 3) launcher_binds_prepare_psx_launch(m, s_pads, s_pad_count);
    return m->result;
}

}  // namespace

int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherUiTheme *theme) {
    LauncherModPreparation prep;
    // Registers a pointer to a local, so it must be cleared again before this function returns.
    lui_commit_set_loop(&prep);
    // Zero-initialised, so font_scale starts at 0 and the first frame builds the fonts.
    Loop L{};
    L.p = p;
    L.m = m;
    L.theme = theme;
    L.prep = &prep;
    zorvek_moderation_load(asset(".").c_str());
    set_up(L);
    while (frame(L)) {
    }
    const int word = shut_down(L);
    lui_commit_set_loop(nullptr);
    return word;
}

// Unset, non-numeric or negative values all mean no limit, as frame counts only when the limit is
// above 0.
int launcher_backend_smoke_frames(void) {
    const char *v = std::getenv("ZEZ_SMOKE_FRAMES");
    return v ? std::atoi(v) : 0;
}

// Edits the event in place, so it must run once per event: at a ratio of 2, x 300 becomes 150, and
// a second call would halve it again. Ratios of 1, 0 or below leave the event alone.
void lui_fix_event_coords(SDL_Event *e, float ratio) {
    if (ratio == 1.0f || ratio <= 0.0f) return;
    switch (e->type) {
    case SDL_EVENT_MOUSE_MOTION:
        e->motion.x /= ratio;
        e->motion.y /= ratio;
        e->motion.xrel /= ratio;
        e->motion.yrel /= ratio;
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        e->button.x /= ratio;
        e->button.y /= ratio;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        // The pointer position is scaled but the scroll amounts are not, since they aren't window
        // units.
        e->wheel.mouse_x /= ratio;
        e->wheel.mouse_y /= ratio;
        break;
    default:
        break;
    }
}

LuiFrameStats lui_frame_stats(void) { return s_stats; }
