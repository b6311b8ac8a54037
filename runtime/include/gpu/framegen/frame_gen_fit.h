// Frame generation's view fitting: per view (one clip rectangle) the rigid camera motion that
// maps the 3-D source vertices of one guest frame onto those of the other, the classification
// of every vertex (camera, object, neighbour), its screen position at a fraction t of the
// motion, and the matching of 2-D primitives between two frames. Pure computations on their
// arguments; they run on the render thread.
#pragma once
#include <cstdint>

// One triangle of a capture list, positions relative to the display buffer's origin.
struct FgPrim {
    uint32_t cmd;            // command index within its capture list
    uint32_t key;            // content key (own key continued over the relative draw area)
    uint32_t view;           // hash of the relative draw area: one clip rectangle, one view
    float x1, y1, x2, y2;    // relative draw area
    uint32_t src[3];         // source identity per vertex, 0 none; all 0: a 2-D primitive
    float sx[3], sy[3];      // screen positions
    float v[9];              // view-space x, y, z of vertex 0, then 1, then 2
    float h[3];              // projection distance
    float dz[3];             // depth term (0 when absent or below 1)
};

struct FgPrimList {
    FgPrim *p;
    uint32_t count, cap;
};

struct FgFitParams {
    int iterations;          // hypotheses per view
    float inlier_px;         // inlier tolerance on screen
    float min_inlier_ratio;
    int min_count;           // least pairs and inliers; the size from which a view's failure counts
    float max_angle;         // radians
    float max_shift;         // relative to the view's median depth
    float object_tol;        // relative tolerance of an object vertex
    int partial_ok;
    int method;              // 1 reprojection, 0 replay
};

enum { FG_MAX_VIEWS = 4 };

struct FgFitView {
    uint32_t id, targets, pairs, inliers, ok;
    float x1, y1, x2, y2;
    double q[4];             // w, x, y, z: rotation taking the fit's from positions to its to positions
    double t[3];
    const char *reason;
};

struct FgFit {
    int ok, method;
    const char *reason;
    uint32_t views, prims;
    uint32_t place_camera, place_object, place_neighbour, place_unchanged;
    uint32_t clamped, guessed;
    FgFitView view[FG_MAX_VIEWS];
};

enum { FG_MARK_UNPLACED = 0, FG_MARK_CAMERA = 1, FG_MARK_OBJECT = 2, FG_MARK_NEIGHBOUR = 3 };

// One per vertex of the to list, 3 per primitive.
struct FgMark {
    uint8_t state;
    int8_t view;             // -1 none
    uint8_t matched;         // its source entry had a pair
    float x, y, z;           // an object's position in the from frame
};

uint32_t fg_hash(uint32_t seed, const void *words, int count);
void fg_cam_defaults(FgFitParams *p);
void fg_prims_reset(FgPrimList *list);
int fg_prims_add(FgPrimList *list, const FgPrim *prim);
void fg_prims_free(FgPrimList *list);

int fg_cam_fit(const FgPrimList *from, const FgPrimList *to, const FgFitParams *params, FgFit *out, FgMark *marks);
// margins: FG_MAX_VIEWS x {left, top, right, bottom}, may be null.
void fg_cam_place(const FgPrimList *to, FgFit *fit, const FgMark *marks, double t, float *px, float *py,
                  float *margins);
int fg_view_affine(const FgFit *fit, int view, double t, float m[9], float tr[3]);
int fg_view_affine_older(const FgFit *fit, int view, double t, float m[9], float tr[3]);
void fg_hud_lerp(const FgPrimList *a, const FgPrimList *b, double t, float *px, float *py, float tol);
void fg_hud_match(const FgPrimList *a, const FgPrimList *b, float tol, uint8_t *moved);

// The rotation matrix (row-major) of a unit quaternion, and the partial rotation by t.
void fg_q_to_m(const double q[4], double m[9]);
void fg_q_partial(const double q[4], double t, double out[4]);

// 1 when the primitive moves on its own: every vertex is an object vertex of a fitted view and
// at least one lies away from where the view's camera motion takes it.
int rp_is_car(const FgPrimList *prims, const FgMark *marks, const FgFit *fit, uint32_t index);

// One objects-only replay's scan for cars: the views a matched vertex has opened (bit 4: no view).
struct FgCarScan {
    uint32_t views_open;
};
// 1 when the primitive is drawn again as a car at t: textured, moving on its own, at most 96 x 64
// pixels, in front of the camera at both ends and at t; its positions (relative to the display
// origin) in x and y.
int fg_car_position(FgCarScan *scan, const FgPrimList *prims, const FgMark *marks, const FgFit *fit, uint32_t index,
                    int textured, float t, float x[3], float y[3]);
