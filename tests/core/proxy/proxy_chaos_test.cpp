// Chaos Mode on traffic through the capture proxy, with curl as the client and nginx as
// the origin on loopback: injected errors after a delay, connections reset or held, bodies
// cut or garbled (and left alone when their length does not allow it), an origin that
// breaks off its body, and what each leaves in the X-Corvanite-Chaos header, on the
// exchange, in the chaos log and its counters and on the Mock & Chaos feed.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/write.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/chaos/body_faults.h"
#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/chaos/mock_event.h"
#include "core/proxy/chaos_steps.h"
#include "core/servers/local_server.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/core/proxy/proxy_forwarding_fixture.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::CurlAnswer;
using testing::RawClient;
using testing::shell_output;
using testing::shell_quote;

bool contains_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

//! An origin that announces 100 bytes, sends 10 and closes the connection.
class ShortBodyOrigin : public testing::ThreadServer {
 public:
  ShortBodyOrigin() {
    start([this] { serve(); });
  }
  ~ShortBodyOrigin() { stop(); }

 private:
  void serve() {
    // One connection per turn; the server's stop ends the loop with its own connection.
    for (;;) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      char head[4096];
      (void)socket.read_some(boost::asio::buffer(head), ec);
      const std::string_view answer =
          "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 100\r\n\r\n{\"short\":1";
      boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }
  }
};

class ProxyChaos : public testing::ProxyForwardingFixture {
 protected:
  void SetUp() override {
    ProxyForwardingFixture::SetUp();
    subscription_ = subscribe_mock_events(*engine.chaos, [this](MockEvent event) {
      if (const auto* log = std::get_if<MockLogEvent>(&event)) {
        std::lock_guard lock(fed_mutex_);
        for (const auto& entry : log->entries) fed_ids_.push_back(entry.id);
      }
      return true;
    });
  }
  void TearDown() override { unsubscribe_mock_events(*engine.chaos, subscription_); }

  //! Chaos on for proxied traffic only, every probability 0; the test sets what it needs.
  static ChaosPolicy proxy_policy() {
    ChaosPolicy policy;
    policy.enabled = true;
    policy.targets.mock = false;
    policy.targets.proxy = true;
    policy.latency.distribution = LatencyDistribution::Fixed;
    return policy;
  }
  void set_policy(const ChaosPolicy& policy) {
    auto set = set_chaos_policy(*engine.chaos, policy);
    ASSERT_TRUE(set) << set.error().display();
  }
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(nginx.files_dir() / name, std::ios::binary) << bytes;
  }
  std::vector<ChaosLogEntry> chaos_rows() { return chaos_log(*engine.chaos, 2000); }
  //! Waits until the feed has carried the row with this id.
  bool fed(const std::string& id) {
    return testing::poll_until([&] {
      std::lock_guard lock(fed_mutex_);
      return std::find(fed_ids_.begin(), fed_ids_.end(), id) != fed_ids_.end();
    });
  }
  //! What jq makes of a body: its compact form, or its complaint.
  std::string jq(const std::string& body) {
    const auto file = dir.path() / "body.json";
    std::ofstream(file, std::ios::binary) << body;
    return shell_output("jq -c . " + shell_quote(file.string()) + " 2>&1; echo rc=$?");
  }

 private:
  std::uint64_t subscription_ = 0;
  std::mutex fed_mutex_;
  std::vector<std::string> fed_ids_;
};

TEST_F(ProxyChaos, InjectedErrorsAnswerInTheOriginsPlaceAfterTheirLatency) {
  struct Case {
    std::uint16_t status;
    std::uint8_t latency_probability;
    std::string header;
    std::string retry_after;
    std::string words;
    std::string reason;
  };
  const std::vector<Case> cases{
      {503, 100, "latency-812ms; error-503", "5", "latency +812 ms, HTTP 503", "Service Unavailable"},
      {429, 0, "error-429", "1", "HTTP 429", "Too Many Requests"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.status);
    ChaosPolicy policy = proxy_policy();
    policy.latency.probability = c.latency_probability;
    policy.latency.min_ms = 812;
    policy.latency.max_ms = 812;
    policy.error.probability = 100;
    policy.error.statuses = {c.status};
    set_policy(policy);

    const CurlAnswer answer = testing::curl_through_proxy(port, nginx.url("/echo"));
    EXPECT_EQ(answer.status(), c.status) << answer.status_line;
    EXPECT_EQ(answer.header("x-corvanite-chaos"), c.header);
    EXPECT_EQ(answer.header("retry-after"), c.retry_after);
    EXPECT_EQ(answer.header("content-type"), "application/json");
    const std::string expected = fmt::format(
        R"json({{"error":"{}","status":{},"chaos":true,"message":"Injected by Corvanite Chaos Mode ({} {})"}})json", c.reason,
        c.status, c.status, c.reason);
    EXPECT_EQ(jq(answer.body), expected + "\nrc=0\n");

    const auto all = settled(i + 1);
    ASSERT_EQ(all.size(), i + 1);
    const ProxyExchangeSummary& s = all[i];
    EXPECT_EQ(s.state, ProxyExchangeState::Complete);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.chaos, c.words);
    EXPECT_EQ(s.request_size, 0u);
    EXPECT_EQ(s.response_size, answer.body.size());
    EXPECT_EQ(s.response_content_type, "application/json");
    const ProxyExchangeRecord r = record_of(s.id);
    EXPECT_EQ(r.response_body, answer.body);
    EXPECT_EQ(r.response_status_text, c.reason);
    ASSERT_EQ(r.response_headers.size(), 3u);
    EXPECT_EQ(r.response_headers[2].key, "X-Corvanite-Chaos");
    EXPECT_EQ(r.response_headers[2].value, c.header);
    if (c.latency_probability == 100) {
      for (const auto& ms : {r.timing.ttfb_ms, r.timing.total_ms, s.duration_ms}) {
        ASSERT_TRUE(ms.has_value());
        EXPECT_GE(*ms, 812u);
      }
    }

    const auto rows = chaos_rows();
    ASSERT_EQ(rows.size(), i + 1);
    const ChaosLogEntry& row = rows.front();
    EXPECT_EQ(row.source, ChaosSource::Proxy);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.outcome, ChaosOutcome::Responded);
    EXPECT_EQ(row.method, "GET");
    EXPECT_EQ(row.url, nginx.url("/echo"));
    EXPECT_EQ(row.path, "/echo");
    EXPECT_EQ(row.client_ip, "127.0.0.1");
    EXPECT_EQ(row.response_size, answer.body.size());
    EXPECT_EQ(row.note, "Chaos: " + c.words);
    EXPECT_TRUE(row.id.starts_with("mk-") && row.id.size() == 35) << row.id;
    const auto detail = chaos_log_detail(*engine.chaos, row.id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->response_body, answer.body);
    bool user_agent = false;
    for (const auto& header : detail->request_headers) user_agent = user_agent || header.key == "user-agent";
    EXPECT_TRUE(user_agent) << "the row does not carry the request's headers";
    EXPECT_TRUE(fed(row.id)) << "the row did not reach the feed";
  }
  const ChaosStats stats = chaos_stats(*engine.chaos);
  EXPECT_EQ(stats.injected, 2u);
  EXPECT_EQ(stats.errors, 2u);
  EXPECT_EQ(stats.latency, 1u);
}

//! Sends one GET through the proxy and reads until the connection ends: the errno of the
//! read that ended it (0 for an orderly end) and what arrived before.
struct DroppedRead {
  int error = 0;
  std::string received;
};
DroppedRead read_until_dropped(std::uint16_t proxy_port, const std::string& url) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  sa.sin_port = htons(proxy_port);
  DroppedRead read;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ADD_FAILURE() << "cannot connect to the proxy";
    ::close(fd);
    return read;
  }
  const std::string request = "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Each turn reads what came; the drop (or the read limit) ends the loop.
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      read.received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    read.error = n == 0 ? 0 : errno;
    break;
  }
  ::close(fd);
  return read;
}

TEST_F(ProxyChaos, ADropResetsTheConnectionWithoutAnAnswerAndAHangHoldsItFirst) {
  ChaosPolicy policy = proxy_policy();
  policy.drop.probability = 100;
  policy.drop.mode = DropMode::Reset;
  set_policy(policy);
  const std::string reset = shell_output("env -u http_proxy -u HTTP_PROXY curl -sS --max-time 20 --noproxy '' -x "
                                         "http://127.0.0.1:" + std::to_string(port) + " " +
                                         shell_quote(nginx.url("/echo")) + " 2>&1; true");
  EXPECT_TRUE(contains_text(reset, "Connection reset by peer")) << reset;
  auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[0].error, "Chaos: connection reset before forwarding");
  EXPECT_EQ(all[0].chaos, "connection reset");
  auto rows = chaos_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, ChaosOutcome::Reset);
  EXPECT_FALSE(rows[0].status.has_value());
  EXPECT_EQ(rows[0].note, "Chaos: connection reset");

  policy.drop.mode = DropMode::Hang;
  policy.drop.hang_ms = 2000;
  set_policy(policy);
  const auto started = std::chrono::steady_clock::now();
  std::thread client([&] {
    const DroppedRead read = read_until_dropped(port, nginx.url("/echo"));
    EXPECT_EQ(read.error, ECONNRESET);
    EXPECT_EQ(read.received, "");
  });
  // The row is written when the hang begins, the exchange fails when it ends.
  const bool logged = testing::poll_until([&] { return chaos_rows().size() == 2; });
  EXPECT_TRUE(logged);
  const auto logged_after = std::chrono::steady_clock::now() - started;
  rows = chaos_rows();
  EXPECT_EQ(rows.front().outcome, ChaosOutcome::Hung);
  EXPECT_EQ(rows.front().note, "Chaos: connection held 2000 ms, then reset");
  EXPECT_LT(logged_after, 1500ms);
  EXPECT_EQ(exchanges().back().state, ProxyExchangeState::Pending);
  client.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2000ms);
  all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].state, ProxyExchangeState::Failed);
  EXPECT_EQ(all[1].error, "Chaos: connection held open 2000 ms, then reset");
  EXPECT_EQ(all[1].chaos, "connection held 2000 ms, then reset");
  EXPECT_EQ(chaos_stats(*engine.chaos).drops, 2u);
}

TEST_F(ProxyChaos, TruncationCutsBodiesOfAKnownLengthAndSkipsTheRest) {
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += static_cast<char>('a' + i % 26);
  write_file("thousand.txt", thousand);
  write_file("one.txt", "x");
  write_file("empty.txt", "");
  write_file("large.bin", std::string(9'000'000, 'z'));
  ChaosPolicy policy = proxy_policy();
  policy.corrupt.probability = 100;
  policy.corrupt.mode = CorruptMode::Truncate;
  set_policy(policy);

  const CurlAnswer cut = testing::curl_through_proxy(port, nginx.url("/files/thousand.txt"));
  EXPECT_EQ(cut.status(), 200);
  EXPECT_GE(cut.body.size(), 100u);
  EXPECT_LE(cut.body.size(), 900u);
  EXPECT_EQ(cut.body, thousand.substr(0, cut.body.size()));
  EXPECT_EQ(cut.header("content-length"), std::to_string(cut.body.size()));
  EXPECT_EQ(cut.header("x-corvanite-chaos"), fmt::format("truncated-{}b", cut.body.size()));

  const CurlAnswer one = testing::curl_through_proxy(port, nginx.url("/files/one.txt"));
  EXPECT_EQ(one.body, "");
  EXPECT_EQ(one.header("content-length"), "0");
  EXPECT_EQ(one.header("x-corvanite-chaos"), "truncated-0b");

  auto all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].state, ProxyExchangeState::Complete);
  EXPECT_EQ(all[0].response_size, cut.body.size());
  EXPECT_EQ(all[0].chaos, fmt::format("body cut to {} of 1000 bytes", cut.body.size()));
  EXPECT_EQ(record_of(all[0].id).response_body, cut.body);
  const auto rows = chaos_rows();
  ASSERT_EQ(rows.size(), 2u);
  const auto detail = chaos_log_detail(*engine.chaos, rows.back().id);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->response_body, cut.body);
  EXPECT_EQ(rows.back().response_size, cut.body.size());

  // A streamed answer (the echo module's is chunked), an empty one and one over 8 MB pass
  // whole; only the exchange and the log say why.
  struct Skipped {
    std::string path;
    std::size_t size;
  };
  const std::vector<Skipped> skipped{{"/echo", 0}, {"/files/empty.txt", 0}, {"/files/large.bin", 9'000'000}};
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    SCOPED_TRACE(skipped[i].path);
    const CurlAnswer whole = testing::curl_through_proxy(port, nginx.url(skipped[i].path));
    EXPECT_EQ(whole.status(), 200);
    if (skipped[i].path != "/echo") {
      EXPECT_EQ(whole.body.size(), skipped[i].size);
    }
    EXPECT_EQ(whole.headers.count("x-corvanite-chaos"), 0u);
    all = settled(3 + i);
    ASSERT_EQ(all.size(), 3 + i);
    EXPECT_EQ(all.back().state, ProxyExchangeState::Complete);
    EXPECT_EQ(all.back().chaos, "corruption skipped (the body is streamed, empty or larger than 8 MB)");
    EXPECT_EQ(chaos_rows().front().note, "Chaos: corruption skipped (the body is streamed, empty or larger than 8 MB)");
  }
  // The echo's answer came without a length.
  for (const auto& row : record_of(all[2].id).response_headers) EXPECT_NE(row.key, "content-length");
  EXPECT_EQ(chaos_stats(*engine.chaos).corruptions, 2u);
}

TEST_F(ProxyChaos, CorruptionBreaksJsonStructureKeepingItsLengthAndAShortBodyIs502) {
  const std::string json = R"({"users":[{"id":1,"name":"Ada, Countess"},{"id":2,"tags":["a","b"]}],"total":2})";
  write_file("users.json", json);
  ChaosPolicy policy = proxy_policy();
  policy.corrupt.probability = 100;
  policy.corrupt.mode = CorruptMode::Corrupt;
  set_policy(policy);

  const CurlAnswer garbled = testing::curl_through_proxy(port, nginx.url("/files/users.json"));
  ASSERT_EQ(garbled.body.size(), json.size());
  const std::vector<std::size_t> structure = json_structure_offsets(json);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (garbled.body[i] == json[i]) continue;
    ++changed;
    EXPECT_EQ(garbled.body[i], '#') << "at " << i;
    EXPECT_NE(std::find(structure.begin(), structure.end(), i), structure.end()) << "not a structure byte: " << i;
  }
  EXPECT_GE(changed, 1u);
  EXPECT_FALSE(contains_text(jq(garbled.body), "rc=0")) << garbled.body;
  const std::string header = garbled.header("x-corvanite-chaos");
  EXPECT_TRUE(header.starts_with("corrupted-") && header.ends_with("b")) << header;
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  // The count is of picks, which may repeat a byte: at least the bytes that differ.
  const unsigned picks = static_cast<unsigned>(std::stoul(header.substr(10)));
  EXPECT_GE(picks, changed);
  EXPECT_EQ(all[0].chaos, fmt::format("{} body bytes corrupted", picks));
  EXPECT_EQ(record_of(all[0].id).response_body, garbled.body);

  ShortBodyOrigin short_origin;
  const std::string url = "http://127.0.0.1:" + std::to_string(short_origin.port()) + "/short";
  const CurlAnswer broken = testing::curl_through_proxy(port, url);
  EXPECT_EQ(broken.status(), 502);
  const std::string prefix = "Corvanite proxy: " + url + " did not send the whole body: ";
  EXPECT_TRUE(broken.body.starts_with(prefix)) << broken.body;
  const auto both = settled(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].state, ProxyExchangeState::Failed);
  EXPECT_EQ(both[1].error, broken.body.substr(std::string_view("Corvanite proxy: ").size()));
  EXPECT_EQ(chaos_rows().size(), 1u) << "a body that did not arrive is not logged";
}

TEST_F(ProxyChaos, UpgradesGetNoPlanExcludedHostsStillDoAndADeadOriginShowsNoChaos) {
  ChaosPolicy policy = proxy_policy();
  policy.drop.probability = 100;
  set_policy(policy);
  auto slot = new_debug_server_slot(engine.runtime, 0);
  auto address = ensure_debug_server(*slot);
  ASSERT_TRUE(address) << address.error().display();
  {
    const std::string origin = "127.0.0.1:" + std::to_string(address->port);
    RawClient client("127.0.0.1", port);
    ASSERT_TRUE(client.send("GET http://" + origin + "/__debug/ws-echo HTTP/1.1\r\nHost: " + origin +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                            "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    ASSERT_TRUE(client.read_until("\r\n\r\n"));
    EXPECT_TRUE(client.received.starts_with("HTTP/1.1 101 ")) << client.received;
    EXPECT_FALSE(contains_text(client.received, "x-corvanite-chaos"));
  }
  EXPECT_TRUE(chaos_rows().empty());
  slot->stop(std::chrono::seconds(5));

  // Excluded from capture: no exchange, yet the fault and its row.
  ProxySettings settings = proxy_settings_blocking(*engine.proxy);
  settings.exclude_hosts = {"127.0.0.1"};
  ASSERT_TRUE(save(settings));
  policy = proxy_policy();
  policy.error.probability = 100;
  policy.error.statuses = {500};
  set_policy(policy);
  const CurlAnswer excluded = testing::curl_through_proxy(port, nginx.url("/echo"));
  EXPECT_EQ(excluded.status(), 500);
  EXPECT_EQ(excluded.header("x-corvanite-chaos"), "error-500");
  ASSERT_EQ(chaos_rows().size(), 1u);
  EXPECT_EQ(chaos_rows()[0].status, 500);
  EXPECT_EQ(exchanges().size(), 1u) << "only the upgrade is recorded";

  // A latency whose origin is down: the proxy's 502 alone.
  settings.exclude_hosts = {};
  ASSERT_TRUE(save(settings));
  policy = proxy_policy();
  policy.latency.probability = 100;
  policy.latency.min_ms = 20;
  policy.latency.max_ms = 20;
  set_policy(policy);
  const std::uint16_t closed = testing::free_tcp_port();
  const CurlAnswer down = testing::curl_through_proxy(port, "http://127.0.0.1:" + std::to_string(closed) + "/x");
  EXPECT_EQ(down.status(), 502);
  EXPECT_EQ(down.headers.count("x-corvanite-chaos"), 0u);
  const auto all = settled(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].state, ProxyExchangeState::Failed);
  EXPECT_FALSE(all[1].chaos.has_value());
  EXPECT_EQ(chaos_rows().size(), 1u);
}

TEST(ProxyChaosWords, TheLogPathIsTheUrlFromItsFirstSlashAfterTheHost) {
  struct Case {
    std::string url;
    std::string path;
  };
  const std::vector<Case> cases{{"http://a.test/x/y?q=1", "/x/y?q=1"},
                                {"https://[::1]:8443/ws", "/ws"},
                                {"http://a.test", "/"},
                                {"no scheme/path", "/"}};
  for (const Case& c : cases) EXPECT_EQ(chaos_log_path(c.url), c.path) << c.url;
}

TEST(ProxyChaosWords, OnlyAContentLengthFromOneByteTo8MiBLetsACorruptionChangeTheBody) {
  struct Case {
    std::string length;  // empty: no Content-Length
    bool applies;
  };
  const std::vector<Case> cases{{"1", true},       {"1000", true},   {"+1000", true}, {"8388608", true},
                                {"8388609", false}, {"0", false},     {"", false},     {"+", false},
                                {"10 0", false},   {"-5", false},    {"0x10", false}, {"99999999999999999999999", false}};
  for (const Case& c : cases) {
    boost::beast::http::fields head;
    if (!c.length.empty()) head.insert("content-length", c.length);
    EXPECT_EQ(chaos_body_fault_applies(head), c.applies) << "'" << c.length << "'";
  }
}

}  // namespace
}  // namespace corvanite
