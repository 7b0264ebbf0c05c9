/*
 * Takes a gRPC tab through to a running call, then steers that call through a registry entry keyed
 * by the tab's id. Invoke does its blocking work on the pool and hands the connect and the call
 * task to a lane; the entry turns from connecting to open only while it still carries this call's
 * number. Send and end-stream leave the connection alone: they put commands on the queue kept in
 * the open entry, and the call task holds the receiving end. The registry mutex guards these
 * entries and is released before each co_await and before the slow encoding in a send.
 */
#include "core/protocols/grpc/call/invoke.h"

#include <google/protobuf/descriptor.h>

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <utility>

#include <boost/asio/post.hpp>

#include "core/protocols/protocol_context.h"
#include "core/http/hop_types.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/protocols/grpc/call/call_task.h"
#include "core/protocols/grpc/descriptor_cache.h"
#include "core/protocols/grpc/json/message_json.h"
#include "core/protocols/grpc/json/method_sample.h"
#include "core/protocols/live/entry_batch.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/live_task.h"
#include "core/reader/record_table.h"
#include "core/runtime/blocking.h"
#include "core/runtime/heap_release.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;
namespace pb = google::protobuf;
using reader::Presence;

// The spec is a static constant, so the reference handed out stays valid after the function
// returns.
const reader::RecordSpec<GrpcTiming>& describe_record(reader::tag<GrpcTiming>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcTiming, dns_lookup_us),     CORV_FIELD(GrpcTiming, tcp_connect_us),
      CORV_FIELD(GrpcTiming, proxy_tunnel_us), CORV_FIELD(GrpcTiming, tls_handshake_us),
      CORV_FIELD(GrpcTiming, h2_handshake_us), CORV_FIELD(GrpcTiming, total_us),
  };
  static constexpr reader::RecordSpec<GrpcTiming> kSpec{"GrpcTiming", kFields,
                                                        "Time spent opening the connection, in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcTiming)

const reader::RecordSpec<GrpcCallInfo>& describe_record(reader::tag<GrpcCallInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcCallInfo, session_id),
      CORV_FIELD(GrpcCallInfo, call_id),
      CORV_FIELD(GrpcCallInfo, url, Presence::Defaulted,
                 "`http://host:port` / `https://host:port` actually connected to."),
      CORV_FIELD(GrpcCallInfo, path, Presence::Defaulted, "`/package.Service/Method`"),
      CORV_FIELD(GrpcCallInfo, kind),
      CORV_FIELD(GrpcCallInfo, input_type),
      CORV_FIELD(GrpcCallInfo, output_type),
      CORV_FIELD(GrpcCallInfo, request_metadata),
      CORV_FIELD(GrpcCallInfo, remote_addr),
      CORV_FIELD(GrpcCallInfo, tls),
      CORV_FIELD(GrpcCallInfo, timing),
      CORV_FIELD(GrpcCallInfo, deadline_ms),
      CORV_FIELD(GrpcCallInfo, warnings),
      CORV_FIELD(GrpcCallInfo, started_at_ms, Presence::Defaulted, "Unix epoch milliseconds."),
  };
  static constexpr reader::RecordSpec<GrpcCallInfo> kSpec{"GrpcCallInfo", kFields,
                                                          "A call that has started (the connection is open)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcCallInfo)

const reader::RecordSpec<GrpcSendResult>& describe_record(reader::tag<GrpcSendResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(GrpcSendResult, bytes),
      CORV_FIELD(GrpcSendResult, unresolved_variables),
  };
  static constexpr reader::RecordSpec<GrpcSendResult> kSpec{"GrpcSendResult", kFields,
                                                            "Reply to \"Send\" on a streaming call."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcSendResult)

namespace {

// Covers two endings: the connect task was aborted, or the connect succeeded but the tab's entry
// had been removed or replaced meanwhile.
constexpr std::string_view kCancelledWhileConnecting = "Call cancelled while connecting";
constexpr std::string_view kNoOpenCall = "No open call. Click Invoke first.";

using Clock = std::chrono::steady_clock;

// Decides three things for a method: its message is encoded during invoke, its sending side starts
// out closed, and a later send is refused. Client-streaming and bidi methods get the opposite in
// each case.
bool takes_one_message(GrpcMethodKind kind) {
  return kind == GrpcMethodKind::Unary || kind == GrpcMethodKind::ServerStreaming;
}

// The pointer is borrowed from the engine. Invoke therefore takes its own shared_ptr as well,
// since the registry has to outlive its suspensions and is passed on to the call task.
Result<GrpcCallRegistry*> call_registry(const ProtocolContext& engine) {
  if (!engine.live || !engine.live->grpc_calls) {
    return make_error(CoreErrorKind::Internal, "The engine keeps no gRPC calls");
  }
  return engine.live->grpc_calls.get();
}

//! The request message as invoke sends it: disabled paths removed, `{{variables}}`
//! resolved (names without a value stay as written), encoded with the input type.
Result<std::string> encode_first_message(const ProtocolContext& engine, const GrpcSettings& grpc,
                                         const pb::Descriptor& input) {
  // Stripping comes before resolving, so a variable that occurs only in a disabled part of the
  // message is not looked up, and its value can't disturb the paths being removed.
  const std::string stripped =
      CORV_TRY(strip_disabled_paths(grpc.message, ToggleLanguage::Json, grpc.disabled_message_paths));
  std::vector<std::string> unresolved;
  const std::string resolved = CORV_TRY(resolve_live_payload(engine, stripped, unresolved));
  // Field problems in the JSON come back as a list, which is folded into one InvalidConfig text
  // naming the message type. Invoke returns it before it touches the tab's earlier call.
  auto encoded = json_to_protobuf(input, resolved);
  if (!encoded) {
    return make_error(CoreErrorKind::InvalidConfig, format_message_issues(input.full_name(), encoded.error()));
  }
  return std::move(*encoded);
}

//! The call task under the registry: it counts as running until its end.
asio::awaitable<bool> run_call_task(GrpcCallStart start, LiveReceiver<GrpcCallCommand> commands) {
  // Both values are copied out first, because `start` is moved into the task on the next step and
  // they are needed after it has ended.
  std::shared_ptr<GrpcCallRegistry> registry = start.registry;
  const std::uint64_t call_id = start.call_id;
  try {
    co_await grpc_call_task(std::move(start), std::move(commands));
  } catch (...) {
    // The task's own end (its abort at the engine's end among them) has been reported in
    // its closed event where it could be; the entry must go all the same.
  }
  grpc_call_task_ended(*registry, call_id);
  // The value carries no meaning; the task type just needs a result.
  co_return true;
}

}  // namespace

asio::awaitable<Result<GrpcCallInfo>> grpc_invoke_core(ProtocolContext engine, RequestTabState tab, GrpcEventSink sink) {
  if (tab.protocol != RequestProtocol::Grpc) {
    co_return make_error(CoreErrorKind::InvalidConfig, fmt::format("\"{}\" is not a gRPC request", tab.name));
  }
  Result<GrpcCallRegistry*> found_registry = call_registry(engine);
  if (!found_registry) co_return std::unexpected(std::move(found_registry).error());
  std::shared_ptr<GrpcCallRegistry> registry = engine.live->grpc_calls;
  // Copied before the tab is moved into the prepare step; from here on this string is the registry
  // key.
  std::string session_id = tab.id;
  Runtime& runtime = *engine.runtime;

  // The captured pointer refers to this coroutine's own copy of the engine context, which stays in
  // the coroutine frame while the pool thread works and the co_await is pending.
  auto prepare = [engine = &engine, tab = std::move(tab)]() mutable {
    return grpc_request_prepare(*engine, std::move(tab));
  };
  Result<GrpcCallRequest> prepared = co_await spawn_blocking(blocking_pool(runtime), std::move(prepare));
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  GrpcCallRequest request = std::move(*prepared);

  // The key is built from the endpoint as prepared, before the demo step below can change its
  // port, so repeated invokes of the same address find the same cached set.
  std::shared_ptr<const GrpcDescriptorSet> descriptors = find_cached_descriptors(engine, descriptor_cache_key(request));
  if (!descriptors) {
    // The loader takes its request by value and may change the port in it, so it gets a copy. The
    // original is still needed for the connect, the metadata and the warnings.
    GrpcCallRequest for_load = request;
    Result<LoadedDescriptors> loaded = co_await load_grpc_descriptors(engine, std::move(for_load));
    if (!loaded) co_return std::unexpected(std::move(loaded).error());
    descriptors = std::move(loaded->descriptors);
  }
  Result<const pb::MethodDescriptor*> found =
      find_grpc_method(*descriptors, request.tab.grpc.service, request.tab.grpc.method);
  if (!found) co_return std::unexpected(std::move(found).error());
  // The method and its message types belong to the descriptor set, so `descriptors` has to be held
  // for as long as they are used. That is why both the registry entry and the call task receive a
  // share of it.
  const pb::MethodDescriptor& method = **found;
  const GrpcMethodKind kind = grpc_method_kind(method);

  // Stays empty for client-streaming and bidi methods, whose messages arrive later through
  // `grpc_send`.
  std::optional<std::string> first_message;
  if (takes_one_message(kind)) {
    auto encode = [engine = &engine, grpc = request.tab.grpc, input = method.input_type()]() {
      return encode_first_message(*engine, grpc, *input);
    };
    Result<std::string> encoded = co_await spawn_blocking(blocking_pool(runtime), std::move(encode));
    if (!encoded) co_return std::unexpected(std::move(encoded).error());
    first_message = std::move(*encoded);
  }

  // Needed even when loading the descriptors has already started the demo server, since the loader
  // worked on a copy and a cached set skips it altogether. This call writes the actual port into
  // the endpoint that is connected to below.
  Result<void> demo = co_await ensure_demo_for_grpc_target(engine, request.endpoint);
  if (!demo) co_return std::unexpected(std::move(demo).error());

  // Registration: the tab's earlier call stops, and this call takes the next id.
  cancel_grpc_call(*registry, session_id);
  const std::uint64_t call_id = next_grpc_call_id(*registry);
  // Taken after preparing, descriptor loading and encoding, so the reported total leaves those
  // out.
  const Clock::time_point started = Clock::now();
  using Connected = Result<GrpcConnection>;
  auto connect = grpc_connect_with_timeout(runtime, request.endpoint, request.tab.network,
                                           request.client_cert_passphrase, request.tab.network.timeout_ms);
  // The connect and the call task run on one single-threaded lane, which the connection's
  // socket then belongs to: its reader, the call task and the batches hand over on one
  // thread instead of waking others for each message.
  boost::asio::io_context& lane = runtime.send_lane();
  auto task = LiveTask<Connected>::spawn(lane, std::move(connect));
  {
    // Declared ahead of the lock on purpose: locals are destroyed in reverse order, so the mutex
    // is released first and the old entry's task or queue is not torn down while it is held.
    std::optional<GrpcCallEntry> displaced;  // dropped after the lock
    std::lock_guard lock(registry->mutex);
    // The entry holds the connect task itself, which gives a cancel something to stop before there
    // is a connection.
    GrpcCallEntry entry{call_id, GrpcCallEntry::Connecting{task}};
    // The tab's earlier call was cancelled above, but the mutex was free in between, so another
    // invoke of the same tab may have put its entry here.
    if (auto it = registry->calls.find(session_id); it != registry->calls.end()) {
      displaced = std::exchange(it->second, std::move(entry));
    } else {
      registry->calls.emplace(session_id, std::move(entry));
    }
  }

  auto outcome = co_await task->join();
  if (auto* panicked = std::get_if<TaskPanicked>(&outcome)) {
    // The id goes along with the tab because a newer invoke may own the entry by now. With call 7
    // failing after call 8 has registered, removing by tab alone would drop call 8.
    remove_grpc_call_if_current(*registry, session_id, call_id);
    co_return make_error(CoreErrorKind::Internal, "Connect task failed: " + panicked->text);
  }
  if (std::holds_alternative<TaskAborted>(outcome)) {
    remove_grpc_call_if_current(*registry, session_id, call_id);
    co_return make_error(CoreErrorKind::Cancelled, std::string(kCancelledWhileConnecting));
  }
  // With panic and abort ruled out, the first alternative is left: the connect's own result, which
  // can still be an error such as a refused connection.
  Connected& connected = std::get<0>(outcome);
  if (!connected) {
    remove_grpc_call_if_current(*registry, session_id, call_id);
    co_return std::unexpected(std::move(connected).error());
  }
  GrpcConnection connection = std::move(*connected);

  // The task's waits belong to its lane, so that they end with it.
  auto waker = std::make_shared<LiveWaker>(lane.get_executor());
  auto [commands, receiver] = make_live_queue<GrpcCallCommand>(std::move(waker));
  // Starts as true for unary and server-streaming calls, so an end-stream on them answers false
  // without queueing anything.
  auto send_closed = std::make_shared<std::atomic<bool>>(takes_one_message(kind));
  bool current = false;
  {
    std::lock_guard lock(registry->mutex);
    auto it = registry->calls.find(session_id);
    // Finishing the connect does not prove that the call is still wanted: a cancel or a newer
    // invoke may have come in before this lock. Tab, id and connecting state must all match before
    // the queue is published.
    if (it != registry->calls.end() && it->second.call_id == call_id &&
        std::holds_alternative<GrpcCallEntry::Connecting>(it->second.state)) {
      // From here on sends can find the queue, even though the task that reads it has not been
      // spawned yet; their commands wait in the queue. The descriptor share is a copy, because the
      // task needs one too.
      it->second.state = GrpcCallEntry::Open{kind, std::move(commands), send_closed, method.input_type(), descriptors};
      current = true;
    }
  }
  if (!current) {
    // The connection was opened for a call that nobody can reach any more, so it is closed here
    // and not handed to a task.
    connection.close();
    co_return make_error(CoreErrorKind::Cancelled, std::string(kCancelledWhileConnecting));
  }

  GrpcCallInfo info;
  info.session_id = session_id;
  info.call_id = std::to_string(call_id);
  info.url = grpc_endpoint_http_uri(request.endpoint);
  info.path = fmt::format("/{}/{}", method.service()->full_name(), method.name());
  info.kind = kind;
  info.input_type = method.input_type()->full_name();
  info.output_type = method.output_type()->full_name();
  // The info is filled before the start record because that one moves the metadata and the
  // connection away; reading them afterwards would give empty values.
  info.request_metadata = grpc_metadata_rows(request.metadata);
  info.remote_addr = connection.remote_addr;
  info.tls = connection.tls;
  info.timing = GrpcTiming{connection.dns_lookup_us,   connection.tcp_connect_us,  connection.proxy_tunnel_us,
                           connection.tls_handshake_us, connection.h2_handshake_us, micros_between(started, Clock::now())};
  info.deadline_ms = request.tab.grpc.deadline_ms;
  info.warnings = std::move(request.warnings);
  for (const std::string& warning : connection.warnings) info.warnings.push_back(warning);
  info.started_at_ms = unix_now_ms();

  GrpcCallStart start;
  start.session_id = session_id;
  start.call_id = call_id;
  start.endpoint = request.endpoint;
  start.metadata = std::move(request.metadata);
  start.deadline_ms = request.tab.grpc.deadline_ms;
  start.connection = std::move(connection);
  start.service = method.service()->full_name();
  start.method = method.name();
  start.client_streaming = method.client_streaming();
  start.input_type = method.input_type();
  start.output_type = method.output_type();
  start.descriptors = std::move(descriptors);
  start.first_message = std::move(first_message);
  start.sink = std::move(sink);
  start.registry = registry;
  // Posting returns at once, so the lane does not wait for the heap to be trimmed; that work runs
  // on a pool thread.
  start.after_large_call = [pool = &blocking_pool(runtime)] { asio::post(*pool, [] { release_free_heap_memory(); }); };
  // The call runs as an abortable task that the registry knows until its end: the
  // engine's end waits for it.
  grpc_call_task_started(*registry, call_id);
  auto call_task = LiveTask<bool>::spawn(lane, run_call_task(std::move(start), std::move(receiver)));
  grpc_call_task_spawned(*registry, call_id, std::move(call_task));
  co_return info;
}

// Works in two locked steps with the encoding in between, so a large message or a slow variable
// lookup does not block other tabs' calls. The second step looks the entry up again and trusts
// nothing from the first about its state.
Result<GrpcSendResult> grpc_send(const ProtocolContext& engine, std::string_view session_id, std::string_view message,
                                 std::optional<std::string> note) {
  GrpcCallRegistry& registry = *CORV_TRY(call_registry(engine));
  const std::string id(session_id);
  const pb::Descriptor* input = nullptr;
  std::shared_ptr<const GrpcDescriptorSet> keep_alive;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.calls.find(id);
    auto* open = it == registry.calls.end() ? nullptr : std::get_if<GrpcCallEntry::Open>(&it->second.state);
    // A call that is still connecting also ends here, with the same text as a tab without a call.
    if (open == nullptr) return make_error(CoreErrorKind::InvalidConfig, std::string(kNoOpenCall));
    input = open->input_type;
    // The share keeps the input type alive while it is used outside the lock, even if the call
    // ends and its entry goes away.
    keep_alive = open->descriptors;
  }
  GrpcSendResult result;
  const std::string resolved = CORV_TRY(resolve_live_payload(engine, message, result.unresolved_variables));
  auto encoded = json_to_protobuf(*input, resolved);
  if (!encoded) return make_error(CoreErrorKind::InvalidConfig, format_message_issues(input->full_name(), encoded.error()));
  result.bytes = clipped_size(encoded->size());
  // The limit applies to the encoded protobuf, not the JSON text. Exactly 67,108,864 bytes pass;
  // one more is refused.
  if (encoded->size() > kGrpcMaxSendBytes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The message is {} bytes; the limit is 64 MB", result.bytes));
  }
  std::lock_guard lock(registry.mutex);
  auto it = registry.calls.find(id);
  if (it == registry.calls.end()) return make_error(CoreErrorKind::InvalidConfig, std::string(kNoOpenCall));
  auto* open = std::get_if<GrpcCallEntry::Open>(&it->second.state);
  if (open == nullptr) return make_error(CoreErrorKind::InvalidConfig, "Still connecting; wait for the call to open");
  if (takes_one_message(open->kind)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("A {} call takes one request message, sent on Invoke. Invoke again to send another.",
                                  open->kind == GrpcMethodKind::Unary ? "Unary" : "Server streaming"));
  }
  // Read under the same mutex that end-stream holds while it sets the flag and queues its command,
  // so no message can be queued behind the end of the stream.
  if (open->send_closed->load()) {
    return make_error(CoreErrorKind::InvalidConfig, "You already ended the stream; Invoke again to start a new call.");
  }
  // A false result means that the queue no longer takes commands, although the registry still had
  // the entry.
  if (!open->commands.send(GrpcCallCommand{GrpcCallCommand::Kind::Send, std::move(*encoded), std::move(note)})) {
    return make_error(CoreErrorKind::NetworkError, "The call has ended");
  }
  return result;
}

Result<bool> grpc_end_stream(const ProtocolContext& engine, std::string_view session_id) {
  GrpcCallRegistry& registry = *CORV_TRY(call_registry(engine));
  std::lock_guard lock(registry.mutex);
  auto it = registry.calls.find(std::string(session_id));
  if (it == registry.calls.end()) return false;
  auto* open = std::get_if<GrpcCallEntry::Open>(&it->second.state);
  if (open == nullptr) return make_error(CoreErrorKind::InvalidConfig, "Still connecting");
  // The exchange sets the flag and tells whether it was set before, so a second request returns
  // false and only one end-of-stream command is queued.
  if (open->send_closed->exchange(true)) return false;
  return open->commands.send(GrpcCallCommand{GrpcCallCommand::Kind::EndStream, {}, std::nullopt});
}

Result<bool> grpc_cancel(const ProtocolContext& engine, std::string_view session_id) {
  GrpcCallRegistry& registry = *CORV_TRY(call_registry(engine));
  return cancel_grpc_call(registry, std::string(session_id));
}

Result<std::vector<std::string>> grpc_open_calls(const ProtocolContext& engine) {
  // Without a registry there can be no calls, so listing answers with an empty list where the
  // other commands report an Internal error.
  if (!engine.live || !engine.live->grpc_calls) return std::vector<std::string>{};
  return grpc_call_session_ids(*engine.live->grpc_calls);
}

}  // namespace corvanite
