// PGXP per session: the mod request, the arming decision from the game's settings, the mods
// and the environment, and the ordering-table notes offered to mods.
#include <string>

#include "gte_gpu_hooks.h"
#include "gte_precision.h"
#include "pgxp_internal.h"
#include "psx_env.h"

namespace {
uint32_t s_wood_plain, s_wood_code, s_wood_glow, s_wood_box;

// -1 unset, 0 off (empty or starting with "0"), 1 on.
int32_t env_tristate(const char *name) {
    const std::string v = psx_env_text(name, "\x01");
    if (v == "\x01") return -1;
    return v.empty() || v[0] == '0' ? 0 : 1;
}

bool ot_address_ok(uint32_t a) { return a >= 0x800F0000u && a <= 0x800F7FFFu && (a & 3) == 0; }
}  // namespace

void pgxp_mod_request(int32_t want, int32_t cpu_mode, int32_t culling) {
    s_pgxp.mod_want = want != 0;
    s_pgxp.mod_cpu = s_pgxp.mod_want && cpu_mode != 0;
    s_pgxp.mod_cull = s_pgxp.mod_want && culling != 0;
}

int32_t pgxp_mod_requested(int32_t *cpu, int32_t *cull) {
    if (cpu) *cpu = int32_t(s_pgxp.mod_cpu);
    if (cull) *cull = int32_t(s_pgxp.mod_cull);
    return int32_t(s_pgxp.mod_want);
}

static int32_t pgxp_mod_request_take(int32_t *cpu, int32_t *cull) {
    const int32_t want = pgxp_mod_requested(cpu, cull);
    s_pgxp.mod_want = s_pgxp.mod_cpu = s_pgxp.mod_cull = 0;
    return want;
}

extern "C" void psx_pgxp_session_reset(void) { s_pgxp.mod_want = s_pgxp.mod_cpu = s_pgxp.mod_cull = 0; }

PsxPgxpSession psx_pgxp_session_arm(const PsxPgxpSessionConfig *cfg_in, PsxPgxpSessionInputs *inputs) {
    const PsxPgxpSessionConfig cfg = cfg_in ? *cfg_in : PsxPgxpSessionConfig{};
    const int32_t env_geom = env_tristate("PSX_GEOMETRY_CORRECTION");
    const int32_t env_tex = env_tristate("PSX_PERSPECTIVE_TEXTURING");
    const int32_t env_cpu = env_tristate("PSX_PGXP_CPU_MODE");
    const int32_t env_cull = env_tristate("PSX_PGXP_CULLING");
    int32_t cpu = 0, cull = 0;
    const int32_t want = pgxp_mod_request_take(&cpu, &cull);
    const bool mod_only = cfg.mod_only != 0;

    PsxPgxpSession out{};
    out.geometry_correction = env_geom >= 0 ? env_geom : mod_only ? want : (cfg.geometry_correction != 0 || want);
    out.texture_correction = env_tex >= 0 ? env_tex : mod_only ? want : (cfg.perspective_texturing != 0 || want);
    out.cpu_mode = env_cpu >= 0 ? env_cpu : mod_only ? (want && cpu) : (cfg.pgxp_cpu_mode != 0 || (want && cpu));
    if (cfg.netplay || !out.geometry_correction) out.culling = 0;
    else out.culling = env_cull >= 0 ? env_cull : (want && cull);

    pgxp_set_tolerance(cfg.tolerance_set ? cfg.tolerance : 0.5f);
    pgxp_set_position_fallback(cfg.position_fallback_set ? cfg.position_fallback : 1);
    pgxp_set_preserve_projection(int32_t(cfg.preserve_projection));
    pgxp_set_culling(int32_t(out.culling));
    gte_geometry_correction_set(int(out.geometry_correction));
    if (gte_gpu_hooks().texture_correction) gte_gpu_hooks().texture_correction(int(out.texture_correction));
    pgxp_set_cpu_mode(int32_t(out.cpu_mode));

    if (inputs) {
        *inputs = PsxPgxpSessionInputs{cfg.geometry_correction != 0, cfg.perspective_texturing != 0, cfg.pgxp_cpu_mode != 0,
                                       env_geom, env_tex, env_cpu, env_cull, want, cpu, cull,
                                       int32_t(mod_only), int32_t(cfg.netplay != 0)};
    }
    return out;
}

void psx_vq_note_wood_batch_ot(uint32_t address) {
    if (ot_address_ok(address)) s_wood_plain = address;
}

void psx_vq_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!ot_address_ok(address)) return;
    s_wood_plain = address;
    if (tag == 0x45444F43u) s_wood_code = address;
    else if (tag == 0x574F4C47u) s_wood_glow = address;
    else if (tag == 0x5F584F42u) s_wood_box = address;
}

uint32_t psx_vq_wood_batch_ot(void) {
    return s_wood_code ? s_wood_code : s_wood_glow ? s_wood_glow : s_wood_box ? s_wood_box : s_wood_plain;
}
