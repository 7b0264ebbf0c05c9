#include "core/loadtest/client/load_http2.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! A stream's waiter is woken for its end, its failure, or this much body to take.
constexpr std::size_t kLoadH2WakeBodyBytes = 256 * 1024;

LoadExchangeError http2_error(std::string detail) {
  LoadExchangeError error;
  error.category = LoadExchangeCategory::Http2;
  error.detail = std::move(detail);
  return error;
}

LoadExchangeError category_error(LoadExchangeCategory category) {
  LoadExchangeError error;
  error.category = category;
  return error;
}

}  // namespace

LoadH2Connection::LoadH2Connection(LoadStream stream, std::unique_ptr<H2ClientSession> session, Strand strand)
    : stream_(std::move(stream)), session_(std::move(session)), strand_(std::move(strand)), write_wake_(strand_) {}

asio::awaitable<std::expected<std::shared_ptr<LoadH2Connection>, LoadClientFailure>> LoadH2Connection::open(
    LoadStream stream) {
  auto session = H2ClientSession::create(kLoadH2Windows);
  if (!session) {
    stream.close();
    co_return std::unexpected(
        LoadClientFailure{load_error_kind::kProtocolError, "HTTP/2 handshake: " + session.error().message});
  }
  Strand strand = asio::make_strand(asio::any_io_executor(stream.get_executor()));
  auto connection = std::make_shared<LoadH2Connection>(std::move(stream), std::move(*session), strand);
  connection->loops_->spawn(strand, connection->read_loop());
  connection->loops_->spawn(strand, connection->write_loop());
  co_return connection;
}

void LoadH2Connection::wake_writer() {
  write_wanted_ = true;
  write_wake_.cancel();
}

void LoadH2Connection::wake_streams() {
  for (auto& [id, timer] : waiting_) {
    const H2Stream* stream = session_->stream(id);
    if (!stream || ended_ || stream->closed || stream->failure || stream->body_pending.size() >= kLoadH2WakeBodyBytes) {
      timer->cancel();
    }
  }
}

void LoadH2Connection::note_session_state() {
  if (!session_->accepts_new_streams() || !session_->alive()) closed_.store(true, std::memory_order_release);
}

void LoadH2Connection::fail(LoadExchangeError error) {
  if (ended_) return;
  ended_ = true;
  closed_.store(true, std::memory_order_release);
  failure_ = std::move(error);
  stream_.close();
  write_wake_.cancel();
  loops_->stop();
  wake_streams();
}

void LoadH2Connection::shut() { fail(category_error(LoadExchangeCategory::ChannelClosed)); }

asio::awaitable<void> LoadH2Connection::read_loop() {
  auto self = shared_from_this();
  while (!ended_) {
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(input_), asio::as_tuple(asio::use_awaitable));
    if (ended_) break;
    if (ec) {
      LoadExchangeError error = http1_exchange_error(LoadExchangePhase::Head, ec);
      fail(std::move(error));
      break;
    }
    if (auto fed = session_->feed(std::string_view(input_.data(), n)); !fed) {
      fail(http2_error(fed.error().message));
      break;
    }
    note_session_state();
    wake_streams();
    wake_writer();
  }
}

asio::awaitable<void> LoadH2Connection::write_loop() {
  auto self = shared_from_this();
  while (!ended_) {
    output_.clear();
    if (auto collected = session_->collect_output(output_); !collected) {
      fail(http2_error(collected.error().message));
      break;
    }
    if (output_.empty()) {
      if (!session_->alive()) {
        // The session ended itself (after a GOAWAY, once its last stream closed).
        fail(category_error(LoadExchangeCategory::ClosedEarly));
        break;
      }
      if (write_wanted_) {
        write_wanted_ = false;
        continue;
      }
      write_wake_.expires_at(asio::steady_timer::time_point::max());
      co_await write_wake_.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    write_wanted_ = false;
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(output_), asio::as_tuple(asio::use_awaitable));
    if (ec && !ended_) {
      LoadExchangeError error;
      error.category = LoadExchangeCategory::Io;
      error.causes.push_back(ec);
      fail(std::move(error));
    }
  }
}

void LoadH2Connection::abandon(const std::shared_ptr<LoadH2Exchange>& exchange) {
  exchange->abandoned = true;
  if (exchange->wake) exchange->wake->cancel();
}

asio::awaitable<void> LoadH2Connection::exchange(std::shared_ptr<LoadH2Exchange> exchange) {
  auto self = shared_from_this();
  auto deliver = [&](LoadSendResult result) { exchange->done.try_send(boost::system::error_code{}, std::move(result)); };
  if (exchange->abandoned) co_return;
  if (ended_ || closed()) {
    deliver(std::unexpected(classify_load_error(failure_.value_or(category_error(LoadExchangeCategory::ChannelClosed)))));
    co_return;
  }
  auto submitted = session_->submit(*exchange->head);
  if (!submitted) {
    deliver(std::unexpected(classify_load_error(http2_error(submitted.error().message))));
    co_return;
  }
  const std::int32_t id = *submitted;
  wake_writer();

  asio::steady_timer wake(strand_);
  waiting_[id] = &wake;
  exchange->wake = &wake;
  LoadResponse response;
  bool head_seen = false;
  std::optional<LoadExchangeError> error;
  for (;;) {
    if (exchange->abandoned) break;
    if (H2Stream* stream = session_->stream(id)) {
      if (stream->head_done && !head_seen) {
        head_seen = true;
        response.status = stream->status;
        response.body.emplace();
      }
      if (!stream->body_pending.empty()) {
        if (response.body && response.body->size() < exchange->kept_body_bytes) {
          const std::size_t room = exchange->kept_body_bytes - response.body->size();
          response.body->append(stream->body_pending, 0, std::min(room, stream->body_pending.size()));
        }
        stream->body_pending.clear();
      }
      if (stream->failure) {
        error = http2_error(*stream->failure);
        break;
      }
      if (stream->closed) {
        if (!head_seen) error = category_error(LoadExchangeCategory::ClosedEarly);
        break;
      }
    }
    if (ended_) {
      error = failure_.value_or(category_error(LoadExchangeCategory::ChannelClosed));
      break;
    }
    wake.expires_at(asio::steady_timer::time_point::max());
    co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  exchange->wake = nullptr;
  waiting_.erase(id);
  if (exchange->abandoned) session_->cancel(id);
  session_->forget(id);
  wake_writer();
  if (exchange->abandoned) co_return;
  if (error) deliver(std::unexpected(classify_load_error(std::move(*error))));
  else deliver(std::move(response));
}

LoadH2Sender::~LoadH2Sender() {
  const LoadH2Connection::Strand strand = connection_->strand();
  asio::post(strand, [connection = std::move(connection_)] { connection->shut(); });
}

}  // namespace corvanite
