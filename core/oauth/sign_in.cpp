#include "core/oauth/sign_in.h"

#include <array>
#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/core.h>

#include "core/oauth/authorization_request.h"
#include "core/oauth/redirect_answer.h"
#include "core/oauth/redirect_pages.h"
#include "core/oauth/sign_in_cancel.h"
#include "core/oauth/token_client.h"
#include "core/runtime/task_group.h"
#include "core/context/send_context.h"

namespace corvanite {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

//! Bytes asked of the browser's connection per read.
constexpr std::size_t kReadChunkBytes = 2048;
//! Reading stops once the request head holds this many bytes (it is never parsed further).
constexpr std::size_t kRequestHeadLimit = 16384;
constexpr std::size_t kRequestHeadReserve = 4096;

using CancelChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

//! Collects the request head until its blank line, the size limit, the peer's end or a
//! failed read.
asio::awaitable<std::string> read_request_head(tcp::socket& socket) {
  std::string head;
  head.reserve(kRequestHeadReserve);
  std::array<char, kReadChunkBytes> chunk{};
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kRequestHeadLimit) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    head.append(chunk.data(), n);
    if (ec || n == 0) break;
  }
  co_return head;
}

//! The head, or none when the browser did not send it within `limit`.
asio::awaitable<std::optional<std::string>> read_request_head_within(tcp::socket& socket,
                                                                      std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(socket.get_executor());
  timer.expires_after(limit);
  auto raced = co_await (read_request_head(socket) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (raced.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(raced));
}

//! One write of the whole answer, then the sending side shut down; failures are ignored
//! (the browser may already be gone).
asio::awaitable<void> write_redirect_answer(tcp::socket& socket, std::string_view status, std::string_view body) {
  const std::string answer = redirect_answer_text(status, body);
  co_await asio::async_write(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

struct Listening {
  tcp::acceptor acceptor;
  RedirectTarget target;
  bool implicit = false;
  SignInTiming timing;
};

//! Serves one connection to its end; the redirect's pairs when it ends the wait.
asio::awaitable<std::optional<RedirectQuery>> serve_connection(tcp::socket socket, const Listening& listening) {
  auto read = read_request_head_within(socket, listening.timing.read_limit);
  auto head = co_await std::move(read);
  if (!head) co_return std::nullopt;  // silent or slow: closed without an answer
  // The sign-in ended while this connection was still being read: closed unanswered.
  if (co_await task_cancelled()) co_return std::nullopt;
  RedirectAnswer answer = answer_redirect_request(*head, listening.target.callback_path, listening.implicit);
  auto write = write_redirect_answer(socket, answer.status, answer.body);
  co_await std::move(write);
  co_return std::move(answer.finished);
}

//! Connections served at once. A browser opens a few beside the redirect's (preconnects
//! that never send, the favicon); beyond this many, a new one is closed unanswered.
constexpr std::size_t kMaxRedirectConnections = 8;

using RedirectChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, RedirectQuery)>;

//! One connection as a task of its own: a redirect that ends the sign-in is handed on.
asio::awaitable<void> serve_connection_task(tcp::socket socket, const Listening& listening,
                                            std::shared_ptr<RedirectChannel> redirects) {
  auto serve = serve_connection(std::move(socket), listening);
  auto finished = co_await std::move(serve);
  if (finished) redirects->try_send(boost::system::error_code(), std::move(*finished));
}

//! Waits for the redirect that ends the sign-in. Every connection is served by a task of
//! its own, so that one that stays silent (until its read limit) holds up neither the
//! redirect nor the watch on the deadline and the engine's cancel. The connections still
//! open when the wait ends are closed and waited for before it returns.
asio::awaitable<Result<RedirectQuery>> wait_for_redirect(Listening& listening, OAuthSignInCancel* cancel) {
  // Runs on a strand (see run_wait_for_redirect): the connections' tasks share it.
  const asio::any_io_executor strand = co_await asio::this_coro::executor;
  asio::steady_timer deadline(strand);
  deadline.expires_after(listening.timing.browser_wait);
  auto redirects = std::make_shared<RedirectChannel>(strand, 1);
  const auto connections = TaskGroup::create();
  Result<RedirectQuery> outcome;
  for (;;) {
    // A fresh channel per wait: a cancel fired after this wait ended lands in a channel
    // nobody reads again.
    auto cancelled = std::make_shared<CancelChannel>(strand, 1);
    OAuthSignInCancel::Watch watch;
    if (cancel) watch = cancel->watch([cancelled] { cancelled->try_send(boost::system::error_code()); });
    // Each connection's socket (and its read timer) lives on the tasks' strand.
    auto event = co_await (listening.acceptor.async_accept(strand, asio::as_tuple(asio::use_awaitable)) ||
                           deadline.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           cancelled->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           redirects->async_receive(asio::as_tuple(asio::use_awaitable)));
    watch = {};
    if (event.index() == 1) {
      outcome = make_error(CoreErrorKind::AuthError,
                           fmt::format("No response from the browser within {} minutes. Click \"Get New Access "
                                       "Token\" again.",
                                       std::chrono::duration_cast<std::chrono::minutes>(kBrowserWaitLimit).count()));
      break;
    }
    if (event.index() == 2) {
      outcome = make_error(CoreErrorKind::Cancelled, "OAuth 2.0 sign-in was cancelled");
      break;
    }
    if (event.index() == 3) {
      outcome = std::move(std::get<1>(std::get<3>(event)));
      break;
    }
    auto [ec, socket] = std::move(std::get<0>(event));
    if (ec) {
      outcome = make_error(CoreErrorKind::AuthError, fmt::format("OAuth 2.0 callback server failed: {}", ec.message()));
      break;
    }
    if (connections->size() >= kMaxRedirectConnections) {
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    connections->spawn(strand, serve_connection_task(std::move(socket), listening, redirects));
  }
  connections->stop();
  auto drained = connections->until_empty();
  co_await std::move(drained);
  co_return outcome;
}

//! The wait on a strand of its own. Each alternative of `||` starts as a task on the
//! waiting coroutine's executor, and the cancel sent to the losers runs where the winner
//! finished: on a bare multi-threaded executor a cancel can land while a loser is still
//! starting its operation, be lost, and the wait then never ends although the redirect came.
asio::awaitable<Result<RedirectQuery>> run_wait_for_redirect(Listening& listening, OAuthSignInCancel* cancel) {
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(executor), wait_for_redirect(listening, cancel),
                                    asio::use_awaitable);
}

Result<tcp::acceptor> open_listener(const asio::any_io_executor& executor, const RedirectTarget& target) {
  auto fail = [&target](const boost::system::error_code& ec) {
    return make_error(CoreErrorKind::AuthError,
                      fmt::format("Could not listen on {} ({}). Another program may be using port {}; use a "
                                  "different port in the redirect URI (and register it with the provider).",
                                  target.redirect_uri, ec.message(), target.port));
  };
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(target.bind_address, ec);
  if (ec) return fail(ec);
  const tcp::endpoint endpoint(address, target.port);
  tcp::acceptor acceptor(executor);
  if (acceptor.open(endpoint.protocol(), ec); ec) return fail(ec);
  // SO_REUSEADDR lets a sign-in use a port whose previous sign-in left connections in
  // TIME_WAIT; a port that another socket listens on still refuses the bind on Linux.
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) return fail(ec);
  if (acceptor.bind(endpoint, ec); ec) return fail(ec);
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return fail(ec);
  return acceptor;
}

//! The implicit grant's token, taken from the redirect itself.
OAuth2TokenResponse implicit_token(const RedirectQuery& query, std::string access_token) {
  OAuth2TokenResponse token;
  token.access_token = std::move(access_token);
  token.token_type = token_type_or_bearer(find_query_value(query, "token_type"));
  token.expires_in = parse_expires_in(find_query_value(query, "expires_in"));
  return token;
}

}  // namespace

asio::awaitable<Result<OAuth2TokenResponse>> oauth_authorization_code_flow(SendContext engine, OAuth2Auth config,
                                                                          OAuth2ProgressSink progress,
                                                                          SignInTiming timing) {
  const bool implicit = config.grant_type == OAuth2GrantType::Implicit;
  auto target = check_sign_in_settings(config);
  if (!target) co_return std::unexpected(std::move(target).error());
  auto executor = co_await asio::this_coro::executor;
  auto acceptor = open_listener(executor, *target);
  if (!acceptor) co_return std::unexpected(std::move(acceptor).error());
  auto request = build_authorization_request(config, *target);
  if (!request) co_return std::unexpected(std::move(request).error());

  emit_oauth2_progress(progress, "open_browser",
                       fmt::format("Sign in in your browser. Corvanite is waiting on {}", target->redirect_uri),
                       request->url);

  Result<RedirectQuery> redirect;
  {
    Listening listening{std::move(*acceptor), *target, implicit, timing};
    auto wait = run_wait_for_redirect(listening, engine.oauth_sign_in_cancel.get());
    redirect = co_await std::move(wait);
  }  // the listener closes here: the port is free before any token request
  if (!redirect) co_return std::unexpected(std::move(redirect).error());
  const RedirectQuery& query = *redirect;

  if (auto failure = redirect_failure(query, request->state)) co_return std::unexpected(std::move(*failure));
  if (implicit) {
    auto access_token = require_access_token(find_query_value(query, "access_token"));
    if (!access_token) co_return std::unexpected(std::move(access_token).error());
    co_return implicit_token(query, std::move(*access_token));
  }
  auto code = require_authorization_code(find_query_value(query, "code"));
  if (!code) co_return std::unexpected(std::move(code).error());
  emit_oauth2_progress(progress, "exchanging", "Exchanging the authorization code for a token\u2026");

  auto client = build_oauth2_client(config);
  if (!client) co_return std::unexpected(std::move(client).error());
  FormParams grant{{"grant_type", "authorization_code"}, {"code", std::move(*code)}};
  if (request->code_verifier) grant.emplace_back("code_verifier", *request->code_verifier);
  auto token_request = build_token_request(*client, grant, std::nullopt, {}, target->redirect_uri);
  auto exchange = exchange_token_request(std::move(engine), std::move(token_request));
  co_return co_await std::move(exchange);
}

}  // namespace corvanite
