/*
 * Builds callback tables for the launcher out of plain C++ objects, so that a test sets fields and
 * the code under test reads them through function pointers. Each constructor of a double stores
 * the object's own address as the table's user pointer, and the callbacks get back to the object
 * through it; a copied or moved double would still point at the old one. The room and package
 * slots stay empty until offer_room_slots or serve_packages fills them. The rest prepares
 * surroundings: a sandbox of folders, an initialised model and a digest helper.
 */
#include "launcher_fakes.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "host_paths.h"
#include "rom_digests.h"

namespace {

// The double built last. fake_netplay_service gets no user pointer, so it reaches the object
// through this.
RecordingNetplay *s_current;

RecordingNetplay &self(void *u) { return *static_cast<RecordingNetplay *>(u); }

}  // namespace

RecordingNetplay::RecordingNetplay() {
    s_current = this;
    table.user = this;
    // The inserted number names the slot. calls is a set, so it tells whether a slot was used, not
    // how often or in what order.
    table.default_url = [](void *u) { self(u).calls.insert(1); return self(u).default_url; };
    table.player_name = [](void *u) { self(u).calls.insert(7); return self(u).player_name; };
    table.in_lobby = [](void *u) { self(u).calls.insert(16); return self(u).in_lobby; };
    table.input_delay_get = [](void *u) { self(u).calls.insert(32); return self(u).input_delay; };
    table.rollback_get = [](void *u) { self(u).calls.insert(39); return self(u).rollback; };
    // Slots the launcher's pages call: recorded, never expected at initialisation.
    table.connect = [](void *u) { self(u).calls.insert(3); return 0; };
    table.pump = [](void *u) { self(u).calls.insert(5); return 0; };
    table.request_list = [](void *u) { self(u).calls.insert(8); return 0; };
    table.leave = [](void *u) { self(u).calls.insert(15); return 0; };
    table.is_host = [](void *u) { self(u).calls.insert(17); return 0; };
    table.set_ready = [](void *u, int) { self(u).calls.insert(23); return 0; };
    table.last_error = [](void *u) { self(u).calls.insert(30); return ""; };
    table.input_delay_set = [](void *u, int) { self(u).calls.insert(33); return 0; };
    table.rollback_set = [](void *u, int) { self(u).calls.insert(40); return 0; };
    table.input_prediction_get = [](void *u) { self(u).calls.insert(41); return 0; };
    table.relay_via_ice_get = [](void *u) { self(u).calls.insert(123); return 0; };
}

void RecordingNetplay::offer_room_slots() {
    table.room_max_players = [](void *u, int, int) { self(u).calls.insert(116); return self(u).room_max; };
    table.rollback_allowed_for = [](void *u, int) { self(u).calls.insert(117); return self(u).rollback_allowed; };
}

void fake_netplay_service(int on) {
    // With no double built yet the switch is dropped. Unlike calls, service keeps order and
    // repeats: on, off, on gives 1, 0, 1.
    if (s_current) s_current->service.push_back(on);
}

FakeModProvider::FakeModProvider(std::vector<FakeModFeature> catalogue, int hide_hidden)
    : features(std::move(catalogue)) {
    table.user = this;
    table.hide_hidden_features = (uint32_t)hide_hidden;
    table.feature_count = [](void *u) { return (int)static_cast<FakeModProvider *>(u)->features.size(); };
    table.feature_get = [](void *u, int i, ZorvekLauncherCModFeature *out) {
        const auto &all = static_cast<FakeModProvider *>(u)->features;
        if (i < 0 || i >= (int)all.size()) return 0;
        const FakeModFeature &f = all[(size_t)i];
        std::snprintf(out->package_id, sizeof out->package_id, "%s", f.package.c_str());
        std::snprintf(out->id, sizeof out->id, "%s", f.id.c_str());
        std::snprintf(out->name, sizeof out->name, "%s", f.name.c_str());
        out->hidden = f.hidden;
        out->enabled = f.enabled;
        out->forces_vsync_off = f.forces_vsync_off;
        // Given options set the count, so two pairs report 2 whatever option_count says. With no
        // pairs the plain number stands, which lets a test announce options that the getter below
        // does not serve.
        out->option_count = f.options.empty() ? f.option_count : (int)f.options.size();
        return 1;
    };
    table.feature_option_get = [](void *u, const char *package, const char *feature, int i,
                                  ZorvekLauncherCModOption *out) {
        for (const FakeModFeature &f : static_cast<FakeModProvider *>(u)->features) {
            // Package and feature must both match; an index outside the list ends in 0 with out
            // untouched.
            if (f.package != package || f.id != feature || i < 0 || i >= (int)f.options.size()) continue;
            *out = ZorvekLauncherCModOption{};
            std::snprintf(out->id, sizeof out->id, "%s", f.options[(size_t)i].first.c_str());
            std::snprintf(out->value, sizeof out->value, "%s", f.options[(size_t)i].second.c_str());
            return 1;
        }
        return 0;
    };
}

void FakeModProvider::serve_packages(std::vector<FakeModPackage> list, bool with_versions) {
    packages = std::move(list);
    // The callbacks read packages at each call, so a later change to the list shows at once.
    table.package_count = [](void *u) { return (int)static_cast<FakeModProvider *>(u)->packages.size(); };
    table.package_get = [](void *u, int i, ZorvekLauncherCModPackage *out) {
        const auto &all = static_cast<FakeModProvider *>(u)->packages;
        if (i < 0 || i >= (int)all.size()) return 0;
        const FakeModPackage &p = all[(size_t)i];
        *out = ZorvekLauncherCModPackage{};
        std::snprintf(out->id, sizeof out->id, "%s", p.id.c_str());
        std::snprintf(out->version, sizeof out->version, "%s", p.version.c_str());
        std::snprintf(out->name, sizeof out->name, "%s", p.name.c_str());
        std::snprintf(out->image_mismatch_reason, sizeof out->image_mismatch_reason, "%s", p.mismatch_reason.c_str());
        out->enabled = p.enabled;
        out->image_mismatch = p.image_mismatch;
        return 1;
    };
    // Clearing both slots matters when an earlier call on the same provider had filled them.
    if (!with_versions) {
        table.version_count = nullptr;
        table.version_get = nullptr;
        return;
    }
    table.version_count = [](void *u, const char *id) {
        for (const FakeModPackage &p : static_cast<FakeModProvider *>(u)->packages)
            if (p.id == id) return (int)p.versions.size();
        return 0;
    };
    table.version_get = [](void *u, const char *id, int i, ZorvekLauncherCModVersion *out) {
        for (const FakeModPackage &p : static_cast<FakeModProvider *>(u)->packages) {
            if (p.id != id || i < 0 || i >= (int)p.versions.size()) continue;
            *out = ZorvekLauncherCModVersion{};
            std::snprintf(out->version, sizeof out->version, "%s", p.versions[(size_t)i].c_str());
            return 1;
        }
        return 0;
    };
}

LauncherSandbox::LauncherSandbox() {
    std::filesystem::create_directories(work());
    std::filesystem::create_directories(exe_dir());
    // exe is a member so that the text behind c_str() outlives the constructor. The old working
    // directory is saved before the move, and the work folder has to exist by then.
    exe = (exe_dir() / "psxzorvek").string();
    host_paths_set_module_path_for_test(exe.c_str());
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(work());
}

LauncherSandbox::~LauncherSandbox() {
    // This body runs before the members are destroyed, so the process has left the work folder and
    // the path override is gone while dir and exe still exist.
    std::filesystem::current_path(cwd);
    host_paths_set_module_path_for_test(nullptr);
}

std::filesystem::path LauncherSandbox::work() const { return dir.path() / "work"; }
std::filesystem::path LauncherSandbox::exe_dir() const { return dir.path() / "exe"; }

std::unique_ptr<LauncherModel> launcher_test_model(const ZorvekLauncherCGameInfo &info, const char *bios) {
    ZorvekLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", bios);
    auto m = std::make_unique<LauncherModel>();
    // gtest allows one stderr capture at a time, so a test must not hold its own while calling
    // this.
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), &s, &info, nullptr);
    testing::internal::GetCapturedStderr();
    return m;
}

std::string launcher_test_sha1(const std::string &bytes) {
    // A digest of 20 bytes makes 40 hexadecimal digits, plus the terminator.
    uint8_t d[20];
    char hex[41];
    zorvekui_sha1_compute(bytes.data(), bytes.size(), d);
    zorvekui_sha1_hex(d, hex);
    return hex;
}
