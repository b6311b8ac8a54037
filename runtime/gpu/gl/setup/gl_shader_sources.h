// The GLSL sources of shaders/, embedded at build time (each checked by glslangValidator first).
#pragma once

// Declares the shader texts that the setup code hands to its program builders. They are arrays and
// must be defined as arrays: a pointer definition would link, but the text would be read from the
// wrong place.
extern const char glsl_tex_vert[];
extern const char glsl_tex_frag[];
extern const char glsl_geo_vert[];
extern const char glsl_geo_frag[];
extern const char glsl_blit_vert[];
extern const char glsl_blit_hi_vert[];
extern const char glsl_blit_frag[];
// Some texts serve several programs: this one is the vertex stage of both the pack and the stencil
// program, and glsl_blit_frag the fragment stage of both blit programs.
extern const char glsl_fullscreen_vert[];
extern const char glsl_pack_frag[];
extern const char glsl_stencil_frag[];
extern const char glsl_present_vert[];
extern const char glsl_present_frag[];
extern const char glsl_blend_frag[];
extern const char glsl_tex_geom[];
extern const char glsl_geo_geom[];
extern const char glsl_dyn_tl_frag[];
extern const char glsl_dyn_seed_frag[];
extern const char glsl_dyn_rs_frag[];
extern const char glsl_pfx_const_frag[];
extern const char glsl_pfx_mask_map_frag[];
extern const char glsl_pfx_depth_map_frag[];
extern const char glsl_wide_feedback_frag[];
extern const char glsl_xr_color_vert[];
extern const char glsl_xr_color_frag[];
extern const char glsl_xr_surface_vert[];
extern const char glsl_xr_surface_frag[];
extern const char glsl_rp_z_vert[];
extern const char glsl_rp_z_frag[];
extern const char glsl_rp_warp_vert[];
extern const char glsl_rp_warp_frag[];
extern const char glsl_rp_resolve_frag[];
