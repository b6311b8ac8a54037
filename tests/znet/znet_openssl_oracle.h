// openssl's command line as the oracle of the library's SHA-256 and HMAC.
#pragma once
#include <string>
#include <vector>

#include "psx_test_psxrun.h"

// openssl's digest of input (with -hmac KEY when a key is given), as hexadecimal.
inline std::string openssl_sha256(const std::string &input, const std::string &hmac_key = "") {
    std::vector<std::string> args = {"dgst", "-sha256"};
    if (!hmac_key.empty()) args.insert(args.end(), {"-hmac", hmac_key});
    const PsxRunOutput r = psx_test_psxrun_input("/usr/bin/openssl", args, input);
    const size_t at = r.out.find("= ");
    if (r.status != 0 || at == std::string::npos) return "openssl failed: " + r.err;
    std::string hex = r.out.substr(at + 2);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

// The proof of secret for nonce: HMAC-SHA256 keyed with the hexadecimal SHA-256 of the secret.
inline std::string oracle_proof(const std::string &secret, const std::string &nonce) {
    return openssl_sha256(nonce, openssl_sha256(secret));
}
