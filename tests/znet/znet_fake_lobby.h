// The account tests' lobby server: tests/znet/znet_fake_lobby.py started as a child on an address
// of this machine, plain or TLS, answering from a script and logging what it received.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct FakeLobbyRequest {
    std::string path;
    std::string body;
};

class FakeLobby {
public:
    // script: the JSON object of answers by path. cert and key: PEM files for TLS (empty: plain).
    FakeLobby(const std::string &script, const std::string &cert = "", const std::string &key = "",
              const std::string &host = "127.0.0.1");
    ~FakeLobby();
    FakeLobby(const FakeLobby &) = delete;
    FakeLobby &operator=(const FakeLobby &) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "ws://127.0.0.1:PORT/lobby" (or wss:// and the given host name).
    std::string url(const std::string &scheme = "ws", const std::string &host = "127.0.0.1") const;
    std::vector<FakeLobbyRequest> requests() const;
    // The log the requests are read from, one JSON line per event.
    std::string log_path() const { return (dir_ / "log.jsonl").string(); }
    int connections() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The PEM files of a CA and of a server certificate it signed, made with OpenSSL's API.
struct TestCertificates {
    std::string ca, cert, key;
};
// Makes them in dir; the server's names are DNS and IP alternative names. Empty paths on failure.
TestCertificates make_test_certificates(const std::filesystem::path &dir, const std::string &tag,
                                        const std::vector<std::string> &dns, const std::vector<std::string> &ips);
