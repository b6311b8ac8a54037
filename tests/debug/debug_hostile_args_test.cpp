// Every argument of the built commands against values it cannot take: numbers beyond the int range
// or outside the command's range, fractions, booleans, objects, arrays, text where a number goes,
// numbers beyond 32 bits where a word goes, and anything but a string where a text goes. Each is
// refused with the key named (a clamped key takes any whole number), never answered ok.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "debug_command_keys.h"
#include "debug_command_run.h"
#include "psx_env.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"

namespace {

class HostileArgs : public ::testing::TestWithParam<DebugCommandKey> {
protected:
    void SetUp() override {
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        psx_env_forget_all();   // read once: else the folder of the test that read it first, gone by now
        ASSERT_TRUE(psx_test_boot(&m_cpu));
    }
    void TearDown() override {
        debug_run_line("clear_input", "{}");
        debug_run_line("input_route_clear", "{}");
        unsetenv("PSX_STATE_DIR");
        psx_env_forget_all();
    }
    std::string ask(const std::string &value) const {
        const DebugCommandKey &k = GetParam();
        const std::string base = k.base;
        const std::string member = value.empty() ? "" : std::string("\"") + k.key + "\":" + value;
        return debug_run_line(k.command, "{" + base + (base.empty() || member.empty() ? "" : ",") + member + "}");
    }
    // The value is refused, and (when the request is otherwise one the command answers ok) the
    // refusal names the key.
    void expect_refused(const std::string &value, bool base_ok) const {
        const std::string reply = ask(value);
        EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << GetParam().key << "=" << value << ": " << reply;
        if (base_ok) {
            EXPECT_NE(reply.find(GetParam().key), std::string::npos) << value << ": " << reply;
        }
    }
    PsxTempDir m_dir;
    CPUState m_cpu{};
};

TEST_P(HostileArgs, RefusedWithTheKeyNamed) {
    const DebugCommandKey &k = GetParam();
    const bool base_ok = ask("").find("\"ok\":true") != std::string::npos;
    switch (k.kind) {
    case DEBUG_KEY_NUMBER:
    case DEBUG_KEY_CLAMPED:
        for (const char *v : kDebugNotWholeNumbers) expect_refused(v, base_ok);
        for (const char *v : kDebugBeyondInt) {
            if (k.kind == DEBUG_KEY_NUMBER) {
                expect_refused(v, base_ok);
                continue;
            }
            // Clamped (a length may still refuse to be negative, naming its key).
            const std::string reply = ask(v);
            const bool clamped = reply.find("\"ok\":true") != std::string::npos;
            EXPECT_TRUE(clamped ? base_ok : !base_ok || reply.find(k.key) != std::string::npos) << v << ": " << reply;
        }
        if (*k.out_of_range) expect_refused(k.out_of_range, base_ok);
        break;
    case DEBUG_KEY_WORD:
        for (const char *v : kDebugNotWords) expect_refused(v, base_ok);
        break;
    case DEBUG_KEY_TEXT:
        for (const char *v : kDebugNotTexts) expect_refused(v, base_ok);
        expect_refused("\"" + std::string(2000, 'a') + "\"", base_ok);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, HostileArgs, ::testing::ValuesIn(kDebugCommandKeys), [](const auto &i) {
    return std::string(i.param.command) + "_" + i.param.key;
});

// The repros: an address past 32 bits, a VRAM origin outside VRAM, a buffer row past VRAM, a path
// given as an object; and the clamps the commands keep.
TEST(HostileArgsRepro, EachAnswersWhyOrKeepsItsClamp) {
    PsxTempDir dir;
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    psx_env_forget_all();  // the switches are read once: a test before may have read the folder
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    std::filesystem::create_directories(dir.path() / "shots");
    std::filesystem::create_directories(dir.path() / "elsewhere");
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "shots" / "linked");
    const struct {
        const char *command, *line, *reply;   // the whole reply, or (ending in ",") how it begins
    } cases[] = {
        {"read_ram", R"({"addr":"FFFFFFFFFFFFFFFFFFFF"})", R"({"id":0,"ok":false,"error":"addr must be a hexadecimal address"})"},
        {"read_ram", R"({"addr":18446744073709551617})", R"({"id":0,"ok":false,"error":"addr must be a hexadecimal address"})"},
        {"read_ram", R"({"addr":"80000000","len":99999999999})", R"({"id":0,"ok":true,"addr":"0x80000000","len":2097152,)"},
        {"vram_peek", R"({"x":-1})", R"({"id":0,"ok":false,"error":"x must be a whole number from 0 to 1023"})"},
        {"vram_peek", R"({"x":1020,"w":500,"h":0})", R"({"id":0,"ok":true,"x":1020,"y":0,"w":128,"h":1,)"},
        {"dump_buffer", R"({"y":100000})", R"({"id":0,"ok":false,"error":"y must be a whole number from 0 to 511"})"},
        {"dump_buffer", R"({"path":{"a":1}})", R"({"id":0,"ok":false,"error":"path must be a text"})"},
        {"present_shot", R"({"path":"linked/x.png"})",
         R"({"id":0,"ok":false,"error":"path must stay inside the shots folder"})"},
        {"present_shot", R"({"path":"x.png","then":"linked/y.png"})",
         R"({"id":0,"ok":false,"error":"path must stay inside the shots folder"})"},
        {"present_shot", R"({"path":"missing/x.png"})", R"({"id":0,"ok":false,"error":"cannot open file"})"},
        {"frame_range", R"({"start":4294967296,"end":4294967296})",
         R"({"id":0,"ok":false,"error":"start must be a whole number from 0 to 2147483647"})"},
    };
    for (const auto &c : cases) {
        const std::string reply = debug_run_line(c.command, c.line), want = c.reply;
        if (want.back() == ',') EXPECT_EQ(reply.rfind(want, 0), 0u) << c.command << " " << c.line << ": " << reply;
        else EXPECT_EQ(reply, want) << c.command << " " << c.line;
    }
    unsetenv("PSX_STATE_DIR");
    psx_env_forget_all();
}

}  // namespace
