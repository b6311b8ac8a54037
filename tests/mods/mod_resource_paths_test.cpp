// Resource paths in temporary mods roots: bindings checked by kind, shared sources, package
// defaults that must stay inside their package (links resolved), generated defaults under the
// mods root, and the legacy feature, which has no paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

std::string resource(const std::string &id, const std::string &format, const std::string &more = "") {
    return "\n[[resource]]\nfeature = \"hd\"\nid = \"" + id + "\"\nlabel = \"Resource " + id + "\"\nformat = \"" +
           format + "\"\n" + more;
}

// A package with a preparer whose input "disc" reads the shared source "disc.a".
void write_shared_package(const PsxTempDir &dir, const std::string &id) {
    write_package_body(dir, "mods/installed/" + id + "/1.0.0", id, "1.0.0",
                       mod_test_feature("hd") +
                           resource("disc", "file", "input_only = true\nshared_source = \"disc.a\"\n"),
                       "prepare = \"disc.prep\"\n");
}

class ResourcePaths : public ::testing::Test {
protected:
    PsxTempDir dir;
    ModPackageManager store{dir.path() / "mods"};
    fs::path tex_dir = dir.path() / "mods/installed/tex/1.0.0";

    // tex: folder and file resources, and defaults that exist, are missing, have the wrong kind
    // or lead out of the package through a link.
    void SetUp() override {
        write_package_body(dir, "mods/installed/tex/1.0.0", "tex", "1.0.0",
                           mod_test_feature("hd") + resource("pack", "folder") + resource("rom", "file") +
                               resource("art", "directory", "default = \"art\"\n") +
                               resource("missing", "file", "default = \"none.bin\"\n") +
                               resource("kind", "folder", "default = \"notes.txt\"\n") +
                               resource("out", "file", "default = \"out.bin\"\n") +
                               resource("in", "file", "default = \"in.bin\"\n") + resource("gen", "file"));
        dir.write("mods/installed/tex/1.0.0/art/a.png", "png");
        dir.write("mods/installed/tex/1.0.0/notes.txt", "notes");
        dir.write("mods/installed/tex/1.0.0/real.bin", "inside");
        dir.write("elsewhere/secret.bin", "outside");
        fs::create_symlink(dir.path() / "elsewhere/secret.bin", tex_dir / "out.bin");
        fs::create_symlink("real.bin", tex_dir / "in.bin");
        dir.write("mods/installed/classic/1.0.0/manifest.toml",
                  mod_test_corpus_manifest("resources", "resource_at_format_version_5", "classic"));
        ASSERT_TRUE(store.scan(nullptr));
        ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests[0];
    }
};

TEST_F(ResourcePaths, BindingsMustHaveTheResourcesKind) {
    const fs::path file = dir.write("files/pack.zip", "zip");
    const fs::path folder = dir.path() / "files";
    const fs::path linked = dir.path() / "files-link";
    fs::create_directory_symlink(folder, linked);
    struct Refusal {
        const char *package, *feature, *resource;
        fs::path path;
        const char *text;
    };
    const std::vector<Refusal> refusals = {
        {"tex", "hd", "pack", file, "selected resource path is not a directory"},
        {"tex", "hd", "rom", dir.path() / "absent.bin", "selected resource path is not a file"},
        {"tex", "hd", "rom", folder, "selected resource path is not a file"},
        {"tex", "hd", "rom", "", "resource path is empty"},
        {"tex", "hd", "nothing", file, "unknown feature resource"},
        {"tex", "sd", "pack", folder, "unknown feature resource"},
        {"absent", "hd", "pack", folder, "unknown feature resource"},
        {"classic", "legacy", "pack", folder, "unknown feature resource"},
    };
    for (const Refusal &r : refusals) {
        std::string err;
        EXPECT_FALSE(store.set_feature_resource_path(r.package, r.feature, r.resource, r.path, &err)) << r.resource;
        EXPECT_EQ(err, r.text) << r.resource;
    }
    EXPECT_TRUE(store.selections.empty());
    EXPECT_TRUE(store.sources.empty());

    std::string err;
    ASSERT_TRUE(store.set_feature_resource_path("tex", "hd", "pack", linked, &err)) << err;  // a link to a folder
    ASSERT_TRUE(store.set_feature_resource_path("tex", "hd", "rom", file, &err)) << err;
    const ModFeatureSelection &hd = store.selections.at("tex").features.at("hd");
    EXPECT_FALSE(hd.explicitly_set);
    EXPECT_EQ(hd.resources, (std::map<std::string, std::string>{{"pack", linked.string()}, {"rom", file.string()}}));
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "pack"), linked);
    // A binding comes before the package's default.
    ASSERT_TRUE(store.set_feature_resource_path("tex", "hd", "art", folder, &err)) << err;
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "art"), folder);
}

TEST_F(ResourcePaths, PackageDefaultsStayInsideTheirPackage) {
    std::string err;
    for (const char *id : {"missing", "gen"})
        ASSERT_TRUE(store.set_generated_feature_resource_default("tex", "hd", id, "cache/" + std::string(id), &err))
            << err;
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "art"), tex_dir / "art");
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "in"), tex_dir / "in.bin");  // as built, not the link's target
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "out"), fs::path());
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "kind"), fs::path());
    // A missing default hides the generated one.
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "missing"), fs::path());
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "gen"), store.root / "cache/gen");
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "pack"), fs::path());
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "absent"), fs::path());
    store.selections["tex"].version = "9.9.9";
    EXPECT_EQ(store.feature_resource_path("tex", "hd", "art"), fs::path());
}

TEST_F(ResourcePaths, GeneratedDefaultsStayUnderTheModsRoot) {
    write_shared_package(dir, "shared");
    ASSERT_TRUE(store.scan(nullptr));
    ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests[0];
    struct Refusal {
        const char *package, *resource;
        fs::path relative;
        const char *text;
    };
    const char *invalid = "invalid generated resource default";
    const char *outside = "generated resource default must stay relative to mods root";
    const std::vector<Refusal> refusals = {
        {"absent", "gen", "a.bin", invalid},        {"tex", "nothing", "a.bin", invalid},
        {"shared", "disc", "a.bin", invalid},       {"tex", "gen", "", invalid},
        {"tex", "gen", "/abs/a.bin", invalid},      {"tex", "gen", "cache/../a.bin", outside},
        {"tex", "gen", "./a.bin", outside},         {"tex", "gen", "cache/", outside},
        {"tex", "gen", "..", outside},
    };
    for (const Refusal &r : refusals) {
        std::string err;
        EXPECT_FALSE(store.set_generated_feature_resource_default(r.package, "hd", r.resource, r.relative, &err))
            << r.relative;
        EXPECT_EQ(err, r.text) << r.relative;
    }
    EXPECT_TRUE(store.generated_defaults.empty());
    std::string err;
    ASSERT_TRUE(store.set_generated_feature_resource_default("tex", "hd", "gen", "cache/one.bin", &err)) << err;
    ASSERT_TRUE(store.set_generated_feature_resource_default("tex", "hd", "gen", "cache/two.bin", &err)) << err;
    EXPECT_EQ(store.generated_resource_default("tex", "hd", "gen"), store.root / "cache/two.bin");
    EXPECT_EQ(store.generated_resource_default("tex", "hd", "rom"), fs::path());
    EXPECT_EQ(store.generated_defaults.size(), 1u);
    // The legacy feature takes a generated default but has no path.
    ASSERT_TRUE(store.set_generated_feature_resource_default("classic", "legacy", "pack", "cache/pack", &err)) << err;
    EXPECT_EQ(store.feature_resource_path("classic", "legacy", "pack"), fs::path());
}

TEST_F(ResourcePaths, SharedSourcesServeEveryPackageThatShares) {
    for (const char *id : {"p1", "p2", "p3"}) write_shared_package(dir, id);
    ASSERT_TRUE(store.scan(nullptr));
    ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests[0];
    EXPECT_EQ(store.feature_resource_path("p1", "hd", "disc"), fs::path());
    // Without a source entry, the first package in id order with a stored selection whose own
    // binding gives a path (here, as a state file holds it) supplies it to all.
    store.selections["p1"];
    store.selections["p2"].features["hd"].resources["disc"] = "/media/two.bin";
    store.selections["p3"].features["hd"].resources["disc"] = "/media/three.bin";
    for (const char *id : {"p1", "p2", "p3"})
        EXPECT_EQ(store.feature_resource_path(id, "hd", "disc"), "/media/two.bin");
    // Binding one binds the source, for every package, and no feature selection changes.
    const auto before = store.selections;
    const fs::path disc = dir.write("media/disc.bin", "disc");
    std::string err;
    ASSERT_TRUE(store.set_feature_resource_path("p3", "hd", "disc", disc, &err)) << err;
    EXPECT_EQ(store.sources, (std::map<std::string, fs::path>{{"disc.a", disc}}));
    EXPECT_EQ(store.selections, before);
    for (const char *id : {"p1", "p2", "p3"}) EXPECT_EQ(store.feature_resource_path(id, "hd", "disc"), disc);
}

}  // namespace
