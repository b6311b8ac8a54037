// The user's post-effect preset: its path (PSX_POST_SHADER, once set, wins over every later
// setting), loading with its messages, and the debug server's view of it and of the live
// uniforms.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_internal.h"
#include "gl_pfx.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"

namespace {

int s_env_latched = 0;

void json_string(std::string &out, const char *s) {
    out += '"';
    for (; *s; s++) {
        const unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    out += '"';
}

}  // namespace

int gl_renderer_set_post_shader(const char *path) {
    rth_borrow("post_shader");
    if (!s_env_latched) {
        const char *env = std::getenv("PSX_POST_SHADER");
        if (env) {
            pfx_user_path_store(env);
            s_env_latched = 1;
        } else {
            pfx_slot_drop(PFX_SLOT_USER);
            pfx_user_path_store(path);
        }
    }
    if (pfx_user_path()[0]) pfx_slot_load(PFX_SLOT_USER);
    pfx_mask_wanted_update();
    return g_glr.bcls_on;
}

int gl_renderer_post_shader_loaded(void) { return pfx_slot_loaded(PFX_SLOT_USER); }

int gl_renderer_post_shader_debug(char *buf, size_t size) {
    rth_borrow("post_shader_debug");
    char names[16][32];
    float values[16][4];
    const int n = pfx_live_copy(names, values, 16);
    std::string out = "\"path\":";
    json_string(out, pfx_user_path());
    out += ",\"status\":";
    json_string(out, pfx_user_status());
    out += ",\"uniforms\":{";
    for (int i = 0; i < n; i++) {
        if (i) out += ',';
        json_string(out, names[i]);
        char v[96];
        std::snprintf(v, sizeof v, ":[%.9g,%.9g,%.9g,%.9g]", values[i][0], values[i][1], values[i][2], values[i][3]);
        out += v;
    }
    out += '}';
    if (!buf || out.size() + 1 > size) {
        if (buf && size) buf[0] = 0;
        return 0;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return (int)out.size();
}
