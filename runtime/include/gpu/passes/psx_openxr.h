// The OpenXR bridge: the records of a VR session (status, controller input, hand poses, two
// overlay surfaces) and the frame protocol begin, layer, metadata, end. No OpenXR runtime is
// built in: the stage is "not_compiled", no session runs, and the steps that would need a
// runtime (begin, view, quad, end) answer 0. Records callers pass carry their exact struct_size;
// a null record or a wrong size gives 0 and leaves it untouched. Plain file statics, no locks:
// the thread that holds the renderer's context calls.
#pragma once
#include <cstdint>

struct PsxOpenXrInput {
    uint32_t struct_size;   // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];      // x, y per controller
    uint64_t sequence;      // one more at every poll
    float trigger[2];
    float squeeze[2];
    uint32_t trigger_active[2];
    uint32_t squeeze_active[2];
    uint32_t buttons[2];
    uint32_t buttons_active[2];
};
static_assert(sizeof(PsxOpenXrInput) == 96);

struct PsxOpenXrPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
};

struct PsxOpenXrHands {
    uint32_t struct_size;   // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence;
    uint64_t predicted_time;
    uint32_t age_ms;        // 0xFFFFFFFF: no poses
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    PsxOpenXrPose pose[2][2];   // hand, pose
};
static_assert(sizeof(PsxOpenXrHands) == 240);

// An overlay surface drawn into both eyes. Valid: index 0 or 1, 1..1024 pixels each way, flags 0
// or 1 (bit 0 billboard), position within 100 m, a unit quaternion (within 0.01 squared), 1 mm to
// 2 m each way, pixels (RGBA8, row by row) not null.
struct PsxOpenXrSurface {
    uint32_t struct_size;   // 64
    uint32_t index;
    uint32_t width, height;
    uint32_t flags;
    float position[3];
    float orientation[4];   // x, y, z, w
    float width_m, height_m;
    const uint8_t *pixels;
};
static_assert(sizeof(PsxOpenXrSurface) == 64);
constexpr uint32_t kOpenXrSurfaceBillboard = 1;

// One eye's camera in console units: rotation with 4096 = 1.0, translation in guest units, the
// pinhole fx, fy, cx, cy in 16.16 pixels, and the same rotation and translation unscaled.
struct PsxOpenXrView {
    uint32_t struct_size;   // 176
    int32_t rotation_q12[9];
    int32_t translation[3];
    uint32_t view_set;
    uint32_t reserved;
    int32_t projection_q16[4];
    uint32_t projection_set;
    double rotation[9];
    double translation_f[3];
};
static_assert(sizeof(PsxOpenXrView) == 176);

struct PsxOpenXrEyePose {
    float position_m[3];
    float orientation_xyzw[4];
};

struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char *last_failure;   // static text or null
    uint64_t view_flags;
    const char *stage;          // static text; null until the first enable ("off")
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;   // an OpenGL internal format
    char runtime[128];
    PsxOpenXrEyePose eye[2];
    float fov_lrud[2][4];       // radians: left, right, up, down
    PsxOpenXrView view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};

constexpr int64_t kOpenXrSrgb8Alpha8 = 35907;   // GL_SRGB8_ALPHA8

// Fills a swapchain image (target texture, width x height) for an eye; non-zero on success.
typedef int (*PsxOpenXrCopyFn)(uint32_t eye, uint32_t target, int32_t width, int32_t height);

// Shuts down, clears the status, stage "not_compiled"; 1 for a switch-off (enable 0), else 0.
int psx_openxr_enable(int enable);
// Frees the surface buffers, clears the input record, resets the hands.
void psx_openxr_shutdown(void);
// Resets the hands; the new hands sequence.
uint64_t psx_openxr_recenter(void);
int psx_openxr_input(PsxOpenXrInput *out);
void psx_openxr_input_snapshot(PsxOpenXrInput *out);
int psx_openxr_hands(PsxOpenXrHands *out);
void psx_openxr_stats(PsxOpenXrStats *out);
// 1 while an XR session runs (the picture then goes to the headset, not to blending).
int psx_openxr_session_active(void);
int psx_openxr_interp_gate(int a, int b, int c, int d);
int psx_openxr_surface_valid(const PsxOpenXrSurface *s);
// Stores a surface for the open, tracked frame (refused while a quad layer is requested).
int psx_openxr_surface(const PsxOpenXrSurface *s);
// The stored surface of a slot while a frame is open and no quad is requested; its pixels are
// the bridge's copy, valid until the next store into the slot or shutdown.
int psx_openxr_surface_get(uint32_t index, PsxOpenXrSurface *out);
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_openxr_view(uint32_t index, void *view);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_end(int submit, PsxOpenXrCopyFn copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
