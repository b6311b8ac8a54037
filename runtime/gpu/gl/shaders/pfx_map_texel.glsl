// The source texel of this strip pixel: the rectangle u_src (x0, y0, x1, y1) spread over the
// strip u_dst (x, width, height), its top row at the strip's bottom.
ivec2 pfx_map_texel() {
    vec2 f = gl_FragCoord.xy;
    vec4 s = vec4(u_src);
    vec3 d = vec3(u_dst.xyz);
    return ivec2(u_src.x + int(floor((f.x - d.x) * (s.z - s.x) / d.y)),
                 u_src.y + int(floor((d.z - f.y) * (s.w - s.y) / d.z)));
}
