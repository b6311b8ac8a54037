// What the recording back end's two files share: the recorder's state and its borrowing.
// Everything here belongs to the emulator thread (the producer).
#pragma once
#include <cstdint>

struct RthState {
    int on = 0;                    // the render thread runs and the front end records
    uint16_t *vram_pub = nullptr;  // the emulator's VRAM copy (the front end's own array)
    uint16_t *vram_priv = nullptr; // the render thread's
    int upload_open = 0;           // a VRAM upload window of the render thread is open
    uint64_t presents = 0;
    // Mirrors answering queries without waiting for the render thread.
    int m_scale = 1;
    int m_area[4] = {0, 0, 1023, 511};
    int m_wide_w = 0, m_wide_off = 0;
    int m_base[4] = {-1, -1, -1, -1};   // mirrored wide targets, -1 free
    int m_cur = 0;
    // The widescreen facts last recorded (-1: none yet).
    int e_flat_bd = -1, e_vp_w = -1, e_bg_full = -1;
};
RthState &rth_state(void);

// 1 while a call from this thread would be recorded (the render thread runs, the caller is
// neither it nor the context's borrower).
int rth_recording(void);
// Takes the context from the render thread once what is queued has been replayed, with the
// emulator's VRAM copy bound; nothing unless rth_recording().
void rth_borrow(const char *reason);

// A projected triangle recorded with its widescreen tag: the 192 bytes of the vertices, then
// page, CLUT x, CLUT y (16 bits each, zero-extended), raw, semi-transparency and perspective as
// 32-bit words. 0 when the ring refused it.
int rth_record_projected(const double v[3][8], int page, int clut_x, int clut_y, int raw, int semi, int correct);
