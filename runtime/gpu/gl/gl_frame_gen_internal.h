// What the OpenGL renderer's two frame-generation files share.
#pragma once
#include "frame_gen.h"
#include "gl_api.h"

// Frame generation's scaled surface (the size of the scaled VRAM surface, with depth-stencil);
// zeros until frame generation made it.
struct GlFgSurface {
    GLuint fbo, tex, rb;
    int scale;
};
GlFgSurface *gl_fg_surface(void);
// Draws a generated frame by replaying the source list into that surface and presents it like
// the held real present; 1 when a frame was drawn and swapped.
int gl_fg_replay_frame(const FgDrawJob *job);
// Replays the list's records into the current target (the caller copied the real frame, or
// the reprojection, there first), each triangle at the job's position.
void gl_fg_replay_list(const FgList &l, const FgDrawJob &job);
