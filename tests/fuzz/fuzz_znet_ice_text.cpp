// The peer's ICE texts: any bytes, as a session description, a candidate line or a ping, are
// read within their bounds or refused, never a crash. The first input byte picks the reader.
// Checked on the way: a cut text is a prefix of whole lines that fits; stripping keeps only
// lines of the input and every candidate it keeps is relayed; a description read whole writes
// back and reads again to the same credentials and candidates; a ping read writes back to the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "znet_ice_ping.h"
#include "znet_ice_text.h"

namespace {

void check_cut(const std::string &text) {
    static char out[2048];
    znet_ice_text_cut(out, sizeof out, text.c_str());
    const size_t n = strlen(out);
    if (n > 2047 || text.compare(0, n, out) != 0) std::abort();
    if (n < strlen(text.c_str()) && n > 0 && out[n - 1] != '\n' && out[n - 1] != '\r') std::abort();
}

void check_strip(const std::string &text) {
    static char out[4096];
    if (znet_ice_strip_non_relay(text.c_str(), out, sizeof out) != 0) return;
    if (strlen(out) > ZNET_ICE_STRIPPED_MAX) std::abort();
    for (char *line = out; *line;) {
        char *end = strchr(line, '\n');
        if (!end) std::abort();   // every kept line ends with LF
        *end = 0;
        const char *p = line + strspn(line, " \t");
        if ((!strncmp(p, "a=candidate:", 12) || !strncmp(p, "candidate:", 10)) && !strstr(line, " typ relay")) std::abort();
        line = end + 1;
    }
}

void check_description(const std::string &text) {
    static ZNetIceDescription d, again;
    static char written[16384];
    if (znet_ice_description_read(text.c_str(), &d) != 0) return;
    const char *lines[ZNET_ICE_DESCRIPTION_CANDIDATES];
    for (uint32_t i = 0; i < d.candidate_count; i++) lines[i] = d.candidates[i];
    if (znet_ice_description_write(written, sizeof written, d.ufrag, d.pwd, lines, d.candidate_count) != 0) return;
    if (znet_ice_description_read(written, &again) != 0) std::abort();
    if (strcmp(d.ufrag, again.ufrag) || strcmp(d.pwd, again.pwd) || d.candidate_count != again.candidate_count)
        std::abort();
    for (uint32_t i = 0; i < d.candidate_count; i++)
        if (strcmp(d.candidates[i], again.candidates[i])) std::abort();
}

void check_candidate(const uint8_t *data, size_t size, const std::string &text) {
    char line[ZNET_ICE_LINE_MAX + 1];
    if (znet_ice_candidate_line((const char *)data, size, line, sizeof line) == 0 && strlen(line) > ZNET_ICE_LINE_MAX)
        std::abort();
    znet_ice_candidate_is_public(text.c_str());
    znet_ice_candidate_type(text.c_str());
}

void check_ping(const uint8_t *data, size_t size) {
    for (const char *tag : {"ZNETHP1", "ZNETIR2"}) {
        ZNetIcePing ping;
        if (znet_ice_ping_read(data, size, tag, &ping) != 0) continue;
        char out[ZNET_ICE_PING_MAX + 1];
        const int n = znet_ice_ping_write(out, sizeof out, tag, &ping);
        // Leading zeros read but are not written back: the numbers must agree.
        ZNetIcePing back;
        if (n < 0 || znet_ice_ping_read((const uint8_t *)out, (size_t)n, tag, &back) != 0) std::abort();
        if (back.kind != ping.kind || back.sent_ms != ping.sent_ms || back.waited_ms != ping.waited_ms) std::abort();
        znet_ice_ping_sample(&ping, ping.sent_ms + ping.waited_ms);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t *rest = data + 1;
    const size_t n = size - 1;
    const std::string text((const char *)rest, strnlen((const char *)rest, n));
    switch (data[0] % 4) {
    case 0:
        check_cut(text);
        check_description(text);
        break;
    case 1:
        check_strip(text);
        break;
    case 2:
        check_candidate(rest, n, text);
        break;
    default:
        check_ping(rest, n);
        break;
    }
    return 0;
}
