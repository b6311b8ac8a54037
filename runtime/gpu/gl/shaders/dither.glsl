// The console's 4 x 4 dither on the native VRAM grid (u_dither 1) or the surface's pixel grid
// (2), back in the surface's colour basis.
const int kDither[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);

vec3 surface_colour(vec3 k) { return u_accurate == 1 ? k * 8.0 / 255.0 : k / 31.0; }

vec3 dithered(vec3 rgb, vec2 native_pixel) {
    ivec2 p = u_dither == 1 ? ivec2(native_pixel) & 3 : ivec2(gl_FragCoord.xy) & 3;
    float m = float(kDither[p.y * 4 + p.x]);
    return surface_colour(clamp(floor((rgb * 255.0 + m) / 8.0), 0.0, 31.0));
}

// The source term of blend equation `mode` as the console forms it from the 5-bit colour: half
// of it (mode 0), a quarter in whole steps (mode 3), else all of it. The blend stage adds the
// destination's share.
vec3 blend_source(vec3 rgb, int mode) {
    vec3 k = u_accurate == 1 ? floor(floor(rgb * 255.0 + 0.5) / 8.0) : floor(rgb * 31.0 + 0.5);
    if (mode == 0) return surface_colour(k) * 0.5;
    if (mode == 3) return surface_colour(floor(k / 4.0));
    return surface_colour(k);
}
