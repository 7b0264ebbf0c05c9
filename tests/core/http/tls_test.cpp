// TLS against openssl s_server with certificates made at run time by the openssl CLI:
// trust decisions and their texts, insecure mode, client identities (PEM, PKCS#12,
// legacy PKCS#12), and certificate rows checked against `openssl x509`.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/http/send_request.h"
#include "core/http/tls/pem_sections.h"
#include "core/http/transport_connect.h"
#include "core/http/tls/tls_config.h"
#include "core/http/tls/tls_inspection.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/http/transport_peers.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::PeerProcess;

std::string capture_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// Certificates for every case, made once per run in a private folder.
class TlsPeers : public ::testing::Test {
 protected:
  static inline std::unique_ptr<testing::TempDir> dir;
  static inline bool ready = false;
  static inline std::string skip_reason;

  static std::string path(const std::string& name) { return (dir->path() / name).string(); }

  static void SetUpTestSuite() {
    if (testing::find_program("openssl").empty()) {
      skip_reason = "openssl is not installed (scripts/install-deps installs it)";
      return;
    }
    dir = std::make_unique<testing::TempDir>();
    const std::string d = dir->path().string();
    const std::string script = R"(set -e
cd ")" + d + R"("
exec >gen.log 2>&1
cat > ca.cnf <<'CNF'
[ ca ]
default_ca = CA_default
[ CA_default ]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = policy_any
copy_extensions = copy
unique_subject = no
[ policy_any ]
commonName = supplied
CNF
touch index.txt; echo 1000 > serial
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Corvanite Test CA/O=Tests"
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > leaf.ext
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 20 -extfile leaf.ext
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout self.key -out self.pem -days 5 -subj "/CN=localhost" -addext subjectAltName=DNS:localhost
printf 'subjectAltName=DNS:other.example\n' > other.ext
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout other.key -out other.csr -subj "/CN=other.example"
openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out other.pem -days 20 -extfile other.ext
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout expired.key -out expired.csr -subj "/CN=localhost"
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -startdate 20200101000000Z -enddate 20200201000000Z -extfile leaf.ext -notext
openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj "/CN=client"
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 20
openssl pkcs12 -export -in client.pem -inkey client.key -passout pass:s3cret -out client.p12
openssl pkcs12 -export -legacy -in client.pem -inkey client.key -passout pass:s3cret -out legacy.P12
cat client.pem client.key > client-combined.pem
echo hello > index.html
)";
    std::ofstream(d + "/gen.sh") << script;
    if (!testing::run_shell("bash " + d + "/gen.sh")) {
      skip_reason = "certificate generation failed: " + testing::read_file_bytes(dir->path() / "gen.log");
      return;
    }
    ready = true;
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!ready) GTEST_SKIP() << skip_reason;
  }

  // s_server answering with files of the folder (-WWW); stopped with the test.
  std::uint16_t start_server(const std::string& cert, const std::string& key, std::vector<std::string> extra = {}) {
    const std::uint16_t port = testing::free_tcp_port();
    std::vector<std::string> argv{testing::find_program("openssl"), "s_server", "-accept",
                                  "127.0.0.1:" + std::to_string(port), "-cert", path(cert), "-key", path(key), "-WWW",
                                  "-quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<PeerProcess>(argv, path("s_server.log"), dir->path());
    EXPECT_TRUE(PeerProcess::wait_for_tcp(port)) << "s_server did not start";
    return port;
  }

  Result<HopResponse> get(std::uint16_t port, const std::function<void(HopRequest&)>& adjust = {},
                          const std::string& host = "localhost") {
    auto request = testing::hop_request(fmt::format("https://{}:{}/index.html", host, port), events);
    request.network.http_version = HttpVersionPreference::Http1;
    if (adjust) adjust(request);
    return testing::run_hop(runtime, std::move(request));
  }

  std::shared_ptr<testing::CollectedEvents> events = std::make_shared<testing::CollectedEvents>();
  Runtime runtime{2, 2};
  std::unique_ptr<PeerProcess> server_;
};

const std::string kUnknownIssuer =
    "TLS certificate is not trusted: unknown issuer (self-signed or missing intermediate). Add the CA in Network "
    "settings or enable 'Allow insecure TLS'";

TEST_F(TlsPeers, SelfSignedIsRejectedWithTheVerdictAndHost) {
  const auto port = start_server("self.pem", "self.key");
  auto result = get(port);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::TlsError);
  EXPECT_EQ(result.error().message, kUnknownIssuer + " [localhost]");
}

TEST_F(TlsPeers, InsecureModeConnectsUnverifiedAndSaysSo) {
  const auto port = start_server("self.pem", "self.key");
  auto result = get(port, [](HopRequest& r) { r.network.allow_insecure_tls = true; });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 200);
  EXPECT_NE(result->body.find("hello"), std::string::npos);
  ASSERT_TRUE(result->tls);
  EXPECT_FALSE(result->tls->verified);
  EXPECT_TRUE(result->tls->insecure_mode);
  EXPECT_EQ(result->tls->verification_error, kUnknownIssuer);
  ASSERT_EQ(result->tls->chain.size(), 1u);
  EXPECT_EQ(result->tls->chain[0].position, "leaf");
  EXPECT_TRUE(result->tls->chain[0].self_signed);
  EXPECT_NE(events->joined().find(" [UNVERIFIED - insecure mode]\n"), std::string::npos) << events->joined();
  EXPECT_TRUE(std::regex_search(events->joined(), std::regex("TLS Handshake: TLSv1\\.3 TLS_AES_\\w+ ALPN=none \\(")))
      << events->joined();
}

TEST_F(TlsPeers, ConnectionsShareTheirConfigurationsContextButNotItsVerdicts) {
  // One process: a rejection, an insecure success, a rejection again, all through the
  // same reused context; no verdict leaks from one connection into the next.
  const auto port = start_server("self.pem", "self.key");
  auto rejected = get(port);
  ASSERT_FALSE(rejected);
  auto insecure = get(port, [](HopRequest& r) { r.network.allow_insecure_tls = true; });
  ASSERT_TRUE(insecure) << insecure.error().message;
  EXPECT_EQ(insecure->tls->verification_error, kUnknownIssuer);
  auto again = get(port);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kUnknownIssuer + " [localhost]");
  const auto trusted_port = start_server("server.pem", "server.key");
  auto trusted = get(trusted_port, [](HopRequest& r) { r.network.ca_bundle_path = path("ca.pem"); });
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_TRUE(trusted->tls->verified);
  EXPECT_FALSE(trusted->tls->verification_error);

  TlsClientOptions options;
  options.ca_bundle_path = path("ca.pem");
  const auto first = build_tls_client_config(options).value();
  const auto second = build_tls_client_config(options).value();
  EXPECT_EQ(first.client_config.get(), second.client_config.get());
  EXPECT_NE(first.verdict.get(), second.verdict.get());
  options.alpn_protocols = {"h2"};
  EXPECT_NE(build_tls_client_config(options).value().client_config.get(), first.client_config.get());

  // A bundle file that changes is read again.
  const std::string copy = path("bundle-copy.pem");
  std::filesystem::copy_file(path("ca.pem"), copy, std::filesystem::copy_options::overwrite_existing);
  options.ca_bundle_path = copy;
  const auto before = build_tls_client_config(options).value();
  std::ofstream(copy, std::ios::app) << testing::read_file_bytes(dir->path() / "self.pem");
  const auto after = build_tls_client_config(options).value();
  EXPECT_NE(after.client_config.get(), before.client_config.get());
  EXPECT_EQ(after.ca_bundle_certificates.size(), before.ca_bundle_certificates.size() + 1);
}

TEST_F(TlsPeers, LiveProtocolConnectWarnsInInsecureMode) {
  const auto port = start_server("self.pem", "self.key");
  HopNetwork network;
  network.allow_insecure_tls = true;
  auto probe = [](Runtime& rt, HopNetwork net, std::uint16_t p)
      -> boost::asio::awaitable<Result<std::pair<std::vector<std::string>, TlsInspection>>> {
    std::vector<std::string> alpn(1, "http/1.1");  // a braced list here trips GCC 12's coroutine lowering
    auto connection = co_await connect_transport(rt, std::move(alpn), "[127.0.0.1]", std::move(net), "", p, true);
    if (!connection) co_return std::unexpected(std::move(connection).error());
    connection->stream.close();
    co_return std::pair{connection->warnings, *connection->tls};
  };
  auto future = boost::asio::co_spawn(boost::asio::make_strand(runtime.io()), probe(runtime, network, port),
                                      boost::asio::use_future);
  auto connected = testing::finish(future);
  ASSERT_TRUE(connected) << connected.error().message;
  // The self-signed certificate names localhost only: unknown issuer, then the name.
  ASSERT_EQ(connected->first.size(), 1u);
  EXPECT_TRUE(connected->first[0].starts_with("TLS certificate not verified (insecure mode): TLS certificate "))
      << connected->first[0];
  EXPECT_EQ(connected->second.sni, "127.0.0.1");
  EXPECT_FALSE(connected->second.verified);
}

TEST_F(TlsPeers, CaBundleMakesTheChainTrustedWithATrustStoreRoot) {
  const auto port = start_server("server.pem", "server.key");
  auto result = get(port, [](HopRequest& r) { r.network.ca_bundle_path = "  " + path("ca.pem") + " "; });
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(result->tls);
  const TlsInspection& tls = *result->tls;
  EXPECT_TRUE(tls.verified);
  EXPECT_FALSE(tls.verification_error);
  EXPECT_EQ(tls.sni, "localhost");
  EXPECT_EQ(tls.protocol_version, "TLSv1.3");
  EXPECT_EQ(tls.key_exchange_group, "X25519");
  ASSERT_EQ(tls.chain.size(), 2u);
  EXPECT_EQ(tls.chain[0].position, "leaf");
  EXPECT_EQ(tls.chain[0].source, "server");
  EXPECT_EQ(tls.chain[1].position, "root");
  EXPECT_EQ(tls.chain[1].source, "trust_store");
  EXPECT_EQ(tls.chain[1].common_name, "Corvanite Test CA");
  EXPECT_TRUE(tls.chain[1].is_ca);
  EXPECT_EQ(tls.chain[0].expiry_status, "expiring_soon");

  // The JSON form: members in order, nulls written.
  const auto json = serialize_tls_field(result->tls);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"protocol_version", "cipher_suite", "key_exchange_group", "alpn", "sni",
                                            "verified", "verification_error", "insecure_mode", "client_cert_sent",
                                            "chain"}));
  EXPECT_TRUE(json["alpn"].is_null());
  EXPECT_EQ(json["chain"][0].size(), 17u);
  EXPECT_EQ(serialize_tls_field(std::nullopt).dump(), "null");
}

TEST_F(TlsPeers, AlpnFollowsTheVersionPreference) {
  const auto h2_port = start_server("server.pem", "server.key", {"-alpn", "h2"});
  auto trusted = [&](HttpVersionPreference version) {
    return [&, version](HopRequest& r) {
      r.network.ca_bundle_path = path("ca.pem");
      r.network.http_version = version;
    };
  };
  // An h2-only server refuses an offer of http/1.1 alone with its alert.
  auto http1 = get(h2_port, trusted(HttpVersionPreference::Http1));
  ASSERT_FALSE(http1);
  EXPECT_EQ(http1.error().message,
            "TLS handshake with 'localhost' failed: Server aborted the TLS handshake with alert NoApplicationProtocol");

  const auto plain_port = start_server("server.pem", "server.key");
  auto http2 = get(plain_port, trusted(HttpVersionPreference::Http2));
  ASSERT_TRUE(http2) << http2.error().message;
  EXPECT_EQ(http2->warnings, std::vector<std::string>{"Server did not negotiate HTTP/2 via ALPN; fell back to HTTP/1.1"});
  auto auto_plain = get(plain_port, trusted(HttpVersionPreference::Auto));
  ASSERT_TRUE(auto_plain) << auto_plain.error().message;
  EXPECT_TRUE(auto_plain->warnings.empty());
}

TEST_F(TlsPeers, ChainRowsAgreeWithOpensslX509) {
  for (const std::string name : {"server.pem", "ca.pem"}) {
    SCOPED_TRACE(name);
    auto der = load_pem_certificates(path(name), "CA bundle");
    ASSERT_TRUE(der);
    auto row = describe_certificate(der->front(), "leaf", "server");
    ASSERT_TRUE(row);
    const std::string text = capture_output("openssl x509 -noout -text -in " + path(name));
    auto field = [&](const std::string& pattern) {
      std::smatch m;
      return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string("<missing>");
    };
    auto unspaced = [](std::string s) { return std::regex_replace(s, std::regex(" = "), "="); };
    EXPECT_EQ(row->subject, unspaced(field("Subject: ([^\\n]*)")));
    EXPECT_EQ(row->issuer, unspaced(field("Issuer: ([^\\n]*)")));
    EXPECT_EQ(row->signature_algorithm, field("Signature Algorithm: ([^\\n]*)"));
    EXPECT_EQ(std::to_string(row->public_key_bits), field("Public-Key: \\((\\d+) bit\\)"));
    EXPECT_EQ(row->public_key_algorithm, field("Public Key Algorithm: ([^\\n]*)") == "rsaEncryption" ? "RSA" : "EC");
    EXPECT_EQ(row->is_ca, text.find("CA:TRUE") != std::string::npos);
    // The serial: openssl writes the value's octets in lower case, without the 00 that DER
    // puts before a value whose top bit is set (the row keeps it).
    std::string serial = field("Serial Number:\\s*\\n\\s*([0-9a-f:]+)");
    for (auto& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (serial != "<MISSING>") {
      const bool top_bit_set = std::string_view("89ABCDEF").find(serial.front()) != std::string_view::npos;
      EXPECT_EQ(row->serial_number, (top_bit_set ? "00:" : "") + serial);
    }
    const std::string fingerprint = capture_output("openssl x509 -noout -fingerprint -sha256 -in " + path(name));
    EXPECT_EQ("sha256 Fingerprint=" + row->sha256_fingerprint + "\n", fingerprint);
    std::string sans = field("X509v3 Subject Alternative Name: *\\n\\s*([^\\n]*)");
    if (sans != "<missing>") {
      EXPECT_EQ(fmt::format("{}", fmt::join(row->subject_alt_names, ", ")),
                std::regex_replace(sans, std::regex("IP Address:"), "IP:"));
    } else {
      EXPECT_TRUE(row->subject_alt_names.empty());
    }
    // Validity end: "notAfter=Jan  1 00:00:00 2027 GMT" against the RFC 3339 text.
    const std::string end = capture_output("date -u -d \"$(openssl x509 -noout -enddate -in " + path(name) +
                                           " | cut -d= -f2)\" +%Y-%m-%dT%H:%M:%S+00:00");
    EXPECT_EQ(row->not_after + "\n", end);
  }
}

TEST_F(TlsPeers, ExpiredAndMismatchedCertificatesGiveTheirTexts) {
  {
    const auto port = start_server("expired.pem", "expired.key");
    auto result = get(port, [](HopRequest& r) { r.network.ca_bundle_path = path("ca.pem"); });
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::regex_match(result.error().message,
                                 std::regex("TLS certificate has EXPIRED \\(\\d+ days ago, on "
                                            "2020-02-01T00:00:00\\+00:00\\) \\[localhost\\]")))
        << result.error().message;
  }
  {
    const auto port = start_server("other.pem", "other.key");
    auto result = get(port, [](HopRequest& r) { r.network.ca_bundle_path = path("ca.pem"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "TLS certificate does not match host 'localhost' (certificate is for: other.example) [localhost]");
    // The same server by IP address.
    auto by_ip = get(port, [](HopRequest& r) { r.network.ca_bundle_path = path("ca.pem"); }, "127.0.0.1");
    ASSERT_FALSE(by_ip);
    EXPECT_EQ(by_ip.error().message,
              "TLS certificate does not match host '127.0.0.1' (certificate is for: other.example) [127.0.0.1]");
  }
}

TEST_F(TlsPeers, MutualTlsWithPemAndPkcs12Bundles) {
  const auto port = start_server("server.pem", "server.key", {"-Verify", "1", "-CAfile", path("ca.pem")});
  struct Case {
    std::string cert, key, passphrase;
  };
  const std::vector<Case> cases{
      {"client.pem", "client.key", ""},
      {"client-combined.pem", "", "ignored for PEM"},
      {"client.p12", "", "s3cret"},
      {"legacy.P12", "", "s3cret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    auto result = get(port, [&](HopRequest& r) {
      r.network.ca_bundle_path = path("ca.pem");
      r.network.client_cert_path = path(c.cert);
      r.network.client_key_path = c.key.empty() ? "" : path(c.key);
      r.client_cert_passphrase = c.passphrase;
    });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->tls->client_cert_sent);
  }
  // Without a client certificate the server refuses (TLS 1.3: its alert arrives after
  // the client's side of the handshake, so on the first read): a TLS failure that says
  // what to set, over HTTP/1.1 and HTTP/2 alike.
  const std::string expected =
      "TLS handshake with 'localhost' failed: Server aborted the TLS handshake with alert CertificateRequired. The "
      "server requires a client certificate: set \"Client certificate\" under TLS / certificates in the network "
      "settings";
  auto refused = get(port, [&](HopRequest& r) { r.network.ca_bundle_path = path("ca.pem"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::TlsError);
  EXPECT_EQ(refused.error().message, expected);
  const auto h2_port =
      start_server("server.pem", "server.key", {"-Verify", "1", "-verify_return_error", "-CAfile", path("ca.pem"), "-alpn", "h2"});
  auto refused_h2 = get(h2_port, [&](HopRequest& r) {
    r.network.ca_bundle_path = path("ca.pem");
    r.network.http_version = HttpVersionPreference::Http2;
  });
  ASSERT_FALSE(refused_h2);
  EXPECT_EQ(refused_h2.error().kind, CoreErrorKind::TlsError);
  EXPECT_EQ(refused_h2.error().message, expected);
}

// The same settings as a request tab carries them, through the whole send: trust, the
// insecure switch, the client identity and its passphrase all reach the connection.
TEST_F(TlsPeers, RequestNetworkSettingsReachTheConnection) {
  HttpEngineState state;
  auto send = [&](std::uint16_t port, const std::function<void(NetworkSettings&)>& adjust,
                  std::string passphrase = "") {
    RequestTabState tab = new_request_tab("tab-tls", "tls");
    tab.url = fmt::format("https://localhost:{}/index.html", port);
    tab.network.http_version = HttpVersionPref::Http1;
    adjust(tab.network);
    return testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab),
                                                     std::move(passphrase)));
  };
  {
    const auto port = start_server("self.pem", "self.key");
    auto refused = send(port, [](NetworkSettings&) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kUnknownIssuer + " [localhost]");
    auto insecure = send(port, [](NetworkSettings& n) { n.allow_insecure_tls = true; });
    ASSERT_TRUE(insecure) << insecure.error().message;
    EXPECT_EQ(insecure->status_code, 200);
  }
  const auto port = start_server("server.pem", "server.key", {"-Verify", "1", "-CAfile", path("ca.pem")});
  auto mutual = send(
      port,
      [&](NetworkSettings& n) {
        n.ca_bundle_path = path("ca.pem");
        n.client_cert_path = path("client.p12");
      },
      "s3cret");
  ASSERT_TRUE(mutual) << mutual.error().message;
  EXPECT_EQ(mutual->status_code, 200);
}

// The inspection travels in the execution result: chain rows and the verification
// outcome, and in insecure mode the warning that says why the certificate failed.
TEST_F(TlsPeers, TheResultCarriesTheInspection) {
  HttpEngineState state;
  auto send = [&](std::uint16_t port, const std::function<void(NetworkSettings&)>& adjust) {
    RequestTabState tab = new_request_tab("tab-tls-result", "tls");
    tab.url = fmt::format("https://localhost:{}/index.html", port);
    adjust(tab.network);
    return testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), ""));
  };
  {
    const auto port = start_server("server.pem", "server.key");
    auto trusted = send(port, [&](NetworkSettings& n) { n.ca_bundle_path = path("ca.pem"); });
    ASSERT_TRUE(trusted) << trusted.error().message;
    ASSERT_TRUE(trusted->tls);
    EXPECT_TRUE(trusted->tls->verified);
    EXPECT_TRUE(trusted->warnings.empty());
    const auto json = to_json(*trusted)["tls"];
    EXPECT_EQ(json, serialize_tls_field(trusted->tls));
    EXPECT_EQ(json["sni"], "localhost");
    EXPECT_EQ(json["verified"], true);
    ASSERT_EQ(json["chain"].size(), 2u);
    EXPECT_EQ(json["chain"][0]["position"], "leaf");
    EXPECT_EQ(json["chain"][0]["common_name"], "localhost");
    EXPECT_EQ(json["chain"][1]["source"], "trust_store");
    EXPECT_GT(trusted->timing.tls_handshake_us, 0u);
  }
  const auto port = start_server("self.pem", "self.key");
  auto insecure = send(port, [](NetworkSettings& n) { n.allow_insecure_tls = true; });
  ASSERT_TRUE(insecure) << insecure.error().message;
  ASSERT_TRUE(insecure->tls);
  EXPECT_FALSE(insecure->tls->verified);
  EXPECT_EQ(insecure->tls->verification_error, kUnknownIssuer);
  EXPECT_EQ(insecure->warnings, std::vector<std::string>{"TLS certificate not verified (insecure mode): " + kUnknownIssuer});
  EXPECT_EQ(to_json(*insecure)["tls"]["verification_error"], kUnknownIssuer);
}

TEST_F(TlsPeers, ClientIdentityErrorsNameTheFile) {
  struct Case {
    std::string cert, key, passphrase, expected;
  };
  const std::vector<Case> cases{
      {"client.p12", "", "wrong", "Cannot open PKCS#12 bundle '{cert}' (wrong passphrase?): MAC verification failed"},
      {"legacy.P12", "", "", "Cannot open PKCS#12 bundle '{cert}' (wrong passphrase?): MAC verification failed"},
      {"client.pem", "ca.pem", "",
       "Cannot read private key from '{key}': no private key section found. Encrypted PEM keys are not supported; use "
       "a .pfx file instead."},
      {"client.pem", "server.key", "", "Client certificate and key do not match: "},
      {"missing.p12", "", "", "Cannot read client certificate '{cert}': No such file or directory"},
      {"index.html", "", "", "No certificates found in client certificate '{cert}'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    TlsClientOptions options;
    options.client_cert_path = path(c.cert);
    options.client_key_path = c.key.empty() ? "" : path(c.key);
    options.client_cert_passphrase = c.passphrase;
    auto setup = build_tls_client_config(options);
    ASSERT_FALSE(setup);
    std::string expected = std::regex_replace(c.expected, std::regex("\\{cert\\}"), path(c.cert));
    expected = std::regex_replace(expected, std::regex("\\{key\\}"), c.key.empty() ? "" : path(c.key));
    EXPECT_TRUE(setup.error().message.starts_with(expected)) << setup.error().message;
    EXPECT_EQ(setup.error().kind, CoreErrorKind::InvalidConfig);
  }
}

TEST(TlsConfig, CaBundleTextsAndServerNames) {
  testing::TempDir dir;
  std::ofstream(dir / "key-only.pem") << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  std::ofstream(dir / "broken.pem") << "-----BEGIN CERTIFICATE-----\nAAAA\n";
  struct Case {
    std::string file, expected;
  };
  const std::vector<Case> cases{
      {"key-only.pem", "No certificates found in CA bundle '{}'"},
      {"broken.pem", "Invalid PEM in CA bundle '{}': missing section end marker: -----END CERTIFICATE-----"},
      {"absent.pem", "Cannot read CA bundle '{}': I/O error: No such file or directory"},
  };
  for (const auto& c : cases) {
    TlsClientOptions options;
    options.ca_bundle_path = (dir / c.file).string();
    auto setup = build_tls_client_config(options);
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().message, fmt::format(fmt::runtime(c.expected), (dir / c.file).string()));
  }
  TlsClientOptions blank;
  blank.ca_bundle_path = "   ";
  EXPECT_TRUE(build_tls_client_config(blank));

  EXPECT_TRUE(tls_server_name("::1").value().is_ip);
  EXPECT_FALSE(tls_server_name("api.example.com").value().is_ip);
  EXPECT_EQ(tls_server_name("bad host").error().message, "'bad host' is not a valid TLS server name");
}

TEST(TlsTexts, AlertsTimesAndHandshakeErrors) {
  EXPECT_EQ(tls_alert_name(40), "HandshakeFailure");
  EXPECT_EQ(tls_alert_name(48), "UnknownCA");
  EXPECT_EQ(rfc3339_seconds(1738367999), "2025-01-31T23:59:59+00:00");
  VerdictSlot empty, filled;
  filled.record("TLS certificate has been revoked");
  EXPECT_EQ(tls_handshake_error(0, "Connection reset by peer", filled, "h").message,
            "TLS certificate has been revoked [h]");
  EXPECT_EQ(tls_handshake_error(0, "Connection reset by peer", empty, "h").message,
            "TLS handshake with 'h' failed: Connection reset by peer");
}

}  // namespace
}  // namespace corvanite
