// The program's own enhancements as mod plug-ins: twelve fixed plug-in ids ("psx.fast-loading",
// "psx.cd-speed", "psx.debug-server", "psx.pgxp", "psx.bezel", "psx.8mb-ram", "psx.hd-textures",
// "psx.crt-filter", "psx.image-filtering", "psx.enhanced-audio", "psx.rewind",
// "psx.internal-resolution"), each family registered by its function from a static initialiser.
// A registration made again is refused by the registry and changes nothing.
#pragma once

void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_debug_plugin(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);
void psx_register_builtin_ram_plugins(void);
void psx_register_builtin_hd_textures_plugin(void);
void psx_register_builtin_crt_filter_plugin(void);
void psx_register_builtin_image_filtering_plugin(void);
void psx_register_builtin_enhanced_audio_plugin(void);
void psx_register_builtin_rewind_plugin(void);
void psx_register_builtin_internal_resolution_plugin(void);

// The game's own plug-ins: the frame-rate plug-in "sk.frame-rate" (registered like the
// built-ins) and the own-view hooks, registered as the game's netplay hooks.
void sk_register_frame_rate_plugin(void);
void sk_register_netplay_view(void);

// Every family above in the order the initialisers run. psx_mods_install names it, which keeps
// the built-in plug-ins in a program.
void psx_register_builtin_plugins(void);
