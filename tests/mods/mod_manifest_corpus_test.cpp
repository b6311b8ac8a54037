// The manifest corpus: every case of tests/mods/manifests/*.cases is one manifest and what
// reading it must give. A case begins with a line "## name"; its outcome lines are comments:
//   # refuses: MESSAGE          the read fails with "<manifest path>: MESSAGE"
//   # refused by the library    the read fails in the TOML library ("<manifest path>: " and its text)
//   # reads: FIELD = VALUE      the read succeeds and mod_package_fields has FIELD = VALUE ("" for
//                               an empty value)
// Files beside the manifest are comment lines too:
//   # file: NAME = TEXT         NAME holds TEXT ("" for an empty file)
//   # sparse file: NAME = SIZE  NAME is SIZE bytes long, a hole
//   # derived disc: NAME        stock.bin, modded.bin and the VCDIFF patch NAME between them
// and the manifest may name what is known only at test time:
//   ${sha256 NAME}  ${size NAME}   the SHA-256 text (sha256sum's) and the byte count of a file
//   ${mips ASM}                    the bytes the mipsel assembler makes of ASM, as hex
//   ${dir}                         the package folder (also in a "# refuses:" message)
// Everything up to the next "## " line is the manifest, comments included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mod_package_fields.h"
#include "mod_package_fixtures.h"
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
    std::vector<std::pair<std::string, std::string>> files;         // name, content
    std::vector<std::pair<std::string, uintmax_t>> sparse_files;    // name, size
    std::vector<std::string> derived_discs;                         // patch names
    std::string corpus_fault;  // a malformed case
};

// "NAME = VALUE" of a directive line.
bool split_directive(const std::string &text, std::string &name, std::string &value) {
    const size_t eq = text.find(" = ");
    if (eq == std::string::npos) return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 3);
    return true;
}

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
            std::string name, value;
            if (!split_directive(line.substr(9), name, value)) c.corpus_fault = "no \" = \" in: " + line;
            else c.fields.emplace_back(name, value == "\"\"" ? "" : value);
        } else if (line.rfind("# file: ", 0) == 0) {
            std::string name, value;
            if (!split_directive(line.substr(8), name, value)) c.corpus_fault = "no \" = \" in: " + line;
            else c.files.emplace_back(name, value == "\"\"" ? "" : value);
        } else if (line.rfind("# sparse file: ", 0) == 0) {
            std::string name, value;
            if (!split_directive(line.substr(15), name, value)) c.corpus_fault = "no \" = \" in: " + line;
            else c.sparse_files.emplace_back(name, std::stoull(value));
        } else if (line.rfind("# derived disc: ", 0) == 0) {
            c.derived_discs.push_back(line.substr(16));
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
        for (const auto &[name, text] : mod_test_corpus_cases(file)) {
            ManifestCase c;
            c.name = file.stem().string() + "_" + name;
            c.text = text;
            if (!valid_case_name(c.name) || !names.insert(c.name).second) {
                c.corpus_fault = "bad or repeated case name: " + c.name;
                c.name = "bad_case_name_" + std::to_string(cases.size());
            }
            cases.push_back(c);
        }
    }
    for (ManifestCase &c : cases) read_outcome(c);
    if (cases.empty()) {
        ManifestCase none;
        none.name = "empty_corpus";
        none.corpus_fault = "no case found";
        cases.push_back(none);
    }
    return cases;
}

void PrintTo(const ManifestCase &c, std::ostream *os) { *os << c.name; }

// The files of a case beside its manifest.
void write_case_files(const ManifestCase &c, const PsxTempDir &dir) {
    for (const auto &[name, content] : c.files) dir.write(name, content);
    for (const auto &[name, size] : c.sparse_files) {
        dir.write(name, "");
        std::filesystem::resize_file(dir.path() / name, size);
    }
    for (const std::string &patch : c.derived_discs) mod_test_make_derived_disc(dir.path(), patch);
}

// The text with every ${...} replaced by what it names.
std::string expand(const std::string &text, const std::filesystem::path &dir) {
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t open = text.find("${", at);
        const size_t close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) return out + text.substr(at);
        out += text.substr(at, open - at);
        const std::string what = text.substr(open + 2, close - open - 2);
        if (what == "dir") out += dir.string();
        else if (what.rfind("sha256 ", 0) == 0) out += mod_test_sha256_of_file(dir / what.substr(7));
        else if (what.rfind("size ", 0) == 0) out += std::to_string(std::filesystem::file_size(dir / what.substr(5)));
        else if (what.rfind("mips ", 0) == 0) out += mod_test_mips_hex(what.substr(5));
        else throw std::runtime_error("unknown placeholder ${" + what + "}");
        at = close + 1;
    }
}

class ManifestCorpus : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestCorpus, ReadGivesTheCaseOutcome) {
    const ManifestCase &c = GetParam();
    ASSERT_EQ(c.corpus_fault, "") << c.text;
    PsxTempDir dir;
    write_case_files(c, dir);
    const std::filesystem::path manifest = dir.write("manifest.toml", expand(c.text, dir.path()));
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
            EXPECT_EQ(error, prefix + expand(c.message, dir.path()));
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
        EXPECT_EQ(it->second, expand(want, dir.path())) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestCorpus, ::testing::ValuesIn(load_corpus()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
