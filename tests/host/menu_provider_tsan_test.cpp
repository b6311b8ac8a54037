// The built-in menu provider under ThreadSanitizer: the main thread feeds it events (toggles,
// moves, section changes) while another thread draws it into a GL context of its own, as the
// host's render or present thread does.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "psx_menu_host.h"
#include "psx_menu_provider_imgui.h"

namespace {

std::atomic<int> s_pauses{0};
int set_paused(int) {
    s_pauses++;
    return 1;
}
int two_discs(void) { return 2; }

SDL_Event key(SDL_Keycode k) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = k;
    e.key.down = true;
    return e;
}

TEST(MenuProviderThreads, EventsOnTheMainThreadWhileAnotherDraws) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window *window = SDL_CreateWindow("menu threads", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    PsxMenuHost host{};
    host.version = 1;
    host.set_paused = set_paused;
    host.disc_count = two_discs;
    const PsxMenuProvider *p = zorvek_ui_psx_menu_provider();
    ASSERT_EQ(p->attach(p->user, window, nullptr, &host), 1);

    std::atomic<bool> stop{false}, ready{false};
    std::atomic<int> draws{0};
    std::thread drawer([&] {
        SDL_GLContext gl = SDL_GL_CreateContext(window);
        ready = true;
        if (!gl) return;
        while (!stop) {
            p->draw(p->user, 640, 480);
            draws++;
        }
        zui_psx::release_gl();   // its GL objects go in the context that made them
        SDL_GL_DestroyContext(gl);
    });
    while (!ready) std::this_thread::yield();
    const SDL_Keycode keys[] = {SDLK_F10, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_ESCAPE, SDLK_UP};
    for (int round = 0; round < 60 || draws < 20; round++) {
        for (SDL_Keycode k : keys) {
            const SDL_Event e = key(k);
            p->event(p->user, &e);
        }
        if (round > 10000) break;
    }
    stop = true;
    drawer.join();
    EXPECT_GE(draws.load(), 20);
    EXPECT_GT(s_pauses.load(), 0);
    p->detach(p->user);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
