#include "core/protocols/grpc/call/call_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <utility>

#include "core/protocols/live/live_helpers.h"
#include "core/protocols/live/entry_batch.h"
#include "core/runtime/heap_release.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kHalfCloseNote = "Client finished sending (half-close)";

//! The call's events as a source of `first_ready`: the task takes them straight from the
//! connection's hand-over, whose bound then holds the reading when the task is behind.
struct CallEventSource {
  const std::shared_ptr<GrpcCall>& call;
  bool ready() const { return call && call->has_event(); }
};

//! ":path": the endpoint's path prefix (without a trailing slash), then "/service/method".
std::string method_path(const GrpcEndpoint& endpoint, std::string_view service, std::string_view method) {
  std::string prefix = endpoint.path;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (!prefix.empty() && prefix.front() != '/') prefix.insert(prefix.begin(), '/');
  return fmt::format("{}/{}/{}", prefix, service, method);
}

GrpcStatusInfo local_status(std::int32_t code, std::string message) {
  GrpcStatusInfo status;
  status.code = code;
  status.name = std::string(grpc_code_name(code));
  status.message = std::move(message);
  status.local = true;
  return status;
}

struct CallEnd {
  GrpcStatusInfo status;
  std::vector<KeyValueRow> trailers;
};

}  // namespace

GrpcStatusInfo cancelled_status(std::string message) { return local_status(kGrpcCancelled, std::move(message)); }

asio::awaitable<void> grpc_call_task(GrpcCallStart start, LiveReceiver<GrpcCallCommand> commands) {
  const auto executor = co_await asio::this_coro::executor;
  const google::protobuf::DescriptorPool* pool = start.descriptors ? start.descriptors->pool : nullptr;
  GrpcBatch batch(std::move(start.sink), start.input_type, start.output_type);

  std::shared_ptr<LiveWaker> waker = commands.shared_waker();
  auto flush_queue = make_live_queue<LiveTick>(waker);
  auto deadline_queue = make_live_queue<LiveTick>(waker);
  LiveReceiver<LiveTick>& flush_ticks = flush_queue.second;
  LiveReceiver<LiveTick>& deadline_ticks = deadline_queue.second;
  // Ticks that a busy task has not taken are not doubled: missed ticks are skipped.
  LiveHelpers helpers(executor);
  helpers.spawn(run_live_ticker(std::move(flush_queue.first), kBatchFlushPeriod));
  if (start.deadline_ms != 0) {
    const auto wait = std::chrono::milliseconds(start.deadline_ms) + kGrpcDeadlineGrace;
    helpers.spawn(live_tick_after(std::move(deadline_queue.first), wait));
  }

  // The sent record is made before its bytes are queued, so it is numbered before any
  // answer to it.
  if (start.first_message) push_grpc_message(batch, GrpcDirection::Sent, false, *start.first_message, std::nullopt);

  std::optional<CallEnd> ending;
  std::shared_ptr<GrpcCall> call;
  bool sending = start.client_streaming;
  if (auto closed = grpc_sender_ready(start.connection.sender)) {
    ending = CallEnd{grpc_status_from_trailers(*closed, pool), {}};
  } else {
    GrpcCallSpec spec;
    spec.path = method_path(start.endpoint, start.service, start.method);
    spec.metadata = std::move(start.metadata);
    spec.deadline_ms = start.deadline_ms;
    call = grpc_start_call(start.connection.sender, std::move(spec));
    if (start.first_message) call->send(std::move(*start.first_message));
    if (!start.client_streaming) call->close_send();
    call->wake_on_event([waker] { waker->wake(); });
  }

  auto handle_command = [&](std::optional<GrpcCallCommand> command) -> std::optional<CallEnd> {
    // Every sender has gone: the tab's entry was dropped without a cancel.
    if (!command) return CallEnd{cancelled_status("Tab closed"), {}};
    switch (command->kind) {
      case GrpcCallCommand::Kind::Cancel:
        return CallEnd{cancelled_status("Cancelled by you"), {}};
      case GrpcCallCommand::Kind::EndStream:
        if (sending) {
          sending = false;
          call->close_send();
          push_grpc_message(batch, GrpcDirection::Sent, true, {}, std::string(kHalfCloseNote));
        }
        return std::nullopt;
      case GrpcCallCommand::Kind::Send:
        if (sending) {
          push_grpc_message(batch, GrpcDirection::Sent, false, command->bytes, std::move(command->note));
          call->send(std::move(command->bytes));
        }
        return std::nullopt;
    }
    return std::nullopt;
  };

  CallEventSource response{call};
  FairCursor cursor;
  while (!ending) {
    auto ready = co_await first_ready(*waker, cursor, response, commands, deadline_ticks, flush_ticks);
    if (!ready) {
      // The task was aborted (the engine is going): the call ends as with a closed tab.
      ending = CallEnd{cancelled_status("Tab closed"), {}};
      break;
    }
    switch (*ready) {
      case 0: {
        auto event = call->try_next();
        if (!event) {
          ending = CallEnd{local_status(kGrpcInternal, "The call's response ended without a status"), {}};
          break;
        }
        if (event->kind == GrpcCallEvent::Kind::Head) {
          send_grpc_headers(batch, grpc_metadata_rows(grpc_metadata_from_headers(event->headers)));
        } else if (event->kind == GrpcCallEvent::Kind::Message) {
          push_grpc_message(batch, GrpcDirection::Received, false, event->message, std::nullopt);
        } else {
          ending = CallEnd{grpc_status_from_trailers(event->status, pool), grpc_metadata_rows(event->status.metadata)};
        }
        break;
      }
      case 1:
        ending = handle_command(commands.try_receive());
        break;
      case 2:
        (void)deadline_ticks.try_receive();
        ending = CallEnd{local_status(4, fmt::format("Deadline of {} ms exceeded (ended by Corvanite)", start.deadline_ms)),
                         {}};
        break;
      default:
        (void)flush_ticks.try_receive();
        flush_grpc_batch(batch);
        break;
    }
  }

  const bool large = batch.stats.sent_bytes + batch.stats.received_bytes >= kLargeWorkBytes;
  close_grpc_batch(batch, std::move(ending->status), std::move(ending->trailers));
  // A call still open is reset (RST_STREAM CANCEL); the connection closes once that is out.
  if (call) {
    call->wake_on_event({});
    call->cancel();
  }
  start.connection.close_after_writes();
  remove_grpc_call_if_current(*start.registry, start.session_id, start.call_id);
  if (large && start.after_large_call) start.after_large_call();
}

}  // namespace corvanite
