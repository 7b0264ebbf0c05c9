#include "core/loadtest/client/load_connect.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/http/tls/tls_inspection.h"
#include "core/http/tls/tls_trust.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string load_address_text(const tcp::endpoint& address) {
  if (address.address().is_v6()) return fmt::format("[{}]:{}", address.address().to_string(), address.port());
  return fmt::format("{}:{}", address.address().to_string(), address.port());
}

namespace {

//! The TLS handshake over the counting stream; the stream is closed on failure.
asio::awaitable<LoadStreamResult> load_tls_handshake(LoadCountingStream plain, const LoadEndpoint& endpoint) {
  const LoadEndpointTls& tls = *endpoint.tls;
  // Each connection judges its certificate in a verdict slot of its own.
  TlsClientSetup setup = tls.setup;
  setup.verdict = std::make_shared<VerdictSlot>();
  if (setup.verifier) {
    auto verifier = std::make_shared<TlsVerifierState>(*setup.verifier);
    verifier->verdict = setup.verdict;
    setup.verifier = std::move(verifier);
  }
  // The SSL object takes its own reference to the shared context.
  SSL_CTX_up_ref(setup.client_config.get());
  asio::ssl::context context(setup.client_config.get());
  auto stream = std::make_unique<LoadStream::Tls>(std::move(plain), context);
  auto fail = [&](std::string reason) {
    boost::system::error_code ignored;
    stream->next_layer().socket().close(ignored);
    return std::unexpected(
        LoadClientFailure{load_error_kind::kTlsError, fmt::format("TLS handshake with {}: {}", endpoint.host, reason)});
  };
  if (!attach_tls_verifier(stream->native_handle(), setup) ||
      !apply_tls_server_name(stream->native_handle(), tls.server_name)) {
    ERR_clear_error();
    co_return fail("the connection could not be set up");
  }
  auto [ec] = co_await stream->async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (ec) {
    std::string reason;
    if (auto verdict = setup.verdict->read()) {
      reason = *verdict;
    } else if (ec.category() == asio::error::get_ssl_category()) {
      reason = tls_error_text(static_cast<unsigned long>(ec.value()));
    } else if (ec == asio::ssl::error::stream_truncated || ec == asio::error::eof) {
      reason = "unexpected end of stream";
    } else {
      reason = ec.message();
    }
    co_return fail(std::move(reason));
  }
  co_return LoadStream(std::move(stream));
}

}  // namespace

asio::awaitable<LoadStreamResult> load_client_connect(LoadEndpoint& endpoint, std::shared_ptr<LoadStatsShard> shard,
                                                      std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  // 1. The next address, round robin.
  const std::uint64_t turn = endpoint.next_address.fetch_add(1, std::memory_order_relaxed);
  const tcp::endpoint address = endpoint.addresses[turn % endpoint.addresses.size()];

  // 2. TCP within the limit.
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  asio::steady_timer deadline(executor, limit);
  auto first = co_await (socket.async_connect(address, asio::as_tuple(asio::use_awaitable)) ||
                         deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() == 1) {
    co_return std::unexpected(LoadClientFailure{load_error_kind::kConnectTimeout,
                                                fmt::format("{}: connect timed out", load_address_text(address))});
  }
  if (const auto [ec] = std::get<0>(first); ec) {
    co_return std::unexpected(
        LoadClientFailure{classify_io_error(ec), fmt::format("{}: {}", load_address_text(address), ec.message())});
  }

  // 3.–5. No delay (a refusal is ignored), counted, wrapped.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  shard->connections_opened.fetch_add(1, std::memory_order_relaxed);
  LoadCountingStream plain(std::move(socket), std::move(shard));

  // 6., 7. TLS when the endpoint asks for it.
  if (!endpoint.tls) co_return LoadStream(std::move(plain));
  co_return co_await load_tls_handshake(std::move(plain), endpoint);
}

}  // namespace corvanite
