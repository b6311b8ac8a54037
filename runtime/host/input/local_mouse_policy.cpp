// The local mouse policy's rules: when a click may capture, when the capture ends or is
// suspended, which events reach the mod and whether their times are plausible.
#include "local_mouse_policy.h"

#include <cmath>

namespace psx {

namespace {
// Tracks whether the mouse is captured and passes accepted events to the mod's sink. Callers run
// update first, because the other steps judge by the facts and time it stores. Ending a capture
// goes through drop, which frees the mouse and sends a reset; when persistent and across modes are
// both on, a closed gate, START or a time gap only suspends it. The epoch is the earliest event
// time still accepted, which keeps events queued before a reset or resume out.
constexpr uint64_t kStaleNs = 250000000;   // 250 ms
}

// One policy at a time: a second install fails until clear. The record is copied before drop, so
// the new sink's first event is a reset.
bool LocalMousePolicy::install(const VAVUveMousePolicy *p) {
    if (installed() || !p || p->struct_size != 32 || p->mode > 2 || !p->gate || !p->sink || !p->sampler) return false;
    policy_ = *p;
    drop();
    return true;
}

void LocalMousePolicy::clear() {
    // Drops while the old sink is still set, so the mod gets a final reset. The host callbacks
    // survive the clear.
    drop();
    policy_ = {};
    host_ = LocalMouseHost{};
    now_ = last_event_ = epoch_ = 0;
    initialised_ = have_last_ = captured_ = hold_held_ = hold_blocked_ = left_held_ = left_consumed_ = hold_active_ =
        bound_shown_ = failure_shown_ = persistent_ = across_ = suspended_ = false;
}

bool LocalMousePolicy::persistent_capture(bool on) {
    if (!installed()) return false;
    drop();
    persistent_ = on;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on) {
    if (!installed()) return false;
    drop();
    across_ = on;
    return true;
}

void LocalMousePolicy::dispatch(uint32_t type, uint64_t time, double x, double y) {
    if (!installed()) return;
    // The event lives on this stack frame, so a sink must copy whatever it wants to keep.
    const VAVUveMouseEvent e = {32, type, time, x, y};
    policy_.sink(&e);
}

MouseControl LocalMousePolicy::hold_control() const {
    return policy_.mode == 1 ? MOUSE_CONTROL_RIGHT : policy_.mode == 2 ? MOUSE_CONTROL_LEFT_ALT : MOUSE_CONTROL_NONE;
}

bool LocalMousePolicy::live_pad() const {
    return host_.live && host_.focused && host_.pad_valid && host_.pad_analog && !host_.right_stick_active;
}

// Leaves out START and the mod's gate, which allowed adds. That difference separates what may
// suspend a capture from what must end it.
bool LocalMousePolicy::capture_allowed() const { return installed() && live_pad(); }

bool LocalMousePolicy::allowed() const {
    return capture_allowed() && !host_.start_held && policy_.gate(host_.pad_word) != 0;
}

// Sends a reset even when nothing was captured, and update calls this each time capture is not
// allowed, so a sink must cope with repeated resets.
void LocalMousePolicy::drop() {
    if (captured_ && capture) capture(user, false);
    epoch_ = now_;
    have_last_ = captured_ = suspended_ = hold_active_ = false;
    // A hold control that is still down stays blocked until it is released, so it cannot act in
    // the next capture by accident.
    hold_blocked_ = hold_held_;
    dispatch(0, 0, 0, 0);
}

// The host keeps the mouse captured; only the first call of a suspension sends a reset.
void LocalMousePolicy::suspend() {
    epoch_ = now_;
    have_last_ = hold_active_ = false;
    hold_blocked_ = hold_held_;
    if (!suspended_) dispatch(0, 0, 0, 0);
    suspended_ = true;
}

bool LocalMousePolicy::valid_time(uint64_t t, uint64_t n) {
    // Testing n >= t first keeps the unsigned subtraction from wrapping. An event stamped 700 ms
    // and handled at 1000 ms is 300 ms old, over the 250 ms limit, so the capture is dropped.
    const bool ok = n >= t && t >= epoch_ && n - t <= kStaleNs && (!have_last_ || t >= last_event_);
    if (!ok) {
        drop();
        return false;
    }
    last_event_ = t;
    have_last_ = true;
    return true;
}

// True when the clock ran backwards or updates were over 250 ms apart. The first update is exempt,
// as now_ is still 0.
bool LocalMousePolicy::gap_at(uint64_t n) const { return initialised_ && (n < now_ || n - now_ > kStaleNs); }

void LocalMousePolicy::note_last(uint64_t t) {
    last_event_ = have_last_ && last_event_ > t ? last_event_ : t;
    have_last_ = true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost &host) {
    // Must be computed before now_ is overwritten, or the gap would always be zero.
    const bool gap = gap_at(now);
    now_ = now;
    host_ = host;
    initialised_ = true;
    if (hold_over() && captured_) {
        if (!(installed() && host_.live && host_.focused && host_.pad_valid) || !host_.pad_analog ||
            host_.right_stick_active) {
            drop();
        } else if (gap || host_.start_held || policy_.gate(host_.pad_word) == 0) {
            suspend();
        } else if (suspended_) {
            // Moving the epoch to the resume time makes motion skip whatever queued up during the
            // suspension.
            epoch_ = now_;
            have_last_ = suspended_ = false;
        }
    } else {
        if (gap) drop();
        if (!allowed()) drop();
    }
    if (!host_.hold_key_bound) {
        // Re-arms the notice, so it appears once for each time the hold control becomes bound.
        bound_shown_ = false;
        return;
    }
    if (!bound_shown_ && notice) notice(user, "Mouse hold disabled: control is bound to P1");
    bound_shown_ = true;
    if (captured_ && !hold_blocked_) {
        hold_blocked_ = true;
        // The binding appeared in the middle of a hold, so the mod gets the release now; the real
        // one will find no active hold.
        if (hold_active_) {
            hold_active_ = false;
            dispatch(4, 0, 0, 0);
            note_last(now_);
        }
    }
}

bool LocalMousePolicy::end_capture(uint64_t t, uint64_t n) {
    const bool gap = gap_at(n);
    drop();
    if (allowed() && n >= t && t >= epoch_ && n - t <= kStaleNs && !gap) epoch_ = t;
    const bool consumed = left_consumed_;
    left_consumed_ = false;
    return consumed;
}

bool LocalMousePolicy::left_up(uint64_t t, uint64_t n) {
    left_held_ = false;
    if (!captured_) {
        // The press was consumed but no capture is left, so its release is swallowed too and
        // native code does not see half a click.
        if (!left_consumed_) return false;
        left_consumed_ = false;
        drop();
        return true;
    }
    // Without persistent mode the capture lasts only as long as the button is held.
    if (!persistent_) return end_capture(t, n);
    const bool stays = allowed() || (across_ && live_pad());
    if (!stays) return end_capture(t, n);
    const bool consumed = left_consumed_;
    left_consumed_ = false;
    // Time 0 comes from a polled release, and an old time can precede a resume. Checking either
    // would drop a capture that should continue.
    if (t != 0 && !(across_ && t < epoch_)) valid_time(t, n);
    return consumed;
}

bool LocalMousePolicy::control(uint64_t t, uint64_t n, MouseControl c, bool down, bool repeat) {
    if (c == MOUSE_CONTROL_LEFT) {
        if (!down) return left_up(t, n);
        if (repeat || left_held_) return false;
        // Recorded before the checks, so a press made while capture is barred needs a release and
        // a new press to count.
        left_held_ = true;
        // valid_time goes last because it has side effects: it records the time or drops the
        // state.
        if (captured_ || !allowed() || !valid_time(t, n)) return false;
        if (suppress) suppress(user, MOUSE_CONTROL_LEFT);
        left_consumed_ = true;
        if (capture && capture(user, true)) {
            captured_ = true;
            hold_blocked_ = hold_held_;
            dispatch(1, t, 0, 0);
            return true;
        }
        // Undoes whatever a failed attempt may have left behind. The press still counts as
        // consumed, so its release is swallowed as well.
        if (capture) capture(user, false);
        drop();
        if (!failure_shown_ && notice) notice(user, "Mouse capture failed; native controls remain active");
        failure_shown_ = true;
        return true;
    }
    if (c != MOUSE_CONTROL_NONE && c == hold_control()) {
        if (down) {
            const bool fresh = !repeat && !hold_held_;
            hold_held_ = true;
            // The time check again comes last, since a bad time would end the capture even for a
            // press that is ignored anyway.
            if (!(captured_ && allowed() && fresh) || host_.hold_key_bound || hold_blocked_ || !valid_time(t, n))
                return false;
            hold_active_ = true;
            dispatch(3, t, 0, 0);
            return false;
        }
        hold_held_ = hold_blocked_ = false;
        if (captured_ && hold_active_) {
            hold_active_ = false;
            dispatch(4, 0, 0, 0);
            note_last(n >= t && n - t <= kStaleNs ? t : now_);
        }
        return false;
    }
    if (c == MOUSE_CONTROL_ESCAPE && down && captured_) {
        if (suppress) suppress(user, MOUSE_CONTROL_ESCAPE);
        drop();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t n, bool left_down) {
    if (!left_down && left_held_) control(0, n, MOUSE_CONTROL_LEFT, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t n, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        if (hold_over() && capture_allowed()) suspend();
        else drop();
        return;
    }
    // Older events are skipped quietly here; valid_time would end the capture over them.
    if (across_ && t < epoch_) return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e9 || std::fabs(dy) > 1e9) return drop();
    if (!valid_time(t, n)) return;
    if (dx != 0 || dy != 0) dispatch(2, t, dx, dy);
}

void LocalMousePolicy::sample(uint64_t n, uint8_t &rx, uint8_t &ry) {
    if (!captured_) return;
    if (!allowed()) {
        if (hold_over() && capture_allowed()) suspend();
        else drop();
        return;
    }
    // The sampler starts from an inactive, centred stick. If it leaves active at 0, rx and ry keep
    // the real pad's values; a malformed answer ends the capture.
    VAVUveMouseStick s = {16, 0, 0x80, 0x80};
    policy_.sampler(n, &s);
    if (s.struct_size != 16 || s.active > 1 || s.x > 255 || s.y > 255) return drop();
    if (s.active) {
        rx = (uint8_t)s.x;
        ry = (uint8_t)s.y;
    }
}

}  // namespace psx
