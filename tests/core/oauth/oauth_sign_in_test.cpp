// The browser sign-in end to end: `oauth2-mock-server` as the authorization server, curl
// as the browser (it follows the authorization URL, whose redirect lands on the sign-in's
// listener), nc as a silent peer; and the listener's building blocks, as tables.

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "core/oauth/authorization_request.h"
#include "core/commands/get_new_token.h"
#include "core/oauth/redirect_answer.h"
#include "core/oauth/redirect_pages.h"
#include "core/oauth/sign_in.h"
#include "core/oauth/sign_in_cancel.h"
#include "core/oauth/token_client.h"
#include "core/oauth/token_store.h"
#include "core/engine.h"
#include "core/storage/secret_vault.h"
#include "tests/core/oauth/mock_authorization_server.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;
using testing::MockAuthorizationServer;

//! Runs a shell command and returns its standard output.
std::string shell_output(const std::string& command) {
  // An empty result means either that the shell could not be started or that the command printed
  // nothing. Only standard output is captured, so a message curl writes to its standard error
  // never reaches the string that the tests compare.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  // A short read is still appended, with its exact length, and the loop ends at the first read of
  // zero bytes. Zero bytes inside the output are therefore kept.
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

//! curl as the browser: the whole answer (status line, headers, body) of the last hop.
std::string browse(const std::string& url, bool follow = true) {
  // The single quotes keep the shell from acting on the & and ? of a query, so the URL itself must
  // hold no single quote. With -L and -i together curl prints the head of each hop it follows, not
  // just the last one; body_of copes with that.
  return shell_output("curl -sS -i --max-time 20 " + std::string(follow ? "-L " : "") + "'" + url + "'");
}

std::string body_of(const std::string& answer) {
  // Searching from the end skips the heads of earlier hops. The body itself must not contain an
  // empty CRLF line, or only the part after it would be returned. Output without any head gives an
  // empty string.
  const auto at = answer.rfind("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// True only when the connection is actively refused. A successful connect and any other error both
// give false. While something listens, the probe itself opens a connection, which closes as the
// socket goes out of scope.
bool port_refuses(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return ec == boost::asio::error::connection_refused;
}

// Returns the first match exactly as it stands in the URL, still percent-encoded, or an empty
// string if the parameter is absent. The required "=" right after the name keeps "code_challenge"
// from matching "code_challenge_method=S256". The name goes into the pattern unescaped, so it must
// hold no regex characters.
std::string query_value(const std::string& url, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(url, match, std::regex("[?&]" + name + "=([^&]*)"))) return {};
  return match[1];
}

//! The progress of one sign-in as the interface would see it.
class ProgressLog {
 public:
  // The returned callback keeps a bare pointer to this log, so the log must stay at the same
  // address for as long as the sign-in may report. The lock lets events arrive on another thread
  // than the one that reads them.
  OAuth2ProgressSink sink() {
    return [this](const OAuth2Progress& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  //! The `open_browser` URL, once it came (at most 20 s).
  std::string browser_url() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an event that came before this call is seen too,
    // and a spurious wake-up goes back to waiting.
    changed_.wait_for(lock, 20s, [this] { return !events_.empty(); });
    // Takes the first event whatever its stage is. The result is empty when nothing came in time
    // or when that event carries no URL, so callers that go on to use the URL should check it.
    return events_.empty() ? std::string() : events_.front().url.value_or("");
  }
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& event : events_) out.push_back(event.stage);
    return out;
  }
  // Returns a copy, so a test can index into it without the lock while further events may still
  // come in.
  std::vector<OAuth2Progress> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Guards events_. Each access in this class takes it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<OAuth2Progress> events_;
};

class OAuthSignIn : public EngineFixture {
 protected:
  // The log is held through a pointer because its sink has captured its address: a Run can then be
  // moved out of start() while the log stays where it is. The future makes a Run move-only.
  struct Run {
    std::uint16_t port = 0;
    std::unique_ptr<ProgressLog> progress = std::make_unique<ProgressLog>();
    std::future<Result<OAuth2TokenRecord>> outcome;
    Result<OAuth2TokenRecord> finish() { return testing::finish(outcome); }
  };

  static OAuth2Auth config_for(const MockAuthorizationServer& mock, std::uint16_t port) {
    OAuth2Auth c;
    c.grant_type = OAuth2GrantType::AuthorizationCode;
    c.auth_url = mock.authorize_url();
    c.token_url = mock.token_url();
    c.client_id = "cli";
    // The stray and doubled spaces are deliberate: the authorization URL is expected to carry this
    // as "openid+profile".
    c.scope = " openid  profile ";
    c.redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/callback";
    return c;
  }

  //! Starts "Get New Access Token" for the configuration on `port`.
  Run start(OAuth2Auth config, std::uint16_t port, SignInTiming timing = {}) {
    Run run;
    run.port = port;
    AuthConfig auth;
    auth.type = AuthType::OAuth2;
    // Overwrites whatever redirect URI the caller set, so that the listener's port and run.port
    // always agree. The configuration was taken by value, so the caller's copy keeps its own
    // redirect URI.
    config.redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/callback";
    auth.oauth2 = std::move(config);
    run.outcome =
        testing::start(*engine.runtime, oauth2_get_new_token(engine, auth, "Sign-in", pipeline::AuthEditorScope{},
                                                             run.progress->sink(), timing));
    return run;
  }

  // A secret that is not in the vault reads as an empty string, so a non-empty result proves that
  // the token was stored under this record's key.
  std::string stored_access_token(const OAuth2TokenRecord& record) {
    return get_secret(storage().vault, oauth2_secret_id(record.key, "access")).value_or("");
  }
};

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in and
// the mock has to live in the test's own scope. It expands to several statements, so it belongs at
// the top level of a test body. A tool the mock needs but cannot find skips the test instead of
// failing it.
#define REQUIRE_MOCK(mock)                                 \
  MockAuthorizationServer mock(dir.path() / "mock.log");  \
  if (!mock.missing().empty()) GTEST_SKIP() << mock.missing()

TEST_F(OAuthSignIn, AuthorizationCodeWithS256CompletesAndStoresTheToken) {
  REQUIRE_MOCK(mock);
  const std::uint16_t port = testing::free_tcp_port();
  Run run = start(config_for(mock, port), port);
  const std::string url = run.progress->browser_url();
  // The configuration leaves the PKCE settings at their defaults, so this also pins that S256 is
  // used by default. A SHA-256 digest is 32 bytes, which unpadded base64url writes as 43
  // characters; 22 characters are what 16 bytes give. The anchors at both ends make an added or
  // reordered parameter fail the match.
  const std::regex expected("^" + mock.authorize_url() +
                            "\\?response_type=code&client_id=cli&state=[A-Za-z0-9_-]{22}"
                            "&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256"
                            "&redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A" +
                            std::to_string(port) + "%2Fcallback&scope=openid\\+profile$");
  EXPECT_TRUE(std::regex_match(url, expected)) << url;
  EXPECT_EQ(run.progress->events().front().message,
            "Sign in in your browser. Corvanite is waiting on http://127.0.0.1:" + std::to_string(port) + "/callback");

  // The mock answers the authorization URL with a redirect to the listener, and curl follows it,
  // so this one call plays the whole browser side.
  EXPECT_EQ(body_of(browse(url)), signed_in_page());
  auto record = run.finish();
  ASSERT_TRUE(record) << record.error().message;
  // Compared as a whole list, so a repeated, missing or reordered stage fails.
  EXPECT_EQ(run.progress->stages(), (std::vector<std::string>{"open_browser", "exchanging", "done"}));
  const auto events = run.progress->events();
  EXPECT_EQ(events[1].message, "Exchanging the authorization code for a token\u2026");
  EXPECT_EQ(events[2].message, "Access token stored in the OS keychain");
  // Only the open_browser event carries a URL.
  EXPECT_FALSE(events[1].url);
  EXPECT_FALSE(events[2].url);
  // The answer is the stored record, and the token itself is in the keychain.
  EXPECT_EQ(load_oauth2_token_records(storage()).value(), std::vector<OAuth2TokenRecord>{*record});
  EXPECT_EQ(record->label, "Sign-in");
  EXPECT_EQ(record->token_type, "bearer");
  EXPECT_TRUE(record->has_refresh_token);
  EXPECT_FALSE(stored_access_token(*record).empty());
  // By the time the outcome is delivered, the listener has already let go of its port.
  EXPECT_TRUE(port_refuses(port));
}

TEST_F(OAuthSignIn, PlainPkceWorksAndAChangedChallengeIsRefusedByTheServer) {
  REQUIRE_MOCK(mock);
  {
    // The first sign-in has its own scope. It must succeed, which shows that the server accepts
    // the plain method before the second half provokes a refusal.
    const std::uint16_t port = testing::free_tcp_port();
    OAuth2Auth config = config_for(mock, port);
    config.pkce_method = PkceMethod::Plain;
    Run run = start(config, port);
    const std::string url = run.progress->browser_url();
    EXPECT_EQ(query_value(url, "code_challenge_method"), "plain");
    // With the plain method the challenge is the verifier itself, and 43 characters is the
    // shortest verifier RFC 7636 allows.
    EXPECT_EQ(query_value(url, "code_challenge").size(), 43u);
    browse(url);
    auto record = run.finish();
    ASSERT_TRUE(record) << record.error().message;
  }
  // The browser reaches the server with another challenge than the one of the verifier
  // that the exchange sends: the server compares them and refuses.
  const auto stored_before = load_oauth2_token_records(storage()).value();
  const std::uint16_t port = testing::free_tcp_port();
  Run run = start(config_for(mock, port), port);
  std::string url = run.progress->browser_url();
  const std::string challenge = query_value(url, "code_challenge");
  // Has to stop the test here: an empty challenge would be "found" at position 0, and the
  // replacement below would be written in front of the URL.
  ASSERT_EQ(challenge.size(), 43u);
  // The substitute has the same length and only characters that are valid in a challenge, so the
  // server has no reason to refuse it before it compares it with the verifier.
  url.replace(url.find(challenge), challenge.size(), std::string(43, 'A'));
  browse(url);
  auto record = run.finish();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(record.error().message,
            "The token endpoint rejected the request: invalid_request: code_verifier provided does not match "
            "code_challenge");
  // "exchanging" was reached, so the failure comes from the token endpoint and not from the
  // redirect's checks, and "done" was never sent.
  EXPECT_EQ(run.progress->stages(), (std::vector<std::string>{"open_browser", "exchanging"}));
  EXPECT_EQ(load_oauth2_token_records(storage()).value(), stored_before);  // a failed grant stores nothing
}

TEST_F(OAuthSignIn, ImplicitAgainstAServerThatRefusesTheResponseType) {
  REQUIRE_MOCK(mock);
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config = config_for(mock, port);
  config.grant_type = OAuth2GrantType::Implicit;
  // PKCE ties a code to its later exchange, and the implicit grant has no exchange. Even when it
  // is switched on, no code_challenge may appear in the URL.
  config.use_pkce = true;
  Run run = start(config, port);
  const std::string url = run.progress->browser_url();
  EXPECT_EQ(query_value(url, "response_type"), "token");
  EXPECT_EQ(url.find("code_challenge"), std::string::npos);
  // The server sends its refusal back through the redirect, so the listener is what renders this
  // page. It joins the error and its description with a colon, while the sign-in's own message
  // puts the error in quotes.
  const std::string page = body_of(browse(url));
  EXPECT_EQ(page, oauth_failure_page("unsupported_response_type: The authorization server does not support "
                                     "obtaining an access token using this response_type."));
  auto record = run.finish();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message,
            "The authorization server returned 'unsupported_response_type' The authorization server does not "
            "support obtaining an access token using this response_type.");
  EXPECT_EQ(run.progress->stages(), std::vector<std::string>{"open_browser"});
}

TEST_F(OAuthSignIn, ImplicitThroughTheRelayPageKeepsTheTokenTypeAsSent) {
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config;
  config.grant_type = OAuth2GrantType::Implicit;
  // Nothing fetches this address. The test only reads the state out of the authorization URL and
  // then calls the listener directly.
  config.auth_url = "http://127.0.0.1:9/authorize";
  config.client_id = "cli";
  Run run = start(config, port);
  const std::string state = query_value(run.progress->browser_url(), "state");
  const std::string callback = "http://127.0.0.1:" + std::to_string(port) + "/callback";

  // An implicit grant returns its token in the URL fragment, which a browser does not send to a
  // server. The first request therefore arrives without parameters, gets the relay page, and
  // leaves the sign-in waiting.
  const std::string relay = browse(callback);
  EXPECT_EQ(body_of(relay), fragment_relay_page());
  // The size is pinned here and again in the Content-Length check, so a change to the page's text
  // needs both numbers changed.
  EXPECT_EQ(fragment_relay_page().size(), 346u);
  EXPECT_NE(relay.find("Content-Length: 346\r\n"), std::string::npos) << relay;

  // Stands for the second request, in which the fragment's values arrive as a query.
  browse(callback + "?access_token=abc&token_type=Bearer&expires_in=3600&state=" + state);
  auto record = run.finish();
  ASSERT_TRUE(record) << record.error().message;
  // The capital letter survives: the type is kept as the server wrote it. "bearer" in lower case
  // is only the fallback when none is sent.
  EXPECT_EQ(record->token_type, "Bearer");
  EXPECT_TRUE(record->expires_at);
  EXPECT_FALSE(record->has_refresh_token);
  EXPECT_EQ(stored_access_token(*record), "abc");
  // There is no "exchanging" stage, since the token came with the redirect itself.
  EXPECT_EQ(run.progress->stages(), (std::vector<std::string>{"open_browser", "done"}));
}

TEST_F(OAuthSignIn, TheListenerAnswersProbesAndKeepsWaiting) {
  REQUIRE_MOCK(mock);
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config = config_for(mock, port);
  // The redirect further down carries a code made up by this test, which the mock never tied to a
  // challenge. Without PKCE no verifier is sent along with it.
  config.use_pkce = false;
  Run run = start(config, port);
  const std::string state = query_value(run.progress->browser_url(), "state");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  const std::string favicon = browse(base + "/favicon.ico");
  // rfind with position 0 can only match at the very start, so comparing its result with 0 is a
  // starts-with test.
  EXPECT_EQ(favicon.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << favicon;
  EXPECT_EQ(body_of(favicon), oauth_failure_page("Not the Corvanite redirect URI"));
  // The right path without parameters gets an error page but does not end the sign-in, as the
  // later requests on the same port show.
  EXPECT_EQ(body_of(browse(base + "/callback")), oauth_failure_page("The redirect has no ?code= parameter."));

  // A head without its blank line is answered when the browser closes its side, or once
  // 16384 bytes have come.
  const std::string nc = " | nc -w 10 127.0.0.1 " + std::to_string(port);
  // The -N option makes nc close its sending side once its input ends, which is how the listener
  // learns that no more of the head will come.
  const std::string closed = shell_output("printf 'GET /favicon.ico HTTP/1.1' | nc -N -w 10 127.0.0.1 " +
                                          std::to_string(port));
  EXPECT_EQ(closed.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << closed;
  const std::string line = "GET /favicon.ico HTTP/1.1\r\nX: ";
  // The prefix is 30 bytes long: 25 for the request line, 2 for its line end and 3 for "X: ". With
  // 16354 filler bytes the total is exactly 16384. This nc runs without -N, so reaching the size
  // is what triggers the answer, not the end of the input.
  const std::string full = shell_output("{ printf '" + line + "'; head -c " + std::to_string(16384 - 30) +
                                        " /dev/zero | tr '\\0' a; }" + nc);
  EXPECT_EQ(full.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << full.substr(0, 100);

  // A connection that sends nothing is dropped after 5 s without an answer; the next one
  // is served.
  const auto silent_start = std::chrono::steady_clock::now();
  // With -d nc does not read its input, so it sends nothing. Its own limit of 20 s is well above
  // the listener's, so the listener is the one that ends the connection.
  const std::string silent = shell_output("nc -d -w 20 127.0.0.1 " + std::to_string(port));
  const auto silent_for = std::chrono::steady_clock::now() - silent_start;
  EXPECT_EQ(silent, "");
  // The lower bound leaves half a second of slack below the 5 s limit for timer differences. The
  // upper bound stays below nc's own 20 s, so a timeout of nc could not pass as a drop by the
  // listener.
  EXPECT_GE(silent_for, 4500ms);
  EXPECT_LT(silent_for, 15s);

  // The redirect: "code" given twice counts with its last value; the page and its head.
  const std::string done = browse(base + "/callback?code=first&code=second&state=" + state);
  // The entire answer is compared, so a new header, another order of headers or a page of another
  // length must be reflected here.
  EXPECT_EQ(done,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 210\r\n"
            "Connection: close\r\nCache-Control: no-store\r\n\r\n" +
                std::string(signed_in_page()));
  auto record = run.finish();
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_TRUE(port_refuses(port));
}

// A redirect with parameters ends the sign-in whatever they hold: the browser has its page
// at once, and the sign-in fails on the redirect's checks, the server's `error` first, then
// a `state` missing or wrong, without ever asking the token endpoint.
TEST_F(OAuthSignIn, ARedirectThatFailsItsChecksEndsTheSignIn) {
  const std::string state_message = "The redirect's state does not match the request (possible CSRF). Try again.";
  struct Case {
    std::string what;
    OAuth2GrantType grant;
    std::string query;  //!< "{state}" stands for the sign-in's own state
    std::string page;
    std::string message;
  };
  // The page is chosen without knowledge of the expected state, so a wrong or missing state still
  // shows the signed-in page. Only the outcome of the sign-in reports the mismatch.
  const std::string signed_in(signed_in_page());
  const Case cases[] = {
      {"the right parameters but a wrong state", OAuth2GrantType::AuthorizationCode, "code=x&state=wrong", signed_in,
       state_message},
      {"a code without a state", OAuth2GrantType::AuthorizationCode, "code=x", signed_in, state_message},
      {"the state of the sign-in with a character more", OAuth2GrantType::AuthorizationCode, "code=x&state={state}x",
       signed_in, state_message},
      {"an implicit token with a wrong state", OAuth2GrantType::Implicit, "access_token=abc&state=wrong", signed_in,
       state_message},
      {"the server's error with the right state", OAuth2GrantType::AuthorizationCode, "error=access_denied&state={state}",
       oauth_failure_page("access_denied: "), "The authorization server returned 'access_denied' "},
      {"the server's error without a state", OAuth2GrantType::AuthorizationCode,
       "error=access_denied&error_description=User+denied", oauth_failure_page("access_denied: User denied"),
       "The authorization server returned 'access_denied' User denied"},
  };
  // Each case needs a sign-in and a port of its own, because a redirect with parameters uses up
  // the listener it reaches.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint16_t port = testing::free_tcp_port();
    OAuth2Auth config;
    config.grant_type = c.grant;
    config.auth_url = "http://127.0.0.1:9/authorize";
    config.token_url = "http://127.0.0.1:9/token";
    config.client_id = "cli";
    Run run = start(config, port);
    const std::string state = query_value(run.progress->browser_url(), "state");
    ASSERT_EQ(state.size(), 22u);
    std::string query = c.query;
    // 7 is the length of "{state}". For "code=x&state={state}x" the query ends in the real 22
    // characters plus one "x", so comparing only the beginning of the state would wrongly accept
    // it.
    if (const auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, state);
    const std::string answer = browse("http://127.0.0.1:" + std::to_string(port) + "/callback?" + query);
    // The HTTP status is 200 even for the failure pages: the request was a genuine redirect, and
    // only its content reports an error.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(body_of(answer), c.page);
    auto record = run.finish();
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, CoreErrorKind::AuthError);
    EXPECT_EQ(record.error().message, c.message);
    EXPECT_EQ(run.progress->stages(), std::vector<std::string>{"open_browser"});  // no token request
    EXPECT_TRUE(port_refuses(port));
  }
}

// Connections are served side by side: silent ones (a browser's preconnects) hold up
// neither a probe nor the redirect, even with a read limit far longer than the test, and
// they are closed once the sign-in has its redirect. Past eight at once, one more is
// closed unanswered.
TEST_F(OAuthSignIn, SilentConnectionsHoldUpNeitherProbesNorTheRedirect) {
  REQUIRE_MOCK(mock);
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config = config_for(mock, port);
  SignInTiming timing;
  // Long enough that the read limit cannot be what closes the silent connections; whatever closes
  // them must be the end of the sign-in.
  timing.read_limit = 10min;
  Run run = start(config, port, timing);
  const std::string url = run.progress->browser_url();
  ASSERT_FALSE(url.empty());
  // This context is never run. It only serves blocking calls, which need no event loop.
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> silent;
  for (int i = 0; i < 3; ++i) {
    silent.emplace_back(io).connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The probe is answered while three silent connections are open, so a connection does not have
  // to wait for those before it.
  EXPECT_EQ(browse(base + "/favicon.ico").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  // The probe's connection has ended, so these five bring the number of open connections to
  // exactly eight.
  for (int i = 0; i < 5; ++i) {
    silent.emplace_back(io).connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  // Eight silent connections are served; a ninth is closed at once.
  boost::asio::ip::tcp::socket extra(io);
  // The connect succeeds even for the ninth, since the system completes it for any listening
  // socket. That it was turned away shows only in the read below, which meets the end of the
  // stream without a byte.
  extra.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  char byte = 0;
  boost::system::error_code ec;
  extra.read_some(boost::asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, boost::asio::error::eof);
  // One of the eight ends its request unsent: it is answered, and its place is free for
  // the redirect's connection.
  silent.back().shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  std::string answered;
  std::array<char, 512> chunk{};
  // Reads until the listener closes its side; 64 reads are merely an upper bound. A failing
  // read_some returns 0, so the append before the check adds nothing in that round.
  for (int reads = 0; reads < 64; ++reads) {
    const std::size_t n = silent.back().read_some(boost::asio::buffer(chunk), ec);
    answered.append(chunk.data(), n);
    if (ec) break;
  }
  EXPECT_EQ(ec, boost::asio::error::eof);
  EXPECT_EQ(answered.rfind("HTTP/1.1 ", 0), 0u) << answered;
  // Seven silent connections are left, and the closing loop below checks how each of them ends.
  silent.pop_back();

  EXPECT_EQ(body_of(browse(url)), signed_in_page());
  auto record = run.finish();
  ASSERT_TRUE(record) << record.error().message;
  for (auto& socket : silent) {
    // Blocks until the peer closes. Either a normal end of stream or a reset counts, as both show
    // that the connection was let go.
    socket.read_some(boost::asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
  }
  EXPECT_TRUE(port_refuses(port));
}

TEST_F(OAuthSignIn, SettingsThatCannotWorkFailBeforeAnythingListens) {
  // The port is held busy: a check that came after the bind would report the bind.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port. This constructor also binds and listens, so the
  // port is taken from here on.
  boost::asio::ip::tcp::acceptor busy(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = busy.local_endpoint().port();
  const std::string p = std::to_string(port);
  const std::string must_be =
      "The redirect URI must be http://127.0.0.1:<port>/... or http://localhost:<port>/... so Corvanite can "
      "receive the browser redirect (got '";
  struct Case {
    std::string auth_url, client_id, redirect_uri, message;
  };
  const Case cases[] = {
      {" ", "cli", "", "OAuth 2.0: enter the Auth URL (authorization endpoint)"},
      {"http://a.test/auth", " \t", "https://x", "OAuth 2.0: enter the Client ID"},
      {"http://a.test/auth", "cli", "https://127.0.0.1:" + p + "/cb", must_be + "https://127.0.0.1:" + p + "/cb')"},
      {"http://a.test/auth", "cli", " http://0.0.0.0:" + p + "/cb ", must_be + "http://0.0.0.0:" + p + "/cb')"},
      {"http://a.test/auth", "cli", "http://machine:" + p + "/cb", must_be + "http://machine:" + p + "/cb')"},
      {"http://a.test/auth", "cli", "http://127.0.0.1:99999/cb",
       "Invalid redirect URI 'http://127.0.0.1:99999/cb': invalid port number"},
      {"http://a.test/auth", "cli", "http://127.0.0.1:" + p + "/cb",
       "Could not listen on http://127.0.0.1:" + p + "/cb (Address already in use). Another program may be using "
       "port " + p + "; use a different port in the redirect URI (and register it with the provider)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect_uri);
    AuthConfig auth;
    auth.oauth2.auth_url = c.auth_url;
    auth.oauth2.client_id = c.client_id;
    auth.oauth2.redirect_uri = c.redirect_uri;
    ProgressLog progress;
    auto outcome = testing::run_sync(
        *engine.runtime, oauth2_get_new_token(engine, auth, "x", pipeline::AuthEditorScope{}, progress.sink()));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, CoreErrorKind::AuthError);
    EXPECT_EQ(outcome.error().message, c.message);
    // Not even the last case reports open_browser: the browser is announced only after listening
    // has succeeded.
    EXPECT_TRUE(progress.stages().empty());
  }
}

TEST_F(OAuthSignIn, ABlankTokenUrlFailsOnlyAfterTheCodeCameBack) {
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config;
  // The address already has a query, so the sign-in's own parameters must be joined with "&" and
  // not with a second "?".
  config.auth_url = "http://127.0.0.1:9/authorize?prompt=login";
  config.client_id = "cli";
  config.token_url = " ";
  Run run = start(config, port);
  const std::string url = run.progress->browser_url();
  EXPECT_EQ(url.rfind("http://127.0.0.1:9/authorize?prompt=login&response_type=code&client_id=cli&state=", 0), 0u);
  browse("http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&state=" + query_value(url, "state"));
  auto record = run.finish();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind, CoreErrorKind::AuthError);
  // Takes the expected text from the token client's builder itself, so the two cannot drift apart.
  // The configuration still has its blank token URL here, as start() worked on a copy.
  EXPECT_EQ(record.error().message, build_oauth2_client(config).error().message);
  // "exchanging" is reported before the blank token URL is noticed.
  EXPECT_EQ(run.progress->stages(), (std::vector<std::string>{"open_browser", "exchanging"}));
}

TEST_F(OAuthSignIn, TheWaitEndsAtTheDeadline) {
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config;
  config.auth_url = "http://127.0.0.1:9/authorize";
  config.client_id = "cli";
  SignInTiming timing;
  // Shortens only the wait itself. The message is a fixed text and speaks of 5 minutes whatever
  // the limit is.
  timing.browser_wait = 300ms;
  Run run = start(config, port, timing);
  auto record = run.finish();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind, CoreErrorKind::AuthError);
  EXPECT_EQ(record.error().message,
            "No response from the browser within 5 minutes. Click \"Get New Access Token\" again.");
  EXPECT_EQ(run.progress->stages(), std::vector<std::string>{"open_browser"});
  EXPECT_TRUE(port_refuses(port));
}

TEST_F(OAuthSignIn, OneCancelEndsEverySignInThatWaitsAndNoLaterOne) {
  OAuth2Auth config;
  config.auth_url = "http://127.0.0.1:9/authorize";
  config.client_id = "cli";
  oauth2_cancel(engine);  // nobody waits: nothing is remembered

  const std::uint16_t first_port = testing::free_tcp_port();
  Run first = start(config, first_port);
  const std::uint16_t second_port = testing::free_tcp_port();
  Run second = start(config, second_port);
  ASSERT_FALSE(first.progress->browser_url().empty());
  ASSERT_FALSE(second.progress->browser_url().empty());
  // The open_browser event alone does not prove that a sign-in has registered for the cancel, and
  // a cancel reaches only those registered at that moment. Firing before both are counted could
  // leave one of them waiting.
  corvanite::testing::poll_until([&] { return engine.oauth_sign_in_cancel->watchers() >= 2; }, std::chrono::seconds(2));
  ASSERT_EQ(engine.oauth_sign_in_cancel->watchers(), 2u);
  EXPECT_EQ(first.outcome.wait_for(100ms), std::future_status::timeout);  // the early cancel did nothing

  oauth2_cancel(engine);
  for (Run* run : {&first, &second}) {
    auto record = run->finish();
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().kind, CoreErrorKind::Cancelled);
    EXPECT_EQ(record.error().message, "OAuth 2.0 sign-in was cancelled");
    EXPECT_TRUE(port_refuses(run->port));
  }
  // Each sign-in has given up its registration by the time its outcome is there.
  EXPECT_EQ(engine.oauth_sign_in_cancel->watchers(), 0u);
}

TEST_F(OAuthSignIn, DroppingTheTaskClosesTheListener) {
  const std::uint16_t port = testing::free_tcp_port();
  OAuth2Auth config;
  config.auth_url = "http://127.0.0.1:9/authorize";
  config.client_id = "cli";
  config.redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  {
    // The task's own context: destroying it destroys the waiting task.
    boost::asio::io_context io;
    ProgressLog progress;
    boost::asio::co_spawn(io, oauth_authorization_code_flow(engine, config, progress.sink()), boost::asio::detached);
    // The task advances only while this loop runs the context on the test's own thread. At 50 ms a
    // round, 200 rounds cap the wait at about 10 s.
    for (int i = 0; i < 200 && progress.stages().empty(); ++i) io.run_one_for(50ms);
    ASSERT_EQ(progress.stages(), std::vector<std::string>{"open_browser"});
    // Gives the task time to go on from reporting the event to the point where it waits and is
    // registered for the cancel.
    io.run_for(50ms);
    EXPECT_EQ(engine.oauth_sign_in_cancel->watchers(), 1u);
    // The connect succeeds although the context is not running at this moment, because the system
    // accepts connections on behalf of a listening socket.
    EXPECT_FALSE(port_refuses(port));
  }
  EXPECT_TRUE(port_refuses(port));
  EXPECT_EQ(engine.oauth_sign_in_cancel->watchers(), 0u);
}

TEST_F(OAuthSignIn, AClientCredentialsGrantSendsOnlyDone) {
  REQUIRE_MOCK(mock);
  AuthConfig auth;
  auth.type = AuthType::Bearer;  // the `oauth2` section is used whatever the type says
  auth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
  auth.oauth2.token_url = mock.token_url();
  auth.oauth2.client_id = "cli";
  ProgressLog progress;
  auto record = testing::run_sync(
      *engine.runtime, oauth2_get_new_token(engine, auth, "cc", pipeline::AuthEditorScope{}, progress.sink()));
  ASSERT_TRUE(record) << record.error().message;
  // One event in all: this grant needs no browser and reports no "exchanging" either.
  const std::vector<OAuth2Progress> done_only{{"done", "Access token stored in the OS keychain", std::nullopt}};
  EXPECT_EQ(progress.events(), done_only);
  EXPECT_EQ(record->grant_type, OAuth2GrantType::ClientCredentials);
}

// ---- the building blocks, without a network ----

TEST(OAuthSignInOffline, RedirectTargets) {
  struct Case {
    std::string redirect_uri, used, path, address;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"", "http://127.0.0.1:53682/callback", "/callback", "127.0.0.1", 53682},
      {" \t", "http://127.0.0.1:53682/callback", "/callback", "127.0.0.1", 53682},
      {"http://localhost:8080/cb", "http://localhost:8080/cb", "/cb", "127.0.0.1", 8080},
      {"http://[::1]:8080/cb", "http://[::1]:8080/cb", "/cb", "::1", 8080},
      {"http://127.0.0.1/cb", "http://127.0.0.1/cb", "/cb", "127.0.0.1", 80},
      {"HTTP://LOCALHOST:9", "HTTP://LOCALHOST:9", "/", "127.0.0.1", 9},
  };
  for (const auto& c : cases) {
    OAuth2Auth config;
    config.auth_url = "http://a.test/auth";
    config.client_id = "cli";
    config.redirect_uri = c.redirect_uri;
    auto target = check_sign_in_settings(config);
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(target->redirect_uri, c.used);
    EXPECT_EQ(target->callback_path, c.path);
    EXPECT_EQ(target->bind_address, c.address);
    EXPECT_EQ(target->port, c.port);
  }
}

TEST(OAuthSignInOffline, AuthorizationUrls) {
  OAuth2Auth config;
  // The parameters must go in front of "#top", since whatever follows the "#" would not be sent to
  // the server.
  config.auth_url = "  https://id.test/authorize?prompt=login#top ";
  config.client_id = " c l ";
  // U+3000 is an ideographic space: the scope is split at Unicode white space, not just ASCII, and
  // joined again with single spaces, giving "read+write".
  config.scope = "\u3000read \t write ";
  config.audience = " https://api.test ";
  config.use_pkce = false;
  RedirectTarget target{"http://127.0.0.1:53682/callback", "/callback", "127.0.0.1", 53682};
  auto request = build_authorization_request(config, target);
  ASSERT_TRUE(request) << request.error().message;
  // The state is random, so the expected URL borrows it from the request.
  EXPECT_EQ(request->url,
            "https://id.test/authorize?prompt=login&response_type=code&client_id=c+l&state=" + request->state +
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&scope=read+write"
                "&audience=https%3A%2F%2Fapi.test#top");
  EXPECT_FALSE(request->code_verifier);
  EXPECT_EQ(request->state.size(), 22u);
  auto again = build_authorization_request(config, target);
  // Each request draws a fresh state. Reusing one would let an old redirect match a new sign-in.
  EXPECT_NE(again->state, request->state);

  config.auth_url = "http://[bad/authorize";
  EXPECT_EQ(build_authorization_request(config, target).error().message, "Invalid Auth URL: invalid IPv6 address");
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", PkceMethod::S256),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(pkce_challenge("abc", PkceMethod::Plain), "abc");
}

TEST(OAuthSignInOffline, AnswersToBrowserRequests) {
  struct Case {
    std::string head;
    bool implicit;
    std::string status;
    std::string body;
    bool finished;
  };
  const std::string signed_in(signed_in_page());
  // "finished" tells whether the answer ends the wait. A non-empty query on the right path does,
  // even if it has neither code nor state, while "/cb?" counts as having no parameters. With the
  // same bare path the implicit grant gets the relay page and the code grant a 400.
  const Case cases[] = {
      {"GET /cb?code=a&code=b&state=S HTTP/1.1\r\nHost: x\r\n\r\n", false, "200 OK", signed_in, true},
      {"GET /cb?state=S HTTP/1.1\r\n\r\n", false, "200 OK", signed_in, true},
      {"GET /cb?error=access_denied&state=S HTTP/1.1\r\n\r\n", false, "200 OK",
       oauth_failure_page("access_denied: "), true},
      {"GET /cb?error=e&error_description=User+denied&state=S HTTP/1.1\r\n\r\n", true, "200 OK",
       oauth_failure_page("e: User denied"), true},
      {"GET /cb?error=e HTTP/1.1\r\n\r\n", false, "200 OK", oauth_failure_page("e: "), true},
      {"GET /cb?code=a&state=T HTTP/1.1\r\n\r\n", false, "200 OK", signed_in, true},
      {"GET /cb?code=a HTTP/1.1\r\n\r\n", false, "200 OK", signed_in, true},
      {"GET /cb HTTP/1.1\r\n\r\n", false, "400 Bad Request", oauth_failure_page("The redirect has no ?code= parameter."),
       false},
      {"GET /cb? HTTP/1.1\r\n\r\n", true, "200 OK", std::string(fragment_relay_page()), false},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", false, "404 Not Found", oauth_failure_page("Not the Corvanite redirect URI"),
       false},
      {"GET\r\n\r\n", false, "404 Not Found", oauth_failure_page("Not the Corvanite redirect URI"), false},
      {"GET :99999 HTTP/1.1\r\n\r\n", false, "400 Bad Request", oauth_failure_page("Malformed request"), false},
      {"", false, "404 Not Found", oauth_failure_page("Not the Corvanite redirect URI"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const RedirectAnswer answer = answer_redirect_request(c.head, "/cb", c.implicit);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.finished.has_value(), c.finished);
  }
  // A request line of one word asks for "/".
  EXPECT_EQ(answer_redirect_request("GET\r\n\r\n", "/", true).body, fragment_relay_page());
  // The finished answer carries the parsed query, and of a repeated parameter the last value is
  // kept.
  EXPECT_EQ(answer_redirect_request("GET /cb?code=a&code=b&state=S HTTP/1.1\r\n\r\n", "/cb", false)
                .finished->at("code"),
            "b");
}

TEST(OAuthSignInOffline, TheRedirectsChecksInTheirOrder) {
  struct Case {
    std::string query;
    std::optional<std::string> message;
  };
  const std::string state_message(kStateMismatchMessage);
  // The expected state is "S", compared with regard to case. An error wins over a wrong state, and
  // "error=" counts as an error although its value is empty. Without a description the message
  // ends in a space.
  const Case cases[] = {
      {"code=a&state=S", std::nullopt},
      {"access_token=t&state=S", std::nullopt},
      {"state=S", std::nullopt},  // the missing code or token is the grant's own check
      {"code=a", state_message},
      {"code=a&state=", state_message},
      {"code=a&state=s", state_message},
      {"code=a&state=S&state=T", state_message},  // the last value counts
      {"error=e&state=S", "The authorization server returned 'e' "},
      {"error=e&error_description=why+not&state=T", "The authorization server returned 'e' why not"},
      {"error=&state=S", "The authorization server returned '' "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto failure = redirect_failure(parse_redirect_query(c.query), "S");
    EXPECT_EQ(failure.has_value(), c.message.has_value());
    // A mismatch between the two has already been reported above; going on would dereference an
    // empty optional.
    if (!failure || !c.message) continue;
    EXPECT_EQ(failure->kind, CoreErrorKind::AuthError);
    EXPECT_EQ(failure->message, *c.message);
  }
}

TEST(OAuthSignInOffline, PagesAndQueryValues) {
  EXPECT_EQ(signed_in_page().size(), 210u);
  // &, < and > are escaped, while double quotes are left as they are, which is enough for text
  // between tags.
  EXPECT_EQ(oauth_failure_page("<b>a & \"b\"</b>"),
            "<!doctype html><meta charset=utf-8><title>Corvanite</title><body style=\"font-family:system-ui;"
            "padding:40px\"><h2>Sign-in failed</h2><p>&lt;b&gt;a &amp; \"b\"&lt;/b&gt;</p></body>");
  // The length counts bytes and not characters: the ellipsis is one character but takes 3 bytes in
  // UTF-8.
  EXPECT_EQ(redirect_answer_text("404 Not Found", "\u2026"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n"
            "Connection: close\r\nCache-Control: no-store\r\n\r\n\u2026");
  // A bare "+" decodes to a space and "%2B" to a plus sign, so the last "a" gives "x+y" and
  // replaces "1 2". The empty piece between the two "&" is skipped, "c" without "=" has an empty
  // value, and the lone byte FF, which is not valid UTF-8, becomes U+FFFD.
  const RedirectQuery query = parse_redirect_query("a=1+2&b=%C3%A9&&c&d=%FF&a=x%2By");
  EXPECT_EQ(query, (RedirectQuery{{"a", "x+y"}, {"b", "\u00e9"}, {"c", ""}, {"d", "\ufffd"}}));
  struct Case {
    std::optional<std::string> text;
    std::optional<std::uint64_t> seconds;
  };
  // One leading "+" is accepted, but not on its own. 18446744073709551615 is the largest 64-bit
  // value; one more yields no value instead of wrapping round to 0.
  const Case cases[] = {{"3600", 3600},         {"+60", 60},   {"-5", std::nullopt}, {"soon", std::nullopt},
                        {"", std::nullopt},     {"+", std::nullopt}, {std::nullopt, std::nullopt},
                        {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_expires_in(c.text), c.seconds) << c.text.value_or("(none)");
  EXPECT_EQ(token_type_or_bearer(std::nullopt), "bearer");
  EXPECT_EQ(token_type_or_bearer("Bearer"), "Bearer");
  EXPECT_EQ(require_authorization_code(std::nullopt).error().message, "The redirect has no ?code= parameter");
  EXPECT_EQ(require_access_token(std::nullopt).error().message, "The redirect has no access_token");
}

TEST(OAuthSignInOffline, TheCancelSignalWakesOnlyCurrentWatchers) {
  auto signal = std::make_shared<OAuthSignInCancel>();
  int woken = 0;
  // Fired with nobody registered, and not remembered: the count below would exceed 2 if the later
  // watchers still got this one.
  signal->fire();
  {
    // The returned object is the registration and must be kept: when it goes out of scope, the
    // callback is no longer called.
    auto a = signal->watch([&] { ++woken; });
    auto b = signal->watch([&] { ++woken; });
    signal->fire();
    // Read right after fire() without any waiting, so both callbacks must have run before it
    // returned.
    EXPECT_EQ(woken, 2);
  }
  EXPECT_EQ(signal->watchers(), 0u);
  signal->fire();
  EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace corvanite
