#pragma once
// The connect that every live protocol (MQTT, Socket.IO, GraphQL subscriptions) runs
// around its own handshake, the session task that runs an open session, and the one
// command sender through which commands reach an open session.
//
// A connect ends the tab's previous session, takes the next connection number, runs the
// handshake as an abortable task under the request's timeout, and registers the session
// only while that connect is still the tab's current one. A failed, aborted or replaced
// connect leaves nothing registered; a session that ends removes its handle only while
// the handle is still its own.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "core/error.h"
#include "core/protocols/live/live_queue.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/live/live_task.h"
#include "core/protocols/live/live_types.h"
#include "core/runtime/runtime.h"

namespace corvanite {

//! What a successful handshake hands over: the protocol's session state (its open
//! connection, its batch) and the connect's reply (`LiveConnectInfo`, or the WebSocket
//! connect's own record, with the same `session_id` and `connection_id`).
template <class Session, class Info = LiveConnectInfo>
struct LiveHandshake {
  Session session;
  Info info;
};

//! A per-type tag telling the command types of the registries apart.
template <class Command>
const void* live_command_type() {
  static const char tag = 0;
  return &tag;
}

inline constexpr std::string_view kConnectCancelledText = "Connection attempt cancelled";

//! The task body of an open session: runs the protocol's session loop to its end, then
//! removes the session's handle while it is still this connection's.
template <class Session, class Command, class RunSession>
boost::asio::awaitable<bool> live_session_task(Session session, LiveReceiver<Command> commands,
                                               LiveSessionRegistry registry, std::string session_id,
                                               std::uint64_t number, RunSession run_session) {
  try {
    co_await run_session(std::move(session), std::move(commands));
  } catch (...) {
    // A session's failure (or its abort) is its own to report (in its closed event); the
    // handle must go all the same.
  }
  live_sessions_remove_if_current(registry, session_id, number);
  live_session_ended(registry, number);
  co_return true;
}

//! The live connect. `handshake` is the protocol's handshake, an
//! awaitable<Result<LiveHandshake<Session, Info>>>; `run_session(Session, LiveReceiver<Command>)`
//! is its session loop, which treats the end of its command queue as the order to
//! disconnect.
template <class Session, class Command, class RunSession, class Info>
boost::asio::awaitable<Result<Info>> live_connect(
    Runtime& runtime, LiveSessionRegistry registry, std::string session_id, std::string url,
    std::uint32_t timeout_ms, boost::asio::awaitable<Result<LiveHandshake<Session, Info>>> handshake,
    RunSession run_session) {
  using Handshake = Result<LiveHandshake<Session, Info>>;
  auto& shared = *registry.shared;
  const std::uint64_t number = next_connection_number(registry);
  // The handshake and the session run on one single-threaded lane: the connection's
  // socket belongs to it, so each socket event, queue hand-over and tick resumes the
  // session on the thread that is already running, never by waking another.
  boost::asio::io_context& lane = runtime.send_lane();
  auto task = LiveTask<Handshake>::spawn(lane,
                                         live_connect_with_timeout(std::move(url), timeout_ms, std::move(handshake)));
  // This connect takes the tab's place in one step, so that the tab is never seen without
  // a session between the previous one's end and this one; the previous session
  // (connecting or open) ends.
  std::optional<LiveSessionHandle> previous;
  {
    std::lock_guard lock(shared.mutex);
    previous = live_sessions_remove(shared.sessions, session_id);
    shared.sessions.emplace(session_id, LiveSessionHandle{number, LiveSessionHandle::Connecting{task}});
  }
  if (previous) end_live_session(std::move(*previous));

  auto outcome = co_await task->join();
  if (auto* panicked = std::get_if<TaskPanicked>(&outcome)) {
    live_sessions_remove_if_current(registry, session_id, number);
    co_return make_error(CoreErrorKind::Internal, "Connect task failed: " + panicked->text);
  }
  if (std::holds_alternative<TaskAborted>(outcome)) {
    live_sessions_remove_if_current(registry, session_id, number);
    co_return make_error(CoreErrorKind::Cancelled, std::string(kConnectCancelledText));
  }
  Handshake& finished = std::get<0>(outcome);
  if (!finished) {
    live_sessions_remove_if_current(registry, session_id, number);
    co_return std::unexpected(std::move(finished).error());
  }

  // The session's waits belong to its lane, so that they end with it.
  auto waker = std::make_shared<LiveWaker>(lane.get_executor());
  auto [sender, receiver] = make_live_queue<Command>(std::move(waker));
  bool current = false;
  {
    std::lock_guard lock(shared.mutex);
    auto it = shared.sessions.find(session_id);
    if (it != shared.sessions.end() && it->second.number == number &&
        std::holds_alternative<LiveSessionHandle::Connecting>(it->second.state)) {
      it->second.state = LiveSessionHandle::Connected{std::make_shared<LiveSender<Command>>(std::move(sender)),
                                                      live_command_type<Command>()};
      current = true;
    }
  }
  if (!current) co_return make_error(CoreErrorKind::Cancelled, std::string(kConnectCancelledText));
  // (The session state is dropped with `finished` on that return, closing its connection.)

  Info info = std::move(finished->info);
  info.session_id = session_id;
  info.connection_id = std::to_string(number);
  // The session runs as an abortable task that the registry knows until its end: the
  // engine's end waits for it.
  live_session_started(registry, number);
  auto session_task = LiveTask<bool>::spawn(
      lane, live_session_task<Session, Command>(std::move(finished->session), std::move(receiver), registry,
                                                        std::move(session_id), number, std::move(run_session)));
  live_session_spawned(registry, number, std::move(session_task));
  co_return info;
}

//! Hands one command to the tab's open session. Not connected: InvalidConfig "Not
//! connected. Click Connect first."; connecting: InvalidConfig "Still connecting; wait for
//! the connection to open"; the session no longer reads: NetworkError "The <label>
//! connection is closed". A send never waits.
template <class Command>
Status send_live_command(const LiveSessionRegistry& registry, const std::string& session_id, Command command) {
  std::lock_guard lock(registry.shared->mutex);
  auto it = registry.shared->sessions.find(session_id);
  if (it == registry.shared->sessions.end()) {
    return make_error(CoreErrorKind::InvalidConfig, "Not connected. Click Connect first.");
  }
  auto* connected = std::get_if<LiveSessionHandle::Connected>(&it->second.state);
  if (connected == nullptr) {
    return make_error(CoreErrorKind::InvalidConfig, "Still connecting; wait for the connection to open");
  }
  if (connected->command_type != live_command_type<Command>()) {
    return make_error(CoreErrorKind::Internal,
                      "The " + std::string(registry.label) + " session does not take this kind of command");
  }
  const auto& sender = *static_cast<const LiveSender<Command>*>(connected->sender.get());
  if (!sender.send(std::move(command))) {
    return make_error(CoreErrorKind::NetworkError, "The " + std::string(registry.label) + " connection is closed");
  }
  return {};
}

//! The disconnect of a tab's session: an open session gets `command` (its handle stays
//! until the session has ended), a connect still running is stopped and its handle
//! removed. False when the tab has no session of this kind or its session no longer reads.
template <class Command>
bool stop_live_session(const LiveSessionRegistry& registry, const std::string& session_id, Command command) {
  std::optional<LiveSessionHandle> stopped;
  bool queued = false;
  {
    std::lock_guard lock(registry.shared->mutex);
    auto it = registry.shared->sessions.find(session_id);
    if (it == registry.shared->sessions.end()) return false;
    if (auto* open = std::get_if<LiveSessionHandle::Connected>(&it->second.state)) {
      if (open->command_type != live_command_type<Command>()) return false;
      const auto& sender = *static_cast<const LiveSender<Command>*>(open->sender.get());
      queued = sender.send(std::move(command));
    } else {
      stopped = live_sessions_remove(registry.shared->sessions, session_id);
    }
  }
  if (stopped) {
    end_live_session(std::move(*stopped));
    return true;
  }
  return queued;
}

}  // namespace corvanite
