// The load client against real servers on loopback: the kind and message of every
// failure, kept connections and when they are replaced, the shared HTTP/2 connections,
// bytes counted on the wire and the kept first bytes of a body.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/http/stored_result.h"
#include "core/http/tls/tls_config.h"
#include "core/loadtest/client/load_http1.h"
#include "tests/core/loadtest/load_client_peers.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using testing::LoadClientRig;
using testing::LoadNginx;
using testing::PythonPeer;

LoadRequestTemplate load_template(const std::string& url, std::uint16_t port, std::string method = "GET") {
  PreparedLoadRequest p;
  p.name = url;
  p.method = std::move(method);
  p.url = url;
  auto made = build_load_request(std::move(p), 0, port);
  EXPECT_TRUE(made) << made.error();
  return std::move(*made);
}

std::string local_url(std::uint16_t port, const std::string& path, bool tls = false) {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
}

//! `count` requests in a row from one user.
asio::awaitable<std::vector<LoadSendResult>> send_in_a_row(const LoadRequestTemplate& request, LoadEndpoint& endpoint,
                                                           LoadConnectionSlots& slots,
                                                           std::shared_ptr<LoadStatsShard> shard,
                                                           const LoadSampleState& samples, std::size_t count,
                                                           std::uint32_t vu = 0) {
  std::vector<LoadSendResult> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(co_await load_client_send(request, endpoint, slots, shard, samples, vu));
  }
  co_return out;
}


TlsClientSetup tls_setup(const std::string& ca_bundle, std::vector<std::string> alpn) {
  TlsClientOptions options;
  options.ca_bundle_path = ca_bundle;
  options.alpn_protocols = std::move(alpn);
  auto setup = build_tls_client_config(options);
  EXPECT_TRUE(setup) << setup.error().message;
  return std::move(*setup);
}

std::size_t failures_in(const std::vector<LoadSendResult>& results) {
  std::size_t n = 0;
  for (const auto& r : results) {
    if (!r) {
      ++n;
      ADD_FAILURE() << r.error().kind << ": " << r.error().message;
    }
  }
  return n;
}

class LoadClientTest : public ::testing::Test {
 protected:
  LoadSendResult send_once(const LoadRequestTemplate& request, LoadEndpoint& endpoint) {
    auto results = rig.run(send_in_a_row(request, endpoint, slots, shard, samples, 1));
    return std::move(results.front());
  }

  LoadClientRig rig;
  LoadConnectionSlots slots{1};
  std::shared_ptr<LoadStatsShard> shard = new_load_stats_shard(1);
  LoadSampleState samples{{{200, 299}}};
};

class LoadClientNginxTest : public LoadClientTest {
 protected:
  static void SetUpTestSuite() { nginx = new LoadNginx(); }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }
  static LoadNginx* nginx;
};
LoadNginx* LoadClientNginxTest::nginx = nullptr;

TEST_F(LoadClientTest, ClosedPortIsConnectionRefusedNamingTheAddress) {
  const std::uint16_t port = testing::free_tcp_port();
  auto endpoint = LoadClientRig::endpoint(port);
  auto result = send_once(load_template(local_url(port, "/"), port), *endpoint);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, "Connection refused");
  EXPECT_EQ(result.error().message, "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(ECONNREFUSED));
  EXPECT_EQ(shard->connections_opened.load(), 0u);
}

TEST_F(LoadClientTest, ResetHalfWayThroughBodyIsConnectionReset) {
  PythonPeer peer(testing::kResetMidBodyPeer);
  auto endpoint = LoadClientRig::endpoint(peer.port);
  auto result = send_once(load_template(local_url(peer.port, "/"), peer.port), *endpoint);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, "Connection reset");
  EXPECT_EQ(result.error().message, std::string("error reading a body from connection: ") + std::strerror(ECONNRESET));
  EXPECT_FALSE(slots.entries()[0]) << "a failed exchange empties the slot";
}

TEST_F(LoadClientTest, BodiesEndWhereTheirFramingSaysAndTheConnectionIsKeptOnlyWhenTheServerKeepsIt) {
  PythonPeer peer(testing::kShapedAnswersPeer);
  struct Case {
    const char* path;
    std::uint64_t connections;  //!< opened by two requests in a row
  };
  const Case cases[] = {
      {"/chunked", 1},
      {"/chunked-split", 1},
      {"/token-close", 2},
      {"/until-eof", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto endpoint = LoadClientRig::endpoint(peer.port);
    LoadConnectionSlots own_slots{1};
    auto own_shard = new_load_stats_shard(1);
    LoadSampleState keep_all{{{200, 299}}};
    const auto request = load_template(local_url(peer.port, c.path), peer.port);
    auto results = rig.run(send_in_a_row(request, *endpoint, own_slots, own_shard, keep_all, 2));
    ASSERT_EQ(failures_in(results), 0u);
    ASSERT_TRUE(results[0]->body);
    EXPECT_EQ(*results[0]->body, "hello world");
    EXPECT_EQ(own_shard->connections_opened.load(), c.connections);
  }
  auto endpoint = LoadClientRig::endpoint(peer.port);
  auto bad = send_once(load_template(local_url(peer.port, "/bad-chunk"), peer.port), *endpoint);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, "Protocol error");
  // The table's text is what a sample shows; the parser's own words are kept beside it.
  EXPECT_EQ(bad.error().message, "error reading a body from connection");
  EXPECT_FALSE(bad.error().detail.empty());
  EXPECT_FALSE(slots.entries()[0]) << "a malformed body empties the slot";
}

TEST_F(LoadClientTest, AHeadInPiecesLargerThanTheFirstReadOrAfterAnInterimAnswerIsReadWhole) {
  PythonPeer peer(testing::kShapedAnswersPeer);
  for (const char* path : {"/head-split", "/big-head", "/interim"}) {
    SCOPED_TRACE(path);
    auto endpoint = LoadClientRig::endpoint(peer.port);
    LoadConnectionSlots own_slots{1};
    auto own_shard = new_load_stats_shard(1);
    LoadSampleState keep_all{{{200, 299}}};
    const auto request = load_template(local_url(peer.port, path), peer.port);
    auto results = rig.run(send_in_a_row(request, *endpoint, own_slots, own_shard, keep_all, 2));
    ASSERT_EQ(failures_in(results), 0u);
    EXPECT_EQ(results[0]->status, 200);
    ASSERT_TRUE(results[0]->body);
    EXPECT_EQ(*results[0]->body, "hello world");
    EXPECT_EQ(results[1]->status, 200);
    EXPECT_EQ(own_shard->connections_opened.load(), 1u) << "the connection is kept after each shape";
  }
}

TEST_F(LoadClientTest, ResetBeforeAnyAnswerIsConnectionReset) {
  PythonPeer peer(testing::kShapedAnswersPeer);
  auto endpoint = LoadClientRig::endpoint(peer.port);
  auto result = send_once(load_template(local_url(peer.port, "/reset-at-once"), peer.port), *endpoint);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, "Connection reset");
  EXPECT_EQ(result.error().message, std::string("connection error: ") + std::strerror(ECONNRESET));
  EXPECT_FALSE(slots.entries()[0]) << "a failed exchange empties the slot";
}

TEST_F(LoadClientTest, FullBacklogIsConnectTimeoutAfterTheConnectLimit) {
  PythonPeer peer(testing::kFullBacklogPeer);
  auto endpoint = LoadClientRig::endpoint(peer.port);
  EXPECT_EQ(endpoint->connect_limit, std::chrono::seconds(10)) << "the limit of a run";
  endpoint->connect_limit = std::chrono::milliseconds(700);
  const auto start = std::chrono::steady_clock::now();
  auto result = send_once(load_template(local_url(peer.port, "/"), peer.port), *endpoint);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, "Connect timeout");
  EXPECT_EQ(result.error().message, "127.0.0.1:" + std::to_string(peer.port) + ": connect timed out");
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(shard->connections_opened.load(), 0u);
}

TEST_F(LoadClientNginxTest, ServerClosingWithoutAnswerIsConnectionClosed) {
  auto endpoint = LoadClientRig::endpoint(nginx->port);
  auto result = send_once(load_template(local_url(nginx->port, "/drop"), nginx->port), *endpoint);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, "Connection closed");
  EXPECT_EQ(result.error().message, "connection closed before message completed");
}

TEST_F(LoadClientNginxTest, UntrustedCertificateIsTlsErrorAndEveryAttemptCountsAConnection) {
  auto endpoint = LoadClientRig::endpoint(nginx->tls_port, tls_setup("", {"http/1.1"}));
  const auto request = load_template(local_url(nginx->tls_port, "/ok", true), nginx->tls_port);
  auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 3));
  for (const auto& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, "TLS error");
    EXPECT_TRUE(result.error().message.starts_with("TLS handshake with 127.0.0.1: ")) << result.error().message;
  }
  EXPECT_EQ(shard->connections_opened.load(), 3u);
}

TEST_F(LoadClientNginxTest, ThousandRequestsRunOnOneConnection) {
  const std::size_t before = nginx->log().size();
  auto endpoint = LoadClientRig::endpoint(nginx->port);
  const auto request = load_template(local_url(nginx->port, "/ok?one-connection"), nginx->port);
  auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 1000));
  EXPECT_EQ(failures_in(results), 0u);
  EXPECT_EQ(results.back()->status, 200);
  EXPECT_EQ(shard->connections_opened.load(), 1u);
  ASSERT_TRUE(nginx->wait_for_log(before + 1000));
  std::set<std::uint64_t> connections;
  for (const auto& line : nginx->log()) {
    if (line.uri == "/ok?one-connection") connections.insert(line.connection);
  }
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(LoadClientNginxTest, ServerAllowingOneRequestPerConnectionMeansOneConnectionEach) {
  auto endpoint = LoadClientRig::endpoint(nginx->one_request_port);
  const auto request = load_template(local_url(nginx->one_request_port, "/ok"), nginx->one_request_port);
  auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 20));
  EXPECT_EQ(failures_in(results), 0u);
  EXPECT_EQ(shard->connections_opened.load(), 20u);
}

TEST_F(LoadClientNginxTest, IdleConnectionClosedByTheServerIsReplacedSilently) {
  auto endpoint = LoadClientRig::endpoint(nginx->idle_close_port);
  const auto request = load_template(local_url(nginx->idle_close_port, "/ok"), nginx->idle_close_port);
  ASSERT_TRUE(send_once(request, *endpoint));
  ASSERT_TRUE(slots.entries()[0]);
  // nginx ends the idle connection after its keepalive_timeout of 1 s.
  ASSERT_TRUE(testing::poll_until([&] { return !slots.entries()[0]->ready(); }, std::chrono::seconds(10)));
  auto again = send_once(request, *endpoint);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(shard->connections_opened.load(), 2u);
}

TEST_F(LoadClientTest, AKeptConnectionTheServerEndsOrSpeaksOnWhileIdleIsReplacedWithoutAFailure) {
  PythonPeer peer(testing::kShapedAnswersPeer);
  for (const char* path : {"/close", "/reset", "/stray"}) {
    SCOPED_TRACE(path);
    auto endpoint = LoadClientRig::endpoint(peer.port);
    LoadConnectionSlots own_slots{1};
    auto own_shard = new_load_stats_shard(1);
    const auto request = load_template(local_url(peer.port, path), peer.port);
    auto first = rig.run(send_in_a_row(request, *endpoint, own_slots, own_shard, samples, 1));
    ASSERT_EQ(failures_in(first), 0u);
    ASSERT_TRUE(own_slots.entries()[0]) << "the answer kept the connection";
    ASSERT_TRUE(testing::poll_until([&] { return !own_slots.entries()[0]->ready(); }, std::chrono::seconds(10)));
    auto next = rig.run(send_in_a_row(request, *endpoint, own_slots, own_shard, samples, 1));
    ASSERT_EQ(failures_in(next), 0u);
    EXPECT_EQ(next.front()->status, 200);
    EXPECT_EQ(own_shard->connections_opened.load(), 2u);
  }
}

TEST_F(LoadClientTest, AServerEndingEachConnectionWithItsAnswerUnsaidCostsNoFailure) {
  PythonPeer peer(testing::kShapedAnswersPeer);
  auto endpoint = LoadClientRig::endpoint(peer.port);
  const auto request = load_template(local_url(peer.port, "/close-at-once"), peer.port);
  // On one thread, as a user's send lane runs it.
  asio::io_context lane(1);
  LoadConnectionSlots lane_slots{1};  // closed before the lane goes
  auto sent = asio::co_spawn(lane, send_in_a_row(request, *endpoint, lane_slots, shard, samples, 5), asio::use_future);
  for (int turn = 0; turn < 600 && sent.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++turn) {
    lane.run_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto results = sent.get();
  EXPECT_EQ(failures_in(results), 0u);
  EXPECT_EQ(shard->connections_opened.load(), 5u);
}

TEST_F(LoadClientNginxTest, PlainBytesEqualWhatNginxCounted) {
  const std::size_t before = nginx->log().size();
  auto endpoint = LoadClientRig::endpoint(nginx->port);
  std::vector<LoadRequestTemplate> requests;
  requests.push_back(load_template(local_url(nginx->port, "/ok?bytes"), nginx->port));
  requests.push_back(load_template(local_url(nginx->port, "/missing?bytes"), nginx->port));
  requests.push_back(load_template(local_url(nginx->port, "/empty?bytes"), nginx->port));
  {
    PreparedLoadRequest post;
    post.name = "post";
    post.method = "POST";
    post.url = local_url(nginx->port, "/read-body?bytes");
    post.content_type = "text/plain";
    post.body = std::make_shared<const std::string>(std::string(5000, 'p'));
    requests.push_back(*build_load_request(std::move(post), 0, nginx->port));
  }
  for (const auto& request : requests) {
    auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 5));
    for (const auto& r : results) ASSERT_TRUE(r) << r.error().message;
  }
  ASSERT_TRUE(nginx->wait_for_log(before + 20));
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  for (const auto& line : nginx->log()) {
    if (line.uri.ends_with("?bytes")) {
      sent += line.bytes_sent;
      received += line.request_length;
    }
  }
  EXPECT_EQ(shard->bytes_in.load(), sent);
  EXPECT_EQ(shard->bytes_out.load(), received);
}

TEST_F(LoadClientNginxTest, BodyLargerThanTheSocketTakesAtOnceGoesOutWholeAndIsCounted) {
  const std::size_t before = nginx->log().size();
  auto endpoint = LoadClientRig::endpoint(nginx->port);
  PreparedLoadRequest post;
  post.name = "post";
  post.method = "POST";
  post.url = local_url(nginx->port, "/read-body?large");
  post.content_type = "application/octet-stream";
  post.body = std::make_shared<const std::string>(std::string(6 * 1024 * 1024, 'q'));
  const auto request = *build_load_request(std::move(post), 0, nginx->port);
  auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 3));
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
  }
  ASSERT_TRUE(nginx->wait_for_log(before + 3));
  std::uint64_t received = 0;
  for (const auto& line : nginx->log()) {
    if (line.uri.ends_with("?large")) {
      EXPECT_EQ(line.status, 200);
      EXPECT_GT(line.request_length, 6u * 1024 * 1024);
      received += line.request_length;
    }
  }
  EXPECT_EQ(shard->bytes_out.load(), received);
  EXPECT_EQ(shard->connections_opened.load(), 1u);
}

TEST_F(LoadClientNginxTest, TenMegabyteBodyIsReadWholeAndItsFirstBytesKept) {
  auto endpoint = LoadClientRig::endpoint(nginx->port);
  const auto request = load_template(local_url(nginx->port, "/big"), nginx->port);
  auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 2));
  ASSERT_TRUE(results[0]) << results[0].error().message;
  ASSERT_TRUE(results[0]->body);
  EXPECT_EQ(*results[0]->body, std::string(2048, 'b'));
  ASSERT_TRUE(results[1]) << "the connection was left at the end of the body";
  EXPECT_GT(shard->bytes_in.load(), 20'000'000u);
  EXPECT_EQ(shard->connections_opened.load(), 1u);
}

// While the request's mask masks answers, the client keeps room past the sample's cut for
// a secret that starts before it: 2,048 bytes and the longest form of a secret less one
// (the 24-byte key's hex in UTF-16), on both protocols.
TEST_F(LoadClientNginxTest, AMaskedRequestKeepsRoomPastTheCutForItsLongestSecret) {
  SendSecrets secrets;
  secrets.values = {"k7Qm2vX9pL4sT8wZ1nB5cR3e", "short", "sixteen-byte-key"};
  const auto mask = std::make_shared<const StorageMask>(secrets, std::initializer_list<const std::vector<KeyValueRow>*>{});
  struct Case {
    const char* what;
    std::uint16_t port;
    std::size_t http2_slots;
  };
  for (const Case& c : {Case{"HTTP/1.1", nginx->port, 0}, Case{"h2c", nginx->h2c_port, 1}}) {
    SCOPED_TRACE(c.what);
    auto endpoint = LoadClientRig::endpoint(c.port, std::nullopt, c.http2_slots);
    PreparedLoadRequest prepared;
    prepared.name = prepared.url = local_url(c.port, "/big");
    prepared.method = "GET";
    prepared.mask = mask;
    auto request = build_load_request(std::move(prepared), 0, c.port);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->kept_body_bytes, 2048u + 4 * 24 - 1);
    samples.success_sample_taken = false;
    LoadConnectionSlots own{1};
    auto results = rig.run(send_in_a_row(*request, *endpoint, own, shard, samples, 1));
    ASSERT_TRUE(results[0]) << results[0].error().message;
    ASSERT_TRUE(results[0]->body);
    EXPECT_EQ(*results[0]->body, std::string(2048 + 4 * 24 - 1, 'b'));
  }
}

TEST_F(LoadClientNginxTest, KeptEmptyBodyDiffersFromAnAbsentOne) {
  auto endpoint = LoadClientRig::endpoint(nginx->port);
  const auto empty = load_template(local_url(nginx->port, "/empty"), nginx->port);
  const auto missing = load_template(local_url(nginx->port, "/missing"), nginx->port);
  struct Case {
    const char* what;
    const LoadRequestTemplate& request;
    bool success_taken;
    std::uint32_t failures_left;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"success before its sample", empty, false, 10, std::string()},
      {"success after its sample", empty, true, 10, std::nullopt},
      {"failure while samples are left", missing, true, 1, std::string("nope")},
      {"failure with none left", missing, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    samples.success_sample_taken = c.success_taken;
    samples.failure_samples_left = c.failures_left;
    auto result = send_once(c.request, *endpoint);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, c.body);
  }
}

//! `users` users, user i sending `each` requests tagged "?vu=i" in a row, all at once.
asio::awaitable<std::vector<LoadSendResult>> users_at_once(std::uint16_t port, bool tls, LoadEndpoint& endpoint,
                                                           std::shared_ptr<LoadStatsShard> shard,
                                                           const LoadSampleState& samples, std::uint32_t users,
                                                           std::size_t each) {
  const auto executor = co_await asio::this_coro::executor;
  std::vector<LoadRequestTemplate> requests;
  for (std::uint32_t vu = 0; vu < users; ++vu) {
    requests.push_back(load_template(local_url(port, "/ok?vu=" + std::to_string(vu), tls), port));
  }
  std::vector<std::vector<LoadSendResult>> per_user(users);
  std::atomic<std::uint32_t> left{users};
  asio::experimental::concurrent_channel<void(boost::system::error_code)> all_done(executor, 1);
  for (std::uint32_t vu = 0; vu < users; ++vu) {
    asio::co_spawn(
        executor,
        [&, vu]() -> asio::awaitable<void> {
          LoadConnectionSlots slots(1);
          per_user[vu] = co_await send_in_a_row(requests[vu], endpoint, slots, shard, samples, each, vu);
          if (left.fetch_sub(1) == 1) all_done.try_send(boost::system::error_code{});
        },
        asio::detached);
  }
  co_await all_done.async_receive(asio::as_tuple(asio::use_awaitable));
  std::vector<LoadSendResult> out;
  for (auto& results : per_user) {
    for (auto& r : results) out.push_back(std::move(r));
  }
  co_return out;
}

//! The nginx connection of each user's requests, by user.
std::map<std::uint32_t, std::set<std::uint64_t>> connections_by_user(const std::vector<testing::LoadLogLine>& log) {
  std::map<std::uint32_t, std::set<std::uint64_t>> out;
  for (const auto& line : log) {
    const auto at = line.uri.find("?vu=");
    if (at != std::string::npos) out[std::stoul(line.uri.substr(at + 4))].insert(line.connection);
  }
  return out;
}

TEST_F(LoadClientNginxTest, Http2UsersShareTheSlotsOfTheirRemainder) {
  struct Case {
    const char* what;
    std::uint16_t port;
    bool tls;
  };
  const std::vector<Case> cases = {{"h2c", nginx->h2c_port, false}, {"TLS h2 by ALPN", nginx->tls_h2_port, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = nginx->log().size();
    std::optional<TlsClientSetup> tls;
    if (c.tls) tls = tls_setup(nginx->certificate().string(), {"h2", "http/1.1"});
    auto endpoint = LoadClientRig::endpoint(c.port, std::move(tls), 4);
    auto counted = new_load_stats_shard(1);
    auto results = rig.run(users_at_once(c.port, c.tls, *endpoint, counted, samples, 200, 5));
    EXPECT_EQ(failures_in(results), 0u);
    EXPECT_EQ(counted->connections_opened.load(), 4u);
    ASSERT_TRUE(nginx->wait_for_log(before + 1000));
    auto log = nginx->log();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    std::set<std::uint64_t> all;
    for (const auto& line : log) {
      EXPECT_EQ(line.protocol, "HTTP/2.0");
      all.insert(line.connection);
    }
    EXPECT_EQ(all.size(), 4u);
    auto by_user = connections_by_user(log);
    ASSERT_EQ(by_user[0].size(), 1u);
    EXPECT_EQ(by_user[4], by_user[0]);
    EXPECT_EQ(by_user[8], by_user[0]);
    EXPECT_NE(by_user[1], by_user[0]);
  }
}

TEST_F(LoadClientNginxTest, Http2GracefulCloseOpensTheNextConnectionWithoutFailures) {
  auto endpoint = LoadClientRig::endpoint(nginx->h2c_hundred_port, std::nullopt, 1);
  const auto request = load_template(local_url(nginx->h2c_hundred_port, "/ok"), nginx->h2c_hundred_port);
  auto results = rig.run(send_in_a_row(request, *endpoint, slots, shard, samples, 1000));
  EXPECT_EQ(failures_in(results), 0u);
  EXPECT_EQ(shard->connections_opened.load(), 10u);
}

}  // namespace
}  // namespace corvanite
