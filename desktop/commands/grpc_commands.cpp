/*
 * Binds the gRPC command names to core functions, with two coroutines of its own where a call
 * needs adapting. Loading descriptors first prepares the request on the blocking pool, then awaits
 * the load and returns just the catalog. Invoking turns the page's channel into an event sink and
 * hands it to the call, which later commands address by session id.
 */
#include "desktop/commands/grpc_commands.h"

#include <memory>

#include "core/commands/demo_server_start.h"
#include "core/protocols/grpc/call/invoke.h"
#include "core/protocols/grpc/descriptor_cache.h"
#include "core/protocols/grpc/json/message_commands.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

// The tab is taken by value because the coroutine suspends and must own what it uses afterwards.
// The engine is only a reference, so the caller has to keep it alive until the coroutine ends.
boost::asio::awaitable<Result<GrpcCatalog>> grpc_load_descriptors(RequestTabState tab, const CoreEngine& engine) {
  // The lambda is mutable so that it can move its captured tab out, which makes it good for one
  // run only. It captures the engine by pointer, which stays valid because this coroutine waits
  // for the job.
  auto prepare = [engine = &engine, tab = std::move(tab)]() mutable {
    return grpc_request_prepare(*engine, std::move(tab));
  };
  Result<GrpcCallRequest> call = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(prepare));
  // Each step's error ends the command unchanged. The two results hold different value types, so
  // the error is moved into a new unexpected and the Result itself is not returned.
  if (!call) co_return std::unexpected(std::move(call).error());
  Result<LoadedDescriptors> loaded = co_await load_grpc_descriptors(engine, std::move(*call));
  if (!loaded) co_return std::unexpected(std::move(loaded).error());
  // Only the catalog leaves; whatever else the loaded descriptors hold is released with this frame
  // unless it is shared elsewhere.
  co_return std::move(loaded->catalog);
}

//! The invoke with its `onEvent` channel made into the call's sink: each event leaves as
//! one compact JSON text; a delivery that fails is dropped without a report.
boost::asio::awaitable<Result<GrpcCallInfo>> grpc_invoke(RequestTabState tab, Channel<GrpcEvent> on_event,
                                                         CoreEngine engine) {
  // Copies of the sink share this one channel, and the channel lives until the last copy is gone.
  // That lets events go on after this coroutine has returned its connection info.
  auto channel = std::make_shared<Channel<GrpcEvent>>(std::move(on_event));
  GrpcEventSink sink = [channel](GrpcEvent event) { (void)channel->send_json_text(grpc_event_json(event)); };
  // The engine was taken by value and is moved on, so the call does not depend on the lifetime of
  // the caller's engine object.
  co_return co_await grpc_invoke_core(std::move(engine), std::move(tab), std::move(sink));
}

}  // namespace

std::vector<CommandRow> grpc_command_rows() {
  std::vector<CommandRow> rows;
  // Bound without a pool wrapper, since the coroutine moves its own blocking step to the pool and
  // awaits the rest.
  rows.push_back(bind_command<&grpc_load_descriptors>(
      "grpc_load_descriptors", {"tab"},
      "Load a gRPC tab's services: by Server Reflection (`v1`, then `v1alpha`) or from its\n"
      "`.proto` files (compiled in C++, imports resolved through the import paths)."));
  rows.push_back(bind_command<on_blocking_pool<&grpc_sample_message>>(
      "grpc_sample_message", {"descriptorKey", "service", "method"},
      "A skeleton JSON request for a method, built from its Protobuf message descriptor."));
  rows.push_back(bind_command<on_blocking_pool<&grpc_validate_message>>(
      "grpc_validate_message", {"descriptorKey", "service", "method", "message"},
      "Check a JSON request against the method's input type: every problem with its JSON path\n"
      "and editor position."));
  rows.push_back(bind_command<&grpc_invoke>(
      "grpc_invoke", {"tab", "onEvent"},
      "Start a gRPC call for a tab (session id = tab id). Response headers, sent / received\n"
      "messages (batched in C++, at most every 50 ms) and the final status stream over\n"
      "`on_event`; resolves once the connection is open."));
  // Sending, half-closing and cancelling find the call by session id, which is the tab id given to
  // grpc_invoke.
  rows.push_back(bind_command<on_blocking_pool<&grpc_send>>(
      "grpc_send", {"sessionId", "message", "note"},
      "Send a JSON message on an open client / bidirectional streaming call."));
  // A half-close ends only the sending direction: the server can still answer and send its final
  // status. Cancelling, the next command, gives up the whole call.
  rows.push_back(bind_command<&grpc_end_stream>(
      "grpc_end_stream", {"sessionId"},
      "Finish sending on a streaming call (half-close). `false` when it was already ended."));
  rows.push_back(bind_command<&grpc_cancel>("grpc_cancel", {"sessionId"},
                                            "Cancel a call (or stop it connecting). `false` when the tab had none."));
  rows.push_back(bind_command<&grpc_open_calls>("grpc_open_calls", {},
                                                "Tabs with an open (or connecting) gRPC call."));
  rows.push_back(bind_command<&grpc_start_demo_server>(
      "grpc_start_demo_server", {}, "Start the built-in demo gRPC server (`grpc://localhost:45124`, with reflection)."));
  return rows;
}

}  // namespace corvanite::desktop
