// What the session asks of the mod runtime: the look and resolution the built-in plug-ins
// request, a mod's internal resolution and the plan commit.
// The mod runtime's session services are not built yet: host_mod_session_stub.cpp answers for
// a plan with no mods (nothing requested, every commit succeeds).
#pragma once
#include <filesystem>
#include <string>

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
// Offline commit of the selected mods for the disc; false with the reason in error.
bool host_mod_runtime_commit(const std::filesystem::path &disc, std::string &error);
