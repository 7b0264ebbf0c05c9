// The targets of a load test prepared against a real engine and real peers on loopback
// (nginx from its own config, the built-in test server on a free port, a python3 listener
// whose backlog is full): URLs, endpoints shared by key, the TLS and HTTP/2 decisions of
// the probe, the warnings in order, the labels and the errors of a target that cannot run.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/targets.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/secret_vault.h"
#include "tests/core/loadtest/load_client_peers.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using testing::LoadNginx;
using testing::PythonPeer;

std::string scheme_url(std::uint16_t port, const std::string& path, const std::string& scheme = "http") {
  return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

RequestTabState http_tab(std::string url, std::string name = "Req") {
  RequestTabState tab = new_request_tab("tab-1", std::move(name));
  tab.url = std::move(url);
  tab.auth.type = AuthType::None;
  return tab;
}

SavedRequestItem saved_request(std::string id, const RequestTabState& tab, std::optional<std::string> folder = {}) {
  SavedRequestItem saved;
  saved.id = std::move(id);
  saved.collection_id = "col-1";
  saved.folder_path = std::move(folder);
  saved.name = tab.name;
  saved.method = tab.method;
  saved.url = tab.url;
  saved.headers = tab.headers;
  saved.body = tab.body;
  saved.body_mode = tab.body_mode;
  saved.form_data = tab.form_data;
  saved.network = tab.network;
  saved.network_inherit = false;
  saved.auth = tab.auth;
  saved.pre_request_script = tab.pre_request_script;
  saved.test_script = tab.test_script;
  saved.protocol = tab.protocol;
  return saved;
}

LoadPlan plan_for(std::uint32_t vus) {
  LoadProfile profile;
  profile.kind = LoadProfileKind::Fixed;
  profile.vus = vus;
  profile.duration_ms = 1000;
  auto plan = build_load_plan(profile);
  EXPECT_TRUE(plan) << plan.error().message;
  return *plan;
}

class LoadTargetsTest : public testing::EngineFixture {
 protected:
  static void SetUpTestSuite() { nginx = new LoadNginx(); }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }

  Result<LoadTargets> prepare(LoadTestConfig config, std::uint32_t vus = 10,
                              std::chrono::milliseconds probe_limit = kLoadProbeLimit) {
    auto future = asio::co_spawn(engine.runtime->executor(),
                                 prepare_load_targets(engine, std::move(config), plan_for(vus), probe_limit),
                                 asio::use_future);
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the preparation did not end";
      std::abort();
    }
    return future.get();
  }
  Result<LoadTargets> prepare_tab(RequestTabState tab, std::uint32_t vus = 10) {
    LoadTestConfig config;
    config.target = LoadRequestTarget{std::move(tab)};
    return prepare(std::move(config), vus);
  }
  //! A collection "Shop" of these requests, registered in the engine's store.
  void add_collection(std::vector<SavedRequestItem> requests) {
    CollectionSummary summary;
    summary.id = "col-1";
    summary.name = "Shop";
    summary.requests = std::move(requests);
    update_collection_cache(*engine.collections, std::move(summary));
  }
  Result<LoadTargets> prepare_collection(std::optional<std::string> folder = {}, std::vector<std::string> ids = {}) {
    LoadTestConfig config;
    config.target = LoadCollectionTarget{"col-1", std::move(folder), std::move(ids)};
    return prepare(std::move(config));
  }

  //! One exchange of the template over the prepared endpoint.
  LoadSendResult send_once(LoadTargets& targets, std::size_t request = 0) {
    auto send = [&targets, request]() -> asio::awaitable<LoadSendResult> {
      LoadConnectionSlots slots(targets.endpoints.size());
      auto shard = new_load_stats_shard(targets.requests.size());
      const LoadSampleState samples{{{200, 299}}};
      const LoadRequestTemplate& t = targets.requests[request];
      co_return co_await load_client_send(t, *targets.endpoints[t.endpoint], slots, shard, samples, 0);
    };
    auto future = asio::co_spawn(engine.runtime->executor(), send(), asio::use_future);
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) std::abort();
    return future.get();
  }

  static LoadNginx* nginx;
};
LoadNginx* LoadTargetsTest::nginx = nullptr;

TEST_F(LoadTargetsTest, UrlsAndTabsThatCannotRunAreRefusedWithTheirMessages) {
  const std::uint16_t refused = testing::free_tcp_port();
  struct Case {
    std::string what;
    RequestTabState tab;
    CoreErrorKind kind;
    std::string message;  //!< exact, or the start when `prefix`
    bool prefix = false;
  };
  RequestTabState websocket = http_tab("ws://127.0.0.1:9/feed", "Feed");
  websocket.protocol = RequestProtocol::Websocket;
  RequestTabState blank_named = http_tab("  ws://127.0.0.1:9/feed ", "  ");
  blank_named.protocol = RequestProtocol::Grpc;
  RequestTabState subscription = http_tab(scheme_url(nginx->port, "/ok"));
  subscription.protocol = RequestProtocol::Graphql;
  subscription.body = "subscription { ticks }";
  RequestTabState bad_header = http_tab(scheme_url(nginx->port, "/ok"));
  bad_header.headers.push_back({"", "X Bad", "v", "", true});
  RequestTabState bad_value = http_tab(scheme_url(nginx->port, "/ok"));
  bad_value.headers.push_back({"", " X-Bell ", "a\x7f", "", true});
  const std::vector<Case> cases = {
      {"ftp", http_tab("ftp://files.test/x"), CoreErrorKind::InvalidConfig,
       "Load tests send HTTP requests; 'ftp://' URLs are not supported."},
      {"websocket", websocket, CoreErrorKind::InvalidConfig,
       "Load tests send HTTP requests; 'Feed' is a Websocket request."},
      {"blank name", blank_named, CoreErrorKind::InvalidConfig,
       "Load tests send HTTP requests; 'ws://127.0.0.1:9/feed' is a Grpc request."},
      {"empty url", http_tab("  "), CoreErrorKind::InvalidConfig, "The request URL is empty."},
      {"bad url", http_tab("http://exa mple/"), CoreErrorKind::InvalidConfig, "Invalid URL 'http://exa mple/': ", true},
      {"subscription", subscription, CoreErrorKind::InvalidConfig,
       "This operation is a subscription: click Subscribe to run it over WebSocket."},
      {"header name", bad_header, CoreErrorKind::InvalidConfig, "Invalid header name 'X Bad'"},
      {"header value", bad_value, CoreErrorKind::InvalidConfig, "Header ' X-Bell ' has an invalid value"},
      {"refused", http_tab(scheme_url(refused, "/ok")), CoreErrorKind::NetworkError,
       "Could not connect to 127.0.0.1:" + std::to_string(refused) + " (127.0.0.1:" + std::to_string(refused) +
           ": Connection refused). Is the server running?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = prepare_tab(c.tab);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, c.kind);
    if (c.prefix) {
      EXPECT_TRUE(prepared.error().message.starts_with(c.message)) << prepared.error().message;
    } else {
      EXPECT_EQ(prepared.error().message, c.message);
    }
  }
}

TEST_F(LoadTargetsTest, UrlWithoutSchemeIsSentOverHttpAndTheLabelKeepsItAsWritten) {
  RequestTabState tab = http_tab("  localhost:" + std::to_string(nginx->port) + "/ok ");
  auto prepared = prepare_tab(tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_EQ(prepared->requests.size(), 1u);
  EXPECT_EQ(prepared->requests[0].url, "http://localhost:" + std::to_string(nginx->port) + "/ok");
  EXPECT_EQ(prepared->target_label, "GET localhost:" + std::to_string(nginx->port) + "/ok");
  EXPECT_TRUE(prepared->warnings.empty());
  ASSERT_EQ(prepared->endpoints.size(), 1u);
  EXPECT_EQ(prepared->endpoints[0]->host, "localhost");
  EXPECT_FALSE(prepared->endpoints[0]->tls);
  const auto& addresses = prepared->endpoints[0]->addresses;
  EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(), [](const auto& a) {
    return a.address().to_string() == "127.0.0.1" && a.port() == nginx->port;
  }));
}

TEST_F(LoadTargetsTest, RequestsShareAnEndpointByKeyAndHttpsGetsItsOwn) {
  RequestTabState a = http_tab(scheme_url(nginx->port, "/ok"), "A");
  RequestTabState b = http_tab(scheme_url(nginx->port, "/missing?x=1"), "B");
  b.method = HttpMethod::Post;
  RequestTabState c = http_tab(scheme_url(nginx->tls_port, "/ok", "https"), "C");
  c.network.ca_bundle_path = nginx->certificate().string();
  add_collection({saved_request("r1", a), saved_request("r2", b), saved_request("r3", c)});
  auto prepared = prepare_collection();
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->target_label, "Shop (3 requests)");
  ASSERT_EQ(prepared->requests.size(), 3u);
  ASSERT_EQ(prepared->endpoints.size(), 2u);
  EXPECT_EQ(prepared->requests[0].endpoint, 0u);
  EXPECT_EQ(prepared->requests[1].endpoint, 0u);
  EXPECT_EQ(prepared->requests[2].endpoint, 1u);
  EXPECT_EQ(prepared->requests[1].method, "POST");
  EXPECT_TRUE(prepared->endpoints[1]->tls);
  // Every template reaches its server.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(send_once(*prepared, i)) << i;
}

TEST(LoadEndpointKeyTest, EqualSettingsMeetAndDifferentOnesNever) {
  auto key = [](const std::string& text, const NetworkSettings& network = {}) {
    auto url = url::parse_url(text);
    EXPECT_TRUE(url) << text;
    return load_endpoint_key(*url, url->port_or_default().value_or(80), network);
  };
  EXPECT_EQ(key("http://api.test/a"), key("http://api.test:80/b"));
  EXPECT_NE(key("http://api.test/a"), key("https://api.test/a"));
  EXPECT_NE(key("http://api.test/a"), key("http://api.test:8080/a"));
  NetworkSettings ca_with_bar;
  ca_with_bar.ca_bundle_path = "a|b";
  ca_with_bar.client_cert_path = "c";
  NetworkSettings cert_with_bar;
  cert_with_bar.ca_bundle_path = "a";
  cert_with_bar.client_cert_path = "b|c";
  EXPECT_NE(key("https://api.test/", ca_with_bar), key("https://api.test/", cert_with_bar));
  NetworkSettings disabled_override;
  disabled_override.resolve_overrides.push_back({"id", "api.test", 0, "10.0.0.1", false});
  EXPECT_EQ(key("http://api.test/"), key("http://api.test/", disabled_override));
  NetworkSettings enabled_override = disabled_override;
  enabled_override.resolve_overrides[0].enabled = true;
  EXPECT_NE(key("http://api.test/"), key("http://api.test/", enabled_override));
  NetworkSettings servers_ab;
  servers_ab.dns_servers = {"10.0.0.1", "10.0.0.2"};
  NetworkSettings servers_ba;
  servers_ba.dns_servers = {"10.0.0.2", "10.0.0.1"};
  EXPECT_NE(key("http://api.test/", servers_ab), key("http://api.test/", servers_ba));
  NetworkSettings http2;
  http2.http_version = HttpVersionPref::Http2;
  EXPECT_NE(key("http://api.test/"), key("http://api.test/", http2));
  // What does not shape a connection stays out of the key.
  NetworkSettings other;
  other.timeout_ms = 5;
  other.client_cert_passphrase = "secret";
  other.proxy_mode = ProxyMode::Http;
  other.proxy_url = "http://127.0.0.1:3128";
  EXPECT_EQ(key("http://api.test/"), key("http://api.test/", other));
}

TEST(LoadHttp2SlotCountTest, OneSlotPerSixtyFourUsers) {
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {{0, 1}, {1, 1}, {64, 1}, {65, 2}, {128, 2},
                                                                     {129, 3}, {200, 4}, {5000, 79}};
  for (const auto& [vus, slots] : cases) EXPECT_EQ(load_http2_slot_count(vus), slots) << vus;
}

TEST_F(LoadTargetsTest, TheProbeDecidesHttp2AndThePoolFollowsTheLargestUserCount) {
  struct Case {
    std::string what;
    std::string url;
    HttpVersionPref version;
    bool http2;
    std::size_t slots;
  };
  const std::vector<Case> cases = {
      {"ssl http2", scheme_url(nginx->tls_h2_port, "/ok", "https"), HttpVersionPref::Auto, true, 4},
      {"ssl only", scheme_url(nginx->tls_port, "/ok", "https"), HttpVersionPref::Auto, false, 0},
      {"ssl http2, http1 asked", scheme_url(nginx->tls_h2_port, "/ok", "https"), HttpVersionPref::Http1, false, 0},
      {"h2c", scheme_url(nginx->h2c_port, "/ok"), HttpVersionPref::Http2, true, 4},
      {"plain", scheme_url(nginx->port, "/ok"), HttpVersionPref::Auto, false, 0},
  };
  const std::size_t logged_before = nginx->log().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestTabState tab = http_tab(c.url);
    tab.network.ca_bundle_path = nginx->certificate().string();
    tab.network.http_version = c.version;
    auto prepared = prepare_tab(tab, 200);
    ASSERT_TRUE(prepared) << prepared.error().message;
    const LoadEndpoint& endpoint = *prepared->endpoints.at(0);
    EXPECT_EQ(endpoint.http2, c.http2);
    EXPECT_EQ(endpoint.http2_pool.size(), c.slots);
    auto sent = send_once(*prepared);
    EXPECT_TRUE(sent) << sent.error().kind << ": " << sent.error().message;
  }
  // A probe only connects: nginx logged the sends and nothing else.
  ASSERT_TRUE(nginx->wait_for_log(logged_before + cases.size()));
  EXPECT_EQ(nginx->log().size(), logged_before + cases.size());
}

TEST_F(LoadTargetsTest, HostThatNeverAnswersFailsAfterTheProbeLimit) {
  PythonPeer silent(testing::kFullBacklogPeer);
  LoadTestConfig config;
  config.target = LoadRequestTarget{http_tab(scheme_url(silent.port, "/"))};
  auto prepared = prepare(std::move(config), 10, std::chrono::seconds(1));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), (CoreError{CoreErrorKind::NetworkError,
                                         "Connecting to 127.0.0.1:" + std::to_string(silent.port) +
                                             " timed out after 1 s"}));
}

TEST_F(LoadTargetsTest, WarningsComeOnceEachInTheOrderTheyArose) {
  RequestTabState first = http_tab(scheme_url(nginx->port, "/ok"), "First");
  first.headers.push_back({"", "X-Token", "{{token}}", "", true});
  first.pre_request_script = "pm.environment.set('a', 1)";
  first.auth.type = AuthType::Digest;
  first.auth.digest.username = "u";
  first.auth.digest.password = "p";
  RequestTabState second = http_tab(scheme_url(nginx->port, "/ok?second"), " ");
  second.headers.push_back({"", "X-Token", "{{token}}", "", true});
  second.headers.push_back({"", "X-Other", "{{other}}", "", true});
  second.test_script = "pm.test('x', () => {})";
  second.auth.type = AuthType::AwsSigV4;
  second.network.proxy_mode = ProxyMode::Http;
  second.network.proxy_url = "http://127.0.0.1:9";
  RequestTabState third = http_tab(scheme_url(nginx->port, "/read-body"), "Third");
  third.method = HttpMethod::Post;
  third.auth.type = AuthType::Digest;
  third.body_mode = BodyMode::FormData;
  third.form_data.push_back({"", "field", "value", false, "", true});
  RequestTabState fourth = http_tab(scheme_url(nginx->port, "/ok"), "Fourth");
  fourth.test_script = "  \n ";
  fourth.auth.type = AuthType::Bearer;
  add_collection({saved_request("r1", first), saved_request("r2", second), saved_request("r3", third),
                  saved_request("r4", fourth)});
  auto prepared = prepare_collection();
  ASSERT_TRUE(prepared) << prepared.error().message;
  const std::string second_name = scheme_url(nginx->port, "/ok?second");
  ASSERT_GE(prepared->warnings.size(), 9u);
  const std::vector<std::string> expected_start = {
      "Pre-request and test scripts are not run during load tests; a request succeeds when its status is accepted.",
      "{{token}} has no value; it is sent as literal text.",
      "First: Digest Auth auth is not applied by load tests (it needs a per-request exchange / signature).",
      "{{other}} has no value; it is sent as literal text.",
      second_name + ": AWS Signature auth is not applied by load tests (it needs a per-request exchange / signature).",
      "Proxy settings are not used by load tests; requests go straight to the server.",
      "Third: Digest Auth auth is not applied by load tests (it needs a per-request exchange / signature).",
      "Third: the multipart body is built once and reused for every request.",
  };
  EXPECT_EQ(std::vector<std::string>(prepared->warnings.begin(), prepared->warnings.begin() + 8), expected_start);
  // The pipeline's auth warning for the empty bearer token, under the request's name.
  ASSERT_EQ(prepared->warnings.size(), 9u) << ::testing::PrintToString(prepared->warnings);
  EXPECT_TRUE(prepared->warnings[8].starts_with("Fourth: ")) << prepared->warnings[8];
  EXPECT_EQ(prepared->requests[1].name, second_name);
  // The multipart body was built once, with its boundary in the content type.
  const auto& form = prepared->requests[2];
  EXPECT_NE(form.http1_head.find("multipart/form-data; boundary="), std::string::npos) << form.http1_head;
  EXPECT_NE(form.body->find("name=\"field\""), std::string::npos);
}

TEST_F(LoadTargetsTest, TheDebugAliasGoesToTheTestServerStartedFirst) {
  ASSERT_FALSE(debug_server_status(*local_server(engine, kTestServerId)).running);
  auto prepared = prepare_tab(http_tab("corvanite://debug/fast-ok"));
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto status = debug_server_status(*local_server(engine, kTestServerId));
  ASSERT_TRUE(status.running);
  EXPECT_EQ(prepared->requests[0].url,
            "http://127.0.0.1:" + std::to_string(status.address->port) + "/__debug/fast-ok");
  auto sent = send_once(*prepared);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status, 200);
}

TEST_F(LoadTargetsTest, LabelsAndTargetsThatAreGone) {
  RequestTabState ok = http_tab(scheme_url(nginx->port, "/ok"), "Ok");
  RequestTabState ws = http_tab("ws://127.0.0.1:9/feed", "Feed");
  ws.protocol = RequestProtocol::Websocket;
  add_collection({saved_request("r1", ok, "api"), saved_request("r2", ok, "api/v2"), saved_request("r3", ws, "live")});
  struct Case {
    std::optional<std::string> folder;
    std::string label;  //!< empty when the error is expected
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Shop (2 requests)", ""},
      {std::string(""), "Shop (2 requests)", ""},
      {std::string("api"), "Shop / api (2 requests)", ""},
      {std::string("/api/v2/"), "Shop / /api/v2/ (1 requests)", ""},
      {std::string("live"), "",
       "There are no HTTP requests to load test here. Pick a collection or folder with requests."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.value_or("(none)"));
    auto prepared = prepare_collection(c.folder);
    if (c.label.empty()) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), (CoreError{CoreErrorKind::InvalidConfig, c.error}));
    } else {
      ASSERT_TRUE(prepared) << prepared.error().message;
      EXPECT_EQ(prepared->target_label, c.label);
    }
  }

  LoadTestConfig gone;
  gone.target = LoadCollectionTarget{"col-gone", std::nullopt, {}};
  auto missing = prepare(gone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (CoreError{CoreErrorKind::NotFound, "The collection no longer exists."}));

  LoadTestConfig unknown_environment;
  unknown_environment.target = LoadRequestTarget{ok};
  unknown_environment.environment_id = "env-gone";
  auto no_environment = prepare(unknown_environment);
  ASSERT_FALSE(no_environment);
  EXPECT_EQ(no_environment.error(), (CoreError{CoreErrorKind::NotFound, "The selected environment no longer exists."}));
}

TEST_F(LoadTargetsTest, GraphqlTabBecomesAPostOfItsOperation) {
  RequestTabState tab = http_tab(scheme_url(nginx->port, "/read-body"), "Query");
  tab.protocol = RequestProtocol::Graphql;
  tab.body = "query Shop { items { id } }";
  auto prepared = prepare_tab(tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto& request = prepared->requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_NE(request.body->find("\"query\":\"query Shop { items { id } }\""), std::string::npos) << *request.body;
  EXPECT_NE(request.http1_head.find("application/json"), std::string::npos) << request.http1_head;
}

TEST_F(LoadTargetsTest, ClientCertificatePassphraseComesFromTheKeychain) {
  RequestTabState tab = http_tab(scheme_url(nginx->port, "/ok"));
  tab.network.client_cert_passphrase = "$keychain:reqcert:tab-1";
  auto missing = prepare_tab(tab);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::SecretVaultError);
  const std::string unavailable = "Client certificate passphrase is not available in the OS keychain: ";
  EXPECT_TRUE(missing.error().message.starts_with(unavailable)) << missing.error().message;

  // A PKCS#12 bundle opened with the passphrase from the keychain; nginx does not ask for
  // the certificate, so the probe and a request go through.
  const auto bundle = dir.path() / "client.p12";
  const std::string made = testing::shell_output(
      "openssl pkcs12 -export -passout pass:pfx-secret -inkey " +
      testing::shell_quote(nginx->certificate_key().string()) + " -in " +
      testing::shell_quote(nginx->certificate().string()) + " -out " + testing::shell_quote(bundle.string()) +
      " 2>&1; echo rc=$?");
  ASSERT_NE(made.find("rc=0"), std::string::npos) << made;
  ASSERT_TRUE(set_secret(engine.storage.vault, "reqcert:tab-1", "pfx-secret"));
  RequestTabState tls = http_tab(scheme_url(nginx->tls_port, "/ok", "https"));
  tls.network.ca_bundle_path = nginx->certificate().string();
  tls.network.client_cert_path = bundle.string();
  tls.network.client_cert_passphrase = "$keychain:reqcert:tab-1";
  auto prepared = prepare_tab(tls);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_TRUE(send_once(*prepared));
  // The wrong passphrase is the TLS configuration's failure.
  tls.network.client_cert_passphrase = "wrong";
  auto wrong = prepare_tab(tls);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message.starts_with("Cannot open PKCS#12 bundle")) << wrong.error().message;
}

TEST_F(LoadTargetsTest, DnsOverrideSendsToItsAddressWithTheUrlsHost) {
  RequestTabState tab = http_tab("http://shop.load.test:" + std::to_string(nginx->port) + "/ok?override");
  tab.network.resolve_overrides.push_back({"o1", "shop.load.test", 0, "127.0.0.1", true});
  auto prepared = prepare_tab(tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_EQ(prepared->endpoints[0]->addresses.size(), 1u);
  EXPECT_EQ(prepared->endpoints[0]->addresses[0].address().to_string(), "127.0.0.1");
  const std::size_t before = nginx->log().size();
  ASSERT_TRUE(send_once(*prepared));
  ASSERT_TRUE(nginx->wait_for_log(before + 1));
  const auto lines = nginx->log();
  const auto line = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.uri == "/ok?override"; });
  ASSERT_NE(line, lines.end());
  EXPECT_EQ(line->host, "shop.load.test:" + std::to_string(nginx->port));
}

TEST_F(LoadTargetsTest, NameServersOfTheRequestResolveItsHost) {
  const std::string dnsmasq = "/usr/sbin/dnsmasq";
  if (!std::filesystem::exists(dnsmasq)) GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps installs it)";
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 53 on a loopback address needs root";
  // A loopback address of this run's own, so that runs side by side never share port 53.
  std::mt19937 random(std::random_device{}());
  const std::string ns = "127.53." + std::to_string(random() % 250 + 1) + "." + std::to_string(random() % 250 + 1);
  testing::PeerProcess server(dnsmasq, {"--keep-in-foreground", "--no-resolv", "--no-hosts", "--bind-interfaces",
                                        "--listen-address=" + ns, "--port=53", "--address=/load.svc.test/127.0.0.1",
                                        "--pid-file=" + (dir.path() / "dnsmasq.pid").string(), "--log-facility=-"});
  RequestTabState tab = http_tab("http://shop.load.svc.test:" + std::to_string(nginx->port) + "/ok?named");
  tab.network.dns_servers = {ns};
  // dnsmasq listens once its port can no longer be bound.
  const bool listens = testing::poll_until([&] {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    socket.bind({asio::ip::make_address(ns), 53}, ec);
    return ec == asio::error::address_in_use;
  });
  ASSERT_TRUE(listens) << "dnsmasq did not start";
  auto prepared = prepare_tab(tab);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_EQ(prepared->endpoints[0]->addresses.size(), 1u);
  EXPECT_EQ(prepared->endpoints[0]->addresses[0].address().to_string(), "127.0.0.1");
  ASSERT_TRUE(send_once(*prepared));
  ASSERT_TRUE(testing::poll_until([&] {
    const auto lines = nginx->log();
    return std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.uri == "/ok?named"; });
  }));
}

TEST_F(LoadTargetsTest, SecretsAreMaskedInTheDisplayUrlAndSentInTheClear) {
  EnvironmentVariable key;
  key.key = "key";
  key.value = "env-secret-value";
  key.is_secret = true;
  EnvironmentVariable plain;
  plain.key = "region";
  plain.value = "eu";
  ASSERT_TRUE(insert_environment_record(engine.storage, std::string("env-load"), "Load", false, {key, plain},
                                        std::nullopt));
  RequestTabState tab = http_tab(scheme_url(nginx->port, "/ok?api_key={{key}}&region={{region}}"));
  tab.auth.type = AuthType::ApiKey;
  tab.auth.api_key = {"sig", "ab", ApiKeyLocation::Query};  // too short for the plain scrub
  LoadTestConfig config;
  config.target = LoadRequestTarget{tab};
  config.environment_id = "env-load";
  auto prepared = prepare(config);
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto& request = prepared->requests[0];
  EXPECT_EQ(request.url, scheme_url(nginx->port, "/ok?api_key=env-secret-value&region=eu&sig=ab"));
  EXPECT_EQ(request.display_url, scheme_url(nginx->port, "/ok?api_key=********&region=eu&sig=********"));
  ASSERT_TRUE(send_once(*prepared));
  ASSERT_TRUE(nginx->wait_for_log(1));
  const auto lines = nginx->log();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.uri == "/ok?api_key=env-secret-value&region=eu&sig=ab";
  }));
}

// Cookies and secrets the request does not use are no part of the masked URL: the display
// URL is the URL sent.
TEST_F(LoadTargetsTest, CookiesAndUnusedSecretsLeaveTheDisplayUrlAsSent) {
  EnvironmentVariable dark;
  dark.key = "theme";
  dark.value = "dark";
  dark.is_secret = true;
  EnvironmentVariable lang;
  lang.key = "lang";
  lang.value = "en-US";
  lang.is_secret = true;
  ASSERT_TRUE(insert_environment_record(engine.storage, std::string("env-load"), "Load", false, {dark, lang},
                                        std::nullopt));
  RequestTabState tab = http_tab(scheme_url(nginx->port, "/ok?lang=en-US&debug=true&theme=dark"));
  tab.headers = {{"h1", "Cookie", "consent=true; theme=dark; lang=en-US", "", true}};
  LoadTestConfig config;
  config.target = LoadRequestTarget{tab};
  config.environment_id = "env-load";
  auto prepared = prepare(config);
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto& request = prepared->requests[0];
  EXPECT_EQ(request.url, scheme_url(nginx->port, "/ok?lang=en-US&debug=true&theme=dark"));
  EXPECT_EQ(request.display_url, request.url);
}

}  // namespace
}  // namespace corvanite
