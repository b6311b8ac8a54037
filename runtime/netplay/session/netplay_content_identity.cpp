// The session's content identity: the agreed fingerprint, checked and folded, hashed with the
// build identity under a domain tag of its own, so that peers of different builds or content
// never count as one session.
#include <cctype>
#include <cstring>

#include "netplay_session_internal.h"
#include "psx_sha256.h"

namespace {
// 25 ASCII bytes; a build that changes it cannot play against an older one.
const char kSessionDomainTag[] = "PSXZorvek netplay session";
static_assert(sizeof kSessionDomainTag - 1 == 25, "the session identity's domain tag is 25 bytes");

void to_hex(const uint8_t digest[32], char out[65]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[64] = 0;
}
}  // namespace

int np_fold_session_fp(const char *text, char out[65]) {
    out[0] = 0;
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0) return 1;
    if (n != 64) return 0;
    for (size_t i = 0; i < 64; ++i) {
        if (!std::isxdigit((unsigned char)text[i])) return 0;
        out[i] = (char)std::tolower((unsigned char)text[i]);
    }
    out[64] = 0;
    return 1;
}

void np_session_hash(const char *folded_fp, char out[65]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kSessionDomainTag, sizeof kSessionDomainTag - 1);
    psx_sha256_update(&ctx, np_host_build_identity(), 64);
    psx_sha256_update(&ctx, folded_fp, std::strlen(folded_fp));
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    to_hex(digest, out);
}
