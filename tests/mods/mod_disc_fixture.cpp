/*
 * Makes the inputs of the disc tests and puts the runtime into a known state around each of them.
 * A test builds a plan from the write and overlay helpers, install() adds the one plug-in and its
 * resources, and the runtime then works from that plan. The plan, the disc paths and the resolver
 * belong to the runtime, not to the fixture, so without reset() they would carry over into the
 * next test.
 */
#include "mod_disc_fixture.h"

#include "disc_fixtures.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"

using namespace PSXZorvekV4;

ModResolution::Write mod_disc_write(ModPatchTarget target, uint64_t address, std::vector<uint8_t> expected,
                                    std::vector<uint8_t> replace) {
    ModResolution::Write w;
    w.target = target;
    w.address = address;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    return w;
}

ModResolution::Overlay mod_disc_overlay(ModPatchTarget target, uint64_t offset, std::vector<uint8_t> payload) {
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    o.payload = std::move(payload);
    return o;
}

std::vector<uint8_t> mod_disc_bodies(uint32_t count, uint8_t fill) {
    std::vector<uint8_t> b((size_t)count * kDiscBodyBytes, 0);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *body = b.data() + (size_t)i * kDiscBodyBytes;
        // Both subheader copies must agree, since an append refuses a body where they differ.
        body[2] = body[6] = 0x08;
        // The value wraps at 256; with fill 0x50, the third body holds 0x52.
        for (size_t k = 0; k < 2048; k++) body[8 + k] = (uint8_t)(fill + i);
    }
    return b;
}

void ModDiscTest::reset() {
    mod_runtime_install_plan_for_tests(ModResolution{}, false);
    mod_disc_reset();
    mod_disc_set_activating_for_tests(false);
    mod_runtime_effective_disc_path().clear();
    mod_runtime_set_measured_disc_path({});
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
}

void ModDiscTest::SetUp() { reset(); }
void ModDiscTest::TearDown() { reset(); }

void ModDiscTest::install(ModResolution plan, std::vector<std::pair<std::string, std::vector<uint8_t>>> resources) {
    plan.ok = true;
    plan.fingerprint = "5eed";
    ModResolution::Plugin p;
    p.id = "disc-probe";
    p.package = "probe.pkg";
    p.feature = "main";
    // activate() runs as plugins.front(), so the caller's plan must bring no plug-ins of its own.
    plan.plugins.push_back(p);
    for (auto &r : resources) {
        ModResolution::Resource res;
        res.package = p.package;
        res.feature = p.feature;
        res.id = r.first;
        res.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(r.second));
        plan.resources.push_back(res);
    }
    mod_runtime_install_plan_for_tests(std::move(plan), false);
}

ModDiscImages mod_disc_make_images(const std::filesystem::path &dir,
                                   const std::vector<std::pair<std::string, std::string>> &files) {
    ModDiscImages m;
    m.iso = disc_make_iso_files(dir, "game.iso", files);
    // An empty iso path is the failure sign callers assert on; the other members stay empty too.
    if (m.iso.empty()) return m;
    m.cooked = psx_test_read_file(m.iso);
    m.bin = disc_write(dir, "game.bin", disc_cooked_to_form1(m.cooked));
    m.cue = disc_write(dir, "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return m;
}
