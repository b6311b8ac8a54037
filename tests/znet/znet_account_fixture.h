// What the account tests share: the fake clock, a config folder of the test's own, the browser
// seam recording what it opened, standard error captured, and openssl as the proof's oracle.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "znet_openssl_oracle.h"
#include "psx_test_tempdir.h"
#include "znet_auth.h"
#include "znet_fake_clock.h"
#include "znet_open_url.h"

inline const char kSecret[] = "acct-secret-9Qx7";
inline const char kPlayer[] = "p-42";
inline const char kSession[] = "sess-token-5521";
inline const char kNonceText[] = "nonce-e1d0";
inline const char kErrStart[] = "Could not reach the lobby server to start the sign-in.";

// A scripted answer of the fake lobby.
inline nlohmann::json answer(int status, const nlohmann::json &body) {
    return nlohmann::json{{"status", status}, {"body", body.dump()}};
}

inline unsigned mode_of(const std::filesystem::path &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
}

// Standard error into a file while the object lives (or until finish).
class StderrCapture {
public:
    StderrCapture() {
        fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { finish(); }
    std::string finish() {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return psx_test_read_file(path());
    }

private:
    std::filesystem::path path() const { return dir_.path() / "stderr.txt"; }
    PsxTempDir dir_;
    int saved_ = -1;
};

// Sets a variable (null: unsets it) for the object's lifetime.
class EnvSetting {
public:
    EnvSetting(const char *name, const char *value) : name_(name) {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvSetting() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        znet_account_reset_for_test();
        config_env_ = std::make_unique<EnvSetting>("XDG_CONFIG_HOME", config_dir().c_str());
        znet_open_url_set_launcher_for_test(record_open, this);
        clock = std::make_unique<ZNetFakeClock>();
    }
    void TearDown() override {
        znet_account_reset_for_test();   // joins the worker
        znet_open_url_set_launcher_for_test(nullptr, nullptr);
        clock.reset();
        config_env_.reset();
    }

    std::filesystem::path config_dir() const { return home_.path() / "config"; }
    std::filesystem::path secret_file() const { return config_dir() / "psxzorvek" / "netplay_secret"; }
    void write_credentials(const std::string &line) {
        std::filesystem::create_directories(secret_file().parent_path());
        home_.write("config/psxzorvek/netplay_secret", line);
    }
    // Waits for the job, then brings its results over.
    void finish() {
        ASSERT_TRUE(znet_account_wait_idle_for_test(60000));
        znet_account_pump();
    }
    // The change without a pump, which would start the session proof: it waits and brings the
    // results over itself.
    int set_handle_and_finish(const char *handle) {
        const int r = znet_account_set_handle(handle);
        EXPECT_TRUE(znet_account_wait_idle_for_test(60000));
        return r;
    }

    static int record_open(void *user, const char *url) {
        AccountTest *t = (AccountTest *)user;
        t->opened.push_back(url);
        return t->open_result;
    }

    std::unique_ptr<ZNetFakeClock> clock;
    std::vector<std::string> opened;   // written by the worker, read after it ended
    int open_result = 1;

private:
    PsxTempDir home_;
    std::unique_ptr<EnvSetting> config_env_;
};
