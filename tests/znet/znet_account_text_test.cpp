// The account client's texts: lobby URLs, the status line, values read from answers, values
// escaped into bodies and answers made fit for the log.
#include <gtest/gtest.h>

#include <string>

#include "znet_auth_http.h"
#include "znet_auth_json.h"

namespace {

// Feeds fixed texts to the auth client's parsing and escaping functions and compares what comes
// back. Each test owns its output buffers and shares no state with the others, so they can run in
// any order. The tables run row by row under SCOPED_TRACE, so a failure prints the input that
// caused it. Checks with a small buffer or limit follow the plain cases.
struct UrlCase {
    const char *url;
    const char *host;
    int port;
    int tls;
};

// Port 8765 stands in when the URL has no port, when the port is not a number and when it is out
// of range, as 70000 is. Only wss sets tls; a bare host gives 0. An IPv6 host keeps its brackets,
// so the colons inside them are not taken for the port separator.
TEST(AccountText, LobbyUrlGivesHostPortAndTransport) {
    const UrlCase cases[] = {
        {"wss://lobby.example:9000/path", "lobby.example", 9000, 1},
        {"wss://lobby.example/path", "lobby.example", 8765, 1},
        {"ws://127.0.0.1:7000", "127.0.0.1", 7000, 0},
        {"lobby.example", "lobby.example", 8765, 0},
        {"wss://[::1]:9001/x", "[::1]", 9001, 1},
        {"wss://[::1]/x", "[::1]", 8765, 1},
        {"wss://host:notaport/", "host", 8765, 1},
        {"wss://host:70000/", "host", 8765, 1},
        {"", "", 8765, 0},
    };
    for (const UrlCase &c : cases) {
        SCOPED_TRACE(c.url);
        ZNetLobbyTarget t;
        znet_auth_parse_lobby_url(c.url, &t);
        EXPECT_STREQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.tls, c.tls);
    }
    ZNetLobbyTarget t;
    const std::string long_host = "wss://" + std::string(300, 'h') + ":9000/";
    znet_auth_parse_lobby_url(long_host.c_str(), &t);
    // A host of 300 characters is cut to 191, not refused.
    EXPECT_EQ(strlen(t.host), 191u);
}

TEST(AccountText, StatusLineAndBody) {
    struct Case {
        // A std::string, not a char pointer, because the 401 row has a 0 byte in its 10-byte body
        // and must reach the parser with its full length.
        std::string answer;
        int status;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n{\"x\":1}", 200, "{\"x\":1}"},
        {"HTTP/1.1 202 Accepted\r\n\r\n", 202, ""},
        {"HTTP/1.0 404 Not Found", 404, ""},
        {"HTTP/1.1 20", ZNET_HTTP_SHORT, ""},
        {"garbage that is long enough", ZNET_HTTP_SHORT, ""},
        {"HTTP/1.1 abc OK\r\n\r\n", ZNET_HTTP_SHORT, ""},
        {std::string("HTTP/1.1 401 X\r\n\r\n") + std::string("{\"a\":\0\"b\"}", 10), 401, std::string("{\"a\":\0\"b\"}", 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        size_t at;
        EXPECT_EQ(znet_auth_http_status(c.answer.data(), c.answer.size(), &at), c.status);
        // The offset is read only for a parsed status. An answer without a blank line, like the
        // 404 row, must still set it to the end, giving an empty body.
        if (c.status >= 0) {
            EXPECT_EQ(c.answer.substr(at), c.body);
        }
    }
}

TEST(AccountText, JsonValuesAreBounded) {
    struct Case {
        const char *text;
        const char *key;
        int found;
        const char *value;
    } cases[] = {
        {"{\"nonce\":\"abc\"}", "nonce", 1, "abc"},
        {"{\"nonce\" :\t \"a\\\"b\\\\c\"}", "nonce", 1, "a\"b\\c"},
        {"{\"n\":\"a\\nb\\tc\\rd\\qe\"}", "n", 1, "a\nb\tc\rdqe"},
        {"{\"nonce\":\"\"}", "nonce", 1, ""},
        {"{\"nonce\":\"unterminated", "nonce", 0, ""},
        {"{\"nonce\":\"trailing escape\\", "nonce", 0, ""},
        {"{\"nonce\" \"x\", \"other\":\"y\"}", "nonce", 0, ""},
        {"{\"nonce\":42}", "nonce", 0, ""},
        {"{\"xnonce\":\"no\",\"nonce\":\"yes\"}", "nonce", 1, "yes"},
        {"{\"h\":\"\\\"nonce\\\":\\\"evil\\\"\",\"nonce\":\"real\"}", "nonce", 1, "real"},
        {"{\"nonce\"", "nonce", 0, ""},
        {"", "nonce", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        EXPECT_EQ(znet_auth_json_str(c.text, c.key, out, sizeof out), c.found);
        // Checked for misses too: a failed lookup must leave an empty string, not a partly copied
        // value.
        EXPECT_STREQ(out, c.value);
    }
    char small[4];
    // Cutting still counts as found: four bytes hold "abc" and the terminator.
    EXPECT_EQ(znet_auth_json_str("{\"k\":\"abcdef\"}", "k", small, sizeof small), 1);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(znet_auth_json_nonempty("{\"k\":\"\"}", "k", small, sizeof small), 0);
}

TEST(AccountText, BodyValuesEscapedAndCutWhole) {
    char out[200];
    // The control bytes 0x01 and newline are dropped, not escaped.
    znet_auth_json_escape("a\"b\\c\x01\n", 126, out, sizeof out);
    EXPECT_STREQ(out, "a\\\"b\\\\c");
    // A pair that would pass the limit is left out whole.
    znet_auth_json_escape("abcd\"", 5, out, sizeof out);
    EXPECT_STREQ(out, "abcd");
    znet_auth_json_escape(std::string(300, 'x').c_str(), 158, out, sizeof out);
    // The limit of 158 applies here, not the 200-byte buffer.
    EXPECT_EQ(strlen(out), 158u);
}

TEST(AccountText, LogLineHidesSecretsAndStaysShort) {
    char out[200];
    // The escaped quote inside proof must not end the hidden value early, or "cd" would reach the
    // log. The final newline becomes a space, keeping the entry on one line.
    znet_auth_json_redact("{\"session\": \"tok\",\"handle\":\"Rook\",\"proof\":\"ab\\\"cd\",\"code\":\"c\"}\n", out,
                          sizeof out);
    EXPECT_STREQ(out, "{\"session\": \"***\",\"handle\":\"Rook\",\"proof\":\"***\",\"code\":\"***\"} ");
    znet_auth_json_redact("{\"netplay_secret\":\"never ends", out, sizeof out);
    // A value with no closing quote is hidden to the end of the text.
    EXPECT_STREQ(out, "{\"netplay_secret\":\"***");
    znet_auth_json_redact(std::string(500, 'z').c_str(), out, sizeof out);
    EXPECT_EQ(strlen(out), 160u);
}

}  // namespace
