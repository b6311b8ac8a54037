// The light-gun switches of the accessories: kept in the settings record when the host keeps
// light-gun settings there, else written to the binds file through the bind layer.
#include "accessories.h"
#include "launcher_binds.h"
#include "launcher_model.h"

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
    if (!m || !m->host.zapper_offered) return;
    m->zapper_mouse_on = !m->zapper_mouse_on;
    if (m->host.binds_in_settings) m->settings.zapper_mouse = m->zapper_mouse_on ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
    if (!m || !m->host.zapper_offered) return;
    m->zapper_crosshair_on = !m->zapper_crosshair_on;
    if (m->host.binds_in_settings) m->settings.zapper_crosshair = m->zapper_crosshair_on ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}
