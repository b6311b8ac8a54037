// The module cache of the loader's tests: a private cache folder with a title's tier folders,
// the fixture modules and manifests staged into it under module names, and the test machine
// booted with the guest overlay's bytes at 0x800A0000.
#pragma once
#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "psx_test_tempdir.h"

constexpr const char *kOvGame = "TESTGAME";
constexpr uint32_t kOvConfigHash = 0x00C0FFEEu;
constexpr uint32_t kOvBase = 0x800A0000u;
constexpr int kOvFunctions = 9;

// A fixture file (module stem "good", "pair", ...: <stem>.so; manifest stem: <stem>.ranges).
std::filesystem::path ov_fixture(const std::string &file);

class OvCache {
public:
    OvCache();
    const std::filesystem::path &root() const { return m_root; }
    // {root}/{game}/{compiler}/linux-x64/cg18_3d3adb8c_gc{hash}_f0[/segment folder].
    std::filesystem::path tier(const std::string &compiler, const std::string &segment_folder = "",
                               uint32_t hash = kOvConfigHash) const;
    // Copies module <module>.so as <name>.so and manifest <manifest>.ranges as <name>.ranges into
    // folder (no manifest when it is empty); resident adds the BIOS-resident marker. The module path.
    std::filesystem::path stage(const std::filesystem::path &folder, const std::string &name, const std::string &module,
                                const std::string &manifest, bool resident = false) const;

private:
    PsxTempDir m_dir;
    std::filesystem::path m_root;
};

// Boots the test machine and puts the guest overlay's bytes at kOvBase.
void ov_boot(CPUState *cpu);
// Initialises the loader on the cache and returns its last message.
std::string ov_init(const OvCache &cache);
