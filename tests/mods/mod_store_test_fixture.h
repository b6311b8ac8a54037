// A test with a store on a fresh temporary mods root and packages written into it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "psx_test_tempdir.h"

class ModStoreTest : public ::testing::Test {
protected:
    PsxTempDir dir;
    PSXZorvekV4::ModPackageManager store{dir.path()};

    // installed/<id>/<version> of write_package_body.
    void package(const std::string &id, const std::string &body, const std::string &version = "1.0.0") {
        write_package_body(dir, "installed/" + id + "/" + version, id, version, body);
    }
    // Scans, every manifest accepted.
    void scan() {
        ASSERT_TRUE(store.scan(nullptr));
        ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests[0];
    }
};
