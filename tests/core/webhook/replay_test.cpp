// Captured hits forwarded to loopback peers along the real road: the target URL's rules,
// the request arriving as it was captured (method, target, headers, body bytes), provider
// signatures that still verify, templates left as written, redirects kept to the target's
// origin, the temporary body file gone whatever the outcome, the answer's summary, and a
// request opened from a hit sending the headers it came with.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/pipeline/execute.h"
#include "core/runtime/runtime.h"
#include "core/storage/environments.h"
#include "core/storage/global_network_settings.h"
#include "core/util/base64.h"
#include "core/util/sha256.h"
#include "core/util/text.h"
#include "core/capture/hop_by_hop.h"
#include "core/capture/request_draft.h"
#include "core/webhook/hit_detail.h"
#include "core/webhook/hit_store.h"
#include "core/webhook/replay.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/webhook/oracle_tools.h"
#include "tests/core/webhook/raw_request_peer.h"
#include "tests/core/webhook/webhook_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::captured_from_raw;
using testing::curl_request;
using testing::RawRequest;
using testing::RawRequestPeer;

// Stores webhook hits, replays them through replay_webhook_hit and compares what reaches a
// loopback peer with what the sender sent. ReplayTest carries the shared state: capture() takes a
// curl request in on curl_peer and stores it under an id, replay() sends that id through the real
// pipeline or a sender passed in, and a second RawRequestPeer reports what arrived. Two plain
// tests need no storage and check how the target URL is built and where the response preview is
// cut. A hit has to be stored before its id is replayed. A peer keeps counting over its whole
// life, so loops read the count before a send and then ask for the next request.
WebhookHitSummary hit_at(std::string path, std::string query) {
  WebhookHitSummary summary;
  summary.path = std::move(path);
  summary.query = std::move(query);
  return summary;
}

TEST(ReplayTarget, TheTargetUrlAndTheHitsPathAndQuery) {
  // One field serves both outcomes, so a case that should fail but yields a URL is caught too:
  // that URL cannot equal the message.
  struct Case {
    std::string target;
    bool append;
    WebhookHitSummary hit;
    std::string expected;  //!< the URL, or the error's message
  };
  const std::vector<Case> cases{
      {" localhost:3000/hooks ", false, hit_at("/stripe/events", "a=1"), "http://localhost:3000/hooks"},
      {"\u00a0http://h/x\u3000", false, hit_at("/", ""), "http://h/x"},
      {"HTTPS://Example.COM/a", false, hit_at("/", ""), "https://example.com/a"},
      {"ftp://h/x", false, hit_at("/", ""), "Replay targets must be http:// or https:// URLs"},
      {"mailto://h", false, hit_at("/", ""), "Replay targets must be http:// or https:// URLs"},
      {"   ", false, hit_at("/", ""), "Enter the URL to replay the webhook to"},
      {"", true, hit_at("/", ""), "Enter the URL to replay the webhook to"},
      {"http://h:99999/", false, hit_at("/", ""), "'http://h:99999/' is not a valid URL: invalid port number"},
      {"h:99999", false, hit_at("/", ""), "'h:99999' is not a valid URL: invalid port number"},
      {"http://h/api/", true, hit_at("/stripe/events", "a=1"), "http://h/api/stripe/events?a=1"},
      {"http://h/api//", true, hit_at("/stripe/events", ""), "http://h/api/stripe/events"},
      {"http://h/api/?k=v", true, hit_at("/stripe/events", "a=1"), "http://h/api/stripe/events?k=v&a=1"},
      {"http://h/api?", true, hit_at("/stripe/events", "a=1"), "http://h/api/stripe/events?a=1"},
      {"http://h/api/", true, hit_at("/", ""), "http://h/api/"},
      {"http://h/api/?k=v", true, hit_at("", "a=1"), "http://h/api/?k=v&a=1"},
      {"http://u:p@h:8080/api#top", true, hit_at("/e", "a=1"), "http://u:p@h:8080/api/e?a=1#top"},
      {"http://h/api/?k=v", false, hit_at("/stripe/events", "a=1"), "http://h/api/?k=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto url = replay_target_url(c.hit, c.target, c.append);
    if (url) {
      EXPECT_EQ(*url, c.expected);
    } else {
      // Blank targets, foreign schemes and unparsable URLs share one error kind, so the message
      // alone tells them apart.
      EXPECT_EQ(url.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(url.error().message, c.expected);
    }
  }
  // A broken IPv6 host names itself and the parser's reason.
  auto broken = replay_target_url(hit_at("/", ""), "http://[::1", false);
  // The error may be read only when there is no value, so a wrong success has to end the test
  // here.
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("'http://[::1' is not a valid URL: ")) << broken.error().message;
  // The reason's wording is left open; being longer than the prefix proves that some reason
  // follows it.
  EXPECT_GT(broken.error().message.size(), std::string("'http://[::1' is not a valid URL: ").size());
}

TEST(ReplayTarget, ThePreviewEndsOnAWholeCharacter) {
  // Three bytes in UTF-8, so a limit can fall after its first byte, after its second or exactly at
  // its end.
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string body;
    std::size_t kept;
  };
  // The limit is 4,096 bytes, and a character it would split is dropped whole. After 4,095 letters
  // one byte of the euro sign would fit, so 4,095 bytes stay; after 4,094 letters two would fit,
  // so 4,094 stay. After 4,093 letters the sign fits exactly and just the "b" is lost.
  const std::vector<Case> cases{
      {"short", 5},
      {"", 0},
      {std::string(4096, 'a'), 4096},
      {std::string(5000, 'a'), 4096},
      {std::string(4095, 'a') + euro, 4095},         // byte 4,096 is inside the euro sign
      {std::string(4094, 'a') + euro + "b", 4094},
      {std::string(4093, 'a') + euro + "b", 4096},   // the euro sign ends at byte 4,096
  };
  for (const auto& c : cases) {
    // The size labels a case, as the bodies run to thousands of equal letters.
    SCOPED_TRACE(c.body.size());
    EXPECT_EQ(replay_response_preview(c.body), c.body.substr(0, c.kept));
  }
}

// GoogleTest builds a new object for each TEST_F, so the writer, curl_peer and its request count
// start afresh, and ids such as "wh-bare" can recur in another test.
class ReplayTest : public testing::WebhookFixture {
 protected:
  // capture() files its hits under this inbox, so its row goes in before a test body runs.
  ReplayTest() { insert_inbox_row("hooks"); }

  // Writes a batch of one. The ASSERT needs a void function and leaves only store(): a failed
  // write marks the test as failed, but the caller carries on.
  void store(CapturedHit captured) {
    std::vector<CapturedHit> batch;
    batch.push_back(std::move(captured));
    ASSERT_TRUE(store_webhook_hits(writer, std::move(batch)).has_value());
  }

  //! Stores what curl sent with `arguments` to /wh/hooks<path> as hit `id`.
  RawRequest capture(const std::string& id, const std::string& arguments, const std::string& path = "/wh/hooks") {
    const RawRequest request = curl_request(curl_peer, arguments, path);
    // The stored hit and the returned request come from the same received bytes, so tests can use
    // the return value as the reference for what a replay must deliver.
    store(captured_from_raw(request, id, "hooks", curl_peer.port()));
    return request;
  }

  // Sends through the same pipeline call the editor's tabs use in these tests, so replays meet the
  // real header, template and redirect handling. The engine is copied into the closure, which
  // therefore holds no pointer to the fixture.
  ReplaySender road() {
    return [engine = engine](ExecScope scope, RequestTabState tab) {
      return pipeline::run_request_boxed(engine, std::move(scope), std::move(tab));
    };
  }

  Result<WebhookReplayResult> replay(const std::string& id, const std::string& target, bool append = false,
                                     ReplaySender send = {}) {
    // Runs the coroutine to its end before returning, so two replays made through this helper
    // never overlap. An empty `send` selects road().
    return testing::run_sync(*engine.runtime,
                             replay_webhook_hit(engine.runtime->blocking_pool(), clone_storage(engine.storage),
                                                replay_dir(), id, target, append, send ? std::move(send) : road()));
  }

  // Passed to the replay and read by files_in_replay_dir(); both must name the same folder, or a
  // count of zero would prove nothing.
  fs::path replay_dir() const { return dir.path() / "webhooks" / "replay"; }

  std::size_t files_in_replay_dir() const {
    // directory_iterator throws on a missing folder. A folder that was never created counts as
    // holding no files.
    if (!fs::exists(replay_dir())) return 0;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(replay_dir())) ++n;
    return n;
  }

  // Such headers belong to a single connection and differ between capture and replay, so both
  // sides pass through this filter before they are compared. Order and repeated names survive it.
  static std::vector<KeyValueRow> without_hop_by_hop(const std::vector<KeyValueRow>& rows) {
    std::vector<KeyValueRow> kept;
    for (const auto& row : rows) {
      if (!is_hop_by_hop_header(row.key)) kept.push_back(row);
    }
    return kept;
  }

  // Built from the base fixture's engine, which is constructed before this member and destroyed
  // after it.
  WebhookHitWriter writer{clone_storage(engine.storage)};
  RawRequestPeer curl_peer;
};

TEST_F(ReplayTest, TheRequestArrivesAsItWasCaptured) {
  const fs::path binary = dir.path() / "blob.bin";
  {
    // 5 MiB, that is 5,242,880 bytes.
    std::string bytes(std::size_t{5} << 20, '\0');
    // The product runs through all 256 byte values, and the shifted index changes the pattern
    // every 512 bytes: byte 0 is 0, while byte 512 is 0 ^ 1 = 1. A chunk sent twice in place of
    // its neighbour therefore changes the hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    // The temporary stream closes at the end of the statement, so curl later reads a complete
    // file.
    std::ofstream(binary, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  {
    std::ofstream(dir.path() / "x.pdf", std::ios::binary) << "%PDF-1.4\n% tiny\n";
  }
  struct Case {
    std::string id;
    std::string arguments;
    std::string path;
    std::string method;  //!< as the replay sends it
  };
  // The form case holds "%41" and "x+y", which must arrive with the same escapes, as the bodies
  // are compared by hash. It also sends Keep-Alive and TE, which the comparison leaves out.
  // PROPFIND goes out as GET while its Depth header and body are kept. X-Trace and x-trace check
  // one name in two spellings.
  const std::vector<Case> cases{
      {"wh-json", "-H 'Content-Type: application/json' -H 'X-Trace: a' -H 'x-trace: b' -d '{\"a\": [1, 2]}'",
       "/wh/hooks/events?x=1", "POST"},
      {"wh-form", "-H 'Keep-Alive: timeout=5' -H 'TE: trailers' -d 'a=1&b=x+y&c=%41'", "/wh/hooks", "POST"},
      {"wh-multipart", "-F note=hi -F 'doc=@" + (dir.path() / "x.pdf").string() + ";filename=../x.pdf'", "/wh/hooks",
       "POST"},
      {"wh-binary", "-H 'Content-Type: application/octet-stream' --data-binary @" + binary.string(), "/wh/hooks",
       "POST"},
      {"wh-propfind", "-X PROPFIND -H 'Depth: 1' -d '<propfind/>'", "/wh/hooks", "GET"},
      {"wh-empty", "-X POST", "/wh/hooks", "POST"},
      // A sender that sent no User-Agent, Accept or Content-Type gets none added.
      {"wh-bare", "-H 'User-Agent:' -H 'Accept:' -H 'Content-Type:' --data-binary 'raw'", "/wh/hooks", "POST"},
  };
  // Serves every case in the loop, so its list of requests grows from one to the next.
  RawRequestPeer recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const RawRequest captured = capture(c.id, c.arguments, c.path);
    // request_number() counts from 1: in the third case two requests are already there, so the
    // replay's own is number 3.
    const std::size_t before = recorder.requests().size();
    // With append on, what follows /wh/hooks is added to /in: "/wh/hooks/events?x=1" must arrive
    // as "/in/events?x=1".
    auto result = replay(c.id, fmt::format("http://127.0.0.1:{}/in", recorder.port()), true);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status_code, 200);
    EXPECT_EQ(result->response_preview, "ok");
    const RawRequest arrived = recorder.request_number(before + 1);
    EXPECT_EQ(arrived.method, c.method);
    // substr() throws when its start is npos, so a target without "?" is handled apart. The path
    // below needs no such test, because npos as a length means "to the end".
    const std::string query = captured.target.find('?') == std::string::npos
                                  ? ""
                                  : captured.target.substr(captured.target.find('?'));
    const std::string path = captured.target.substr(0, captured.target.find('?')).substr(std::string("/wh/hooks").size());
    EXPECT_EQ(arrived.target, "/in" + path + query);
    // Every captured header but the hop-by-hop ones with its value as sent, in its order;
    // the road writes names in lower case and the values of one name together, and adds
    // only Host and the framing: none of its default headers.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& row : without_hop_by_hop(captured.headers)) {
      const std::string name = ascii_lower(row.key);
      // Searching backwards finds the last entry of this name, and base() is the position just
      // behind it. Rows A: 1, B: 2, a: 3 thus become a: 1, a: 3, b: 2. A new name goes to the end.
      auto last_of_name = std::find_if(expected.rbegin(), expected.rend(), [&](const auto& e) { return e.first == name; });
      expected.insert(last_of_name == expected.rend() ? expected.end() : last_of_name.base(), {name, row.value});
    }
    std::vector<std::pair<std::string, std::string>> got;
    // What arrived is not regrouped, so the comparison fixes the order on the wire as well. Host
    // carries a different port on each side, so the filter has to drop it too for the lists to
    // match.
    for (const auto& row : without_hop_by_hop(arrived.headers)) got.emplace_back(ascii_lower(row.key), row.value);
    EXPECT_EQ(got, expected);
    // Hashes keep a failure message short where the body is 5 MiB.
    EXPECT_EQ(sha256_hex(arrived.body), sha256_hex(captured.body));
    EXPECT_EQ(files_in_replay_dir(), 0u);
  }
}

TEST_F(ReplayTest, ARequestOpenedFromAHitSendsTheHeadersItWasReceivedWith) {
  struct Case {
    std::string id;
    std::string arguments;
    //! The Content-Type the tab's body sets in place of the received one (a form body is
    //! encoded again); empty: the received row goes out as it came.
    std::string body_type_prefix;
  };
  // The last two cases leave the check of Content-Type to its prefix, since their bodies are
  // written anew from rows; the others must send the received type unchanged.
  const std::vector<Case> cases{
      {"wh-json", "-d '{}' -H 'Content-Type: application/json' -H 'X-Trace: a' -H 'x-trace: b'", ""},
      {"wh-gzip", "-d '{}' -H 'Content-Type: application/json' -H 'Accept-Encoding: gzip'", ""},
      // No User-Agent, Accept or Accept-Encoding received: none is added.
      {"wh-bare", "-H 'User-Agent:' -H 'Accept:' -H 'Content-Type: text/plain' --data-binary 'raw'", ""},
      {"wh-get", "-H 'User-Agent:' -H 'Accept:' -H 'Cookie: a=1'", ""},
      {"wh-bearer", "-H 'User-Agent: hooks/2' -H 'Authorization: Bearer abc' -d '{}' -H 'Content-Type: application/json'",
       ""},
      {"wh-form", "-H 'User-Agent:' -d 'a=1&b=2'", "application/x-www-form-urlencoded"},
      {"wh-multipart", "-H 'Accept:' -F note=hi", "multipart/form-data; boundary="},
  };
  RawRequestPeer recorder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const RawRequest captured = capture(c.id, c.arguments);
    // Takes the hit from storage by its id, and gets a folder for the files that a multipart body
    // may hold.
    auto drafted = testing::run_sync(*engine.runtime,
                                     webhook_hit_request_draft(engine.runtime->blocking_pool(),
                                                               clone_storage(engine.storage), c.id,
                                                               dir.path() / "attachments"));
    ASSERT_TRUE(drafted) << drafted.error().message;
    // Without this switch the pipeline could add its own User-Agent or Accept to the cases that
    // came without them.
    EXPECT_TRUE(drafted->tab.omit_default_headers);
    // The draft's URL still names the peer that captured the request, so it is turned to the
    // recorder. Everything else stays as drafted.
    drafted->tab.url = fmt::format("http://127.0.0.1:{}/in", recorder.port());
    const std::size_t before = recorder.requests().size();
    auto sent = testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, {}, drafted->tab));
    ASSERT_TRUE(sent) << sent.error().message;
    const RawRequest arrived = recorder.request_number(before + 1);
    // Every received header but the hop-by-hop ones, with its value, and nothing
    // else; a form body's Content-Type is the one of its new encoding.
    auto header_set = [&](const std::vector<KeyValueRow>& rows) {
      // A multiset ignores order but counts repeats, so a header sent twice by mistake still shows
      // up as a difference.
      std::multiset<std::pair<std::string, std::string>> set;
      for (const auto& row : without_hop_by_hop(rows)) {
        const std::string name = ascii_lower(row.key);
        // Skipped on both sides, as a new multipart boundary could never equal the captured one.
        // The prefix check after the comparison covers it.
        if (!c.body_type_prefix.empty() && name == "content-type") continue;
        set.emplace(name, row.value);
      }
      return set;
    };
    EXPECT_EQ(header_set(arrived.headers), header_set(captured.headers));
    if (!c.body_type_prefix.empty()) {
      EXPECT_TRUE(arrived.header("Content-Type").starts_with(c.body_type_prefix)) << arrived.header("Content-Type");
    }
  }
}

TEST_F(ReplayTest, ProviderSignaturesStillVerify) {
  if (!testing::has_debian_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const auto fixtures = nlohmann::json::parse(testing::read_file_bytes(
      fs::path(CORVANITE_SOURCE_DIR) / "tests/core/webhook/providers/providers.json"));
  // Fixtures of other providers are passed over. The size of this set is also the number of
  // verdicts expected at the end, so a provider missing from the fixtures fails the test.
  const std::set<std::string> checked{"Stripe", "GitHub", "Shopify", "Slack", "Standard Webhooks",
                                      "Svix",   "Zoom",   "Linear",  "Razorpay"};
  RawRequestPeer recorder;
  nlohmann::json arrived = nlohmann::json::array();
  int n = 0;
  for (const auto& fixture : fixtures) {
    const std::string provider = fixture["provider"];
    if (!checked.contains(provider)) continue;
    SCOPED_TRACE(provider);
    RawRequest request;
    request.method = fixture["method"];
    request.target = "/wh/hooks";
    request.version = "HTTP/1.1";
    // A row's fields are id, key, value, description and enabled. The request is put together by
    // hand, without curl, so no header beyond Host joins the fixture's own; nothing connects to
    // the port named here.
    request.headers.push_back(KeyValueRow{"", "Host", "127.0.0.1:45125", "", true});
    for (const auto& pair : fixture["headers"]) request.headers.push_back(KeyValueRow{"", pair[0], pair[1], "", true});
    request.body = fixture["body"];
    const std::string id = "wh-provider-" + std::to_string(n++);
    store(captured_from_raw(request, id, "hooks", 45125));
    const std::size_t before = recorder.requests().size();
    auto result = replay(id, fmt::format("127.0.0.1:{}/verify", recorder.port()));
    ASSERT_TRUE(result) << result.error().message;
    const RawRequest got = recorder.request_number(before + 1);
    // A list of pairs, not an object, keeps repeated names and their order through the JSON file.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& row : got.headers) headers.push_back({row.key, row.value});
    // A signature covers exact bytes, so the body travels as base64 and no text encoding can alter
    // it on the way to the script.
    arrived.push_back({{"provider", provider}, {"headers", headers}, {"body_base64", base64_encode(got.body)},
                       {"secret", fixture["secret"]}});
  }
  const fs::path input = dir.path() / "arrived.json";
  // This temporary stream is closed before the script starts, so Python sees the whole file.
  std::ofstream(input) << arrived.dump();
  const auto verdicts = testing::json_output(
      "/usr/bin/python3 " +
      testing::shell_quote((fs::path(CORVANITE_SOURCE_DIR) / "tests/core/webhook/providers/verify_signatures.py").string()) +
      " " + testing::shell_quote(input.string()));
  // Without the count, a script that printed an empty object would pass, as the loop below would
  // have nothing to check.
  EXPECT_EQ(verdicts.size(), checked.size()) << verdicts.dump();
  for (const auto& [provider, verified] : verdicts.items()) EXPECT_TRUE(verified.get<bool>()) << provider;
}

TEST_F(ReplayTest, TemplatesAreSentAsWrittenAndRedirectsStayOnTheOrigin) {
  EnvironmentVariable variable;
  variable.key = "apiKey";
  variable.value = "resolved-key";
  variable.storage_value = "resolved-key";
  auto environment = insert_environment_record(engine.storage, std::nullopt, "Dev", true, {variable}, std::nullopt);
  ASSERT_TRUE(environment) << environment.error().message;
  // The variable must really be in force: with an inactive environment the braces would survive in
  // both sends, and the replay's result would prove nothing.
  ASSERT_TRUE(activate_environment(engine.storage, environment->id));
  // The -g option turns off curl's own reading of braces in URLs, which would otherwise change the
  // target before it is sent.
  capture("wh-braces", "-g -H 'X-Key: {{apiKey}}' -d 'k={{apiKey}}'", "/wh/hooks?t={{apiKey}}");

  RawRequestPeer recorder;
  const std::string target = fmt::format("http://127.0.0.1:{}/in", recorder.port());
  auto replayed = replay("wh-braces", target, true);
  ASSERT_TRUE(replayed) << replayed.error().message;
  // The recorder is new, so the replay is request 1 and the editor's send is request 2.
  const RawRequest as_captured = recorder.request_number(1);
  EXPECT_EQ(as_captured.header("X-Key"), "{{apiKey}}");
  EXPECT_EQ(as_captured.target, "/in?t={{apiKey}}");
  EXPECT_EQ(as_captured.body, "k={{apiKey}}");
  // The same tab sent from the editor resolves them: the switch is the replay's alone.
  RequestTabState tab = new_request_tab("editor", "Editor");
  tab.url = target + "?t={{apiKey}}";
  tab.headers.push_back(KeyValueRow{"", "X-Key", "{{apiKey}}", "", true});
  ASSERT_TRUE(testing::run_sync(*engine.runtime, pipeline::run_request_boxed(engine, ExecScope{}, tab)));
  const RawRequest from_editor = recorder.request_number(2);
  EXPECT_EQ(from_editor.header("X-Key"), "resolved-key");
  EXPECT_EQ(from_editor.target, "/in?t=resolved-key");

  // A redirect to another origin comes back as the result; one within it is followed.
  RawRequestPeer elsewhere;
  const std::string other = fmt::format("http://127.0.0.1:{}/stolen", elsewhere.port());
  // Another port is another origin, so /away leads off the origin with a 302 while /here stays on
  // it with a 307. A request for /landed matches neither branch and gets the peer's default
  // answer. The handler refers to `other`, which is declared earlier and so outlives this peer.
  RawRequestPeer redirecting([&](const RawRequest& request, RawRequestPeer::Response& answer) {
    if (request.target.starts_with("/away")) {
      answer.result(boost::beast::http::status::found);
      answer.set(boost::beast::http::field::location, other);
    } else if (request.target.starts_with("/here")) {
      answer.result(boost::beast::http::status::temporary_redirect);
      answer.set(boost::beast::http::field::location, "/landed");
    }
  });
  capture("wh-post", "-H 'X-Signature: sig' -d 'secret body'");
  auto away = replay("wh-post", fmt::format("http://127.0.0.1:{}/away", redirecting.port()));
  // A redirect that is not followed counts as a success carrying its 302, not as an error.
  ASSERT_TRUE(away) << away.error().message;
  EXPECT_EQ(away->status_code, 302);
  // Neither the signature header nor the body reached the other origin.
  EXPECT_TRUE(elsewhere.requests().empty());
  auto here = replay("wh-post", fmt::format("http://127.0.0.1:{}/here", redirecting.port()));
  ASSERT_TRUE(here) << here.error().message;
  EXPECT_EQ(here->status_code, 200);
  // The result names the URL that gave the final answer, not the one asked for.
  EXPECT_EQ(here->target_url, fmt::format("http://127.0.0.1:{}/landed", redirecting.port()));
  const auto hops = redirecting.requests();
  // Both replays share this peer: /away, then /here, then /landed. The count is asserted first
  // because index 2 is read next.
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[2].target, "/landed");
  EXPECT_EQ(hops[2].body, "secret body");  // a 307 re-sends the body on the same origin
}

TEST_F(ReplayTest, RefusalsFailuresAndTheBodyFile) {
  CapturedHit cut = captured_hit("hooks", "wh-cut", std::string(100, 'x'));
  // A hit counts as cut when it claims more bytes than are stored, here 200 against 100.
  cut.hit.summary.body_size = 200;
  store(std::move(cut));
  // An empty target alone would ask for a URL. Getting the message about the body instead shows
  // that the cut is checked before the target.
  for (const std::string target : {"", "http://127.0.0.1:1/"}) {
    auto refused = replay("wh-cut", target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(refused.error().message,
              "This hit's body (200 bytes) was too large to keep in full, so it cannot be replayed exactly");
  }
  auto unknown = replay("x", "http://127.0.0.1:1/");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Webhook hit 'x' no longer exists");

  // The body file is gone after an answer, an error status, a refused connection and a
  // time-out alike.
  capture("wh-body", "-H 'Authorization: Bearer s3cret' -d 'payload'");
  RawRequestPeer ok_peer;
  RawRequestPeer failing([](const RawRequest&, RawRequestPeer::Response& answer) {
    answer.result(boost::beast::http::status::internal_server_error);
    answer.body() = std::string(10, 'e');
  });
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port. Once the acceptor is closed nothing listens there,
  // so a connection is refused.
  boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t refused_port = closed.local_endpoint().port();
  closed.close();
  // The socket listens, so the system completes the connection by itself, but no answer ever comes
  // and the send has to time out.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});  // never accepts
  NetworkSettings quick = load_global_network_settings(engine.storage).value();
  // Keeps the silent port from holding the test up for the normal time-out. The settings are
  // global, so they must be saved before the sends and also apply to the two that get an answer.
  quick.timeout_ms = 300;
  ASSERT_TRUE(set_global_network_settings(engine.storage, quick));

  auto answered = replay("wh-body", fmt::format("http://127.0.0.1:{}/", ok_peer.port()));
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(files_in_replay_dir(), 0u);
  auto error_status = replay("wh-body", fmt::format("http://127.0.0.1:{}/", failing.port()));
  // A 500 is an answer like others: it comes back as a result with its status and size, not as an
  // error.
  ASSERT_TRUE(error_status) << error_status.error().message;
  EXPECT_EQ(error_status->status_code, 500);
  EXPECT_EQ(error_status->body_size, 10u);
  EXPECT_EQ(files_in_replay_dir(), 0u);
  for (const std::uint16_t port : {refused_port, silent.local_endpoint().port()}) {
    SCOPED_TRACE(port);
    auto failed = replay("wh-body", fmt::format("http://127.0.0.1:{}/", port));
    ASSERT_FALSE(failed);
    EXPECT_EQ(files_in_replay_dir(), 0u);
  }
  // The history keeps the send with the captured credential masked.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries WHERE request_headers_json LIKE '%s3cret%' OR "
                      "url LIKE '%s3cret%'"),
            0);
  // Shows that the zero above comes from masking: the header itself was recorded.
  EXPECT_GE(query_int("SELECT COUNT(*) FROM history_entries WHERE request_headers_json LIKE '%Authorization%'"), 1);

  // Two replays of one hit at once write two files, each there while its send runs.
  struct Gate {
    std::mutex mutex;
    std::vector<std::string> paths;
    std::vector<bool> existed;
    std::size_t count() {
      std::lock_guard lock(mutex);
      return paths.size();
    }
  };
  auto gate = std::make_shared<Gate>();
  // A coroutine lambda reads its captures from the closure object and not from its own frame, so
  // the closure has to live until the send ends. The shared pointer lets the copies of this sender
  // use one gate.
  ReplaySender held = [gate](ExecScope, RequestTabState tab) -> boost::asio::awaitable<Result<HttpExecutionResult>> {
    {
      // The inner block frees the lock before the loop. Held any longer, it would deadlock in
      // count() and stay locked across a co_await.
      std::lock_guard lock(gate->mutex);
      // For a replay the tab's body is the path of the temporary file, not the content.
      gate->paths.push_back(tab.body);
      gate->existed.push_back(fs::exists(tab.body));
    }
    // Each send holds until both have started (at most 10 s).
    boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor);
    // 2,000 waits of 5 ms make the 10 s. If the other send never starts, the loop still ends and
    // the checks below report it.
    for (int waited = 0; gate->count() < 2 && waited < 2000; ++waited) {
      tick.expires_after(std::chrono::milliseconds(5));
      co_await tick.async_wait(boost::asio::use_awaitable);
    }
    HttpExecutionResult result;
    result.status_code = 204;
    co_return result;
  };
  // Both replays are started before either is awaited. Going through replay() would run them one
  // after the other, and the first would wait in vain for the second.
  auto first = testing::start(*engine.runtime, replay_webhook_hit(engine.runtime->blocking_pool(),
                                                                  clone_storage(engine.storage), replay_dir(),
                                                                  "wh-body", "http://127.0.0.1:1/", false, held));
  auto second = testing::start(*engine.runtime, replay_webhook_hit(engine.runtime->blocking_pool(),
                                                                   clone_storage(engine.storage), replay_dir(),
                                                                   "wh-body", "http://127.0.0.1:1/", false, held));
  ASSERT_TRUE(testing::finish(first));
  ASSERT_TRUE(testing::finish(second));
  // Both sends have finished, so the gate can be read without its lock.
  ASSERT_EQ(gate->paths.size(), 2u);
  EXPECT_NE(gate->paths[0], gate->paths[1]);
  EXPECT_EQ(gate->existed, (std::vector<bool>{true, true}));
  EXPECT_EQ(files_in_replay_dir(), 0u);
}

}  // namespace
}  // namespace corvanite
