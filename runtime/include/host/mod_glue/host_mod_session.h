// What the session asks of the mod runtime: the look and resolution the built-in plug-ins
// request and a mod's internal resolution. The built-in plug-ins are not built yet:
// host_mod_session_stub.cpp answers that nothing is requested.
#pragma once

struct PSXHostEnhRequests {
    struct {
        int requested, screen_kind, scanlines, strength_percent;
    } crt;
    struct {
        int requested, smoothing, texture_filter, fmv_filter;
    } image;
    struct {
        int requested;
    } audio;
    struct {
        int requested, depth, interval;
    } rewind;
    struct {
        int requested, value;
    } resolution;
};

void psx_host_enh_requests(PSXHostEnhRequests *out);
int psx_mod_internal_resolution_request(void);
