/*
 * Builds a throwaway module cache on disk and prepares the emulated machine that its modules are
 * loaded on. A test takes a folder from tier(), fills it through stage(), then hands the cache
 * root to the loader with ov_init(). ov_boot() puts the guest code into RAM beforehand, so that
 * the checksums in the manifests have bytes to match.
 */
#include "overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "overlay_loader.h"
#include "psx_memory.h"
#include "psx_test_machine.h"

namespace fs = std::filesystem;

fs::path ov_fixture(const std::string &file) { return fs::path(OVERLAY_FIXTURE_DIR) / file; }

namespace {

// The loader refuses folders others may write: the tree is made 0755 whatever the umask.
void own_folders(const fs::path &from, const fs::path &root) {
    // Walks up from the deepest folder and stops once root itself is done; the second test ends
    // the walk at the filesystem's top if root is no ancestor.
    for (fs::path p = from;; p = p.parent_path()) {
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
        if (p == root || p == p.parent_path()) break;
    }
}

}  // namespace

OvCache::OvCache() : m_root(m_dir.path() / "cache") {
    fs::create_directories(m_root);
    own_folders(m_root, m_root);
}

fs::path OvCache::tier(const std::string &compiler, const std::string &segment_folder, uint32_t hash) const {
    char tag[64];
    // The hash is padded to eight digits: 0x00C0FFEE gives gc00c0ffee and 0 gives gc00000000.
    std::snprintf(tag, sizeof tag, "cg18_3d3adb8c_gc%08x_f0", hash);
    fs::path p = m_root / kOvGame / compiler / "linux-x64" / tag;
    if (!segment_folder.empty()) p /= segment_folder;
    fs::create_directories(p);
    own_folders(p, m_root);
    return p;
}

fs::path OvCache::stage(const fs::path &folder, const std::string &name, const std::string &module,
                        const std::string &manifest, bool resident) const {
    fs::create_directories(folder);
    const fs::path so = folder / (name + ".so");
    // A new file, never the old one rewritten: a module loaded from it earlier stays mapped.
    fs::remove(so);
    fs::copy_file(ov_fixture(module + ".so"), so);
    if (!manifest.empty())
        fs::copy_file(ov_fixture(manifest + ".ranges"), folder / (name + ".ranges"), fs::copy_options::overwrite_existing);
    fs::permissions(so, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    if (resident) std::ofstream(folder / (name + ".resident")) << "psxzorvek bios resident shard v1\n";
    return so;
}

void ov_boot(CPUState *cpu) {
    ASSERT_TRUE(psx_test_boot(cpu));
    const std::string bin = psx_test_read_file(ov_fixture("overlay_guest.bin"));
    ASSERT_GE(bin.size(), 0xA4u);
    std::memcpy(memory_get_ram_ptr() + (kOvBase & 0x1FFFFFu), bin.data(), bin.size());
    // The memcpy bypasses the memory's own write functions, so the change at RAM offset 0xA0000
    // has to be announced here.
    memory_note_direct_write(kOvBase & 0x1FFFFFu, (uint32_t)bin.size());
}

std::string ov_init(const OvCache &cache) {
    overlay_loader_init(cache.root().c_str(), kOvGame, kOvConfigHash);
    return overlay_loader_last_msg();
}
