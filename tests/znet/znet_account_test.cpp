// The account client against the fake lobby server on 127.0.0.1: every job and the statuses the
// server may answer, the credentials file and its rules of deletion, the log, the browser seam,
// and TLS with certificates made at run time. Poll and retry waits run on the fake clock; each
// test ends with the worker joined.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "znet_account_fixture.h"
#include "znet_auth.h"
#include "znet_fake_lobby.h"
#include "znet_open_url.h"

namespace {

using nlohmann::json;

const json kStartOk = json::array({answer(200, {{"url", "https://lobby.example/auth?c=1"}, {"code", "c0de"}})});
const json kProfile = {{"session", kSession}, {"handle", "Rook"}, {"discord_username", "rook#1"}};

json signed_in_poll(bool with_secret) {
    json body = kProfile;
    if (with_secret) {
        body["netplay_secret"] = kSecret;
        body["player_id"] = kPlayer;
    }
    return json::array({answer(202, json::object()), answer(202, json::object()), answer(200, body)});
}

struct SignInCase {
    const char *name;
    json start;
    json poll;
    int state;
    const char *error;
    bool file;
    bool session;
};

class AccountSignIn : public AccountTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(AccountSignIn, EndsAsTheServerAnswers) {
    const SignInCase &c = GetParam();
    FakeLobby lobby(json{{"/auth/discord/start", c.start}, {"/auth/discord/poll", c.poll}}.dump());
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url().c_str());
    ASSERT_EQ(znet_account_login_begin(), 0);
    EXPECT_EQ(znet_account_state(), 1);
    finish();
    EXPECT_EQ(znet_account_state(), c.state);
    EXPECT_STREQ(znet_account_error(), c.error);
    EXPECT_EQ(std::filesystem::exists(secret_file()), c.file);
    if (c.file) {
        EXPECT_EQ(psx_test_read_file(secret_file()), std::string(kPlayer) + " " + kSecret + "\n");
        EXPECT_EQ(mode_of(secret_file()), 0600);
        EXPECT_EQ(mode_of(secret_file().parent_path()), 0700);
    }
    EXPECT_STREQ(znet_account_session(), c.session ? kSession : "");
    if (c.session) {
        EXPECT_STREQ(znet_account_handle(), "Rook");
        EXPECT_STREQ(znet_account_username(), "rook#1");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], "https://lobby.example/auth?c=1");
        const std::vector<FakeLobbyRequest> r = lobby.requests();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].body, "{}");
        EXPECT_EQ(r[1].body, "{\"code\":\"c0de\"}");
    }
}

const char kNotOffered[] = "This lobby server does not offer Discord sign-in.";
const char kPollOther[] = "Discord sign-in did not complete. Press Retry.";
const char kPollLost[] = "Lost contact with the lobby server during sign-in. Press Retry.";

INSTANTIATE_TEST_SUITE_P(
    Statuses, AccountSignIn,
    ::testing::Values(
        SignInCase{"signed_in_and_saved", kStartOk, signed_in_poll(true), 2, "", true, true},
        SignInCase{"signed_in_without_secret_writes_no_file", kStartOk, signed_in_poll(false), 2, "", false, true},
        SignInCase{"not_offered", json::array({answer(503, json::object())}), json::array(), 3, kNotOffered, false,
                   false},
        SignInCase{"start_failed", json::array({answer(500, json::object())}), json::array(), 3, kErrStart, false,
                   false},
        SignInCase{"start_without_code", json::array({answer(200, {{"url", "https://x.example/"}})}), json::array(), 3,
                   kErrStart, false, false},
        SignInCase{"start_garbage", json::array({json{{"garbage", "no http here at all"}}}), json::array(), 3,
                   kErrStart, false, false},
        SignInCase{"start_silence", json::array({json{{"silence", true}}}), json::array(), 3, kErrStart, false, false},
        SignInCase{"poll_expired", kStartOk, json::array({answer(403, {{"error", "code expired"}})}), 3,
                   "That sign-in expired before it finished. Press Retry to start a new one.", false, false},
        SignInCase{"poll_refused", kStartOk, json::array({answer(401, json::object())}), 3, kPollOther, false, false},
        SignInCase{"poll_garbage", kStartOk, json::array({json{{"garbage", "\x01\x02 nonsense"}}}), 3, kPollLost,
                   false, false},
        SignInCase{"poll_silence", kStartOk, json::array({json{{"silence", true}}}), 3, kPollLost, false, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(AccountTest, PollsRunOutOnTheFakeClock) {
    FakeLobby lobby(json{{"/auth/discord/start", kStartOk}, {"/auth/discord/poll", json::array({answer(202, json::object())})}}.dump());
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url().c_str());
    ASSERT_EQ(znet_account_login_begin(), 0);
    finish();
    EXPECT_EQ(znet_account_state(), 3);
    EXPECT_STREQ(znet_account_error(), "Discord did not answer in time. Press Retry.");
    EXPECT_EQ(lobby.requests().size(), 151u);   // the start and 150 polls
    uint64_t slept = 0;
    for (uint32_t us : clock->sleeps_us) slept += us;
    EXPECT_EQ(slept, 150ull * 2000000ull);      // 2 s after each poll, in steps of 250 ms
}

TEST_F(AccountTest, BrowserThatDoesNotOpenEndsTheSignIn) {
    FakeLobby lobby(json{{"/auth/discord/start", kStartOk}}.dump());
    ASSERT_TRUE(lobby.ok());
    open_result = 0;
    znet_account_init(lobby.url().c_str());
    ASSERT_EQ(znet_account_login_begin(), 0);
    finish();
    EXPECT_EQ(znet_account_state(), 3);
    EXPECT_STREQ(znet_account_error(), "Could not launch a browser. Check your default browser setup, then press Retry.");
    EXPECT_EQ(lobby.requests().size(), 1u);
}

struct ProofCase {
    const char *name;
    json challenge;
    json session;
    int state;
    bool file_kept;
    size_t challenges;   // requests the retries made
};

class AccountSessionProof : public AccountTest, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(AccountSessionProof, DeletesCredentialsOnlyWhenRefused) {
    const ProofCase &c = GetParam();
    write_credentials(std::string(kPlayer) + " " + kSecret + "\n");
    FakeLobby lobby(json{{"/auth/challenge", c.challenge}, {"/auth/session", c.session}}.dump());
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url().c_str());
    znet_account_pump();
    EXPECT_EQ(znet_account_state(), 1);
    finish();
    EXPECT_EQ(znet_account_state(), c.state);
    EXPECT_EQ(std::filesystem::exists(secret_file()), c.file_kept);
    size_t challenges = 0;
    for (const FakeLobbyRequest &r : lobby.requests()) challenges += r.path == "/auth/challenge";
    EXPECT_EQ(challenges, c.challenges);
    if (c.state == 2) {
        EXPECT_STREQ(znet_account_session(), kSession);
        EXPECT_STREQ(znet_account_handle(), "Rook");
    } else {
        EXPECT_STREQ(znet_account_session(), "");
    }
    if (c.state == 3) {
        EXPECT_STREQ(znet_account_error(),
                     "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
        EXPECT_EQ(clock->sleeps_us, (std::vector<uint32_t>{250000, 750000}));
    }
    // Once per process.
    const size_t before = lobby.requests().size();
    znet_account_pump();
    EXPECT_TRUE(znet_account_wait_idle_for_test(5000));
    EXPECT_EQ(lobby.requests().size(), before);
}

const json kNonce = json::array({answer(200, {{"nonce", kNonceText}})});
const json kSessionOk = json::array({answer(200, kProfile)});

INSTANTIATE_TEST_SUITE_P(
    Statuses, AccountSessionProof,
    ::testing::Values(ProofCase{"signed_in", kNonce, kSessionOk, 2, true, 1},
                      ProofCase{"challenge_404_keeps_and_fails", json::array({answer(404, json::object())}),
                                kSessionOk, 3, true, 3},
                      ProofCase{"challenge_503_keeps_and_fails", json::array({answer(503, json::object())}),
                                kSessionOk, 3, true, 3},
                      ProofCase{"challenge_silence_keeps_and_fails", json::array({json{{"silence", true}}}),
                                kSessionOk, 3, true, 3},
                      ProofCase{"challenge_without_nonce_keeps_and_fails", json::array({answer(200, json::object())}),
                                kSessionOk, 3, true, 3},
                      ProofCase{"empty_session_keeps_and_fails", kNonce,
                                json::array({answer(200, {{"session", ""}})}), 3, true, 3},
                      ProofCase{"challenge_403_deletes", json::array({answer(403, json::object())}), kSessionOk, 0,
                                false, 1},
                      ProofCase{"session_401_deletes", kNonce, json::array({answer(401, json::object())}), 0, false,
                                1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(AccountTest, SessionProofIsOpensslsHmacOfTheNonce) {
    write_credentials(std::string(kPlayer) + " " + kSecret + "\n");
    FakeLobby lobby(json{{"/auth/challenge", kNonce}, {"/auth/session", kSessionOk}}.dump());
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url().c_str());
    znet_account_pump();
    finish();
    ASSERT_EQ(znet_account_state(), 2);
    const std::vector<FakeLobbyRequest> r = lobby.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(json::parse(r[0].body), json({{"player_id", kPlayer}}));
    const json sent = json::parse(r[1].body);
    EXPECT_EQ(sent["player_id"], kPlayer);
    EXPECT_EQ(sent["nonce"], kNonceText);
    EXPECT_EQ(sent["proof"], oracle_proof(kSecret, kNonceText));
    EXPECT_EQ(r[1].body.find(kSecret), std::string::npos);
}

TEST_F(AccountTest, SetHandleRefusalsAndChange) {
    FakeLobby lobby(json{{"/auth/challenge", json::array({answer(500, json::object()), answer(200, {{"nonce", kNonceText}})})},
                         {"/auth/handle", json::array({answer(409, json::object()), answer(200, {{"handle", "Ne\"w"}})})}}
                        .dump());
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url().c_str());
    EXPECT_EQ(znet_account_set_handle(""), -1);
    EXPECT_EQ(znet_account_set_handle(nullptr), -1);
    EXPECT_EQ(lobby.connections(), 0);
    EXPECT_EQ(znet_account_set_handle("Rook"), -1);
    EXPECT_STREQ(znet_account_error(), "Sign in before changing your name.");
    EXPECT_EQ(lobby.connections(), 0);

    write_credentials(std::string(kPlayer) + " " + kSecret + "\n");
    znet_account_reset_for_test();
    znet_account_init(lobby.url().c_str());
    EXPECT_EQ(set_handle_and_finish("Ne\"w"), -1);   // the challenge fails
    EXPECT_STREQ(znet_account_error(), "Could not reach the lobby server.");
    EXPECT_EQ(set_handle_and_finish("Ne\"w"), -1);   // refused
    EXPECT_STREQ(znet_account_error(), "That name can't be used. Please pick another one.");
    EXPECT_EQ(set_handle_and_finish("Ne\"w"), 0);
    EXPECT_STREQ(znet_account_error(), "");
    EXPECT_STREQ(znet_account_handle(), "Ne\"w");
    const std::vector<FakeLobbyRequest> r = lobby.requests();
    ASSERT_FALSE(r.empty());
    const json sent = json::parse(r.back().body);
    EXPECT_EQ(sent["handle"], "Ne\"w");
    EXPECT_EQ(sent["proof"], oracle_proof(kSecret, kNonceText));
    EXPECT_EQ(znet_account_state(), 0);   // a handle change leaves the state
    EXPECT_TRUE(std::filesystem::exists(secret_file()));
}

TEST_F(AccountTest, SignOutRevokesWithAProofAndForgets) {
    write_credentials(std::string(kPlayer) + " " + kSecret + "\n");
    FakeLobby lobby(json{{"/auth/challenge", kNonce}, {"/auth/session", kSessionOk},
                         {"/auth/secret/revoke", json::array({answer(200, json::object())})}}
                        .dump());
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url().c_str());
    znet_account_pump();
    finish();
    ASSERT_EQ(znet_account_state(), 2);
    ASSERT_EQ(znet_account_sign_out(), 0);
    finish();
    EXPECT_EQ(znet_account_state(), 0);
    EXPECT_STREQ(znet_account_session(), "");
    EXPECT_STREQ(znet_account_handle(), "");
    EXPECT_FALSE(std::filesystem::exists(secret_file()));
    const std::vector<FakeLobbyRequest> r = lobby.requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[3].path, "/auth/secret/revoke");
    EXPECT_EQ(json::parse(r[3].body)["proof"], oracle_proof(kSecret, kNonceText));
    EXPECT_EQ(znet_account_set_handle("Rook"), -1);   // no credentials any more
}

TEST_F(AccountTest, LogHoldsNoSecretTokenNonceOrProof) {
    StderrCapture log;
    {
        json failed = kProfile;
        failed["netplay_secret"] = kSecret;
        failed["player_id"] = kPlayer;
        failed["nonce"] = kNonceText;
        failed["code"] = "c0de";
        FakeLobby lobby(json{{"/auth/discord/start", kStartOk}, {"/auth/discord/poll", json::array({answer(418, failed)})}}.dump());
        ASSERT_TRUE(lobby.ok());
        znet_account_init(lobby.url().c_str());
        ASSERT_EQ(znet_account_login_begin(), 0);
        finish();
    }
    write_credentials(std::string(kPlayer) + " " + kSecret + "\n");
    znet_account_reset_for_test();
    {
        FakeLobby lobby(json{{"/auth/challenge", kNonce}, {"/auth/session", kSessionOk}}.dump());
        znet_account_init(lobby.url().c_str());
        znet_account_pump();
        finish();
        EXPECT_EQ(znet_account_state(), 2);
    }
    const std::string text = log.finish();
    EXPECT_NE(text.find("znet_account: poll ended with HTTP 418 "), std::string::npos) << text;
    EXPECT_NE(text.find("\"netplay_secret\":\"***\""), std::string::npos) << text;
    for (const std::string &hidden : {std::string(kSecret), std::string(kSession), std::string(kNonceText),
                                      oracle_proof(kSecret, kNonceText), std::string("c0de"), std::string(kPlayer)})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;
}

TEST_F(AccountTest, CredentialsLineWithoutSpaceLoadsNothing) {
    write_credentials(std::string(kPlayer) + kSecret + "\n");
    FakeLobby lobby(json{{"/auth/challenge", kNonce}}.dump());
    znet_account_init(lobby.url().c_str());
    znet_account_pump();
    EXPECT_TRUE(znet_account_wait_idle_for_test(5000));
    EXPECT_EQ(znet_account_state(), 0);
    EXPECT_EQ(lobby.connections(), 0);
}

TEST_F(AccountTest, WorkingDirectoryCopyMovesIntoTheConfigFolder) {
    PsxTempDir cwd;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    cwd.write("netplay_secret", std::string(kPlayer) + " " + kSecret + "\r\n");
    FakeLobby lobby(json{{"/auth/challenge", kNonce}, {"/auth/session", kSessionOk}}.dump());
    znet_account_init(lobby.url().c_str());
    std::filesystem::current_path(before);
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "netplay_secret"));
    EXPECT_EQ(psx_test_read_file(secret_file()), std::string(kPlayer) + " " + kSecret + "\n");
    EXPECT_EQ(mode_of(secret_file()), 0600);
    znet_account_pump();
    finish();
    EXPECT_EQ(znet_account_state(), 2);
}

TEST_F(AccountTest, ConfiguredPathIsUsedAsGiven) {
    PsxTempDir dir;
    const std::string path = (dir.path() / "creds").string();
    znet_account_set_secret_path(path.c_str());
    FakeLobby lobby(json{{"/auth/discord/start", kStartOk}, {"/auth/discord/poll", signed_in_poll(true)}}.dump());
    znet_account_init(lobby.url().c_str());
    ASSERT_EQ(znet_account_login_begin(), 0);
    finish();
    EXPECT_EQ(psx_test_read_file(path), std::string(kPlayer) + " " + kSecret + "\n");
    EXPECT_EQ(mode_of(path), 0600);
    EXPECT_FALSE(std::filesystem::exists(secret_file()));
}

TEST_F(AccountTest, PlainUrlToAnotherMachineFailsBeforeSending) {
    StderrCapture log;
    znet_account_init("ws://10.77.0.2:9/lobby");
    ASSERT_EQ(znet_account_login_begin(), 0);
    finish();
    EXPECT_EQ(znet_account_state(), 3);
    EXPECT_STREQ(znet_account_error(), kErrStart);
    EXPECT_NE(log.finish().find("the lobby is reached only over wss://"), std::string::npos);
}

// The probe returns from main while its sign-in waits for a lobby that holds the request: the
// running job is cancelled, its socket shut down and its thread joined, and the program ends well.
void expect_clean_exit_while_waiting(const std::string &scheme, const std::string &host, const std::string &cert = "",
                                     const std::string &key = "") {
    FakeLobby lobby(json{{"/auth/discord/start", json::array({json{{"hang", 30}}})}}.dump(), cert, key);
    ASSERT_TRUE(lobby.ok());
    PsxTempDir dir;
    const PsxRunOutput r = psx_test_psxrun(ZNET_ACCOUNT_PROBE, {lobby.url(scheme, host), (dir.path() / "s").string(),
                                                                "--exit-while-running", lobby.log_path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_NE(r.out.find("leaving with state=1"), std::string::npos) << r.out;
    EXPECT_EQ(lobby.requests().size(), 1u);
}

TEST_F(AccountTest, ProgramEndsCleanlyWhileAJobWaitsForTheLobby) { expect_clean_exit_while_waiting("ws", "127.0.0.1"); }

// TLS: one CA for the lobby's certificates, trusted through SSL_CERT_FILE, and one not trusted.
class AccountTls : public AccountTest {
protected:
    static void SetUpTestSuite() {
        dir_ = new PsxTempDir();
        good_ = make_test_certificates(dir_->path(), "good", {"localhost"}, {"127.0.0.1"});
        wrong_ = make_test_certificates(dir_->path(), "wrong", {"wrong.example"}, {});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        AccountTest::SetUp();
        ASSERT_FALSE(good_.ca.empty());
        setenv("SSL_CERT_FILE", good_.ca.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        AccountTest::TearDown();
    }
    static PsxTempDir *dir_;
    static TestCertificates good_, wrong_;
};
PsxTempDir *AccountTls::dir_ = nullptr;
TestCertificates AccountTls::good_, AccountTls::wrong_;

TEST_F(AccountTls, SignsInAndProvesOverTls) {
    FakeLobby lobby(json{{"/auth/discord/start", kStartOk}, {"/auth/discord/poll", signed_in_poll(true)},
                         {"/auth/challenge", kNonce}, {"/auth/session", kSessionOk}}
                        .dump(),
                    good_.cert, good_.key);
    ASSERT_TRUE(lobby.ok());
    znet_account_init(lobby.url("wss", "localhost").c_str());
    ASSERT_EQ(znet_account_login_begin(), 0);
    finish();
    EXPECT_EQ(znet_account_state(), 2);
    EXPECT_STREQ(znet_account_session(), kSession);
    // The next start proves the saved credentials, to the address this time.
    znet_account_reset_for_test();
    znet_account_init(lobby.url("wss", "127.0.0.1").c_str());
    znet_account_pump();
    finish();
    EXPECT_EQ(znet_account_state(), 2);
    EXPECT_EQ(lobby.requests().size(), 6u);
}

TEST_F(AccountTls, ProgramEndsCleanlyWhileATlsJobWaitsForTheLobby) {
    expect_clean_exit_while_waiting("wss", "localhost", good_.cert, good_.key);
}

TEST_F(AccountTls, CertificateThatDoesNotMatchFailsUnsent) {
    struct Setting {
        const char *name;
        const TestCertificates *server;
        const TestCertificates *trusted;
    } settings[] = {{"other_host_name", &wrong_, &wrong_}, {"unknown_ca", &good_, &wrong_}};
    for (const Setting &s : settings) {
        SCOPED_TRACE(s.name);
        znet_account_reset_for_test();
        setenv("SSL_CERT_FILE", s.trusted->ca.c_str(), 1);
        FakeLobby lobby(json{{"/auth/discord/start", kStartOk}}.dump(), s.server->cert, s.server->key);
        ASSERT_TRUE(lobby.ok());
        znet_account_init(lobby.url("wss", "localhost").c_str());
        ASSERT_EQ(znet_account_login_begin(), 0);
        finish();
        EXPECT_EQ(znet_account_state(), 3);
        EXPECT_STREQ(znet_account_error(), kErrStart);
        EXPECT_TRUE(lobby.requests().empty());
    }
}

}  // namespace
