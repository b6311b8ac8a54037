// A lobby on another machine: inside a namespace of its own the fake lobby listens on 10.77.0.2;
// plain "ws://" to it sends nothing (the lobby sees no connection), "wss://" signs in.
#include <gtest/gtest.h>

#include <string>

#include "psx_test_netns.h"
#include "psx_test_tempdir.h"
#include "znet_fake_lobby.h"

namespace {

TEST(AccountNetns, PlainToAnotherMachineSendsNothingAndTlsSignsIn) {
    std::string why;
    if (!psx_netns_isolated_available(&why)) GTEST_SKIP() << why;
    PsxTempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path(), "ns", {}, {"10.77.0.2"});
    ASSERT_FALSE(certs.ca.empty());
    const PsxRunOutput r = psx_netns_run_isolated({PYTHON3_BIN, ZNET_ACCOUNT_NETNS, ZNET_ACCOUNT_PROBE,
                                                   ZNET_FAKE_LOBBY, certs.cert, certs.key, certs.ca,
                                                   dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("plain: connections=0 state=3 error=Could not reach the lobby server to start the sign-in."),
              std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("tls: connections=2 state=2 error= session=sess-ns"), std::string::npos) << r.out << r.err;
}

}  // namespace
