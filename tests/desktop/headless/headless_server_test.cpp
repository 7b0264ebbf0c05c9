// The headless transport on a real loopback socket: pages, the guarded /ipc upgrade,
// command frames, channel frames and raw bytes.

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/models/rows.h"
#include "desktop/bridge/binder.h"
#include "desktop/bridge/call_router.h"
#include "core/http/send_request.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/core/http/run_sync.h"
#include "desktop/headless/headless_server.h"
#include "tests/desktop/headless/page_ipc.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

std::atomic<int> g_runs{0};

Result<int> count_calls() { return ++g_runs; }
Result<std::string> two_messages(ChannelSender on_event) {
  ++g_runs;
  on_event.send({{"n", 1}});
  on_event.send({{"n", 2}});
  return "sent";
}
//! Messages enough that several calls' events and replies meet in the session's queue.
constexpr int kManyMessages = 300;
Result<std::string> many_messages(ChannelSender on_event) {
  for (int n = 0; n < kManyMessages; ++n) on_event.send({{"n", n}});
  return "sent";
}
//! A text of `size` bytes: answers larger than what the session holds back for one write.
Result<std::string> sized_text(std::uint64_t size) { return std::string(static_cast<std::size_t>(size), 'x'); }
//! A record result goes out in its writer's member order.
Result<KeyValueRow> record_result() { return KeyValueRow{"z", "k", "v", "", true}; }
//! A record whose texts need escaping and repair: quotes, control characters, non-ASCII
//! text and bytes that are not UTF-8.
KeyValueRow awkward_row() {
  return KeyValueRow{"id \"q\"\n\t\x01", "ключ \xF0\x9F\x98\x80", "bad \xC3 \xFF\xFE end \xE2\x82", "\xF0\x9F\x98", false};
}
Result<KeyValueRow> awkward_record() { return awkward_row(); }
//! A burst given on the session's own lane, so that all of it waits in the session's
//! queue before the writer runs: `count` events numbered `n` across both channels, taking
//! turns; every `large_every`-th (when not 0) carries a text too long to be gathered.
constexpr std::size_t kLargeEventText = 20 * 1024;
boost::asio::awaitable<Result<std::string>> lane_burst(ChannelSender first, ChannelSender second, std::uint64_t count,
                                                        std::uint64_t large_every) {
  for (std::uint64_t n = 0; n < count; ++n) {
    const bool large = large_every != 0 && n % large_every == large_every - 1;
    (n % 2 == 0 ? first : second).send({{"n", n}, {"pad", std::string(large ? kLargeEventText : 8, 'p')}});
  }
  co_return "sent";
}
Result<RawBytes> some_bytes() {
  ++g_runs;
  return RawBytes{{1, 2, 3}};
}

class HeadlessServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const CommandTable table{std::vector<CommandRow>{
        [] {
          CommandRow row = bind_command<&lane_burst>("lane_burst", {"first", "second", "count", "largeEvery"}, "");
          row.starts_on_caller_lane = true;
          return row;
        }(),
        bind_command<&count_calls>("count_calls", {}, ""),
        bind_command<&two_messages>("two_messages", {"onEvent"}, ""),
        bind_command<&some_bytes>("some_bytes", {}, ""),
        bind_command<&record_result>("record_result", {}, ""),
        bind_command<&many_messages>("many_messages", {"onEvent"}, ""),
        bind_command<&sized_text>("sized_text", {"size"}, ""),
        bind_command<&awkward_record>("awkward_record", {}, ""),
    }};
    CallRouter router;
    router.table = &table;
    router.env = CommandEnv{nullptr, nullptr, &runtime_};
    auto server = HeadlessServer::start(runtime_, router, std::make_shared<const AssetTable>(), 0);
    ASSERT_TRUE(server) << server.error().message;
    server_ = std::move(*server);
    origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override { server_->stop(); }

  tcp::socket connect() {
    tcp::socket socket(io_);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    return socket;
  }

  http::response<http::string_body> get(std::string target, std::string host, http::fields extra = {}) {
    beast::tcp_stream stream(connect());
    stream.expires_after(std::chrono::seconds(10));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host);
    for (const auto& f : extra) req.set(f.name_string(), f.value());
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  }

  //! Opens /ipc with the right Host, Origin and token.
  std::unique_ptr<testing::PageSocket> open_ipc() { return testing::open_page_ipc(io_, server_->port(), server_->token()); }

  //! The next frame the host sent: a message carries one, or an array of channel frames
  //! that are handed out one by one.
  json read_json(websocket::stream<tcp::socket>& ws) {
    if (unread_.empty()) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      EXPECT_TRUE(ws.got_text());
      json message = json::parse(beast::buffers_to_string(buffer.data()));
      if (!message.is_array()) return message;
      EXPECT_FALSE(message.empty());
      for (auto& frame : message) unread_.push_back(std::move(frame));
    }
    json frame = std::move(unread_.front());
    unread_.pop_front();
    return frame;
  }

  asio::io_context io_;
  Runtime runtime_{2, 1};
  std::unique_ptr<HeadlessServer> server_;
  std::string origin_, host_;
  std::deque<json> unread_;  //!< frames of the last message read_json has not handed out
};

TEST_F(HeadlessServerTest, PagesAnswerOnTheLoopbackHostOnly) {
  auto page = get("/flows", host_);
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_EQ(page[http::field::content_type], "text/html");
  EXPECT_NE(page.body().find("boot-splash"), std::string::npos);
  EXPECT_EQ(get("/logo.svg", "localhost:" + std::to_string(server_->port()))[http::field::content_type], "image/svg+xml");
  EXPECT_EQ(get("/", "evil.example:" + std::to_string(server_->port())).result(), http::status::forbidden);
  EXPECT_EQ(get("/", "127.0.0.1:1").result(), http::status::forbidden);
  EXPECT_TRUE(server_->url().starts_with(origin_ + "/#token="));
  EXPECT_EQ(server_->token().size(), 64u);
}

TEST_F(HeadlessServerTest, WrongHostOriginOrTokenIsRefusedBeforeAnythingRuns) {
  const int before = g_runs.load();
  struct Case {
    const char* what;
    std::string host, origin, protocol, target;
  };
  const std::string good_protocol = "corvanite." + server_->token();
  std::string wrong_token = server_->token();
  wrong_token[0] = wrong_token[0] == 'a' ? 'b' : 'a';
  const Case cases[] = {
      {"wrong token", host_, origin_, "corvanite." + wrong_token, "/ipc"},
      {"no token", host_, origin_, "", "/ipc"},
      {"token prefix only", host_, origin_, "corvanite." + server_->token().substr(0, 10), "/ipc"},
      {"foreign origin", host_, "http://evil.example", good_protocol, "/ipc"},
      {"missing origin", host_, "", good_protocol, "/ipc"},
      {"rebinding host", "evil.example:" + std::to_string(server_->port()), origin_, good_protocol, "/ipc"},
      {"other path", host_, origin_, good_protocol, "/other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    websocket::stream<tcp::socket> ws(connect());
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
      if (!c.origin.empty()) req.set(http::field::origin, c.origin);
      if (!c.protocol.empty()) req.set(http::field::sec_websocket_protocol, c.protocol);
    }));
    websocket::response_type res;
    beast::error_code ec;
    ws.handshake(res, c.host, c.target, ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(res.result(), http::status::forbidden);
  }
  EXPECT_EQ(g_runs.load(), before);
}

TEST_F(HeadlessServerTest, CallsRepliesRejectionsChannelsAndBytes) {
  auto ws = open_ipc();
  ws->text(true);
  const int before = g_runs.load();

  ws->write(asio::buffer(json{{"t", "call"}, {"id", 1}, {"cmd", "count_calls"}}.dump()));
  auto reply = read_json(*ws);
  EXPECT_EQ(reply["t"], "ok");
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(g_runs.load(), before + 1);

  ws->write(asio::buffer(json{{"t", "call"}, {"id", 2}, {"cmd", "no_such_command"}}.dump()));
  reply = read_json(*ws);
  EXPECT_EQ(reply, json::parse(R"({"t":"reject","id":2,"text":"Command no_such_command not found"})"));

  ws->write(asio::buffer(json{{"t", "call"}, {"id", 3}, {"cmd", "plugin:clipboard-manager|write_text"}, {"args", {{"text", "x"}}}}.dump()));
  reply = read_json(*ws);
  EXPECT_EQ(reply["text"], "Command plugin:clipboard-manager|write_text not allowed by ACL");

  ws->write(asio::buffer(json{{"t", "call"}, {"id", 4}, {"cmd", "two_messages"}, {"args", {{"onEvent", "__CHANNEL__:5"}}}}.dump()));
  std::vector<json> frames;
  json final_reply;
  for (int i = 0; i < 4; ++i) {  // two messages, the end frame and the reply, in any order
    auto frame = read_json(*ws);
    if (frame["t"] == "ch") frames.push_back(frame);
    else final_reply = frame;
  }
  EXPECT_EQ(final_reply["value"], "sent");
  ASSERT_EQ(frames.size(), 3u);
  std::sort(frames.begin(), frames.end(), [](const json& a, const json& b) { return a["frame"]["index"] < b["frame"]["index"]; });
  EXPECT_EQ(frames[0], json::parse(R"({"t":"ch","ch":5,"frame":{"index":0,"message":{"n":1}}})"));
  EXPECT_EQ(frames[1]["frame"]["message"]["n"], 2);
  EXPECT_EQ(frames[2]["frame"], json::parse(R"({"index":2,"end":true})"));

  ws->write(asio::buffer(json{{"t", "call"}, {"id", 5}, {"cmd", "record_result"}}.dump()));
  {
    beast::flat_buffer text;
    ws->read(text);
    EXPECT_EQ(beast::buffers_to_string(text.data()), R"({"t":"ok","id":5,"value":{"id":"z","key":"k","value":"v","description":"","enabled":true}})");
  }

  // A record's reply is the same text as its document written whole, escapes and the
  // repair of bytes that are not UTF-8 included.
  ws->write(asio::buffer(json{{"t", "call"}, {"id", 6}, {"cmd", "awkward_record"}}.dump()));
  {
    beast::flat_buffer text;
    ws->read(text);
    const nlohmann::ordered_json whole = {{"t", "ok"}, {"id", 6}, {"value", reader::to_json(awkward_row())}};
    EXPECT_EQ(beast::buffers_to_string(text.data()),
              whole.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }

  ws->write(asio::buffer(json{{"t", "call"}, {"id", 258}, {"cmd", "some_bytes"}}.dump()));
  beast::flat_buffer buffer;
  ws->read(buffer);
  EXPECT_TRUE(ws->got_binary());
  const auto bytes = beast::buffers_to_string(buffer.data());
  EXPECT_EQ(bytes, std::string("\x02\x01\x00\x00\x01\x02\x03", 7));
}

// Calls running at once on their own strands: each channel's frames reach the page in the
// order they were sent, its end frame last, and every call is answered once.
TEST_F(HeadlessServerTest, ConcurrentCallsKeepEachChannelsOrder) {
  auto ws = open_ipc();
  ws->text(true);
  constexpr int kCalls = 4;
  for (int call = 0; call < kCalls; ++call) {
    ws->write(asio::buffer(json{{"t", "call"},
                                {"id", 100 + call},
                                {"cmd", "many_messages"},
                                {"args", {{"onEvent", "__CHANNEL__:" + std::to_string(10 + call)}}}}
                               .dump()));
  }
  std::map<int, int> next_index;  // by channel
  std::set<int> answered;
  const int expected_frames = kCalls * (kManyMessages + 1);
  int frames = 0;
  for (int read = 0; read < expected_frames + kCalls && (frames < expected_frames || answered.size() < kCalls); ++read) {
    const json frame = read_json(*ws);
    if (frame["t"] == "ch") {
      const int channel = frame["ch"].get<int>();
      const int index = frame["frame"]["index"].get<int>();
      ASSERT_EQ(index, next_index[channel]) << "channel " << channel;
      ++next_index[channel];
      if (index < kManyMessages) { EXPECT_EQ(frame["frame"]["message"]["n"], index); }
      else EXPECT_EQ(frame["frame"]["end"], true);
      ++frames;
    } else {
      EXPECT_EQ(frame["t"], "ok");
      EXPECT_EQ(frame["value"], "sent");
      EXPECT_TRUE(answered.insert(frame["id"].get<int>()).second) << frame.dump();
    }
  }
  EXPECT_EQ(frames, expected_frames);
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  for (int call = 0; call < kCalls; ++call) EXPECT_EQ(next_index[10 + call], kManyMessages + 1);
}

// Channel frames that wait together leave in few messages, each an array of them in the
// order they were given, across channels; a frame too long to gather goes alone, a lone
// frame as itself, and the reply as a message of its own.
TEST_F(HeadlessServerTest, ABurstOfChannelFramesArrivesWholeAndInOrderInFewMessages) {
  struct Case {
    const char* what;
    std::uint64_t count, large_every;
    std::size_t most_messages;  //!< of channel frames
  } cases[] = {
      {"one event", 1, 0, 2},
      {"a burst", 600, 0, 2},
      {"a burst with long events", 600, 100, 15},
      {"a long burst", 12000, 0, 12},
  };
  int call_id = 40;
  int channel = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ws = open_ipc();
    ws->text(true);
    const int first = ++channel, second = ++channel;
    const int id = ++call_id;
    ws->write(asio::buffer(json{{"t", "call"},
                                {"id", id},
                                {"cmd", "lane_burst"},
                                {"args",
                                 {{"first", "__CHANNEL__:" + std::to_string(first)},
                                  {"second", "__CHANNEL__:" + std::to_string(second)},
                                  {"count", c.count},
                                  {"largeEvery", c.large_every}}}}
                               .dump()));
    std::uint64_t next_n = 0;
    std::map<int, int> next_index;
    std::set<int> ended;
    std::size_t channel_messages = 0;
    bool replied = false;
    // Every event, both end frames and the reply (the channels end once the call is
    // answered), however they are cut into messages.
    for (int read = 0; read < static_cast<int>(c.count) + 3 && !(replied && ended.size() == 2); ++read) {
      beast::flat_buffer buffer;
      ws->read(buffer);
      ASSERT_TRUE(ws->got_text());
      const std::string text = beast::buffers_to_string(buffer.data());
      const json message = json::parse(text);
      if (message.is_object() && message["t"] != "ch") {
        EXPECT_EQ(message, json::parse(R"({"t":"ok","id":)" + std::to_string(id) + R"(,"value":"sent"})"));
        replied = true;
        continue;
      }
      ++channel_messages;
      const json frames = message.is_array() ? message : json::array({message});
      // An array only when it gathers several; a long frame never shares its message.
      if (message.is_array()) {
        EXPECT_GE(frames.size(), 2u);
      }
      for (const json& frame : frames) {
        ASSERT_EQ(frame["t"], "ch") << frame.dump().substr(0, 200);
        const int ch = frame["ch"].get<int>();
        ASSERT_TRUE(ch == first || ch == second) << ch;
        ASSERT_FALSE(ended.contains(ch)) << "a frame after the channel's end";
        EXPECT_EQ(frame["frame"]["index"], next_index[ch]++);
        if (frame["frame"].contains("end")) {
          ended.insert(ch);
          continue;
        }
        const json& event = frame["frame"]["message"];
        EXPECT_EQ(event["n"], next_n) << "events out of the order they were given";
        EXPECT_EQ(ch, next_n % 2 == 0 ? first : second);
        ++next_n;
        const bool large = event["pad"].get<std::string>().size() == kLargeEventText;
        if (large) {
          EXPECT_TRUE(message.is_object()) << "a long event gathered with others";
        }
      }
    }
    EXPECT_TRUE(replied);
    EXPECT_EQ(next_n, c.count);
    EXPECT_EQ(ended, (std::set<int>{first, second}));
    // Fewer messages than frames: the burst's frames waited together.
    EXPECT_LE(channel_messages, c.most_messages) << "for " << c.count + 2 << " frames";
  }
}

// Calls sent in one burst, with pings between them: every call is answered once, the
// answers of every size arrive whole and unchanged, and every ping gets its pong.
TEST_F(HeadlessServerTest, BurstsOfCallsAreAnsweredWholeBesidePings) {
  auto ws = open_ipc();
  ws->text(true);
  int pongs = 0;
  ws->control_callback([&pongs](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ++pongs;
  });
  const std::uint64_t sizes[] = {0, 100, 4097, 70000, 300000, 5};
  std::map<int, std::uint64_t> sized;  // call id -> answer size
  constexpr int kCalls = 120;
  constexpr int kPings = 3;
  for (int id = 1; id <= kCalls; ++id) {
    if (id % 5 == 0) {
      const std::uint64_t size = sizes[(id / 5) % std::size(sizes)];
      sized[id] = size;
      ws->write(asio::buffer(json{{"t", "call"}, {"id", id}, {"cmd", "sized_text"}, {"args", {{"size", size}}}}.dump()));
    } else {
      ws->write(asio::buffer(json{{"t", "call"}, {"id", id}, {"cmd", id % 2 ? "record_result" : "no_such_command"}}.dump()));
    }
    if (id % (kCalls / kPings) == 10) ws->ping({});  // each followed by calls, so its pong is read
  }
  std::set<int> answered;
  for (int read = 0; read < kCalls; ++read) {
    beast::flat_buffer buffer;
    ws->read(buffer);
    const std::string text = beast::buffers_to_string(buffer.data());
    const json frame = json::parse(text);
    const int id = frame["id"].get<int>();
    ASSERT_TRUE(answered.insert(id).second) << id;
    if (auto it = sized.find(id); it != sized.end()) {
      EXPECT_EQ(text, R"({"t":"ok","id":)" + std::to_string(id) + R"(,"value":")" + std::string(it->second, 'x') + R"("})");
    } else if (id % 2) {
      EXPECT_EQ(text, R"({"t":"ok","id":)" + std::to_string(id) +
                          R"(,"value":{"id":"z","key":"k","value":"v","description":"","enabled":true}})");
    } else {
      EXPECT_EQ(text, R"({"t":"reject","id":)" + std::to_string(id) + R"(,"text":"Command no_such_command not found"})");
    }
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(pongs, kPings);
}

TEST_F(HeadlessServerTest, EveryPageAnswerCarriesTheSecurityPolicy) {
  for (const char* target : {"/", "/flows", "/logo.svg", "/assets/missing.js"}) {
    auto page = get(target, host_);
    const std::string policy(page["Content-Security-Policy"]);
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << target;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << target;
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << target;
    EXPECT_NE(policy.find("connect-src 'self' ws://127.0.0.1:" + std::to_string(server_->port())), std::string::npos)
        << target;
    EXPECT_EQ(page["X-Frame-Options"], "DENY") << target;
  }
}

// A frame that is not a call: answered when its id can be read, else dropped alone; the
// session goes on either way. Only a binary frame ends it, with the code that says why.
TEST_F(HeadlessServerTest, MalformedFramesAreRejectedOrDroppedAndTheSessionGoesOn) {
  {
    // A call that names its command twice is refused with the record reader's text.
    auto ws = open_ipc();
    ws->text(true);
    ws->write(asio::buffer(std::string(R"({"t":"call","id":9,"cmd":"count_calls","cmd":"count_calls"})")));
    auto repeated = read_json(*ws);
    EXPECT_EQ(repeated["t"], "reject");
    EXPECT_EQ(repeated["id"], 9);
    EXPECT_EQ(repeated["text"], "The bridge frame is not a call: duplicate field `cmd`");
  }
  struct Case {
    const char* what;
    std::string payload;
    std::optional<int> rejected_id;  //!< none: no reply at all
  } cases[] = {
      {"no command", json{{"t", "call"}, {"id", 7}}.dump(), 7},
      {"a lone surrogate in the command", R"({"t":"call","id":11,"cmd":"\ud800"})", 11},
      {"a lone low surrogate in an argument", R"({"t":"call","id":12,"cmd":"count_calls","args":{"a":"x\udc00y"}})", 12},
      {"a lone surrogate before the id", R"({"t":"call","cmd":"\udbff\u0041","id":13})", 13},
      {"not JSON", "{oops", std::nullopt},
      {"no id", R"({"t":"call","cmd":"count_calls"})", std::nullopt},
      {"an id as text", R"({"t":"call","id":"1","cmd":"count_calls"})", std::nullopt},
      {"an id with a fraction", R"({"t":"call","id":1.5,"cmd":"count_calls"})", std::nullopt},
      {"a negative id", R"({"t":"call","id":-3,"cmd":"count_calls"})", std::nullopt},
      {"a lone surrogate and no usable id", R"({"t":"call","id":"\ud800","cmd":"count_calls"})", std::nullopt},
      {"an id given twice", R"({"t":"call","id":1,"id":1,"cmd":"count_calls"})", std::nullopt},
      {"a command given twice", R"({"t":"call","id":14,"cmd":"count_calls","cmd":"count_calls"})", 14},
  };
  auto ws = open_ipc();
  ws->text(true);
  int next_id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ws->write(asio::buffer(c.payload));
    // A call right behind it: its answer is the next reply when the frame got none.
    const int id = next_id++;
    ws->write(asio::buffer(json{{"t", "call"}, {"id", id}, {"cmd", "count_calls"}}.dump()));
    if (c.rejected_id) {
      auto rejection = read_json(*ws);
      EXPECT_EQ(rejection["t"], "reject");
      EXPECT_EQ(rejection["id"], *c.rejected_id);
    }
    auto reply = read_json(*ws);
    EXPECT_EQ(reply["t"], "ok") << reply.dump();
    EXPECT_EQ(reply["id"], id);
  }
  // A binary frame ends the session as unsupported data.
  ws->binary(true);
  ws->write(asio::buffer(std::string("\x01\x02")));
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, websocket::close_code::unknown_data);
}

//! A page's frame as a client writes it: masked, FIN set, text.
std::string masked_text_frame(const std::string& payload) {
  std::string frame{'\x81'};
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

//! Bytes from `socket` within 10 s (none when it ends or stays silent).
std::size_t read_within_ten_seconds(tcp::socket& socket, std::string& into) {
  pollfd waiting{socket.native_handle(), POLLIN, 0};
  if (::poll(&waiting, 1, 10'000) != 1) return 0;
  char chunk[4096];
  beast::error_code ec;
  const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
  if (ec) return 0;
  into.append(chunk, n);
  return n;
}

//! The next unmasked text frame of the host from `pending` and then `socket`: its
//! payload (frames under 64 KiB), or none when the connection ends first.
std::optional<std::string> read_host_text_frame(tcp::socket& socket, std::string& pending) {
  for (int reads = 0; reads < 1000; ++reads) {
    if (pending.size() >= 2) {
      std::size_t length = static_cast<unsigned char>(pending[1]) & 0x7F;
      std::size_t head = 2;
      if (length == 126 && pending.size() >= 4) {
        length = (static_cast<std::size_t>(static_cast<unsigned char>(pending[2])) << 8) |
                 static_cast<unsigned char>(pending[3]);
        head = 4;
      }
      if (length < 126 || head == 4) {
        if (pending.size() >= head + length) {
          EXPECT_EQ(static_cast<unsigned char>(pending[0]), 0x81);
          std::string payload = pending.substr(head, length);
          pending.erase(0, head + length);
          return payload;
        }
      }
    }
    if (read_within_ten_seconds(socket, pending) == 0) return std::nullopt;
  }
  return std::nullopt;
}

// A page may send its first frames in the same write as its upgrade request: they are
// read with the request's head, and the session still gets them, whole or with the rest
// of a frame coming later.
TEST_F(HeadlessServerTest, FramesSentWithTheUpgradeRequestAreAnswered) {
  const std::string upgrade = "GET /ipc HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: " + origin_ +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Protocol: corvanite." +
                              server_->token() + "\r\n\r\n";
  auto call = [](int id) { return masked_text_frame(json{{"t", "call"}, {"id", id}, {"cmd", "record_result"}}.dump()); };
  const std::string long_call =
      masked_text_frame(json{{"t", "call"}, {"id", 3}, {"cmd", "sized_text"}, {"args", {{"size", 10}}}, {"pad", std::string(300, 'p')}}.dump());
  struct Case {
    const char* what;
    std::string with_upgrade;  //!< written in one write with the request
    std::string after;         //!< written once the upgrade is answered
    std::set<int> ids;         //!< the calls answered (in any order: each runs on its own)
  } cases[] = {
      {"one frame", call(1), "", {1}},
      {"two frames", call(1) + call(2), "", {1, 2}},
      {"a frame's first part", long_call.substr(0, 40), long_call.substr(40), {3}},
      {"a frame, then another's first bytes", call(1) + long_call.substr(0, 1), long_call.substr(1), {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto socket = connect();
    asio::write(socket, asio::buffer(upgrade + c.with_upgrade));
    std::string pending;
    for (int reads = 0; reads < 100 && pending.find("\r\n\r\n") == std::string::npos; ++reads) {
      if (read_within_ten_seconds(socket, pending) == 0) break;
    }
    const auto head_end = pending.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << pending;
    EXPECT_TRUE(pending.starts_with("HTTP/1.1 101")) << pending.substr(0, head_end);
    pending.erase(0, head_end + 4);
    if (!c.after.empty()) asio::write(socket, asio::buffer(c.after));
    std::set<int> answered;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      const auto text = read_host_text_frame(socket, pending);
      ASSERT_TRUE(text) << "no answer to the call after " << answered.size() << " answers";
      const json reply = json::parse(*text);
      EXPECT_EQ(reply["t"], "ok") << *text;
      answered.insert(reply["id"].get<int>());
    }
    EXPECT_EQ(answered, c.ids);
  }
}

TEST_F(HeadlessServerTest, BadHeadsAreAnswered) {
  auto exchange = [this](const std::string& request) {
    auto socket = connect();
    beast::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    std::string data;
    asio::read(socket, asio::dynamic_buffer(data), ec);
    return data;
  };
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nHost: " + host_ + "\r\n\r\n").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n")
                  .starts_with("HTTP/1.1 431"));
  EXPECT_TRUE(exchange("BAD\r\n\r\n").starts_with("HTTP/1.1 400"));
}

// Idle sockets by the thousand, at the bridge and at the test server: the page still
// reaches the bridge, and the process still has descriptors for its own work.
TEST_F(HeadlessServerTest, FloodsOfIdleConnectionsLeaveTheBridgeWorking) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 16384) GTEST_SKIP() << "needs 16384 descriptors";
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(files.rlim_max, 65536);
  ::setrlimit(RLIMIT_NOFILE, &files);
  auto slot = new_debug_server_slot(std::make_shared<Runtime>(2, 1), 0);
  auto test_server = ensure_debug_server(*slot);
  ASSERT_TRUE(test_server) << test_server.error().message;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 5000; ++i) {
    tcp::socket socket(io_);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), test_server->port), ec);
    if (!ec) idle.push_back(std::move(socket));
  }
  for (int i = 0; i < 600; ++i) idle.push_back(connect());
  EXPECT_EQ(idle.size(), 5600u);
  auto ws = open_ipc();
  ws->text(true);
  ws->write(asio::buffer(json{{"t", "call"}, {"id", 1}, {"cmd", "count_calls"}}.dump()));
  EXPECT_EQ(read_json(*ws)["t"], "ok");
  EXPECT_EQ(get("/", host_).result(), http::status::ok);
  // The test server still answers a real request beside its idle crowd.
  tcp::socket fresh(io_);
  fresh.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), test_server->port));
  const std::string request = "GET /__debug/fast-ok HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(test_server->port) + "\r\nConnection: close\r\n\r\n";
  asio::write(fresh, asio::buffer(request));
  std::string answer;
  beast::error_code ec;
  asio::read(fresh, asio::dynamic_buffer(answer), ec);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer.substr(0, 200);
  // And the engine still sends.
  HttpEngineState state;
  RequestTabState tab = new_request_tab("tab-1", "req");
  tab.url = "http://127.0.0.1:" + std::to_string(test_server->port) + "/__debug/fast-ok";
  auto sent = corvanite::testing::run_sync(runtime_, engine_execute(runtime_, state, ExecScope{}, std::move(tab), ""));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->status_code, 200u);
  stop_debug_server(*slot);
}

TEST_F(HeadlessServerTest, StopClosesOpenBridgeConnections) {
  auto ws = open_ipc();
  server_->stop();
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws->next_layer().non_blocking(false);
  ws->read(buffer, ec);  // returns once the server has closed the connection
  EXPECT_TRUE(ec);
}

TEST(OpenUrlTest, OnlyWebAddresses) {
  struct Case {
    std::string_view url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/a?b", true}, {"HTTP://example.com", true}, {"http://", false},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"corvanite://debug", false},
      {"https://a b", false}, {"https://a\nb", false}, {"", false}, {"mailto:x@y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_web_url(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace corvanite::desktop
