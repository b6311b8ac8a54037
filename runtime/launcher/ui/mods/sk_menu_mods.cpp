// MOD OPTIONS on the themed screen: one list for a gamepad that switches the listed features,
// installs the packages dropped into "mods/new" beside the game, picks a package anywhere, opens
// that folder, removes a feature's package and leads to the full mods pages.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher_i18n.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"

namespace fs = std::filesystem;

namespace sk_menu {

namespace {

// In ImGui seconds. Setting it to 0 makes the next drawn frame scan at once.
double s_next_package_scan;
// File names without their folder, replaced by each scan. The rows, the plate and the install
// action all index this one list.
std::vector<std::string> s_new_packages;
long s_scans;
// Starts at -2 so that the first frame drawn cannot look like the successor of an earlier one, and
// counts as a fresh showing.
int s_last_frame = -2;  // the ImGui frame that last showed the page

const char *tr(const char *key) { return launcher_i18n_text(key); }

struct Fixed {
    const char *label, *title, *help;
};
// The order is tied to the switch at the end of draw_mods_page, and the count to the 4 added to
// rows there and to the clamp in plate. Change them together.
const Fixed kAdd[4] = {
    {"BROWSE FOR A FILE", "BROWSE",
     "Pick a mod package anywhere on this computer. The file window belongs to the system and needs a mouse or "
     "keyboard."},
    {"OPEN MODS FOLDER", "FOLDER",
     "Opens the mods/new folder. Mod packages placed there appear in this list, ready to install with the "
     "controller."},
    {"ALL MOD OPTIONS", "ALL OPTIONS",
     "The full mods page, for mods that have settings of their own, version choices and search."},
    {"EXIT", "EXIT", "Back to the system menu."},
};

// Text one byte over keep stays whole, since the dot would take that place anyway: with keep 25,
// 26 bytes are unchanged and 27 become 25 plus ".".
std::string cut_label(const char *text, size_t keep) {
    std::string s = upper(text);
    if (s.size() > keep + 1) s = s.substr(0, keep) + ".";
    return s;
}

// mod_note_error must come first: note then shows the text it left in mod_message.
void note_error(LauncherModel *m) {
    mod_note_error(m);
    note(m->mod_message);
}

// Creates the folder if needed, so that OPEN MODS FOLDER has something to open. A failure there is
// ignored, as listing a folder that cannot be opened just gives no packages.
void scan(double now, const char *extension) {
    s_next_package_scan = now + 1.0;
    ++s_scans;
    const std::string folder = asset("mods/new");
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    s_new_packages = mods_scan_folder(folder, extension);
}

// Asks for the opposite of the state in f. The row shows the result on the next frame, when the
// features are read from the provider again.
void activate_feature(LauncherModel *m, const ZorvekLauncherCModFeature &f) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, f.enabled ? 0 : 1)) m->mod_message[0] = 0;
    else note_error(m);
}

void install_new(LauncherModel *m, const std::string &name) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    const fs::path path = fs::path(asset("mods/new")) / name;
    if (!p->install || !p->install(p->user, path.c_str())) {
        note_error(m);
        return;
    }
    std::error_code ec;
    // The added ending changes the file's extension, so later scans pass it over. A failed rename
    // does not undo the install; the file simply stays in the list.
    fs::rename(path, fs::path(path.native() + ".installed"), ec);
    // Lets the next frame refresh the list instead of waiting out the second between scans.
    s_next_package_scan = 0.0;
    note(tr("INSTALLED. SWITCH IT ON IN THE LIST."));
}

// A cancelled pick changes nothing. The callback fetches the provider from the model again and
// checks it, rather than keeping p.
void browse(LauncherModel *m) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    const char *description = p->package_file_description ? p->package_file_description : "Mod package";
    ui_pick_file(m, tr("Install Mod Package"), {std::string("*") + lui_mod_package_extension(p)}, description,
                 [m](const char *path) {
                     if (!path) return;
                     const ZorvekLauncherCModProvider *prov = m->mod_provider;
                     if (prov && prov->install && prov->install(prov->user, path)) {
                         note(tr("INSTALLED. SWITCH IT ON IN THE LIST."));
                         return;
                     }
                     // The fixed text stands in when there is no provider, no error slot, or a
                     // null or empty error.
                     const char *e = prov && prov->error ? prov->error(prov->user) : nullptr;
                     std::snprintf(m->mod_message, sizeof m->mod_message, "%s",
                                   e && e[0] ? e : "The mod operation failed.");
                     note(m->mod_message);
                 });
}

// The opener runs only when the URL could be made. Either failure shows the same notice, and the
// detail in error is not used.
void open_folder(void) {
    std::string url, error;
    if (!launcher_directory_url(asset("mods/new").c_str(), &url, &error) || !lui_open_url(url.c_str()))
        note(tr("COULD NOT OPEN THE FOLDER"));
}

// The list holds features but removal works on packages, so this looks up the first package with
// the feature's package id and hands its id and version to the provider. It stops after that one,
// whatever the outcome; without a match nothing happens.
void remove_package(LauncherModel *m, const ZorvekLauncherCModFeature &f) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    if (!p->package_count || !p->package_get || !p->remove) return;
    const int n = p->package_count(p->user);
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCModPackage r;
        if (!lui_mod_package_get(p, i, &r) || std::string(r.id) != f.package_id) continue;
        if (!r.removable) note(tr("BUILT IN: CANNOT BE REMOVED"));
        else if (p->remove(p->user, r.id, r.version)) note(tr("REMOVED"));
        else note_error(m);
        return;
    }
}

// cursor is a row index in the page's order: features, then new packages, then the fixed rows.
// With 3 features and 2 packages, row 6 is kAdd[1].
void plate(const Gfx &g, int cursor, const std::vector<ZorvekLauncherCModFeature> &features) {
    const int nf = (int)features.size(), np = (int)s_new_packages.size();
    if (cursor < nf) {
        const ZorvekLauncherCModFeature &f = features[cursor];
        char title[48];
        std::snprintf(title, sizeof title, tr("MOD  %02d/%02d"), cursor + 1, nf);
        std::string body = f.description;
        if (f.package_version[0]) body += std::string("\n") + tr("VERSION ") + f.package_version;
        if (f.conflict[0]) body += std::string("\n") + f.conflict;
        // Red needs both the conflict flag and a text to explain it.
        info_plate(g, 304, 288, 290, 110, title, body.c_str(), f.has_conflict && f.conflict[0] ? kAlertRed : kPaperWhite);
    } else if (cursor < nf + np) {
        info_plate(g, 304, 288, 290, 110, tr("NEW MOD"),
                   tr("A mod package found in the mods/new folder next to the game. Install copies it into the game "
                      "and adds it to the list, switched off."),
                   kPaperWhite);
    } else {
        const Fixed &fx = kAdd[std::clamp(cursor - nf - np, 0, 3)];
        info_plate(g, 304, 288, 290, 110, tr(fx.title), tr(fx.help), kPaperWhite);
    }
}

}  // namespace

// The reference stays good, but a scan replaces what it refers to.
const std::vector<std::string> &mods_new_packages(void) { return s_new_packages; }
long mods_folder_scans(void) { return s_scans; }

// Matches the extension without regard to case, dot included, and returns names only. It stops at
// 16 matches and sorts afterwards, so in a fuller folder the directory's own order decides which
// 16 appear.
std::vector<std::string> mods_scan_folder(const std::string &folder, const char *extension) {
    std::vector<std::string> out;
    const std::string want = upper(extension);
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec), end;
    for (; !ec && it != end && out.size() < 16; it.increment(ec)) {
        // A separate error code: an entry whose type cannot be read is skipped, while an error in
        // ec would end the whole loop.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const fs::path name = it->path().filename();
        if (upper(name.extension().c_str()) == want) out.push_back(name.string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the features, refreshes the packages, moves the cursor, draws, and only then acts. Acting
// last keeps the row indices valid for the whole frame.
void draw_mods_page(LauncherModel *m, const Gfx &g, const Input &in) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    std::vector<ZorvekLauncherCModFeature> features;
    if (p && p->feature_count && p->feature_get) {
        const int n = p->feature_count(p->user);
        for (int i = 0; i < n; ++i) {
            ZorvekLauncherCModFeature f;
            // A hidden feature is still listed while it is on, so that it can be switched off
            // here.
            if (lui_mod_feature_get(p, i, &f) && (!f.hidden || f.enabled)) features.push_back(f);
        }
    }
    const double now = ImGui::GetTime();
    const int frame = ImGui::GetFrameCount();
    // Frames drawn in a row differ by one. If the page was last drawn in frame 100 and returns in
    // frame 250, 250 is not 101, so a scan follows.
    if (frame != s_last_frame + 1) s_next_package_scan = 0.0;  // shown again: the folder may have changed
    s_last_frame = frame;
    // Must come before the counts below, which would otherwise describe the old list.
    if (now >= s_next_package_scan) scan(now, lui_mod_package_extension(p));
    // With 3 features and 2 packages there are 9 rows: 0 to 2 features, 3 and 4 packages, 5 to 8
    // fixed.
    const int nf = (int)features.size(), np = (int)s_new_packages.size(), rows = nf + np + 4;
    move_cursor(Mods, rows, in.up, in.down, 7);
    bezel(g, tr("MOD OPTIONS"));
    const int top = scroll(Mods);
    int clicked = -1;
    // Draws a window of at most 7 rows from top; k places the row on screen and i says which row
    // it is.
    for (int k = 0; k < 7 && top + k < rows; ++k) {
        const int i = top + k;
        const float y = 66.0f + 30.0f * (float)k;
        const bool selected = cursor(Mods) == i;
        bool hovered = false, hit = false;
        if (i < nf) {
            const ZorvekLauncherCModFeature &f = features[i];
            const char *value = f.has_conflict ? "N/A" : f.enabled ? "ON" : "OFF";
            hit = row(g, y, selected, !f.has_conflict, cut_label(f.name, 25).c_str(), tr(value), &hovered);
        } else if (i < nf + np) {
            hit = row(g, y, selected, true, cut_label(s_new_packages[i - nf].c_str(), 23).c_str(), tr("INSTALL"),
                      &hovered);
        } else {
            hit = row(g, y, selected, true, tr(kAdd[i - nf - np].label), "", &hovered);
        }
        if (hit) clicked = i;
        // Hovering takes the cursor only while the mouse moves. Otherwise a pointer resting on a
        // row would pull the cursor back from each gamepad step.
        if (hovered && (ImGui::GetIO().MouseDelta.x != 0.0f || ImGui::GetIO().MouseDelta.y != 0.0f))
            set_cursor(Mods, i);
    }
    if (nf == 0) text(g, 58, 50, 10, kHintGrey, tr("NO MODS INSTALLED YET"));
    scroll_marks(g, top > 0, top + 7 < rows);
    plate(g, cursor(Mods), features);
    hints(g, tr("SWITCH"), tr("EXIT"), tr("X:REMOVE"));
    // A clicked row wins over the cursor's when confirm arrives in the same frame. With neither,
    // this is -1 and nothing is activated.
    const int active = in.confirm ? (clicked >= 0 ? clicked : cursor(Mods)) : clicked;
    if (active >= 0) {
        // Puts the cursor on a row activated by mouse, so the gamepad continues from there.
        set_cursor(Mods, active);
        if (active < nf) activate_feature(m, features[active]);
        else if (active < nf + np) install_new(m, s_new_packages[active - nf]);
        else switch (active - nf - np) {
            case 0: browse(m); break;
            case 1: open_folder(); break;
            case 2: lui_home_flags().full_mods = true; break;
            default: m->view = LAUNCHER_VIEW_DASHBOARD; break;
            }
    } else if (in.x_action && cursor(Mods) < nf) {
        // Reached only when no row was activated this frame and the cursor is on a feature; on the
        // other rows the button does nothing.
        remove_package(m, features[cursor(Mods)]);
    }
    // Checked apart from the actions above, so back leaves the page even in a frame that also
    // activated a row.
    if (in.back) m->view = LAUNCHER_VIEW_DASHBOARD;
}

}  // namespace sk_menu
