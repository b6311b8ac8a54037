/* What the cube sample and its host test agree on: the cube, its turn per frame, the camera and
   the background picture. Integer arithmetic only, so that the guest and the host compute the
   same rotation matrix. */
#ifndef SDK_CUBE_H
#define SDK_CUBE_H

#define SDK_CUBE_FRAMES 60
#define SDK_CUBE_SIZE 300          /* half an edge */
#define SDK_CUBE_DISTANCE 1200     /* TRZ */
#define SDK_CUBE_PLANE 280         /* projection plane distance, H */
#define SDK_CUBE_OFX 160
#define SDK_CUBE_OFY 120
#define SDK_CUBE_OT 256            /* ordering-table entries */
#define SDK_CUBE_ZSF4 64

/* The background: 512 x 256 15-bit pixels, a dark blue gradient with a grid every 32 pixels. */
#define SDK_CUBE_BG_W 512
#define SDK_CUBE_BG_H 256
#define SDK_CUBE_BG_PIXEL(i) \
    ((((i) & 31) == 0 || (((i) >> 9) & 31) == 0) ? 0x2108u : (unsigned)(4 + (((i) >> 9) >> 4)) << 10 | (unsigned)(((i) & 511) >> 5))

/* The eight corners and the six faces (corners in the order a flat quad takes them: a b on one
   edge, c d on the opposite edge, a c and b d the other two edges), each with its colour. */
static const short sdk_cube_corners[8][3] = {
    {-SDK_CUBE_SIZE, -SDK_CUBE_SIZE, -SDK_CUBE_SIZE}, {SDK_CUBE_SIZE, -SDK_CUBE_SIZE, -SDK_CUBE_SIZE},
    {-SDK_CUBE_SIZE, SDK_CUBE_SIZE, -SDK_CUBE_SIZE},  {SDK_CUBE_SIZE, SDK_CUBE_SIZE, -SDK_CUBE_SIZE},
    {-SDK_CUBE_SIZE, -SDK_CUBE_SIZE, SDK_CUBE_SIZE},  {SDK_CUBE_SIZE, -SDK_CUBE_SIZE, SDK_CUBE_SIZE},
    {-SDK_CUBE_SIZE, SDK_CUBE_SIZE, SDK_CUBE_SIZE},   {SDK_CUBE_SIZE, SDK_CUBE_SIZE, SDK_CUBE_SIZE},
};
static const unsigned char sdk_cube_faces[6][4] = {
    {0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7},
};
static const unsigned sdk_cube_colours[6] = {0x0000E0, 0x00E000, 0xE00000, 0x00E0E0, 0xE0E000, 0xE000E0};

/* sin and cos of a angle in degrees, in 4.12 fixed point (Bhaskara's approximation). */
static inline int sdk_cube_sin(int degrees) {
    int d = degrees % 360, sign = 1, p;
    if (d < 0) d += 360;
    if (d >= 180) {
        d -= 180;
        sign = -1;
    }
    p = d * (180 - d);
    return sign * (4096 * 4 * p / (40500 - p));
}
static inline int sdk_cube_cos(int degrees) { return sdk_cube_sin(degrees + 90); }

/* The rotation of frame f, row by row: a turn about Y by 3f degrees, then about X by 2f. */
static inline void sdk_cube_matrix(int f, short m[9]) {
    const int sy = sdk_cube_sin(3 * f), cy = sdk_cube_cos(3 * f), sx = sdk_cube_sin(2 * f), cx = sdk_cube_cos(2 * f);
    m[0] = (short)cy;
    m[1] = 0;
    m[2] = (short)sy;
    m[3] = (short)(sx * sy >> 12);
    m[4] = (short)cx;
    m[5] = (short)(-(sx * cy) >> 12);
    m[6] = (short)(-(cx * sy) >> 12);
    m[7] = (short)sx;
    m[8] = (short)(cx * cy >> 12);
}

#endif
