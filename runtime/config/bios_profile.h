// BIOS profiles: a TOML file describing one BIOS image as an input of translation (image,
// code range, translator settings, vector tables, aliases, ROM-to-RAM copies, install
// slots and two runtime exports). It describes an image, so runtime options are refused.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    uint32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    uint32_t table_count = 0;
    uint32_t table_ram_addr = 0;
    bool operator==(const BiosVectorTable &) const = default;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
    bool operator==(const BiosAlias &) const = default;
};

struct AddressModelCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_ram = false;  // dispatch_key "ram"; "rom" gives false
    bool kernel_bless = false;
    bool operator==(const AddressModelCopy &) const = default;
};

struct InstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    uint32_t resume = 0;  // 0 jalr, 1 fallthrough, 2 none
    bool operator==(const InstallSlot &) const = default;
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path image_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<AddressModelCopy> address_copies;
    std::vector<InstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;   // non-zero enables the boot skip
    uint32_t deliver_event_ret = 0;  // non-zero enables the kernel-call tier of BIOS emulation
    bool operator==(const BiosProfile &) const = default;
};

// Throws std::runtime_error (or the TOML library's exception); no partial record escapes.
BiosProfile load_bios_config(const std::filesystem::path &path);

}  // namespace PSXZorvekV4
