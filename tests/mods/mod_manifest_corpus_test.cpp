// The manifest corpus: every case of tests/mods/manifests/*.cases is one manifest and what
// reading it must give. A case begins with a line "## name"; its outcome lines are comments:
//   # refuses: MESSAGE          the read fails with "<manifest path>: MESSAGE"
//   # refused by the library    the read fails in the TOML library ("<manifest path>: " and its text)
//   # reads: FIELD = VALUE      the read succeeds and mod_package_fields has FIELD = VALUE ("" for
//                               an empty value)
// Everything up to the next "## " line is the manifest, comments included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mod_package_fields.h"
#include "mod_package_manager.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

struct ManifestCase {
    std::string name;  // "<file>_<case>"
    std::string text;
    bool refused = false;
    std::string message;  // empty: refused by the library
    std::vector<std::pair<std::string, std::string>> fields;
    std::string corpus_fault;  // a malformed case
};

bool valid_case_name(const std::string &name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Fills the outcome of a case from its comment lines.
void read_outcome(ManifestCase &c) {
    std::istringstream lines(c.text);
    std::string line;
    int outcomes = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("# refuses: ", 0) == 0) {
            c.refused = true;
            c.message = line.substr(11);
            outcomes++;
        } else if (line == "# refused by the library") {
            c.refused = true;
            outcomes++;
        } else if (line.rfind("# reads: ", 0) == 0) {
            const std::string field = line.substr(9);
            const size_t eq = field.find(" = ");
            if (eq == std::string::npos) c.corpus_fault = "a reads line without \" = \": " + line;
            else c.fields.emplace_back(field.substr(0, eq), field.substr(eq + 3) == "\"\"" ? "" : field.substr(eq + 3));
        }
    }
    if (outcomes > 1 || (outcomes == 1 && !c.fields.empty())) c.corpus_fault = "more than one outcome";
    if (outcomes == 0 && c.fields.empty()) c.corpus_fault = "no outcome";
}

std::vector<ManifestCase> load_corpus() {
    std::vector<ManifestCase> cases;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(PSX_MOD_TEST_DATA "/manifests"))
        if (entry.path().extension() == ".cases") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::set<std::string> names;
    for (const auto &file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("## ", 0) == 0) {
                ManifestCase c;
                c.name = file.stem().string() + "_" + line.substr(3);
                if (!valid_case_name(c.name) || !names.insert(c.name).second) {
                    c.corpus_fault = "bad or repeated case name: " + c.name;
                    c.name = "bad_case_name_" + std::to_string(cases.size());
                }
                cases.push_back(c);
            }
            if (!cases.empty()) cases.back().text += line + "\n";
        }
    }
    for (ManifestCase &c : cases) read_outcome(c);
    if (cases.empty()) cases.push_back({"empty_corpus", "", false, "", {}, "no case found"});
    return cases;
}

void PrintTo(const ManifestCase &c, std::ostream *os) { *os << c.name; }

class ManifestCorpus : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestCorpus, ReadGivesTheCaseOutcome) {
    const ManifestCase &c = GetParam();
    ASSERT_EQ(c.corpus_fault, "") << c.text;
    PsxTempDir dir;
    const std::filesystem::path manifest = dir.write("manifest.toml", c.text);
    ModPackage package;
    std::string error = "untouched";
    const bool ok = ModPackageManager::read_manifest(manifest, package, &error);
    if (c.refused) {
        ASSERT_FALSE(ok) << c.text;
        const std::string prefix = manifest.string() + ": ";
        if (c.message.empty()) {
            EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
            EXPECT_GT(error.size(), prefix.size());
        } else {
            EXPECT_EQ(error, prefix + c.message);
        }
        return;
    }
    ASSERT_TRUE(ok) << error << "\n" << c.text;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(package.directory, dir.path());
    const auto fields = mod_package_fields(package);
    for (const auto &[name, want] : c.fields) {
        const auto it = fields.find(name);
        ASSERT_NE(it, fields.end()) << "no field " << name;
        EXPECT_EQ(it->second, want) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestCorpus, ::testing::ValuesIn(load_corpus()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
