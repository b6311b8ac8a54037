// Native VRAM position to the surface: the native-wide stretch, then the shift that puts the
// surface's top-left sample of every native pixel at native + 1/64 (just inside the console's
// sample point), so VRAM row 0 is surface row 0.
float stretched_x(float xb) {
    if (u_xscale < 0.0) {
        float s = -u_xscale;
        float h = u_xhalf / s;
        float l = u_xcenter - h, r = u_xcenter + h;
        if (xb < l) return l + (xb - l) * s;
        if (xb > r) return r + (xb - r) * s;
        return xb;
    }
    return (xb - u_xcenter) * u_xscale + u_xcenter;
}

vec4 surface_position(vec2 pos, float zn, float w) {
    float x = (stretched_x(pos.x) + u_shift + u_xoff) / u_xhalf - 1.0;
    float y = (pos.y + u_shift) / 256.0 - 1.0;
    return vec4(x * w, y * w, zn * w, w);
}
