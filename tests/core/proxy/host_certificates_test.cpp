// The certificates the root CA makes for intercepted hosts, read by Debian's tools
// (openssl x509 and verify, GnuTLS's certtool) and by OpenSSL's own API: what each
// certificate carries, which hosts share one, what the cache keeps and evicts, and what a
// new CA does to it.

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/proxy/ca/host_certificates.h"
#include "core/proxy/ca/root_ca.h"
#include "core/proxy/root_ca_loading.h"
#include "core/util/text.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::shell_output;
using testing::shell_quote;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

//! The leaf certificate a server context presents.
X509* leaf_of(const HostTlsContext& context) { return SSL_CTX_get0_certificate(context.get()); }

std::string serial_of(const HostTlsContext& context) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(leaf_of(context));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                     static_cast<std::size_t>(ASN1_STRING_length(serial)));
}

std::string leaf_pem(const HostTlsContext& context) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, leaf_of(context));
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

class HostCertificates : public testing::ProxyFixture {
 protected:
  std::shared_ptr<const RootCa> ca() {
    auto loaded = load();
    EXPECT_TRUE(loaded) << loaded.error().display();
    return loaded ? *loaded : nullptr;
  }
  Result<HostTlsContext> issue(const RootCa& root, std::string_view host) {
    return issue_leaf_certificate(root, host, engine.proxy->ca_clock());
  }
};

TEST_F(HostCertificates, ALeafCarriesItsTableAndDebiansToolsAcceptIt) {
  engine.proxy->ca_clock = [] { return std::chrono::system_clock::now(); };
  const auto root = ca();
  ASSERT_TRUE(root);
  auto context = issue(*root, "api.example.test");
  ASSERT_TRUE(context) << context.error().display();
  const auto leaf_file = dir.path() / "leaf.pem";
  std::ofstream(leaf_file) << leaf_pem(*context);
  const std::string leaf = shell_quote(leaf_file.string());
  const std::string root_file = shell_quote(ca_file().string());

  const std::string text = shell_output("openssl x509 -in " + leaf + " -noout -text");
  EXPECT_TRUE(contains(text, "Subject: CN = api.example.test, O = Corvanite proxy\n")) << text;
  EXPECT_TRUE(contains(text, "Issuer: CN = Corvanite Local Root CA " + stored_record().id +
                                 ", O = Corvanite, OU = Local HTTPS debugging proxy\n"))
      << text;
  EXPECT_TRUE(contains(text, "X509v3 Subject Alternative Name: \n                DNS:api.example.test\n")) << text;
  EXPECT_TRUE(contains(text, "X509v3 Key Usage: critical\n                Digital Signature\n")) << text;
  EXPECT_TRUE(contains(text, "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n")) << text;
  EXPECT_FALSE(contains(text, "Basic Constraints")) << text;
  EXPECT_TRUE(contains(text, "Signature Algorithm: ecdsa-with-SHA256")) << text;
  // The authority key identifier is the root's subject key identifier.
  const std::string root_ski = shell_output("openssl x509 -in " + root_file + " -noout -ext subjectKeyIdentifier");
  const std::string leaf_aki = shell_output("openssl x509 -in " + leaf + " -noout -ext authorityKeyIdentifier");
  const std::string ski = root_ski.substr(root_ski.find('\n') + 1);
  ASSERT_FALSE(std::string(trim_ascii_whitespace(ski)).empty()) << root_ski;
  EXPECT_TRUE(contains(leaf_aki, std::string(trim_ascii_whitespace(ski)))) << leaf_aki << " vs " << root_ski;
  // Validity: midnight UTC of the day 48 hours back, for 365 days.
  const auto first_day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() - std::chrono::hours(48));
  const std::chrono::year_month_day first{first_day};
  const std::chrono::year_month_day last{first_day + std::chrono::days(365)};
  const std::string dates = shell_output("openssl x509 -in " + leaf + " -noout -startdate -enddate -dateopt iso_8601");
  auto day_text = [](const std::chrono::year_month_day& d) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
  };
  EXPECT_EQ(dates, "notBefore=" + day_text(first) + " 00:00:00Z\nnotAfter=" + day_text(last) + " 00:00:00Z\n");

  EXPECT_EQ(shell_output("openssl verify -purpose sslserver -CAfile " + root_file + " " + leaf + " 2>&1"),
            leaf_file.string() + ": OK\n");
  const std::string gnutls = shell_output("certtool --verify --load-ca-certificate " + root_file +
                                          " --verify-hostname api.example.test --infile " + leaf + " 2>&1");
  EXPECT_TRUE(contains(gnutls, "Chain verification output: Verified.")) << gnutls;
}

TEST_F(HostCertificates, SpellingsOfOneHostShareALeafAndAddressesGetAddressNames) {
  const auto root = ca();
  ASSERT_TRUE(root);
  auto first = issue(*root, "Example.COM");
  ASSERT_TRUE(first) << first.error().display();
  for (const std::string_view spelling : {"example.com.", "example.com", "EXAMPLE.com:443"}) {
    SCOPED_TRACE(spelling);
    auto again = issue(*root, spelling);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first->get());
    EXPECT_EQ(serial_of(*again), serial_of(*first));
  }
  EXPECT_EQ(root->leaf_cache.size(), 1u);

  struct Case {
    std::string host;
    std::string san;
    bool has_cn;
  };
  const std::string long_name = std::string(58, 'a') + ".x.test";  // 65 bytes: no common name
  const std::string seventy = std::string(63, 'b') + ".y.test";    // 70 bytes
  for (const Case& c : std::vector<Case>{{"127.0.0.1", "IP Address:127.0.0.1", true},
                                         {"[::1]", "IP Address:0:0:0:0:0:0:0:1", true},
                                         {long_name, "DNS:" + long_name, false},
                                         {seventy, "DNS:" + seventy, false},
                                         {std::string(56, 'c') + ".z.test", "DNS:" + std::string(56, 'c') + ".z.test", true}}) {
    SCOPED_TRACE(c.host);
    auto context = issue(*root, c.host);
    ASSERT_TRUE(context) << context.error().display();
    const auto file = dir.path() / "leaf.pem";
    std::ofstream(file) << leaf_pem(*context);
    const std::string text = shell_output("openssl x509 -in " + shell_quote(file.string()) + " -noout -text");
    EXPECT_TRUE(contains(text, "X509v3 Subject Alternative Name: \n                " + c.san + "\n")) << text;
    EXPECT_EQ(contains(text, "Subject: CN = "), c.has_cn) << text;
    EXPECT_TRUE(contains(text, "O = Corvanite proxy")) << text;
  }

  const std::size_t cached = root->leaf_cache.size();
  auto refused = issue(*root, "bücher.example");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::TlsError);
  EXPECT_TRUE(refused.error().message.starts_with("Certificate generation failed: ")) << refused.error().message;
  EXPECT_EQ(root->leaf_cache.size(), cached);
  auto empty = issue(*root, "  ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "No host name to issue a certificate for");
}

// One DNS name or one address, nothing a certificate would name otherwise or too widely:
// a wildcard, a space, a control character or another one outside letters, digits,
// hyphens and underscores, an empty label, a name over 253 bytes. Names that clients reach
// though a strict DNS name refuses them (an underscore, a hyphen at a label's edge, a
// label over 63 bytes) get their certificate.
TEST_F(HostCertificates, OnlyASingleDnsNameOrAddressGetsACertificate) {
  const auto root = ca();
  ASSERT_TRUE(root);
  const std::string label63 = std::string(63, 'a');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'd');
  struct Case {
    std::string host;
    bool issued;
  };
  for (const Case& c : std::vector<Case>{{"*.example.test", false},
                                         {"*", false},
                                         {"a*b.example.test", false},
                                         {"a b.example.test", false},
                                         {"a\tb.example.test", false},
                                         {"a\x01b.example.test", false},
                                         {"a,b.example.test", false},
                                         {"a..example.test", false},
                                         {".example.test", false},
                                         {name253 + "e", false},
                                         {"fe80::1%eth0", false},
                                         {"a_b.example.test", true},
                                         {"_service._tcp.example.test", true},
                                         {"-a.example.test", true},
                                         {"a-.example.test", true},
                                         {std::string(64, 'a') + ".test", true},
                                         {"xn--bcher-kva.example", true},
                                         {"a-b.example.test", true},
                                         {"localhost", true},
                                         {label63 + ".test", true},
                                         {name253, true},
                                         {"10.1.2.3", true},
                                         {"[2001:db8::1]", true}}) {
    SCOPED_TRACE(c.host);
    const std::size_t cached = root->leaf_cache.size();
    auto issued = issue(*root, c.host);
    EXPECT_EQ(issued.has_value(), c.issued) << (issued ? "" : issued.error().message);
    if (c.issued) continue;
    EXPECT_EQ(issued.error().kind, CoreErrorKind::TlsError);
    EXPECT_EQ(issued.error().message,
              "Certificate generation failed: the host is not a single DNS name or IP address");
    EXPECT_EQ(root->leaf_cache.size(), cached);
  }
}

TEST_F(HostCertificates, TheCacheEvictsTheLeastRecentlyUsedHostAndANewCaStartsAfresh) {
  const auto root = ca();
  ASSERT_TRUE(root);
  std::vector<HostTlsContext> first_round;
  for (std::size_t i = 0; i < kHostCertCacheCapacity; ++i) {
    auto context = issue(*root, "h" + std::to_string(i) + ".test");
    ASSERT_TRUE(context);
    first_round.push_back(*context);
  }
  // h0 is used again, so h1 is now the least recently used.
  auto h0 = issue(*root, "h0.test");
  ASSERT_TRUE(h0);
  EXPECT_EQ(h0->get(), first_round[0].get());
  ASSERT_TRUE(issue(*root, "newcomer.test"));
  EXPECT_EQ(root->leaf_cache.size(), kHostCertCacheCapacity);
  auto again0 = issue(*root, "h0.test");
  EXPECT_EQ(again0->get(), first_round[0].get()) << "the host used last was evicted";
  auto again1 = issue(*root, "h1.test");
  EXPECT_NE(again1->get(), first_round[1].get()) << "the least recently used host stayed";

  auto renewed = testing::run_sync(*engine.runtime, regenerate_root_ca(*engine.proxy, engine.runtime->blocking_pool()));
  ASSERT_TRUE(renewed) << renewed.error().display();
  auto on_new = issue(**renewed, "h0.test");
  ASSERT_TRUE(on_new);
  EXPECT_NE(on_new->get(), first_round[0].get());
  char issuer[512];
  X509_NAME_oneline(X509_get_issuer_name(leaf_of(*on_new)), issuer, sizeof issuer);
  EXPECT_TRUE(contains(issuer, stored_record().id)) << issuer;
}

}  // namespace
}  // namespace corvanite
