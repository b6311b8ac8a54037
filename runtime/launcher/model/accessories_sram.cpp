// The cartridge's battery save: import from another file and clear, the old save kept as
// "<save>.bak". Every file is published whole, the backup before the save is replaced.
#include <cstdio>
#include <string>

#include "accessories.h"
#include "accessories_files.h"
#include "launcher_model_internal.h"
#include "psx_atomic_file.h"

namespace {

constexpr size_t kMaxBackupPath = 599;

bool publish(const std::string &path, const std::string &bytes) {
    char err[256];
    if (psx_atomic_write_file(path.c_str(), bytes.data(), bytes.size(), err, sizeof err)) return true;
    std::fprintf(stderr, "[launcher] could not write %s: %s\n", path.c_str(), err);
    return false;
}

// The current save into "<save>.bak": true when there is no save to keep or it was kept. A
// backup name that does not fit is refused rather than cut (a cut name could hit another file).
bool keep_backup(const char *save, bool *had_save) {
    std::string old;
    int got = accessories_read_file(save, old);
    *had_save = got > 0;
    if (got == 0) return true;
    if (got < 0) return false;
    std::string backup = std::string(save) + ".bak";
    if (backup.size() > kMaxBackupPath) return false;
    return publish(backup, old);
}

const char *save_path(const LauncherModel *m) {
    return m && m->host.save_path && *m->host.save_path ? m->host.save_path : nullptr;
}

}  // namespace

void launcher_model_import_sram(LauncherModel *m, const char *source) {
    const char *save = save_path(m);
    if (!save || !source || !*source) return;
    std::string fresh;
    if (accessories_read_file(source, fresh) <= 0) return;
    bool had_save;
    if (!keep_backup(save, &had_save)) return;
    publish(save, fresh);
}

void launcher_model_clear_sram(LauncherModel *m) {
    const char *save = save_path(m);
    if (!save) return;
    bool had_save;
    if (!keep_backup(save, &had_save) || !had_save) return;
    if (std::remove(save) != 0) std::fprintf(stderr, "[launcher] could not remove %s\n", save);
}
