// Renderer and frame choices: the renderer index kept in step with its id, vsync, supersampling,
// anti-aliasing, internal resolution, texture and movie filters and the frame options.
#include <cstring>

#include "launcher_choices.h"
#include "launcher_model_internal.h"

namespace {

const int kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};

const ZorvekLauncherCGameInfo &host(const LauncherModel *m) { return m->host; }
bool has_ids(const LauncherModel *m) { return host(m).renderer_ids != nullptr; }
bool has_labels(const LauncherModel *m) { return host(m).renderer_labels && host(m).renderer_count > 0; }
int id_count(const LauncherModel *m) { return host(m).renderer_count < 0 ? 0 : host(m).renderer_count; }

const char *id_at(const LauncherModel *m, int i) {
    const char *id = host(m).renderer_ids[i];
    return id ? id : "";
}

const char *fallback_label(const LauncherModel *m, int index) {
    if (m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[index == 0 ? 0 : 1];
    return index == 0 ? "Software" : "OpenGL";
}

bool res_offered(const LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = host(m);
    return h.internal_resolution_offered && h.internal_resolution_labels && h.internal_resolution_values &&
           h.internal_resolution_count > 0;
}

bool filter_list(const LauncherModel *m) { return m && host(m).texture_filter_count > 0; }

int filter_index(const LauncherModel *m, int value) {
    for (int i = 0; i < host(m).texture_filter_count; i++)
        if (host(m).texture_filter_values[i] == value) return i;
    return -1;
}

}  // namespace

int launcher_model_renderer_offered(const LauncherModel *m) {
    if (!m || !host(m).renderer_offered) return 0;
    return !has_ids(m) || id_count(m) > 0;
}

int launcher_model_renderer_count(const LauncherModel *m) {
    if (!m) return 2;
    if (has_ids(m)) return id_count(m);
    return has_labels(m) ? host(m).renderer_count : 2;
}

const char *launcher_model_renderer_label_at(const LauncherModel *m, int index) {
    if (!m) return index == 0 ? "Software" : "OpenGL";
    if (has_ids(m)) {
        if (index < 0 || index >= id_count(m)) return "";
        const char *label = host(m).renderer_labels ? host(m).renderer_labels[index] : nullptr;
        return label && label[0] ? label : id_at(m, index);
    }
    if (has_labels(m)) {
        if (index < 0 || index >= host(m).renderer_count) return "";
        const char *label = host(m).renderer_labels[index];
        return label ? label : "";
    }
    return fallback_label(m, index);
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
    if (!m) return "Software";
    int index = m->settings.renderer;
    if (!has_ids(m) && has_labels(m)) index = lm_clamp(index, 0, host(m).renderer_count - 1);
    return launcher_model_renderer_label_at(m, index);
}

const char *launcher_model_renderer_note(const LauncherModel *m) { return m ? host(m).renderer_note : nullptr; }

const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.renderer_id : ""; }

void launcher_model_set_renderer(LauncherModel *m, int index) {
    if (!m || !host(m).renderer_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (has_ids(m)) {
        if (id_count(m) <= 0) return;
        s.renderer = lm_clamp(index, 0, id_count(m) - 1);
        lm_copy(s.renderer_id, sizeof s.renderer_id, id_at(m, s.renderer));
        return;
    }
    s.renderer = lm_clamp(index, 0, has_labels(m) ? host(m).renderer_count - 1 : 1);
    s.renderer_id[0] = 0;
}

void launcher_model_set_renderer_id(LauncherModel *m, const char *id) {
    if (!m || !host(m).renderer_offered || !has_ids(m) || !id || !*id) return;
    for (int i = 0; i < id_count(m); i++)
        if (host(m).renderer_ids[i] && std::strcmp(host(m).renderer_ids[i], id) == 0) {
            m->settings.renderer = i;
            lm_copy(m->settings.renderer_id, sizeof m->settings.renderer_id, host(m).renderer_ids[i]);
            return;
        }
}

void launcher_model_toggle_renderer(LauncherModel *m) {
    if (!m) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (has_ids(m) && id_count(m) > 0) {
        s.renderer = (lm_clamp(s.renderer, 0, id_count(m) - 1) + 1) % id_count(m);
        lm_copy(s.renderer_id, sizeof s.renderer_id, id_at(m, s.renderer));
    } else if (has_labels(m)) {
        s.renderer = (lm_clamp(s.renderer, 0, host(m).renderer_count - 1) + 1) % host(m).renderer_count;
    } else {
        s.renderer = s.renderer == 0 ? 1 : 0;
    }
}

void launcher_model_apply_renderer_settings(LauncherModel *m) {
    if (!m || !host(m).renderer_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (has_ids(m)) {
        if (id_count(m) <= 0) {
            s.renderer = 0;
            s.renderer_id[0] = 0;
            return;
        }
        int found = -1;
        for (int i = 0; s.renderer_id[0] && i < id_count(m) && found < 0; i++)
            if (host(m).renderer_ids[i] && std::strcmp(host(m).renderer_ids[i], s.renderer_id) == 0) found = i;
        s.renderer = found < 0 ? 0 : found;
        lm_copy(s.renderer_id, sizeof s.renderer_id, id_at(m, s.renderer));
    } else if (has_labels(m)) {
        if (s.renderer >= 0 && s.renderer < host(m).renderer_count) return;
        s.renderer = 0;
        for (int i = 0; i < host(m).renderer_count; i++)
            if (host(m).renderer_labels[i] && std::strstr(host(m).renderer_labels[i], "OpenGL")) {
                s.renderer = i;
                break;
            }
    } else {
        s.renderer = s.renderer == 0 ? 0 : 1;
    }
}

void launcher_model_set_vsync(LauncherModel *m, int mode) {
    if (m && host(m).vsync_offered && mode >= 1 && mode <= 3) m->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel *m) {
    if (!m || !host(m).vsync_offered) return;
    int &v = m->settings.vsync;
    v = v >= 1 && v <= 2 ? v + 1 : v == 3 ? 1 : 2;
}

void launcher_model_toggle_vsync(LauncherModel *m) {
    if (m && host(m).vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
    const int v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char *launcher_model_vsync_forced_off_by(const LauncherModel *m) {
    const ZorvekLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return nullptr;
    static char buf[128];
    static ZorvekLauncherCModFeature f;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user, i, &f) || !f.enabled || !f.forces_vsync_off) continue;
        std::snprintf(buf, sizeof buf, "%s", f.name[0] ? f.name : f.id);
        return buf;
    }
    return nullptr;
}

int launcher_model_cycle_supersampling(LauncherModel *m) {
    if (!m) return 1;
    int &v = m->settings.supersampling;
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
    return v;
}

const char *launcher_model_supersampling_label(const LauncherModel *m) {
    static char buf[16];
    const int v = m ? m->settings.supersampling : 1;
    std::snprintf(buf, sizeof buf, "%dx", v > 1 ? (v > 4 ? 4 : v) : 1);
    return buf;
}

int launcher_model_cycle_aa(LauncherModel *m) {
    if (!m) return 0;
    int &v = m->settings.aa_samples;
    v = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
    return v;
}

const char *launcher_model_aa_label(const LauncherModel *m) {
    const int v = m ? m->settings.aa_samples : 0;
    return v == 0 ? "Off" : v == 2 ? "2x" : v == 4 ? "4x" : v == 8 ? "8x" : "On";
}

int launcher_model_render_pipeline_offered(const LauncherModel *m) {
    return m && host(m).render_pipeline_offered && m->settings.renderer == 1;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel *m) {
    return m && host(m).render_pipeline_offered && m->settings.render_thread != 0;
}

int launcher_model_internal_resolution_offered(const LauncherModel *m) { return m && res_offered(m); }

int launcher_model_internal_resolution_count(const LauncherModel *m) {
    return m && res_offered(m) ? host(m).internal_resolution_count : 0;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int index) {
    if (!m || !res_offered(m) || index < 0 || index >= host(m).internal_resolution_count) return "";
    const char *label = host(m).internal_resolution_labels[index];
    return label ? label : "";
}

int launcher_model_internal_resolution_index(const LauncherModel *m) {
    if (!m || !res_offered(m)) return -1;
    for (int i = 0; i < host(m).internal_resolution_count; i++)
        if (host(m).internal_resolution_values[i] == m->settings.internal_resolution) return i;
    return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m) {
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel *m, int index) {
    if (m && res_offered(m) && index >= 0 && index < host(m).internal_resolution_count)
        m->settings.internal_resolution = host(m).internal_resolution_values[index];
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m) {
    return m && res_offered(m) ? host(m).internal_resolution_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m) {
    if (m && res_offered(m) && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = host(m).internal_resolution_values[0];
}

int launcher_model_normalize_texture_filter(const LauncherModel *m, int value) {
    if (!filter_list(m)) return value != 0;
    return filter_index(m, value) >= 0 ? value : host(m).texture_filter_values[0];
}

int launcher_model_toggle_texture_filter(LauncherModel *m) {
    if (!m) return 0;
    int &v = m->settings.texture_filter;
    if (filter_list(m)) {
        const int i = filter_index(m, v);
        v = host(m).texture_filter_values[i < 0 ? 0 : (i + 1) % host(m).texture_filter_count];
    } else {
        v = v ? 0 : 1;
    }
    return v;
}

const char *launcher_model_texture_filter_label(const LauncherModel *m) {
    if (filter_list(m)) {
        const int i = filter_index(m, m->settings.texture_filter);
        const char *label = host(m).texture_filter_labels[i < 0 ? 0 : i];
        return label ? label : "";
    }
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
    if (!m || !host(m).fmv_filter_offered) return;
    int &v = m->settings.fmv_filter;
    v = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
    const int v = m ? m->settings.fmv_filter : 4;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
    if (m && host(m).affine_filter_offered) m->settings.affine_filter = !m->settings.affine_filter;
}

void launcher_model_toggle_frame_blend(LauncherModel *m) {
    if (m && host(m).frame_blend_offered) m->settings.frame_blend = !m->settings.frame_blend;
}

void launcher_model_set_run_ahead(LauncherModel *m, int frames) {
    if (m && host(m).run_ahead_offered) m->settings.run_ahead = lm_clamp(frames, 0, 4);
}

int launcher_model_toggle_frame_interp(LauncherModel *m) {
    if (!m) return 0;
    m->settings.frame_interp = !m->settings.frame_interp;
    return m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel *m) {
    if (!m) return;
    int &v = m->settings.interp_fps;
    for (int i = 0; i < 6; i++)
        if (kInterpFpsTable[i] == v) {
            v = kInterpFpsTable[(i + 1) % 6];
            return;
        }
    v = 90;
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
    static char buf[24];
    const int v = m ? m->settings.interp_fps : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}
