// What the package store's scan, its legacy migration and the archive installer share.
#pragma once
#include <filesystem>
#include <functional>
#include <system_error>

#include "mod_package.h"

namespace PSXZorvekV4 {

// Calls visit with each entry of `dir` that is a folder: the entry's cached type, or its status
// with links followed when the type is unknown or a link. Files and broken links are passed
// over. visit answers false to stop early. False, with `ec`, when opening `dir` or advancing
// through it fails.
bool each_package_folder(const std::filesystem::path &dir, std::error_code &ec,
                         const std::function<bool(const std::filesystem::path &)> &visit);

// Removes the developer-channel features and every entry that belongs to one (targets,
// dependencies, conflicts and derived discs stay). Whether any feature is left.
bool strip_developer_features(ModPackage &package);

// Tests only: 1 makes every rename of the legacy migration fail, so that it copies instead.
void mod_package_migration_fail_renames_for_test(int on);

}  // namespace PSXZorvekV4
