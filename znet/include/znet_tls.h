// TLS clients to the lobby's host: TLS 1.2 or newer, the server's chain checked against the
// default trusted certificates (SSL_CERT_FILE, else the system's store) and its name or address
// against the host, which also goes out as the server name (SNI).
#pragma once

struct ssl_st;

// A client for the connected socket, the handshake not yet begun; null when OpenSSL refuses the
// set-up. host may be an IPv6 literal in brackets. SSL_free releases it.
ssl_st *znet_tls_client(int socket, const char *host);
// Why the handshake failed: the certificate check's text when it refused, else "handshake
// refused". Clears OpenSSL's error queue.
const char *znet_tls_failure(ssl_st *ssl);
// Whether the failure was the certificate's (its chain, dates or name).
int znet_tls_certificate_refused(ssl_st *ssl);
