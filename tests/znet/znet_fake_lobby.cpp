// The fake lobby child and the certificates of its TLS side.
#include "znet_fake_lobby.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

// Runs a Python lobby server as a child process and builds a throwaway CA and server certificate
// for its TLS mode. The constructor writes the script into a fresh directory, spawns the child and
// blocks until it prints its first line, which carries the port. After that the log file in the
// same directory is how tests learn what the child received, and each query reads it again from
// the start. The destructor ends the child first and removes the directory afterwards.
extern char **environ;

namespace {

// mkdtemp fills in the X characters in place, so the template must be a writable array. Failure
// gives an empty path, which the constructor tests for.
std::filesystem::path fresh_dir(void) {
    char tmpl[] = "/tmp/znet-lobby-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? std::filesystem::path(d) : std::filesystem::path();
}

}  // namespace

// No exception reports a failed start: each early return leaves port_ at 0, so callers must check
// ok().
FakeLobby::FakeLobby(const std::string &script, const std::string &cert, const std::string &key,
                     const std::string &host) {
    dir_ = fresh_dir();
    if (dir_.empty()) return;
    const std::string script_path = (dir_ / "script.json").string(), log_path = (dir_ / "log.jsonl").string();
    std::ofstream(script_path) << script;
    std::ofstream(log_path).flush();
    std::vector<std::string> args = {PYTHON3_BIN, ZNET_FAKE_LOBBY, script_path, log_path, "--host", host};
    if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
    std::vector<char *> argv;
    // argv points into the strings of args, so args must not change between here and the spawn.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its write end before reading. Otherwise a child that exits without printing
    // would never produce end of file, and the read loop would hang.
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // "port 4711" gives 4711, as the prefix is five characters long. Other lines leave port_ at 0.
    if (line.rfind("port ", 0) == 0) port_ = atoi(line.c_str() + 5);
}

FakeLobby::~FakeLobby() {
    // kill with -1 would signal every process it may reach, so a failed spawn must not get past
    // this test.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string FakeLobby::url(const std::string &scheme, const std::string &host) const {
    return scheme + "://" + host + ":" + std::to_string(port_) + "/lobby";
}

std::vector<FakeLobbyRequest> FakeLobby::requests() const {
    std::vector<FakeLobbyRequest> out;
    std::ifstream f(dir_ / "log.jsonl");
    std::string line;
    while (std::getline(f, line)) {
        // With exceptions off, a malformed line parses to a discarded value, which is no object
        // and is skipped.
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("path")) out.push_back({j["path"], j["body"]});
    }
    return out;
}

int FakeLobby::connections() const {
    std::ifstream f(dir_ / "log.jsonl");
    std::string line;
    int n = 0;
    while (std::getline(f, line)) n += line.find("\"connect\"") != std::string::npos;
    return n;
}

namespace {

EVP_PKEY *new_key(void) { return EVP_EC_gen("P-256"); }

X509 *new_cert(EVP_PKEY *key, const char *cn, long serial) {
    X509 *x = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)cn, -1, -1, 0);
    return x;
}

bool add_ext(X509 *x, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The "hash" key identifier is computed from the subject's public key, so that key must
    // already be set.
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

template <class W>
bool write_pem(const std::filesystem::path &path, W write) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = write(f) == 1;
    fclose(f);
    return ok;
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path &dir, const std::string &tag,
                                        const std::vector<std::string> &dns, const std::vector<std::string> &ips) {
    TestCertificates out;
    EVP_PKEY *ca_key = new_key(), *key = new_key();
    X509 *ca = new_cert(ca_key, "znet test CA", 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    // Signing comes last because the signature covers the extensions. X509_sign returns a length,
    // hence the test against 0.
    bool ok = add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE") &&
              add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") &&
              add_ext(ca, ca, NID_subject_key_identifier, "hash") && X509_sign(ca, ca_key, EVP_sha256()) > 0;
    X509 *cert = new_cert(key, "znet test lobby", 2);
    X509_set_issuer_name(cert, X509_get_subject_name(ca));
    std::string san;
    for (const std::string &d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const std::string &i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
    ok = ok && add_ext(cert, ca, NID_subject_alt_name, san) && add_ext(cert, ca, NID_ext_key_usage, "serverAuth") &&
         X509_sign(cert, ca_key, EVP_sha256()) > 0;
    const std::filesystem::path ca_path = dir / (tag + "-ca.pem"), cert_path = dir / (tag + "-cert.pem"),
                                key_path = dir / (tag + "-key.pem");
    ok = ok && write_pem(ca_path, [&](FILE *f) { return PEM_write_X509(f, ca); }) &&
         write_pem(cert_path, [&](FILE *f) { return PEM_write_X509(f, cert); }) &&
         write_pem(key_path, [&](FILE *f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(ca);
    X509_free(cert);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(key);
    if (ok) out = {ca_path.string(), cert_path.string(), key_path.string()};
    return out;
}
