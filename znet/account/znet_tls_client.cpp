// The TLS client set-up the account's requests and the lobby connection share.
#include "znet_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// The host without the brackets of an IPv6 literal.
void bare_host(const char *host, char *out, size_t size) {
    size_t n = strlen(host);
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']') host++, n -= 2;
    if (n >= size) n = size - 1;
    memcpy(out, host, n);
    out[n] = 0;
}

bool is_ip_literal(const char *host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

}  // namespace

SSL *znet_tls_client(int socket, const char *host_text) {
    char host[192];
    bare_host(host_text ? host_text : "", host, sizeof host);
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL *ssl = nullptr;
    if (SSL_CTX_set_default_verify_paths(ctx) == 1) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        ssl = SSL_new(ctx);   // holds the context from here on
    }
    SSL_CTX_free(ctx);
    if (!ssl) return nullptr;
    bool named;
    if (is_ip_literal(host)) named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    else named = host[0] && SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
    if (!named || SSL_set_fd(ssl, socket) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    return ssl;
}

int znet_tls_certificate_refused(SSL *ssl) { return SSL_get_verify_result(ssl) != X509_V_OK; }

const char *znet_tls_failure(SSL *ssl) {
    const long v = SSL_get_verify_result(ssl);
    ERR_clear_error();
    return v != X509_V_OK ? X509_verify_cert_error_string(v) : "handshake refused";
}
