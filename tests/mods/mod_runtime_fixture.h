// The mod runtime's tests start and end with an empty runtime: no plug-in registered, no plan
// (tables empty), no function override, replacement, title hook or site, and a booted machine
// whose RAM the hooks read.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_state.h"
#include "mod_resolution.h"
#include "mod_runtime_internal.h"

// A plan entry of a plug-in, its package and feature named after it.
PSXZorvekV4::ModResolution::Plugin mod_test_plugin(const std::string &id, bool host_output = false);
// An ok plan of these plug-ins in this order.
PSXZorvekV4::ModResolution mod_test_plan(std::vector<PSXZorvekV4::ModResolution::Plugin> plugins);
// Installs the plan through the runtime's seam; the committed plan's entries in plan order.
const std::vector<PSXZorvekV4::ModResolution::Plugin> &mod_test_install(std::vector<PSXZorvekV4::ModResolution::Plugin> plugins,
                                                                        bool netplay_view = false);
void mod_runtime_test_reset();
// How many times a disc was measured (the "startup.disc_hash" counter).
uint64_t mod_test_disc_hashes();

class ModRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CPUState cpu{};
};
