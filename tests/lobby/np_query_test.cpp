// The hand-off query: the answer file for each kind of question, the JSON string writer, and an
// answer that cannot be published leaving the old one whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "launcher_bridge_state.h"
#include "launcher_netplay_services.h"
#include "np_launch_internal.h"
#include "psx_atomic_file.h"
#include "psx_lobby.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

// The answers compared as text open with this and leave the object unclosed. The refused cases
// append the error member, the closing brace and a newline; the identity case continues with its
// join fields.
constexpr const char *kPrefix = R"({"v":1,"engine":"psxzorvek","handoff":1)";

// The room lives in the lobby client's process-wide state, so the fixture runs this both before
// and after each test. It replays a hand-off record whose seat is a lobby_closed op; the result
// and the error text are not looked at.
void end_room(void) {
    char err[192];
    psx_lobby_replay_room(R"({"handoff_player_id":"p9","handoff_seat":{"op":"lobby_closed"}})", err, sizeof err);
}

class Query : public ::testing::Test {
protected:
    void SetUp() override { end_room(); }
    void TearDown() override {
        // Runs even after a fatal assertion, so an armed rename failure does not carry over into
        // the next test.
        psx_atomic_fail_for_test(PSX_ATOMIC_FAIL_NONE);
        end_room();
    }
    // The answer to the question text (none: no question file), and the result in *status.
    std::string ask(const char *question, int *status = nullptr, const char *own_disc = "") {
        // With a null question the path is still formed but nothing is written there. The answer's
        // name is the question's path plus ".answer", so it is read from the same place either
        // way.
        const fs::path q = question ? m_dir.write("q.json", question) : m_dir.path() / "q.json";
        ZorvekLauncherCSettings settings{};
        testing::internal::CaptureStdout();
        const int r = ae_np_answer_query(q.c_str(), &settings, own_disc);
        testing::internal::GetCapturedStdout();
        if (status) *status = r;
        // Read whatever the status was, so a failed publish shows the contents that were there
        // before.
        return psx_test_read_file((m_dir.path() / "q.json.answer").string());
    }
    PsxTempDir m_dir;
};

// An empty question stands for no question file at all, not for an empty file. It is a std::string
// because the oversized question is built at run time.
struct RefusedCase {
    const char *name;
    std::string question;
    const char *error;
};

class QueryRefused : public Query, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(QueryRefused, AnswersItsErrorAlone) {
    const RefusedCase &c = GetParam();
    int status = -1;
    const std::string answer = ask(c.question.empty() ? nullptr : c.question.c_str(), &status);
    // A refused question is still an answered one: the error gets published and the status is 0.
    // Status 1 is what the failed rename below gives.
    EXPECT_EQ(status, 0);
    // The whole text is compared, so an error answer that also carried identity fields or lacked
    // the final newline would fail.
    EXPECT_EQ(answer, std::string(kPrefix) + ",\"error\":\"" + c.error + "\"}\n");
}

// A question the size limit turns away, though it asks for the identity.
std::string oversized(void) {
    // The padding alone is 65536 bytes, so the JSON around it takes the file over 64 KiB. The text
    // is well-formed and its query is a known one, which leaves the size as the reason for the
    // refusal.
    return R"({"handoff_query":"identity","pad":")" + std::string(64 * 1024, 'x') + "\"}";
}

// The two settle cases fix the order of the checks: with neither player nor seat the error names
// the player, and once "p2" is given the missing seat is reported.
INSTANTIATE_TEST_SUITE_P(
    Questions, QueryRefused,
    ::testing::Values(RefusedCase{"missing_file", "", "unknown query"},
                      RefusedCase{"not_json", "handoff_query identity", "unknown query"},
                      RefusedCase{"other_query", R"({"handoff_query":"weather"})", "unknown query"},
                      RefusedCase{"larger_than_64_kib", oversized(), "unknown query"},
                      RefusedCase{"settle_without_player", R"({"handoff_query":"settle"})",
                                  "the launch record names no player"},
                      RefusedCase{"settle_without_seat", R"({"handoff_query":"settle","handoff_player_id":"p2"})",
                                  "the launch record has no seat"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Query, IdentityWithoutADiscIsAnEmptyFingerprintAndNotOk) {
    int status = -1;
    const std::string answer = ask(R"({"handoff_query":"identity","handoff_disc":""})", &status);
    EXPECT_EQ(status, 0);
    // Comparing the opening as text fixes the order and spacing of these members. A reverse search
    // from position 0 can match nowhere but at the start, so 0 means the prefix is there. The
    // later members are checked through the parser, where order does not matter.
    ASSERT_EQ(answer.rfind(std::string(kPrefix) + R"(,"join_fields":{"disc_fp":""},"disc_ok":false,"disc_detail":"")",
                           0),
              0u)
        << answer;
    // Checked on the raw text because the JSON parser skips trailing white space and would not
    // notice a missing newline.
    ASSERT_EQ(answer.back(), '\n');
    const nlohmann::json j = nlohmann::json::parse(answer);
    EXPECT_EQ(j["ready"]["op"], "set_ready");
    EXPECT_EQ(j["ready"]["ready"], true);
    EXPECT_EQ(j["start"]["op"], "start");
}

// A two-player title's disc path that names no image: not ok, its detail text a JSON string.
TEST_F(Query, IdentityOfAMissingDiscIsStillJson) {
    // Saves the global flag before setting it and restores it on every way out, including a parse
    // exception or a fatal assertion.
    struct NetplayTitle {
        bool was = g_launcher_bridge.netplay_available;
        NetplayTitle() { g_launcher_bridge.netplay_available = true; }
        ~NetplayTitle() { g_launcher_bridge.netplay_available = was; }
    } title;
    const std::string missing = (m_dir.path() / "nope.cue").string();
    const std::string answer = ask(R"({"handoff_query":"identity"})", nullptr, missing.c_str());
    // Parsing is itself a check: malformed text, such as a badly escaped detail, throws and fails
    // the test.
    const nlohmann::json j = nlohmann::json::parse(answer);
    EXPECT_EQ(j["disc_ok"], false);
    EXPECT_TRUE(j["disc_detail"].is_string());
}

TEST_F(Query, AnAnswerThatCannotBeMovedInLeavesTheOldOne) {
    m_dir.write("q.json.answer", "old");
    psx_atomic_fail_for_test(PSX_ATOMIC_FAIL_RENAME);
    int status = -1;
    testing::internal::CaptureStderr();
    const std::string answer = ask(R"({"handoff_query":"identity"})", &status);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(answer, "old");
    EXPECT_NE(err.find("psxzorvek: --netplay-query: cannot write "), std::string::npos) << err;
    size_t files = 0;
    // Expects q.json and q.json.answer; a temporary file left by the failed rename would make it
    // three.
    for (const auto &e : fs::directory_iterator(m_dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "the question and the old answer, no temporary file";
}

// The value is a plain pointer so that a case can pass null. The expected json includes the
// surrounding quotes.
struct EscapeCase {
    const char *name;
    const char *value;
    const char *json;
};

class JsonEscaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscaped, WritesOneString) {
    // Starting with "x" shows that the writer appends: an empty value must give x followed by two
    // quotes, with the x kept.
    std::string text = "x";
    ae_np_json_escaped(text, GetParam().value);
    EXPECT_EQ(text, std::string("x") + GetParam().json);
}

// Quotes and backslashes are escaped, while control bytes become one space each: a, line feed, b,
// 0x01 gives "a b " with a space at the end. Bytes above 0x7f pass unchanged, and null is written
// like the empty string.
INSTANTIATE_TEST_SUITE_P(Values, JsonEscaped,
                         ::testing::Values(EscapeCase{"quote_and_tab", "say \"hi\"\tnow", R"("say \"hi\" now")"},
                                           EscapeCase{"backslash", "C:\\disc", R"("C:\\disc")"},
                                           EscapeCase{"control_bytes", "a\nb\x01", R"("a b ")"},
                                           EscapeCase{"utf8_kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
                                           EscapeCase{"empty", "", R"("")"},
                                           EscapeCase{"null", nullptr, R"("")"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
