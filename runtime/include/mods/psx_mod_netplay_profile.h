// The title netplay profile: how the title plays under netplay, declared once per process by the
// title's plug-in, and the values chosen for a session (aspect, loading mode, options identity,
// active flag). Without a profile every query gives the neutral answer. Plain C; main thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Texts are zero-terminated UTF-8 owned by the plug-in; the record itself is kept, not copied.
typedef struct VAVUveNetplayProfile {
    const char *plugin_id;           // the title's simulation plug-in (required)
    const char *version;             // netplay version, 1..63 bytes (required)
    uint32_t rollback_supported;     // 0: a rollback request becomes delay-sync
    uint32_t savestates_supported;   // 0: no save states while title netplay is active
    uint32_t netplay_boot_skip;      // not 0: netplay boots with the intro skip permitted
    uint32_t aspect_modes;           // bits: 0 = 4:3, 1 = 16:9, 2 = 21:9; 0 = no aspect choice
    const char *renderer_plugin_id;  // optional: renders a wide aspect or the renderer option
    uint32_t (*state_digest)(void);  // optional: the title's own game-state digest
    uint32_t requires_texture_banks; // not 0: netplay needs the OpenGL renderer's texture banks
    const char *settings_package_id; // optional pair: the title's netplay settings feature
    const char *settings_feature_id;
    const char *renderer_option_id;  // optional pair: the settings option value that calls for
    const char *renderer_option_value;  // the renderer plug-in
    const char *loading_package_id;  // optional triple: the loading feature and its plug-in
    const char *loading_feature_id;
    const char *loading_plugin_id;
} VAVUveNetplayProfile;

// 1 when registered (the very same record again: 1); 0 for a broken record or another record
// once one is registered.
int psx_mod_register_netplay_profile(const VAVUveNetplayProfile *profile);
const VAVUveNetplayProfile *psx_mod_netplay_profile(void);
const char *psx_mod_netplay_version(const char *fallback);
int psx_mod_netplay_rollback_supported(void);
// 0 only while title netplay is active under a profile without save states.
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int on);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t base);
// An empty text, or 64 hex digits under a profile with a settings package or loading plug-in.
int psx_mod_netplay_set_options_identity(const char *identity);
// The session's content identity as 64 lower-case hex digits (or the identity echoed without a
// profile) into out[65].
int psx_mod_netplay_content_identity(const char *identity, char *out);
int psx_mod_netplay_set_aspect(uint32_t mode);
uint32_t psx_mod_netplay_aspect(void);
int psx_mod_netplay_requires_texture_banks(void);
// Renderer kinds: 0 software, 1 OpenGL, 2 Vulkan.
int psx_mod_netplay_renderer_allowed(int kind);
int psx_mod_netplay_loading_feature(const char *package, const char *feature);
void psx_mod_netplay_set_loading(int on);
int psx_mod_netplay_loading(void);

#ifdef __cplusplus
}  // extern "C"
#endif
