// Timing of in-between presents: a schedule lays the presents of one guest interval (a phase)
// on a time line at the present rate, continuous from one phase to the next, with each present's
// due time and blend weight; a flip tracker turns the VBlanks a guest frame stays on screen into
// a blend phase. Pure functions on records the caller owns: no clock, no lock, no allocation.
// Times are in the caller's units; rates in events per second.
#pragma once
#include <cstdint>

// All zero: inactive.
struct FrameInterpolationSchedule {
    double chain_end;          // end of the latest phase; the next continues from here
    double next_due;
    double phase_start, phase_end;
    double present_interval;   // units per present
    double blend_start, blend_end;
};

struct FrameFlipTracker {
    uint32_t vblanks;   // since the last flip, up to 65535
    uint32_t period;    // VBlanks per guest frame, 1..4
    uint32_t flips;
};

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s);
// A phase blending 0 to 1; 0 and a cleared schedule when refused.
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, double units_per_second,
                                       double source_rate, double present_rate);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *s, uint64_t now, double units_per_second,
                                             double source_rate, double present_rate, double blend0, double blend1);
// The phase's next present (due time rounded, blend); 0 when the phase is done or inactive.
int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now, uint64_t *due, float *blend);
// 1 with the due time when a present is due by now and limit; the caller consumes it.
int frame_interpolation_schedule_due(FrameInterpolationSchedule *s, uint64_t now, double limit, uint64_t *due);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule *s);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s);

void frame_flip_tracker_reset(FrameFlipTracker *t);
int frame_flip_is_new_frame(int force, int no_previous, int content_changed, int x, int y, int previous_x,
                            int previous_y);
// Once per VBlank: the blend at the start and end of this VBlank's interval; returns the VBlanks
// since the last flip before this one (0 on a flip).
int frame_flip_tracker_vblank(FrameFlipTracker *t, int flipped, double *phase, double *next_phase);
