/*
 * Answers two questions with printed lines and an exit status, 0 for yes and 1 for no. The audit
 * sets the plug-ins registered in this process against the manifests under the given roots, so the
 * plug-in modules must be loaded first. The disc check copies the title's expectations into the
 * launcher bridge and then has the disc verified.
 */
#include "host_probes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_selection.h"
#include "disc_verdict.h"
#include "host_settings.h"
#include "launcher_bridge_state.h"
#include "mod_plugin_registry.h"

int host_probe_audit_mod_plugins(int argc, char **argv, int at) {
    std::vector<std::filesystem::path> roots;
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; i++) roots.emplace_back(argv[i]);
    const PSXZorvekV4::ModPluginAudit audit = PSXZorvekV4::mod_audit_registered_plugins(roots);
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifest_count,
                audit.declared.size(), PSXZorvekV4::mod_registered_plugin_ids().size());
    for (const std::string &e : audit.manifest_errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string &id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    // Without roots there was nothing to compare with, so the audit fails even though its error
    // lists are empty.
    const bool pass = !roots.empty() && audit.manifest_errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

int host_probe_launcher_disc_check(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st) {
    const HostSettings &set = host_settings();
    // The bridge is filled before ae_disc_verify is called, which gets just the path and the
    // result record.
    g_launcher_bridge.expected_serial = st.game_id;
    g_launcher_bridge.expected_crc = st.disc_crc;
    g_launcher_bridge.has_crc = st.has_disc_crc;
    g_launcher_bridge.argv0 = argv0;
    const std::string disc = opt.disc_path ? normalize_disc_path_for_launch(opt.disc_path).string()
                                           : st.current_disc.string();
    ZorvekLauncherCDiscVerify v{};
    const int ok = ae_disc_verify(disc.c_str(), &v);
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                st.game_id.c_str(), v.serial, v.verdict, v.identified, v.other_backend, st.has_disc_crc ? 1 : 0,
                set.active_config_path ? set.active_config_path : "");
    // The conditions must hold together: verdict 1 with other_backend set still ends with 1.
    return ok && v.verdict == 1 && v.identified && !v.other_backend ? 0 : 1;
}
