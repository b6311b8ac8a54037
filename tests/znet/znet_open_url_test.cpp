// Opening the sign-in page: only http(s) URLs without control characters, "xdg-open URL" started
// without a shell (a recording xdg-open on PATH here), and the "visit:" line without a display.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "psx_test_tempdir.h"
#include "znet_account_fixture.h"
#include "znet_open_url.h"

namespace {

int record(void *user, const char *url) {
    ((std::vector<std::string> *)user)->push_back(url);
    return 1;
}

TEST(OpenUrl, OnlyHttpUrlsWithoutControlCharactersReachTheBrowser) {
    std::vector<std::string> opened;
    znet_open_url_set_launcher_for_test(record, &opened);
    StderrCapture log;
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.example/", "https://x.example/\n--x",
                            "http://x\x7f", "", static_cast<const char *>(nullptr)})
        EXPECT_EQ(znet_open_url(bad), 0) << (bad ? bad : "null");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(znet_open_url("https://lobby.example/a?b=c&d=e"), 1);
    EXPECT_EQ(znet_open_url("http://127.0.0.1:8765/x"), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://lobby.example/a?b=c&d=e", "http://127.0.0.1:8765/x"}));
    znet_open_url_set_launcher_for_test(nullptr, nullptr);
    EXPECT_NE(log.finish().find("znet_account: refusing to open a non-http(s) URL\n"), std::string::npos);
}

TEST(OpenUrl, WithoutADisplayTheUrlIsShownToVisit) {
    EnvSetting x("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr);
    StderrCapture log;
    EXPECT_EQ(znet_open_url("https://lobby.example/a"), 0);
    EXPECT_NE(log.finish().find("znet_account: could not launch a browser; visit:\n  https://lobby.example/a\n"),
              std::string::npos);
}

TEST(OpenUrl, XdgOpenGetsTheUrlAsOneArgument) {
    PsxTempDir dir;
    const std::filesystem::path out = dir.path() / "args.txt";
    const std::filesystem::path script =
        dir.write("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out.string() + ".tmp'\n/bin/mv '" + out.string() +
                                  ".tmp' '" + out.string() + "'\n");
    chmod(script.c_str(), 0755);
    const std::string url = "https://lobby.example/a?x=1;touch${IFS}/tmp/no&y='2'";
    {
        EnvSetting path("PATH", dir.path().c_str()), x("DISPLAY", ":99");
        EXPECT_EQ(znet_open_url(url.c_str()), 1);
    }
    for (int i = 0; i < 6000 && !std::filesystem::exists(out); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(psx_test_read_file(out), "1|" + url + "|");
    {
        EnvSetting path("PATH", "/nonexistent"), x("DISPLAY", ":99");
        StderrCapture log;
        EXPECT_EQ(znet_open_url(url.c_str()), 0);
        EXPECT_NE(log.finish().find("visit:"), std::string::npos);
    }
}

}  // namespace
