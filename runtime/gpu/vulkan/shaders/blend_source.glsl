// The source term of the pipeline's blend equation, in the console's 5-bit steps: half of it for
// the average, a quarter (truncated) for the quarter-add, all of it otherwise; opaque colours
// pass as they are.
layout(constant_id = 0) const int blend_mode = -1;

vec3 blend_source(vec3 rgb) {
    if (blend_mode < 0) return rgb;
    vec3 k = floor(floor(rgb * 255.0 + 0.5) / 8.0);
    if (blend_mode == 0) return k * (4.0 / 255.0);
    if (blend_mode == 3) return floor(k / 4.0) * (8.0 / 255.0);
    return k * (8.0 / 255.0);
}
