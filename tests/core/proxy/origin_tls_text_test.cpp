// What the capture log and the client's 502 say when the handshake with an origin fails:
// a refused certificate names the proxy's own switch, not the send road's settings.

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/http/tls/tls_inspection.h"
#include "core/proxy/upstream.h"

namespace corvanite {
namespace {

// Each case passes a CoreError to origin_tls_failure_text and compares the text with display() of
// the same error carrying the expected message. The switch's sentence is spelled out here, so
// rewording it in the tested text fails the cases that expect it.
constexpr std::string_view kSwitch =
    "Turn on \"Accept invalid server certificates\" in the Capture Proxy sidebar to forward to it anyway";

TEST(OriginTlsText, RefusedCertificatesNameTheProxysSwitchAndOtherFailuresStayAsTheyAre) {
  struct Case {
    const char* name;
    CoreError error;
    std::string expected_message;  //!< after the kind's phrase
  };
  // Built from the send road's own hint constant, so this input follows any rewording of it. The
  // hint stands between the reason and the host, just where the expected text has the switch.
  const std::string untrusted = fmt::format(
      "TLS certificate is not trusted: unknown issuer (self-signed or missing intermediate). {} [api.test]",
      kSendRoadTrustHint);
  // Kind and text both matter: the same revoked message gains the switch as a TlsError and stays
  // unchanged as a NetworkError, while a TlsError about an alert gains nothing. A bracketed host
  // stays last, so "b.test) [a.test]" becomes "b.test). Turn on ... [a.test]"; the untrusted text
  // already has its full stop and gets no second one.
  const std::vector<Case> cases{
      {"an issuer nobody trusts: the send road's hint is replaced", {CoreErrorKind::TlsError, untrusted},
       fmt::format("TLS certificate is not trusted: unknown issuer (self-signed or missing intermediate). {} [api.test]",
                   kSwitch)},
      {"an expired certificate gets the switch before the host",
       {CoreErrorKind::TlsError, "TLS certificate has EXPIRED (3 days ago, on 2026-01-01T00:00:00+00:00) [api.test]"},
       fmt::format("TLS certificate has EXPIRED (3 days ago, on 2026-01-01T00:00:00+00:00). {} [api.test]", kSwitch)},
      {"a certificate for another host",
       {CoreErrorKind::TlsError, "TLS certificate does not match host 'a.test' (certificate is for: b.test) [a.test]"},
       fmt::format("TLS certificate does not match host 'a.test' (certificate is for: b.test). {} [a.test]", kSwitch)},
      {"a refusal without the host at the end", {CoreErrorKind::TlsError, "TLS certificate has been revoked"},
       fmt::format("TLS certificate has been revoked. {}", kSwitch)},
      {"an alert of the server has no switch to name",
       {CoreErrorKind::TlsError, "TLS handshake with 'api.test' failed: Server aborted the TLS handshake with alert "
                                 "HandshakeFailure"},
       "TLS handshake with 'api.test' failed: Server aborted the TLS handshake with alert HandshakeFailure"},
      {"another kind is left alone", {CoreErrorKind::NetworkError, "TLS certificate has been revoked"},
       "TLS certificate has been revoked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy keeps the input's kind, so display() supplies that kind's phrase and the cases list
    // only what follows it.
    CoreError expected = c.error;
    expected.message = c.expected_message;
    EXPECT_EQ(origin_tls_failure_text(c.error), expected.display());
  }
}

}  // namespace
}  // namespace corvanite
