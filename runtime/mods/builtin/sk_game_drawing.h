// What the game's two plug-ins share: the game's addresses they read, guest calls with the CPU
// context saved around them, the render-pass functions they call (a table a test may replace),
// and the game's own frame drawing re-run inside a pass. Main thread, inside guest execution.
#pragma once
#include <cstdint>

#include "render_pass.h"

struct CPUState;

// The return address of the game's main-loop call of its frame function.
constexpr uint32_t kSkMainLoopReturn = 0x80014CD4u;
constexpr uint32_t kSkFrameFunction = 0x800BD578u;
constexpr uint32_t kSkViewOwnerWord = 0x80108A9Cu;
constexpr uint32_t kSkHudSeatWord = 0x80108A7Cu;
constexpr uint32_t kSkLoadTim = 0x800151E0u;
constexpr uint32_t kSkWidePicture = 0x800F541Cu;
constexpr uint32_t kSkTaskCount = 18;

// The render-pass functions the plug-ins reach (render_pass.h).
struct SkRenderPassCalls {
    uint32_t (*plan)(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity);
    int (*pass)(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user);
    int (*local_view)(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user);
    int (*local_view_status)(void);
    int (*run_guest_span)(CPUState *cpu, uint32_t start, uint32_t stop);
    int (*set_flip)(uint32_t flag);
};
const SkRenderPassCalls &sk_render_pass_calls(void);
// Copies the table; null puts the renderer's own functions back.
void sk_set_render_pass_calls(const SkRenderPassCalls *calls);

// The game plug-ins' SK_ switches count as set by their mere presence and are read at each use:
// the value, or null when unset.
const char *sk_env(const char *name);

// A render pass runs (its span or callback).
bool sk_render_pass_active(void);
// The game is in play: bit 2 of the byte at 0x80119B61 set and the word at 0x80119B5C not 0.
bool sk_in_play(void);
// The pass and view request: phase, and the drawn buffer's origin, 512 x 240.
RenderPassRequest sk_pass_request(uint32_t phase);
// Calls guest function with the given arguments (the others 0) and puts the context back.
void sk_call_guest(CPUState *cpu, uint32_t function, uint32_t a0, uint32_t a1, uint32_t a2);
// The task entry's function word when the entry is active and its word is not 0, else 0.
uint32_t sk_active_task(uint32_t index);
// Writes the task entry's address where the game's tasks find it and calls the task.
void sk_run_task(CPUState *cpu, uint32_t index);
// The start of the game's drawing: the frame's buffer set and its four ordering tables.
void sk_draw_begin(CPUState *cpu);
// The game's submit span run with its registers set, then its frame end; 0 (and the counter
// increased) when the span failed.
int sk_draw_submit(CPUState *cpu, const char *failure_counter);
