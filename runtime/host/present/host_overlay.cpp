/*
 * Holds the hooks through which other code pauses the host, draws over the picture, takes input
 * events and supplies a menu. The state is global and mostly atomic, so a setter can publish a
 * hook while a draw or dispatch is running. The two draw hooks also count the draws in progress,
 * so that an installer outside a draw returns only after the replaced callback has ended. A
 * thread-local flag marks a thread that is inside a callback, where that wait would never finish.
 */
#include "host_overlay.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

constexpr int kPauseMax = 8;

std::atomic<int> s_pause_depth{0};
std::atomic<const char *> s_pause[kPauseMax];
std::atomic<int (*)(const char *)> s_refuse_probe{nullptr};

// Callback and user pointer share one heap record so that a single pointer exchange replaces both;
// next_retired is used only once the record is on the retired list.
struct DrawRecord {
    void (*cb)(int w, int h, void *user);
    void *user;
    DrawRecord *next_retired;
};
std::atomic<DrawRecord *> s_draw{nullptr};
// Records replaced from inside a draw, freed by the next installer outside one.
std::atomic<DrawRecord *> s_draw_retired{nullptr};
std::atomic<int> s_draw_inflight{0};
thread_local bool t_in_overlay_draw = false;

struct HudContext {
    void (*cb)(int w, int h, void *user);
    void *user;
};
HudContext s_hud_ctx;
// Spin lock over s_hud_ctx, whose two fields must be read and written as a pair.
std::atomic<int> s_hud_lock{0};
std::atomic<int> s_hud_inflight{0};
thread_local bool t_in_hud_draw = false;

struct SinkContext {
    int (*sink)(const SDL_Event *event, void *user);
    void *user;
};
std::atomic<SinkContext *> s_sink_ctx{nullptr};
SinkContext s_sink_slots[2];
int s_sink_next;
std::atomic<int> s_ui_capture{0};

std::atomic<const PsxMenuProvider *> s_provider{nullptr};
std::atomic<const void *> s_disc{nullptr};

void hud_lock(void) {
    while (s_hud_lock.exchange(1, std::memory_order_acquire)) std::this_thread::yield();
}
void hud_unlock(void) { s_hud_lock.store(0, std::memory_order_release); }

}  // namespace

// Returns 1 when the pause was taken and 0 when the probe refuses it or all eight slots are in
// use. Pop removes whatever is on top, so only a push that returned 1 should be matched by a pop.
// The reason is kept as a pointer, so the string must outlive the pause.
int psx_host_pause_push(const char *reason) {
    if (!reason) reason = "host";
    if (int (*probe)(const char *) = s_refuse_probe.load()) {
        if (probe(reason)) return 0;
    }
    const int d = s_pause_depth.load();
    if (d >= kPauseMax) return 0;
    // The reason goes in before the depth rises, so a reader that sees the new depth finds it: at
    // depth 2 the reason goes to slot 2, then the depth becomes 3.
    s_pause[d].store(reason);
    s_pause_depth.store(d + 1);
    return 1;
}

void psx_host_pause_pop(void) {
    const int d = s_pause_depth.load();
    if (d <= 0) return;
    s_pause[d - 1].store(nullptr);
    s_pause_depth.store(d - 1);
}

int psx_host_pause_depth(void) { return s_pause_depth.load(); }

const char *psx_host_pause_reason(void) {
    const int d = s_pause_depth.load();
    return d > 0 ? s_pause[d - 1].load() : nullptr;
}

void psx_host_pause_set_refuse_probe(int (*probe)(const char *reason)) { s_refuse_probe.store(probe); }

// A null callback removes the hook. When it returns outside a draw the old callback has ended and
// its user data may be released; from inside a draw it may still be running.
void psx_host_overlay_set_draw_cb(void (*cb)(int w, int h, void *user), void *user) {
    DrawRecord *rec = nullptr;
    if (cb) {
        rec = new (std::nothrow) DrawRecord{cb, user, nullptr};
        // Out of memory leaves the previous callback installed.
        if (!rec) return;
    }
    DrawRecord *old = s_draw.exchange(rec, std::memory_order_acq_rel);
    // From inside a draw the wait would be for this very draw: the old record stays allocated
    // until an installer outside a draw has seen the draws end.
    if (t_in_overlay_draw) {
        if (old) {
            old->next_retired = s_draw_retired.load(std::memory_order_relaxed);
            // A failed exchange reloads next_retired with the current head, so the loop needs no
            // body.
            while (!s_draw_retired.compare_exchange_weak(old->next_retired, old, std::memory_order_acq_rel)) {
            }
        }
        return;
    }
    while (s_draw_inflight.load(std::memory_order_acquire)) std::this_thread::yield();
    delete old;
    // Taking the whole list in one exchange keeps two installers from deleting the same record.
    for (DrawRecord *r = s_draw_retired.exchange(nullptr, std::memory_order_acq_rel); r;) {
        DrawRecord *next = r->next_retired;
        delete r;
        r = next;
    }
}

int psx_host_overlay_has_draw(void) { return s_draw.load(std::memory_order_acquire) != nullptr; }

void psx_host_overlay_draw(int w, int h) {
    if (w < 1 || h < 1) return;
    // Counted before the record is loaded; the other way round an installer could delete the
    // record between the two steps.
    s_draw_inflight.fetch_add(1, std::memory_order_acq_rel);
    if (const DrawRecord *rec = s_draw.load(std::memory_order_acquire)) {
        // The former value is restored so that a nested draw does not clear the flag of the outer
        // one.
        const bool outer = t_in_overlay_draw;
        t_in_overlay_draw = true;
        rec->cb(w, h, rec->user);
        t_in_overlay_draw = outer;
    }
    s_draw_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

// Returns 1 when called from inside a HUD draw, where the old callback may still be running, and 0
// once the HUD draws have ended.
int psx_host_set_hud_draw_cb(void (*cb)(int w, int h, void *user), void *user) {
    hud_lock();
    s_hud_ctx.user = user;
    s_hud_ctx.cb = cb;
    hud_unlock();
    if (t_in_hud_draw) return 1;
    while (s_hud_inflight.load(std::memory_order_acquire)) std::this_thread::yield();
    return 0;
}

void psx_host_hud_draw(int w, int h) {
    if (w < 1 || h < 1) return;
    hud_lock();
    // The copy and the count belong under one lock, so an installer that gets the lock next sees
    // this draw. The callback runs after the unlock and can therefore install another without
    // deadlock.
    const HudContext ctx = s_hud_ctx;
    s_hud_inflight.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (ctx.cb) {
        const bool outer = t_in_hud_draw;
        t_in_hud_draw = true;
        ctx.cb(w, h, ctx.user);
        t_in_hud_draw = outer;
    }
    s_hud_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

// Installed from the main thread; the two slots alternate so that a dispatch in progress keeps
// reading the record it loaded.
void psx_host_set_input_sink(int (*sink)(const SDL_Event *event, void *user), void *user) {
    if (!sink) {
        s_sink_ctx.store(nullptr);
        return;
    }
    SinkContext *slot = &s_sink_slots[s_sink_next];
    s_sink_next ^= 1;
    *slot = SinkContext{sink, user};
    s_sink_ctx.store(slot);
}

int psx_host_input_sink_dispatch(const SDL_Event *event) {
    if (!event) return 0;
    const SinkContext *ctx = s_sink_ctx.load();
    return ctx && ctx->sink(event, ctx->user) ? 1 : 0;
}

void psx_host_set_ui_capture(int on) { s_ui_capture.store(on ? 1 : 0); }
int psx_host_ui_capture_active(void) { return s_ui_capture.load(); }

// A provider of another version is refused and the current one stays; null clears it. The pointer
// is kept, so the provider must outlive its use.
int psx_menu_set_provider(const PsxMenuProvider *p) {
    if (p && p->version != 1) return 0;
    s_provider.store(p);
    return 1;
}

const PsxMenuProvider *psx_menu_provider(void) { return s_provider.load(); }
void psx_menu_set_disc_ops(const void *ops) { s_disc.store(ops); }
const void *psx_menu_disc_ops(void) { return s_disc.load(); }

void host_overlay_reset_for_test(void) {
    while (psx_host_pause_depth()) psx_host_pause_pop();
    s_refuse_probe.store(nullptr);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    s_ui_capture.store(0);
    s_provider.store(nullptr);
    s_disc.store(nullptr);
}
