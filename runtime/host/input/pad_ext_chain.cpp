// The pad extension chain: host capture, mod controller source, pad transform, input guard and
// the local mouse fold, in that order. No SDL here: the host is reached through the table.
#include "pad_ext.h"

namespace {

// Leaves valid as the capture set it, so a transform can change what the pad reports but not
// whether it is present.
void frame_from_output(PsxNetPad *pad, const VAVUvePadOutput &o) {
    pad->buttons = (uint16_t)o.buttons;
    pad->pad_type = (uint8_t)o.pad_type;
    // Type 3 reuses the stick bytes for its own analog values, so a reader has to check pad_type
    // before treating ly, rx or ry as a stick.
    if (o.pad_type == 3) {
        pad->lx = (uint8_t)o.lx;
        pad->ly = (uint8_t)o.negcon_third;
        pad->rx = (uint8_t)o.negcon_first;
        pad->ry = (uint8_t)o.negcon_second;
    } else if (o.pad_type == 0) {
        pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
    } else {
        pad->lx = (uint8_t)o.lx;
        pad->ly = (uint8_t)o.ly;
        pad->rx = (uint8_t)o.rx;
        pad->ry = (uint8_t)o.ry;
    }
}

}  // namespace

// One condition is enough to make the pad not live, and so is a null state.
bool pad_ext_live(const PadExtLiveState *s) {
    if (!s) return false;
    return !(s->override_active || s->headless || s->netplay_active || s->netplay_resim || s->selfcheck_locked ||
             s->selfcheck_resim || s->render_pass_active || s->savestate_menu_open || s->rewind_open ||
             s->input_guard_active || s->ui_capture_active);
}

// Returns 1 when pad holds a frame to apply, which includes a released source, and 0 when nothing
// was captured.
int pad_ext_resolve(const PadExtCallbacks *cb, int port, PsxNetPad *pad) {
    if (!cb || !pad) return 0;
    void *u = cb->user;
    // Asked once, so every stage of this call works with the same answer.
    const bool guard = cb->guard_active ? cb->guard_active(u) : false;
    bool from_source = false;
    VAVUveControllerState S{};
    int released = 0;
    if (cb->source_sample && cb->source_sample(u, port, &S, &released)) {
        // A release ends the chain early: neither transform nor mouse fold runs, yet 1 is returned
        // so the frame written by source_release is applied.
        if (released) {
            if (cb->source_release) cb->source_release(u, port, pad);
            if (port == 0 && cb->mouse_reset) cb->mouse_reset(u);
            return 1;
        }
        PsxNetPad L;
        const bool local = cb->capture_local && cb->capture_local(u, port, &L, guard);
        // Both words are active low, so the AND holds a button that either side holds: local
        // 0xBFFF with source 0xFFEF gives 0xBFEF. Only buttons merge, the sticks are the source's
        // own.
        pad->buttons = (uint16_t)(local ? (L.buttons & S.buttons) : S.buttons);
        VAVUveControllerState merged = S;
        merged.buttons = pad->buttons;
        if (cb->source_resolve) cb->source_resolve(u, port, &merged, guard, pad);
        from_source = true;
    } else if (!cb->capture_local || !cb->capture_local(u, port, pad, guard)) {
        if (port == 0 && cb->mouse_reset) cb->mouse_reset(u);
        return 0;
    }
    if (cb->pad_transform) {
        VAVUvePadOutput previous = {40, pad->buttons, pad->pad_type, pad->lx, pad->ly, pad->rx, pad->ry, 0, 0, 0};
        VAVUvePadFrame frame = {44, (uint32_t)port, pad->buttons, pad->lx, pad->ly, pad->rx, pad->ry, pad->pad_type, 0, 0, 0};
        uint16_t hb;
        uint8_t hs[4];
        // A digital capture has centred sticks, so the transform is shown a second capture with
        // the real ones. Only frame changes; previous still describes the captured pad, which
        // stands if the transform declines.
        if (pad->pad_type == 0 && !guard && !from_source && cb->host_pad && cb->host_pad(u, port, &hb, hs)) {
            frame.buttons = hb;
            frame.lx = hs[0], frame.ly = hs[1], frame.rx = hs[2], frame.ry = hs[3];
        }
        if (cb->host_extras) cb->host_extras(u, port, &frame.host_flags, &frame.left_trigger, &frame.right_trigger);
        if (from_source) frame.host_flags |= 8;
        // Starting from previous lets a transform write only the fields it wants to change.
        VAVUvePadOutput out = previous;
        // With the guard up the transform still runs, but only its pad type is kept, so the type
        // can stay steady while buttons and sticks are forced idle.
        if (guard) {
            frame.left_trigger = frame.right_trigger = 0;
            if (cb->pad_transform(u, port, &frame, &previous, &out)) {
                pad->buttons = 0xFFFF;
                pad->pad_type = (uint8_t)out.pad_type;
                pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
            }
        } else if (cb->pad_transform(u, port, &frame, &previous, &out)) {
            frame_from_output(pad, out);
        }
    }
    if (port != 0) return 1;
    // For type 3 the bytes rx and ry are not a stick, and folding mouse motion into them would
    // corrupt its values.
    if (guard || pad->pad_type == 3) {
        if (cb->mouse_reset) cb->mouse_reset(u);
    } else if (cb->mouse_fold) {
        cb->mouse_fold(u, pad->valid, pad->pad_type, pad->buttons, &pad->rx, &pad->ry);
    }
    return 1;
}
