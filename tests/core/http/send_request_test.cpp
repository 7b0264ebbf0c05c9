// The send loop against a real loopback server: the bytes each body mode puts on the
// wire, failures before any connection, decoding with its warnings, the bomb bound,
// the result and its record among the recent executions.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/http/body/request_body.h"
#include "core/http/request_head.h"
#include "core/http/send_request.h"
#include "core/runtime/runtime.h"
#include "core/util/text.h"
#include "tests/core/http/compress_fixtures.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;
namespace compress = testing::compress;

// Content-Length is taken from the body as it goes on the wire, so a compressed body must be
// passed in already compressed. Every line in extra_headers has to bring its own CRLF, because the
// blank line that ends the head is added straight after it.
std::string answer(const std::string& body, const std::string& extra_headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

//! The body of a recorded request (after its head).
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
// Keeps the CRLF of the last header line but not the blank line, so a search for a header followed
// by "\r\n" also matches when that header comes last.
std::string head_of(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }

// Googletest builds a new fixture for every test, so no cookies or recent executions pass from one
// test to another. Within a test the sends share one state, and some tests rely on that: a cookie
// set by the first answer is there for the second send.
class SendRequestTest : public ::testing::Test {
 protected:
  Runtime runtime{2, 2};
  HttpEngineState state;

  // Blocks until the engine is done. A refused or failed send comes back as the error in the
  // Result; an exception from here means that the coroutine threw or ran past the bound of
  // run_sync. The tab is taken by value, so a caller can go on using its own after the call.
  Result<HttpExecutionResult> send(RequestTabState tab, EventSink on_event = {},
                                   std::uint64_t max_body_bytes = kMaxResponseBodyBytes) {
    return testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), "",
                                                     std::move(on_event), max_body_bytes));
  }

  static RequestTabState tab_for(const LoopbackServer& server, BodyMode mode = BodyMode::None) {
    RequestTabState tab = new_request_tab("tab-1", "req");
    tab.url = "  127.0.0.1:" + std::to_string(server.port()) + "/items?q=1 ";
    tab.method = HttpMethod::Post;
    tab.body_mode = mode;
    return tab;
  }
};

TEST_F(SendRequestTest, EachBodyModePutsItsBytesAndContentTypeOnTheWire) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  testing::TempDir dir;
  // The explicit length 3 is needed because the first byte is a NUL, which would end a plain C
  // string at once and leave the file empty.
  std::ofstream(dir / "blob.bin", std::ios::binary) << std::string("\x00\x01\x02", 3);

  struct Case {
    std::string name;
    RequestTabState tab;
    std::string body;              //!< exact, or empty to check only the prefix below
    std::string content_type_line; //!< "" when none is expected
  };
  std::vector<Case> cases;
  auto raw = tab_for(server, BodyMode::Raw);
  raw.body = "a: 1";
  raw.raw_language = RawBodyLanguage::Yaml;
  cases.push_back({"raw", raw, "a: 1", "content-type: application/yaml"});
  // Copied from the case above, so the language is still YAML: the user's own Content-Type has to
  // win over the one the language would give.
  auto raw_user_type = raw;
  raw_user_type.headers = {{"1", "Content-Type", "text/x-custom", "", true}};
  cases.push_back({"raw with user type", raw_user_type, "a: 1", "content-type: text/x-custom"});
  auto raw_empty = tab_for(server, BodyMode::Raw);
  cases.push_back({"raw empty", raw_empty, "", ""});
  auto encoded = tab_for(server, BodyMode::UrlEncoded);
  // Form encoding writes a space as "+" and escapes the "&" inside the value, so the row "a b" =
  // "1&2" becomes a+b=1%262 and cannot be read as two fields.
  encoded.url_encoded = {{"1", "a b", "1&2", "", true}};
  cases.push_back({"url-encoded", encoded, "a+b=1%262", "content-type: application/x-www-form-urlencoded"});
  auto encoded_empty = tab_for(server, BodyMode::UrlEncoded);
  cases.push_back({"url-encoded empty", encoded_empty, "", ""});
  auto binary = tab_for(server, BodyMode::Binary);
  binary.body = (dir / "blob.bin").string();
  cases.push_back({"binary", binary, std::string("\x00\x01\x02", 3), "content-type: application/octet-stream"});
  auto graphql = tab_for(server, BodyMode::Graphql);
  graphql.body = "{ me }";
  cases.push_back({"graphql", graphql, R"({"query":"{ me }"})", "content-type: application/json"});

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto result = send(c.tab);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    // The sends run one after another, so request i on the server belongs to case i. The wait
    // comes first because the server records requests on its own side, and reading the list too
    // early could index past its end.
    ASSERT_TRUE(server.wait_for_requests(i + 1));
    const std::string request = server.requests()[i];
    // Also checked for the empty cases, where nothing at all may follow the head.
    EXPECT_EQ(body_of(request), c.body) << c.name;
    EXPECT_EQ(result->request_body_bytes, c.body.size()) << c.name;
    const std::string head = head_of(request);
    EXPECT_TRUE(head.starts_with("POST /items?q=1 HTTP/1.1\r\n")) << head;
    if (c.content_type_line.empty()) {
      // The searches use lower-case names, as the engine writes them on the wire even for a header
      // the user typed as "Content-Type".
      EXPECT_EQ(head.find("content-type"), std::string::npos) << c.name << "\n" << head;
    } else {
      EXPECT_NE(head.find(c.content_type_line + "\r\n"), std::string::npos) << c.name << "\n" << head;
    }
  }
}

TEST_F(SendRequestTest, MultipartWithoutFieldsSendsTheClosingLine) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  auto result = send(tab_for(server, BodyMode::FormData));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(server.wait_for_requests(1));
  const std::string request = server.requests()[0];
  const std::string body = body_of(request);
  // Two dashes, a boundary of 57 characters, two dashes and a CRLF: 2 + 57 + 2 + 2 = 63. The
  // boundary is cut out of the body by these positions and then looked for in the Content-Type
  // header, which must name the same one.
  EXPECT_EQ(body.size(), 63u);
  const std::string boundary = body.substr(2, 57);
  EXPECT_EQ(body, "--" + boundary + "--\r\n");
  EXPECT_NE(head_of(request).find("content-type: multipart/form-data; boundary=" + boundary + "\r\n"), std::string::npos);
}

TEST_F(SendRequestTest, RefusedRequestsOpenNoConnection) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  testing::TempDir dir;
  const std::string missing = (dir / "nope.txt").string();

  auto form = tab_for(server, BodyMode::FormData);
  // The first field is valid, so the refusal shows that one unreadable file stops the whole form
  // before any part of it is sent.
  form.form_data = {{"1", "text", "v", false, "", true}, {"2", "upload", missing, true, "", true}};
  auto binary = tab_for(server, BodyMode::Binary);
  binary.body = missing;
  auto bad_header = tab_for(server);
  bad_header.headers = {{"1", "Bad Name", "v", "", true}};
  auto ftp = tab_for(server);
  ftp.url = "ftp://127.0.0.1/";
  auto aws = tab_for(server);
  // The keys are left blank, so signing cannot start and the send is refused with a message that
  // asks for them.
  aws.auth.type = AuthType::AwsSigV4;

  struct Case {
    RequestTabState tab;
    std::string message;
  } cases[] = {
      {form, "Cannot read form-data file '" + missing + "' for field 'upload': No such file or directory (os error 2)"},
      {binary, "Cannot read binary body file '" + missing + "': No such file or directory (os error 2)"},
      {bad_header, "Invalid header name 'Bad Name'"},
      {ftp, "Unsupported URL scheme 'ftp://'. Use http:// or https://"},
      {aws, "AWS Signature: enter the Access Key and Secret Key"},
  };
  for (const auto& c : cases) {
    auto result = send(c.tab);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(result.error().message, c.message);
  }
  EXPECT_TRUE(server.requests().empty());
  // A refused send leaves no record among the recent executions either.
  EXPECT_EQ(state.recent->size(), 0u);
}

// Paths that name no plain file, or one too big to hold, fail at once with a sentence
// naming the path, well inside the request's timeout, and the next send goes through.
TEST_F(SendRequestTest, BodyPathsThatAreNotPlainFilesFailFastAndTheEngineGoesOn) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  testing::TempDir dir;
  const std::string fifo = (dir / "pipe").string();
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait for
  // good. The file's type has to be found out without such an open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = (dir / "big.bin").string();
  {
    std::ofstream(big, std::ios::binary).put('x');
    // Extends the one-byte file to a single byte past the limit, 1073741824 + 1 = 1073741825,
    // without writing that much data. The message below carries this exact size.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxRequestBodyBytes + 1)), 0);  // sparse
  }
  const std::string missing = (dir / "missing.bin").string();
  const std::string folder = dir.path().string();

  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {folder, "it is a directory, not a regular file"},
      {missing, "No such file or directory (os error 2)"},
      {big, "it is 1073741825 bytes; request bodies are limited to 1 GiB"},
  };
  for (const auto& c : cases) {
    auto binary = tab_for(server, BodyMode::Binary);
    binary.body = c.path;
    binary.network.timeout_ms = 5000;
    auto form = tab_for(server, BodyMode::FormData);
    form.form_data = {{"1", "upload", c.path, true, "", true}};
    form.network.timeout_ms = 5000;
    // Both modes read a file from disk and must give the same reason for the same path; only the
    // start of the sentence differs, and the comparison of pointers further down picks it.
    for (auto* tab : {&binary, &form}) {
      const auto started = std::chrono::steady_clock::now();
      auto result = send(*tab);
      // The bound equals the tab's own timeout, so a send that merely waited until it timed out
      // would fail here, whatever message it gave.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000)) << c.path;
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
      const std::string lead = tab == &binary ? "Cannot read binary body file '" + c.path + "': "
                                              : "Cannot read form-data file '" + c.path + "' for field 'upload': ";
      EXPECT_EQ(result.error().message, lead + c.reason);
    }
  }
  EXPECT_TRUE(server.requests().empty());
  // Shows that the refusals above left the engine able to send: threads still stuck in a read
  // could hold this request up.
  auto ordinary = send(tab_for(server));
  ASSERT_TRUE(ordinary) << ordinary.error().message;
  EXPECT_EQ(ordinary->status_code, 200u);
}

TEST_F(SendRequestTest, EightFifoBodiesAtOnceLeaveTheEngineAnswering) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  testing::TempDir dir;
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::future<Result<HttpExecutionResult>>> pending;
  for (int i = 0; i < 8; ++i) {
    auto tab = tab_for(server, BodyMode::Binary);
    tab.id = "fifo-" + std::to_string(i);
    tab.body = fifo;
    // start returns a future without waiting, so all eight sends are under way before the first is
    // waited for. With the blocking send of the fixture they would run one at a time and never
    // compete for the runtime.
    pending.push_back(testing::start(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), "", {},
                                                             kMaxResponseBodyBytes)));
  }
  for (auto& future : pending) {
    // Waits at most 60 s for each future, so a send stuck on the FIFO shows up as an exception.
    auto result = testing::finish(future);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Cannot read binary body file '" + fifo + "': it is a FIFO, not a regular file");
  }
  auto ordinary = send(tab_for(server));
  ASSERT_TRUE(ordinary) << ordinary.error().message;
}

TEST_F(SendRequestTest, OverlongUrlIsRefusedBeforeAnyConnection) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  auto tab = tab_for(server);
  // Ten MiB of query, far past the limit of 2 MiB. The count in the expected message is that of
  // the whole URL, scheme, host and port included, which is why it is taken from tab.url.
  tab.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/?q=" + std::string(10 * 1024 * 1024, 'a');
  auto result = send(tab);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(result.error().message, fmt::format("Request URL is too long: {} bytes, the limit is 2097152 bytes (2 MiB)",
                                                tab.url.size()));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SendRequestTest, StackedCodingsAreUndoneAndTheRecordKeepsTheDecodedBody) {
  const std::string text = R"({"name":"corvanite","n":[1,2]})";
  LoopbackServer server(ServerMode::Respond,
                        answer(compress::brotli(compress::gzip(text)),
                               "Content-Type: application/json\r\nContent-Encoding: gzip, br\r\nSet-Cookie: a=1\r\n"));
  std::mutex mutex;
  std::vector<StreamTelemetryEvent> events;
  // Events may arrive on a thread of the runtime while this one waits, so the vector is touched
  // under the mutex here and again when the test reads it.
  auto result = send(tab_for(server), [&](StreamTelemetryEvent event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result->body, text);
  EXPECT_EQ(result->body_size_bytes, text.size());
  // Compresses the text a second time to get the expected size, which relies on the helpers giving
  // the same bytes for the same input.
  EXPECT_EQ(result->encoded_body_size_bytes, compress::brotli(compress::gzip(text)).size());
  EXPECT_EQ(result->content_encoding, "gzip, br");
  EXPECT_EQ(result->content_type, "application/json");
  EXPECT_TRUE(result->body_is_json);
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_EQ(result->status_code, 200);
  EXPECT_EQ(result->status_text, "OK");
  EXPECT_EQ(result->http_version, "HTTP/1.1");
  EXPECT_EQ(result->method, "POST");
  EXPECT_EQ(result->request_id, "tab-1");
  EXPECT_EQ(result->final_url, "http://127.0.0.1:" + std::to_string(server.port()) + "/items?q=1");
  EXPECT_TRUE(result->wire.request_head.starts_with("POST /items?q=1 HTTP/1.1\r\n"));
  EXPECT_TRUE(result->wire.response_head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(result->wire.response_head.ends_with("\r\n\r\n"));
  EXPECT_GT(result->timing.total_us, 0u);
  EXPECT_EQ(result->headers[0].id, "h-0");

  auto cached = get_cached_execution(*state.recent, result->execution_id);
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)->body.get(), result->body.get());  // shared, not copied
  EXPECT_TRUE((*cached)->sent.starts_with("POST /items"));
  EXPECT_TRUE((*cached)->received.starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ((*cached)->content_type, "application/json");

  std::lock_guard lock(mutex);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().phase, "Complete");
  EXPECT_TRUE(events.back().message.starts_with("200 OK in ")) << events.back().message;
  // The closing event reports the decoded size, not the number of bytes that came over the
  // network.
  EXPECT_EQ(events.back().bytes_transferred, text.size());
}

// When decoding fails, the send still succeeds: the body is kept as received and one warning gives
// the reason. With decompress off nothing is tried, so the same bad gzip body brings no warning.
TEST_F(SendRequestTest, UndecodableBodiesAreShownRawWithAWarning) {
  struct Case {
    std::string encoding;
    std::string body;
    bool decompress;
    std::string warning_prefix;  //!< "" for none
  } cases[] = {
      {"gzip", "plain text, not gzip", true, "Showing raw body: failed to decode 'gzip' body: "},
      {"compress", "LZW?", true, "Showing raw body: unsupported Content-Encoding 'compress'"},
      {"x-unknown, gzip", compress::gzip("z"), true, "Showing raw body: unsupported Content-Encoding 'x-unknown'"},
      {"gzip", "plain text, not gzip", false, ""},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerMode::Respond, answer(c.body, "Content-Encoding: " + c.encoding + "\r\n"));
    auto tab = tab_for(server);
    tab.network.decompress = c.decompress;
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    // Holds for "x-unknown, gzip" too. The outer gzip could be undone, but the inner coding could
    // not, so the body must stay as received and not be left half decoded.
    EXPECT_EQ(*result->body, c.body) << c.encoding;
    EXPECT_EQ(result->body_size_bytes, c.body.size());
    if (c.warning_prefix.empty()) {
      EXPECT_TRUE(result->warnings.empty());
    } else {
      ASSERT_EQ(result->warnings.size(), 1u) << c.encoding;
      EXPECT_TRUE(result->warnings[0].starts_with(c.warning_prefix)) << result->warnings[0];
    }
  }
}

TEST_F(SendRequestTest, DecompressOffKeepsTheEncodedBytes) {
  const std::string text(300, 'a');
  const std::string encoded = compress::gzip(text);
  LoopbackServer server(ServerMode::Respond, answer(encoded, "Content-Encoding: gzip\r\n"));
  for (bool decompress : {true, false}) {
    auto tab = tab_for(server);
    tab.network.decompress = decompress;
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->encoded_body_size_bytes, encoded.size());
    EXPECT_EQ(result->body_size_bytes, decompress ? text.size() : encoded.size());
    // The gzip bytes count as binary and get an empty preview, while the decoded 300 letters are
    // text and are previewed whole. The Content-Encoding of the answer is reported in both rounds,
    // decoded or not.
    EXPECT_EQ(result->body_is_binary, !decompress);
    EXPECT_EQ(result->body_preview, decompress ? text : "");
    EXPECT_EQ(result->content_encoding, "gzip");
  }
}

TEST_F(SendRequestTest, ZipBombAnswerIsCutAtTheBodyLimit) {
  // One GiB of zeros once decoded, 128 times the limit of 8 MiB set below. The limit must stop the
  // decoder while it is producing output; checking the size afterwards would mean holding the
  // whole GiB first.
  const std::string bomb = compress::gzip_zeros(std::uint64_t{1} << 30);
  LoopbackServer server(ServerMode::Respond, answer(bomb, "Content-Encoding: gzip\r\n"));
  constexpr std::uint64_t kLimit = 8 * 1024 * 1024;
  auto result = send(tab_for(server), {}, kLimit);
  ASSERT_TRUE(result) << result.error().message;
  // The compressed answer is received in full, so the cut is made in the decoded body. That is
  // also why the one warning speaks of the decoded body.
  EXPECT_EQ(result->encoded_body_size_bytes, bomb.size());
  EXPECT_EQ(result->body_size_bytes, kLimit);
  EXPECT_EQ(result->body->size(), kLimit);
  EXPECT_TRUE(result->body_truncated);
  EXPECT_EQ(result->warnings, (std::vector<std::string>{"Decoded body cut at 8 MiB"}));
}

TEST_F(SendRequestTest, DecodedBodyExactlyAtTheLimitIsNotFlagged) {
  // The limit is inclusive: 1048576 decoded bytes against a limit of 1048576 are a complete body.
  // A decoder that reports a cut as soon as its output is full, without checking whether more
  // follows, would fail here.
  constexpr std::uint64_t kLimit = 1024 * 1024;
  const std::string exact = compress::gzip(std::string(kLimit, 'z'));
  LoopbackServer server(ServerMode::Respond, answer(exact, "Content-Encoding: gzip\r\n"));
  auto result = send(tab_for(server), {}, kLimit);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->body_size_bytes, kLimit);
  EXPECT_FALSE(result->body_truncated);
  EXPECT_TRUE(result->warnings.empty());
}

// A server that sets ninety 4 KB cookies does not lock the client out of it: the next
// request carries a Cookie header that fits, and goes through.
TEST_F(SendRequestTest, AHostThatSetsHugeCookiesCanStillBeReached) {
  std::string set_cookies;
  // The names k00 to k89 differ, so no cookie replaces another. Their values alone come to 90 ×
  // 4000 = 360000 bytes, and Max-Age=3600 keeps them valid for the second send.
  for (int i = 0; i < 90; ++i) set_cookies += fmt::format("Set-Cookie: k{:02}={}; Max-Age=3600\r\n", i, std::string(4000, 'x'));
  set_cookies += "Set-Cookie: huge=" + std::string(5000, 'y') + "\r\n";
  LoopbackServer server(ServerMode::Respond, answer("ok", set_cookies));
  auto first = send(tab_for(server));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->cookies_set.size(), 90u);  // the oversized one was refused and is not listed
  // Uses the same state as the first send, which is how the stored cookies reach this request.
  auto second = send(tab_for(server));
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_TRUE(server.wait_for_requests(2));
  const std::string head = head_of(server.requests()[1]);
  const auto cookie = head.find("cookie: ");
  ASSERT_NE(cookie, std::string::npos);
  const auto line_end = head.find("\r\n", cookie);
  // "cookie: " is 8 characters long, so what is measured is the header's value without its name or
  // line end.
  EXPECT_LE(line_end - cookie - 8, kMaxJarCookieHeaderBytes);
}

TEST_F(SendRequestTest, ResultJsonCarriesTheSentAndReceivedHeads) {
  // 299 has no standard reason phrase. The result's status_text must be empty although the server
  // sent "Whatever", so it follows from the code and not from the status line.
  LoopbackServer server(ServerMode::Respond, "HTTP/1.1 299 Whatever\r\nContent-Length: 0\r\n\r\n");
  std::mutex mutex;
  std::string complete;
  auto result = send(tab_for(server), [&](StreamTelemetryEvent event) {
    std::lock_guard lock(mutex);
    if (event.phase == "Complete") complete = event.message;
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status_text, "");
  // The two spaces are right: the empty status text still stands between the one after the code
  // and the one before "in".
  EXPECT_TRUE(complete.starts_with("299  in ")) << complete;
  const auto json = to_json(*result);
  EXPECT_EQ(json["status_code"], 299);
  EXPECT_EQ(json["body_preview"], "");
  EXPECT_EQ(json["body_is_binary"], false);
  // A missing Content-Encoding is null in the JSON, not an empty string.
  EXPECT_EQ(json["content_encoding"], nullptr);
  EXPECT_EQ(json["wire"]["bytes_sent"], result->wire.bytes_sent);
  EXPECT_GT(result->wire.bytes_sent, 0u);
  EXPECT_EQ(json["dns"]["port"], server.port());
}

// One framing per request (RFC 9112 section 6.2): the length goes out only when the
// user set neither framing header, and the result lists the framing that really went.
TEST_F(SendRequestTest, ARequestCarriesExactlyOneFramingHeader) {
  struct Case {
    std::string name;
    std::vector<KeyValueRow> headers;
    std::string framing_line;  //!< the one framing header on the wire
    std::string body;          //!< the body bytes as sent
  };
  const std::vector<Case> cases{
      {"none set", {}, "content-length: 5", "hello"},
      {"chunked", {{"1", "Transfer-Encoding", "chunked", "", true}}, "transfer-encoding: chunked",
       "5\r\nhello\r\n0\r\n\r\n"},
      {"length set", {{"1", "Content-Length", "5", "", true}}, "content-length: 5", "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for every case, so the first recorded request is the one this case sent.
    LoopbackServer server(ServerMode::Respond, answer("ok"));
    auto tab = tab_for(server, BodyMode::Raw);
    tab.body = "hello";
    tab.headers = c.headers;
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(server.wait_for_requests(1));
    const std::string request = server.requests().front();
    std::string head = head_of(request);
    // Header names are case-insensitive, and the user's rows are typed in mixed case. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::size_t framing = 0;
    // The leading CRLF ties the match to the start of a line, so a name that merely ends in
    // "content-length" is not counted. Searching on from at + 1 counts repeats, so two length
    // headers would give 2.
    for (const char* name : {"\r\ncontent-length:", "\r\ntransfer-encoding:"}) {
      for (auto at = head.find(name); at != std::string::npos; at = head.find(name, at + 1)) ++framing;
    }
    EXPECT_EQ(framing, 1u) << head;
    EXPECT_NE(head.find("\r\n" + c.framing_line + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(body_of(request), c.body);
    std::vector<std::string> listed;
    for (const auto& row : result->request_headers) {
      const std::string key = ascii_lower(row.key);
      if (key == "content-length" || key == "transfer-encoding") listed.push_back(key + ": " + row.value);
    }
    // The result must list the framing header even when the engine added it, exactly once and with
    // the value that was sent.
    EXPECT_EQ(listed, std::vector<std::string>{c.framing_line});
  }
}

// The work handed the result after a send runs on a thread of its own before the caller
// resumes, once, and the caller sees what it did; a send that failed hands it no result
// and the caller gets the failure.
TEST_F(SendRequestTest, WorkHandedTheResultRunsElsewhereBeforeTheCallerResumes) {
  LoopbackServer server(ServerMode::Respond, answer("ok"));
  struct Case {
    const char* name;
    std::string url;
    bool answered;
  };
  const Case cases[] = {
      {"answered", "http://127.0.0.1:" + std::to_string(server.port()) + "/", true},
      {"refused before sending", "ftp://127.0.0.1/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestTabState tab = new_request_tab("tab-after", "req");
    tab.url = c.url;
    // Written by the worker thread and read by the test's thread, hence atomic.
    std::atomic<int> calls{0};
    std::atomic<bool> had_result{false};
    // The worker starts inside emplace_back, before the vector is done with it: it waits for
    // the hand-off to let go of the lock, so the vector is whole once the caller resumes.
    std::mutex workers_mutex;
    std::vector<std::thread> workers;
    // The hook receives shared ownership of the result and a resume function. The send stays
    // suspended until resume is called, so a hook that dropped it would leave run_sync waiting
    // until its bound.
    AfterSend after = [&](std::shared_ptr<std::optional<HttpExecutionResult>> result,
                          std::move_only_function<void()> resume) {
      std::lock_guard lock(workers_mutex);
      // resume can be moved but not copied, so it is moved into the capture, and the lambda is
      // mutable because calling a move_only_function<void()> needs a non-const object.
      workers.emplace_back([&calls, &had_result, &workers_mutex, result = std::move(result),
                            resume = std::move(resume)]() mutable {
        { std::lock_guard registered(workers_mutex); }
        calls.fetch_add(1);
        had_result.store(result->has_value());
        // The optional is empty after a failed send, so it is tested before use. A warning added
        // through the shared pointer must appear in the result the caller gets.
        if (*result) (*result)->warnings.push_back("seen after the send");
        // Comes last, since from here on the caller may be reading or moving the result on another
        // thread.
        resume();
      });
    };
    auto sent = testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), "", {},
                                                          kMaxResponseBodyBytes, {}, std::move(after)));
    // The workers hold references to locals of this round, and destroying a thread that is still
    // joinable ends the program, so they are joined before the checks and before the scope ends.
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(had_result.load(), c.answered);
    ASSERT_EQ(sent.has_value(), c.answered);
    if (c.answered) {
      EXPECT_EQ(sent->status_code, 200);
      ASSERT_FALSE(sent->warnings.empty());
      EXPECT_EQ(sent->warnings.back(), "seen after the send");
    }
  }
}

}  // namespace
}  // namespace corvanite
