// The built-in in-game "Game menu": a settings menu model of the standard items plus the
// render-thread and disc items, answered through the host's callback table and drawn with
// Dear ImGui in a private context. Every entry point except model() and input() takes the
// provider's mutex for its whole run, the host's slots included: a host slot must not call back
// into the provider.
#pragma once
#include <mutex>

union SDL_Event;
struct ZorvekRuntimeUi;

namespace zui_psx {

std::mutex &lock();
// The current model, read without the lock (the caller holds it).
ZorvekRuntimeUi *model();
// 0 opens a closed menu or closes an open one; other codes go to the model. Caller holds the lock.
void input(int code);
// 1 when the event is consumed.
int sdl_event(const SDL_Event *event);
// Draws into the GL context current on this thread.
void draw(int width, int height);
// Frees the ImGui context and its GL objects, in the GL context current on this thread.
void release_gl();

}  // namespace zui_psx

// input() under the lock, for hosts.
void zorvek_ui_psx_menu_input(int code);
