// Controller-source and pad-transform registries. Invalid callback results never reach the
// SIO: they become neutral frames, counted per player and logged on the 1st, 601st, ... one.
#include "mod_pad_sources.h"

#include <cstdio>

// Holds, for each of two players, a mod callback that supplies controller state and one that
// transforms pad frames, plus a controller mode override where -1 means none. A source is asked
// once per frame: the first sample is cached, and later ones repeat it until begin_frame clears
// the cache. Removing or resetting an active callback leaves a pending release, delivered as one
// neutral frame so that its last buttons do not stay pressed.
int32_t g_mod_controller_mode_override[2] = {-1, -1};

namespace {

// Buttons are active low, so 0xFFFF is nothing pressed, and 0x80 is a centred stick axis.
constexpr VAVUveControllerState kNeutralState = {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};

struct SourceSlot {
    ModControllerSourceFn fn;
    bool release_pending, connected, cache_valid, cached_released;
    VAVUveControllerState cached;
    uint32_t invalid_count;
};

struct TransformSlot {
    VAVUvePadTransform record;
    bool active, release_pending;
    uint32_t invalid_count;
};

SourceSlot s_sources[2];
TransformSlot s_transforms[2];

bool log_this_one(uint32_t count) { return count % 600 == 1; }

bool valid_state(const VAVUveControllerState &s) {
    return s.struct_size == 28 && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 && s.rx <= 255 && s.ry <= 255 &&
           s.analog <= 1;
}

bool valid_output(const VAVUvePadOutput &o, uint32_t allowed) {
    // The type is limited to 3 before it is used as a shift. With allowed 5, binary 101, types 0
    // and 2 pass and type 1 fails.
    if (o.struct_size != 40 || o.buttons > 0xFFFF || o.pad_type > 3 || !((allowed >> o.pad_type) & 1)) return false;
    const uint32_t analog[7] = {o.lx, o.ly, o.rx, o.ry, o.negcon_first, o.negcon_second, o.negcon_third};
    for (uint32_t v : analog)
        if (v >= 256) return false;
    return true;
}

// Keeps the pad type of the incoming frame. The three negcon values rest at 0, unlike the sticks,
// which rest at 0x80.
VAVUvePadOutput neutral_output(const VAVUvePadFrame &in) { return {40, 0xFFFF, in.pad_type, 0x80, 0x80, 0x80, 0x80, 0, 0, 0}; }

}  // namespace

int psx_mod_set_controller_source(uint32_t player, ModControllerSourceFn fn) {
    if (player > 1) return 0;
    SourceSlot &s = s_sources[player];
    // A release is owed only if a callback was really removed; installing a new one cancels it, as
    // fresh state follows at once.
    if (!fn && s.fn) s.release_pending = true;
    if (fn) s.release_pending = false;
    s.fn = fn;
    s.connected = fn != nullptr;
    // Drops the cached state, so a change in the middle of a frame shows in the next sample.
    s.cache_valid = false;
    s.invalid_count = 0;
    return 1;
}

// Needs an installed source. The flag changes only what the connected query answers; sampling does
// not look at it.
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected) {
    if (player > 1 || !s_sources[player].fn || connected > 1) return 0;
    s_sources[player].connected = connected != 0;
    return 1;
}

bool mod_controller_source_connected(uint32_t player) {
    return player < 2 && s_sources[player].fn && s_sources[player].connected;
}

bool mod_controller_source_present(uint32_t player) { return player < 2 && s_sources[player].fn; }

// Tries the cache, then the callback, then a pending release, and returns false only when none
// applies. A callback that returns 0 still yields true with a neutral state.
bool mod_controller_source_sample(uint32_t player, VAVUveControllerState *state, int *released) {
    if (released) *released = 0;
    if (!state || player > 1) return false;
    SourceSlot &s = s_sources[player];
    if (s.cache_valid) {
        *state = s.cached;
        // Repeats the release flag with the cached state, so every reader in the frame gets the
        // same answer.
        if (released) *released = s.cached_released;
        return true;
    }
    if (s.fn) {
        VAVUveControllerState st = kNeutralState;
        if (!s.fn(&st)) {
            st = kNeutralState;
        } else if (!valid_state(st)) {
            s.invalid_count++;
            if (log_this_one(s.invalid_count))
                fprintf(stderr,
                        "psxzorvek: mod controller source (player %u) returned an invalid state (struct_size %u, "
                        "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                        player, st.struct_size, 28u, st.buttons, st.lx, st.ly, st.rx, st.ry, st.analog, s.invalid_count);
            st = kNeutralState;
        } else if (!st.analog) {
            // A digital pad has no sticks, so whatever axis values the callback left are centred.
            st.lx = st.ly = st.rx = st.ry = 0x80;
        }
        s.cached = st;
        s.cached_released = false;
        s.cache_valid = true;
        *state = st;
        return true;
    }
    if (!s.release_pending) return false;
    s.release_pending = false;
    s.cached = kNeutralState;
    // Caching the release keeps it in view for the rest of this frame; after the next begin_frame
    // the sample returns false.
    s.cached_released = true;
    s.cache_valid = true;
    *state = kNeutralState;
    if (released) *released = 1;
    return true;
}

void mod_controller_source_begin_frame(void) { s_sources[0].cache_valid = s_sources[1].cache_valid = false; }

void mod_controller_source_reset(void) {
    for (SourceSlot &s : s_sources) {
        // Read before the slot is wiped, because it decides whether a neutral frame is still owed.
        const bool had = s.fn != nullptr;
        s = {};
        s.release_pending = had;
    }
}

int psx_mod_set_pad_transform(uint32_t player, const VAVUvePadTransform *record) {
    if (player > 1) return 0;
    TransformSlot &t = s_transforms[player];
    // A null record removes the transform and always succeeds for a valid player.
    if (!record) {
        if (t.active) t.release_pending = true;
        t.active = false;
        t.record = {};
        return 1;
    }
    // allowed_types is a mask of four pad types, and the initial type must be in it. For mask 6,
    // initial type 1 passes since (6 >> 1) & 1 is 1, while type 0 is rejected. A rejected record
    // leaves the current transform in place.
    const bool ok = record->struct_size == 24 && record->callback && record->allowed_types >= 1 &&
                    record->allowed_types <= 15 && record->initial_type <= 3 &&
                    ((record->allowed_types >> record->initial_type) & 1);
    if (!ok) {
        fprintf(stderr,
                "psxzorvek: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                "allowed_types 0x%x, initial_type %u\n",
                player, record->struct_size, 24u, record->callback ? "set" : "NULL", record->allowed_types,
                record->initial_type);
        return 0;
    }
    t.record = *record;
    t.active = true;
    t.release_pending = false;
    t.invalid_count = 0;
    return 1;
}

bool mod_pad_transform_run(uint32_t player, const VAVUvePadFrame *in, const VAVUvePadOutput *previous,
                           VAVUvePadOutput *out) {
    if (player > 1 || !in || !out) return false;
    TransformSlot &t = s_transforms[player];
    // The first run after a removal delivers the neutral frame; the next one returns false, and
    // out is left untouched.
    if (t.release_pending && !t.active) {
        t.release_pending = false;
        *out = neutral_output(*in);
        return true;
    }
    if (!t.active) return false;
    // The callback edits a prefilled frame: the previous output if there is one, otherwise the
    // input with the negcon values at 0.
    VAVUvePadOutput o = previous ? *previous
                                 : VAVUvePadOutput{40, in->buttons, in->pad_type, in->lx, in->ly, in->rx, in->ry, 0, 0, 0};
    if (!t.record.callback(in, &o, &t.record, player) || valid_output(o, t.record.allowed_types)) {
        *out = o;
        return true;
    }
    t.invalid_count++;
    if (log_this_one(t.invalid_count))
        fprintf(stderr,
                "psxzorvek: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, buttons "
                "0x%x); delivering neutral (%u so far)\n",
                player, o.struct_size, o.pad_type, o.buttons, t.invalid_count);
    *out = neutral_output(*in);
    return true;
}

int mod_pad_transform_initial_type(uint32_t player) {
    return player < 2 && s_transforms[player].active ? (int)s_transforms[player].record.initial_type : -1;
}

// Also true while a release is pending, so a caller that asks first still makes the run that
// delivers it.
bool mod_pad_transform_wanted(uint32_t player) {
    return player < 2 && (s_transforms[player].active || s_transforms[player].release_pending);
}

void mod_pad_transform_reset(void) {
    for (TransformSlot &t : s_transforms) {
        const bool was = t.active;
        t = {};
        t.release_pending = was;
    }
}

// Accepts only modes 1 and 2. A rejected call keeps the earlier override, and neither reset
// function above clears it.
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player < 2 && (mode == 1 || mode == 2)) {
        g_mod_controller_mode_override[player] = (int32_t)mode;
        return 1;
    }
    fprintf(stderr, "psxzorvek: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
}
