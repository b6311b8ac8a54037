// A mod's local mouse policy: the PC mouse steers player 1's right stick while the mouse is
// captured into the game window. The policy logic is host-independent; the host is reached
// through three callbacks (capture, suppress, notice) and feeds it facts, events and times in
// nanoseconds.
#pragma once
#include <cstdint>

struct VAVUveMouseEvent {
    uint32_t struct_size;   // 32
    uint32_t type;          // 0 reset, 1 capture started, 2 motion, 3 hold pressed, 4 hold released
    uint64_t time_ns;
    double x, y;
};

struct VAVUveMouseStick {
    uint32_t struct_size;   // 16
    uint32_t active;        // 1: x and y replace the right stick
    uint32_t x, y;
};

struct VAVUveMousePolicy {
    uint32_t struct_size;   // 32
    uint32_t mode;          // hold control: 0 none, 1 right mouse button, 2 left Alt
    int (*gate)(uint32_t pad_word);
    void (*sink)(const VAVUveMouseEvent *event);
    void (*sampler)(uint64_t time_ns, VAVUveMouseStick *stick);
};
static_assert(sizeof(VAVUveMouseEvent) == 32 && sizeof(VAVUveMouseStick) == 16 && sizeof(VAVUveMousePolicy) == 32,
              "mod record layout");

namespace psx {

// 1..5 the mouse buttons in SDL numbering, 6 Escape, 7 left Alt.
enum MouseControl : uint32_t {
    MOUSE_CONTROL_NONE = 0,
    MOUSE_CONTROL_LEFT = 1,
    MOUSE_CONTROL_RIGHT = 3,
    MOUSE_CONTROL_ESCAPE = 6,
    MOUSE_CONTROL_LEFT_ALT = 7,
};

struct LocalMouseHost {
    uint16_t pad_word = 0xFFFF;
    uint8_t live = 0, focused = 0, pad_valid = 0, pad_analog = 0, right_stick_active = 0, start_held = 0,
            hold_key_bound = 0;
};

class LocalMousePolicy {
public:
    void *user = nullptr;
    bool (*capture)(void *user, bool on) = nullptr;
    void (*suppress)(void *user, MouseControl control) = nullptr;
    void (*notice)(void *user, const char *text) = nullptr;

    bool install(const VAVUveMousePolicy *policy);
    void clear();
    void reset() { drop(); }
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    void dispatch(uint32_t type, uint64_t time, double x, double y);
    MouseControl hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    void suspend();
    bool valid_time(uint64_t t, uint64_t n);
    void update(uint64_t now, const LocalMouseHost &host);
    bool control(uint64_t t, uint64_t n, MouseControl control, bool down, bool repeat);
    void sync_left(uint64_t n, bool left_down);
    void motion(uint64_t t, uint64_t n, double dx, double dy);
    void sample(uint64_t n, uint8_t &rx, uint8_t &ry);

    bool installed() const { return policy_.gate && policy_.sink && policy_.sampler; }
    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }

private:
    void drop();
    bool hold_over() const { return persistent_ && across_; }
    bool live_pad() const;
    bool gap_at(uint64_t n) const;
    void note_last(uint64_t t);
    bool left_up(uint64_t t, uint64_t n);
    bool end_capture(uint64_t t, uint64_t n);

    VAVUveMousePolicy policy_{};
    LocalMouseHost host_;
    uint64_t now_ = 0, last_event_ = 0, epoch_ = 0;
    bool initialised_ = false, have_last_ = false, captured_ = false, hold_held_ = false, hold_blocked_ = false,
         left_held_ = false, left_consumed_ = false, hold_active_ = false, bound_shown_ = false, failure_shown_ = false,
         persistent_ = false, across_ = false, suspended_ = false;
};

}  // namespace psx
