#pragma once
// The engine's open live sessions: one registry per protocol (MQTT, Socket.IO, GraphQL
// subscriptions), each a map from session id (the editor tab's id) to the handle of the
// tab's one session, with connection numbers that are never reused. A handle is
// connecting (it holds the abort handle of the connect task) or connected (it holds the
// sending end of the session's command queue; dropping it tells the session to end).
// Asio-free, so that the engine's header can name it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/error.h"

namespace corvanite {

struct ProtocolContext;
struct GrpcCallRegistry;

//! Stops a running task: its waits end and it unwinds, releasing what it holds.
class LiveAbortHandle {
 public:
  virtual ~LiveAbortHandle() = default;
  virtual void abort() = 0;
};

struct LiveSessionHandle {
  struct Connecting {
    std::shared_ptr<LiveAbortHandle> task;
  };
  struct Connected {
    std::shared_ptr<void> sender;   //!< a LiveSender of the protocol's command type
    const void* command_type = nullptr;  //!< which one (see live_command_type)
  };
  std::uint64_t number = 0;  //!< the connection number of the connect that made it
  std::variant<Connecting, Connected> state;
};

using LiveSessionMap = std::unordered_map<std::string, LiveSessionHandle>;

//! One protocol's sessions. Copies are clones: they share the map and the counter.
struct LiveSessionRegistry {
  struct Shared {
    std::mutex mutex;  //!< held for one lookup, insert, removal or send; never across a wait
    LiveSessionMap sessions;
    std::atomic<std::uint64_t> counter{0};
    //! The session tasks still running, by connection number (null while one starts); a
    //! task removes itself at its end and notifies `ended`.
    std::unordered_map<std::uint64_t, std::shared_ptr<LiveAbortHandle>> running;
    std::condition_variable ended;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::string_view label;  //!< "MQTT", "Socket.IO" or "GraphQL subscription"
};

//! The registries of the engine, built with it. The WebSocket one is not closed with a
//! tab: a WebSocket connection ends by its own disconnect or a newer connect.
//!
//! They end with end_live_sessions: when the engine's runtime shuts down (while its
//! threads still run), or else with the engine's last copy.
struct LiveSessions {
  LiveSessionRegistry mqtt{.label = "MQTT"};
  LiveSessionRegistry socketio{.label = "Socket.IO"};
  LiveSessionRegistry graphql{.label = "GraphQL subscription"};
  LiveSessionRegistry websocket{.label = "WebSocket"};
  //! The gRPC calls, one per tab (core/protocols/grpc/call/call_registry.h).
  std::shared_ptr<GrpcCallRegistry> grpc_calls;
  //! How long a subscription's server has to acknowledge `connection_init`: the
  //! application's kConnectionAckWait; tests shorten it.
  std::chrono::milliseconds graphql_connection_ack_wait{10'000};
  //! How long an MQTT broker has to answer CONNECT: the application's kMqttConnackWait;
  //! tests shorten it.
  std::chrono::milliseconds mqtt_connack_wait{10'000};
  LiveSessions();
  ~LiveSessions();
};

//! Ends every session: the gRPC calls of the tabs first, then every connect is aborted
//! and every open session is told to end (as when its tab is closed) and awaited;
//! sessions that have not ended after a grace period (2 s) are aborted and awaited (5 s
//! at most per registry). So no session is still running, or waking others, while the
//! runtime tears its tasks down. The waits need the runtime's threads: with them stopped,
//! every one runs to its end. Ending the sessions again does nothing.
void end_live_sessions(LiveSessions& live);

//! A session task of the registry starts under `number`: it counts as running from here
//! until `live_session_ended`. `task` is its abort handle, set once it is spawned.
void live_session_started(const LiveSessionRegistry& registry, std::uint64_t number);
void live_session_spawned(const LiveSessionRegistry& registry, std::uint64_t number,
                          std::shared_ptr<LiveAbortHandle> task);
void live_session_ended(const LiveSessionRegistry& registry, std::uint64_t number);

//! Removes the session id's handle and returns it. The caller holds the mutex.
std::optional<LiveSessionHandle> live_sessions_remove(LiveSessionMap& sessions, const std::string& session_id);

//! Removes the session id's handle only while it carries `number`, and drops it: used
//! where a connection ends on its own, so that a newer connection of the tab stays.
void live_sessions_remove_if_current(const LiveSessionRegistry& registry, const std::string& session_id,
                                     std::uint64_t number);

//! The next connection number of the registry (the first is 1).
std::uint64_t next_connection_number(const LiveSessionRegistry& registry);

//! Ends what a removed handle stood for: a connecting handle's task is aborted; a
//! connected handle's command sender is dropped, which ends that session.
void end_live_session(LiveSessionHandle handle);

//! Whether the session id has a handle, and in which state ("connecting" / "connected").
std::optional<std::string_view> live_session_state(const LiveSessionRegistry& registry, const std::string& session_id);

//! The tab was closed: hangs up its MQTT, Socket.IO and GraphQL-subscription sessions
//! (in that order). A tab without sessions is no error.
Status live_close_tab(const ProtocolContext& engine, std::string session_id);

}  // namespace corvanite
