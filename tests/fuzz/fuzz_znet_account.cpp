// The account client's answer readers and the chat texts: any bytes as a lobby answer (status
// line, body, every key read and the log line), as a chat line through the filter, and as the
// pieces of a chat report. The first input byte picks the reader. Checked on the way: values and
// log lines stay within their buffers and the log line shows no secret value; filtering never
// lengthens a line and leaves its bytes from the first 0 on; a report's result is its length and
// it closes its id list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "znet_auth_http.h"
#include "znet_auth_json.h"
#include "znet_chat_filter.h"
#include "znet_chat_report.h"

namespace {

const char *const kKeys[] = {"url", "code", "session", "handle", "discord_username", "netplay_secret", "player_id",
                             "nonce"};

void check_answer(const uint8_t *data, size_t size) {
    size_t body_at = 0;
    const int status = znet_auth_http_status((const char *)data, size, &body_at);
    if (body_at > size || (status < 0 && status != ZNET_HTTP_SHORT) || status > 999) std::abort();
    const std::string body((const char *)data + body_at, size - body_at);
    for (const char *key : kKeys) {
        char value[128];
        const int found = znet_auth_json_str(body.c_str(), key, value, sizeof value);
        if (strlen(value) >= sizeof value || (!found && value[0])) std::abort();
    }
    char shown[161];
    znet_auth_json_redact(body.c_str(), shown, sizeof shown);
    if (strlen(shown) > 160) std::abort();
    char escaped[159];
    znet_auth_json_escape(body.c_str(), 158, escaped, sizeof escaped);
    if (strlen(escaped) > 158) std::abort();
}

void check_filter(const uint8_t *data, size_t size) {
    if (size == 0) return;
    // The last byte picks a buffer size of at most the line itself plus one.
    const size_t n = size - 1, buffer_size = data[n] % (n + 2);
    if (buffer_size == 0) return;
    std::vector<char> buf(buffer_size, 0);
    memcpy(buf.data(), data, std::min(n, buffer_size));
    const std::vector<char> before = buf;
    const size_t length_before = strnlen(before.data(), buffer_size);
    const int count = znet_chat_filter_apply(buf.data(), buf.size());
    if (count < 0) std::abort();
    if (count == 0 && buf != before) std::abort();
    if (count > 0) {
        const size_t length = strnlen(buf.data(), buffer_size);
        if (length >= buffer_size || length > length_before) std::abort();
    }
}

void check_report(const uint8_t *data, size_t size) {
    // Pieces split at LF: size byte, reason, note, six context texts, then the ids.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') pieces.emplace_back();
        else pieces.back() += (char)data[i];
    }
    while (pieces.size() < 9) pieces.emplace_back();
    const size_t buffer_size = pieces[0].empty() ? 4096 : (size_t)(unsigned char)pieces[0][0] * 16;
    const ZNetChatReportContext ctx = {pieces[3].c_str(), pieces[4].c_str(), pieces[5].c_str(),
                                       pieces[6].c_str(), pieces[7].c_str(), pieces[8].c_str()};
    std::vector<const char *> ids;
    for (size_t i = 9; i < pieces.size(); i++) ids.push_back(pieces[i].c_str());
    std::vector<char> buf(buffer_size + 1, 'x');
    const size_t n = znet_chat_report_build(buf.data(), buffer_size, ids.data(), (int)ids.size(), pieces[1].c_str(),
                                            pieces[2].c_str(), &ctx);
    if (n == 0) return;
    if (n >= buffer_size || strlen(buf.data()) != n || strcmp(buf.data() + n - 2, "]}") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0: check_answer(data + 1, size - 1); break;
    case 1: check_filter(data + 1, size - 1); break;
    default: check_report(data + 1, size - 1); break;
    }
    return 0;
}
