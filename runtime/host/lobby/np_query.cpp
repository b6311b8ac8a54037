// The hand-off query: an outside launcher asks for the disc identity and the messages this program
// would send in a room ("identity"), or for the start message once the session BIOS is settled
// among a replayed room's members ("settle"). The answer is published whole beside the question.
#include <cstdio>
#include <cstring>
#include <string>

#include "disc_verdict.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "psx_atomic_file.h"

namespace {

// The question is outside input: a larger file is no question.
constexpr long kQuestionMax = 64 * 1024;
constexpr size_t kMessageMax = 9648;

// Returns the whole file, or an empty text when the path is null, the file cannot be opened or it
// is over the limit. An empty question leads on to the "unknown query" answer. The size is tested
// after each chunk, so at most one chunk beyond the limit is held.
std::string read_question(const char *path) {
    std::string text;
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
        if ((long)text.size() > kQuestionMax) {
            text.clear();
            break;
        }
    }
    std::fclose(f);
    return text;
}

// Up to the first NUL: the key scan reads a C text.
std::string text_of(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// Appends to an object the caller has opened and will close, hence the leading commas. With no
// disc the zeroed verdict gives an empty fingerprint and message and disc_ok false. The ready and
// start messages are JSON already and go in unescaped; each is left out when the lobby client
// cannot build it.
void answer_identity(std::string &out, const ZorvekLauncherCSettings *settings, const std::string &disc) {
    ZorvekLauncherCDiscVerify v{};
    if (!disc.empty()) ae_disc_verify(disc.c_str(), &v);
    out += ",\"join_fields\":{\"disc_fp\":";
    ae_np_json_escaped(out, text_of(v.fingerprint, sizeof v.fingerprint).c_str());
    out += "}";
    out += v.netplay_ok ? ",\"disc_ok\":true" : ",\"disc_ok\":false";
    out += ",\"disc_detail\":";
    ae_np_json_escaped(out, text_of(v.message, sizeof v.message).c_str());
    char message[kMessageMax];
    if (psx_lobby_ready_message(1, message, sizeof message) == 0) out += std::string(",\"ready\":") + message;
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    if (psx_lobby_start_message(&caps, message, sizeof message) == 0) out += std::string(",\"start\":") + message;
}

// The order is fixed: the room is replayed from the question, the session BIOS is settled among
// its members, and only then is the start message built, since it carries the BIOS name and
// checksum written into caps. A failure in either of the first two steps falls through to the
// error answer.
void answer_settle(std::string &out, const ZorvekLauncherCSettings *settings, const std::string &question) {
    char error[256] = "";
    if (psx_lobby_replay_room(question.c_str(), error, sizeof error) == 0) {
        PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        // The guest's card is used only when this player's preference allows it and a card is
        // offered.
        caps.guest_memcard_active = ae_np_state().lnch_guest_memcard && ae_np_guest_card_offered() ? 1 : 0;
        std::printf("psxzorvek: lobby guest memcard (P2 card as slot 2) = %s\n",
                    caps.guest_memcard_active ? "on" : "off");
        if (psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &caps.session_bios_crc, error,
                                          sizeof error) == 0) {
            char message[kMessageMax];
            if (psx_lobby_start_message(&caps, message, sizeof message) == 0)
                out += std::string(",\"start\":") + message;
            return;
        }
    }
    out += ",\"error\":";
    // The error buffer starts empty, so a step that fails without a reason still gets a readable
    // one.
    ae_np_json_escaped(out, error[0] ? error : "the match cannot be settled");
}

}  // namespace

// Appends value as a quoted JSON string. Quotes and backslashes get a backslash, control
// characters become a space, and other bytes, UTF-8 included, pass unchanged: a"b is written as
// "a\"b". Null gives an empty string, quotes included.
void ae_np_json_escaped(std::string &text, const char *value) {
    text += '"';
    for (const char *p = value ? value : ""; *p; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c < 0x20) {
            text += ' ';
            continue;
        }
        if (c == '"' || c == '\\') text += '\\';
        text += (char)c;
    }
    text += '"';
}

// Returns 0 once an answer is written, even one that holds an error, and 1 only when the file
// cannot be written. The caller must therefore read the answer to learn the outcome. Settings must
// not be null.
int ae_np_answer_query(const char *query_path, const ZorvekLauncherCSettings *settings, const char *own_disc_path) {
    const std::string question = read_question(query_path);
    char query[32] = "", disc[1024] = "";
    psx_lobby_json_str(question.c_str(), "handoff_query", query, sizeof query);
    psx_lobby_json_str(question.c_str(), "handoff_disc", disc, sizeof disc);
    std::string out = "{\"v\":1,\"engine\":\"psxzorvek\",\"handoff\":1";
    const std::string bios = text_of(settings->bios_path, sizeof settings->bios_path);
    // Done before either answer is built, so that the messages rest on the BIOS from these
    // settings; an empty path is passed as null.
    ae_np_refresh_bios_offer(bios.empty() ? nullptr : bios.c_str());
    // A disc named in the question goes before the caller's own.
    if (std::strcmp(query, "identity") == 0)
        answer_identity(out, settings, disc[0] ? disc : own_disc_path ? own_disc_path : "");
    else if (std::strcmp(query, "settle") == 0)
        answer_settle(out, settings, question);
    else
        out += ",\"error\":\"unknown query\"";
    out += "}\n";
    const std::string answer_path = std::string(query_path ? query_path : "") + ".answer";
    char err[256];
    if (psx_atomic_write_file(answer_path, out, err, sizeof err)) return 0;
    std::fprintf(stderr, "psxzorvek: --netplay-query: cannot write %s: %s\n", answer_path.c_str(), err);
    return 1;
}
