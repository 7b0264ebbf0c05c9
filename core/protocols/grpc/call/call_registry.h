#pragma once
// The engine's gRPC calls: at most one per request tab, keyed by the tab's id, each
// connecting (the connect task's abort handle) or open (the sending end of the call
// task's command queue). Call ids come from one counter and are never reused; an entry
// is replaced or removed only on behalf of the call whose id it carries, so the late end
// of an old call never removes a newer one. The call tasks belong to the registry: the
// engine's end tells every call to end and waits for them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/live/live_queue.h"
#include "core/protocols/live/live_sessions.h"

namespace google::protobuf {
class Descriptor;
}  // namespace google::protobuf

namespace corvanite {

//! One command to a call task, in the order queued.
struct GrpcCallCommand {
  enum class Kind : std::uint8_t { Send, EndStream, Cancel };
  Kind kind = Kind::Cancel;
  std::string bytes;                //!< Send: the encoded request message
  std::optional<std::string> note;  //!< Send: shown with the message
};

struct GrpcCallEntry {
  struct Connecting {
    std::shared_ptr<LiveAbortHandle> task;  //!< the connect task
  };
  struct Open {
    GrpcMethodKind kind = GrpcMethodKind::Unary;
    LiveSender<GrpcCallCommand> commands;
    //! Set once the call's sending side is closed; set from the start for the kinds
    //! whose one message goes out with the invoke. Only ever goes from clear to set.
    std::shared_ptr<std::atomic<bool>> send_closed;
    const google::protobuf::Descriptor* input_type = nullptr;
    std::shared_ptr<const GrpcDescriptorSet> descriptors;  //!< keeps `input_type` alive
  };
  std::uint64_t call_id = 0;
  std::variant<Connecting, Open> state;
};

struct GrpcCallRegistry {
  std::mutex mutex;  //!< held for one lookup, insert, removal or send; never across a wait
  std::unordered_map<std::string, GrpcCallEntry> calls;
  std::atomic<std::uint64_t> counter{0};
  //! The call tasks still running, by call id (null while one starts); a task removes
  //! itself at its end and notifies `ended`.
  std::unordered_map<std::uint64_t, std::shared_ptr<LiveAbortHandle>> running;
  std::condition_variable ended;
};

//! The next call id (the first is 1).
std::uint64_t next_grpc_call_id(GrpcCallRegistry& registry);

//! Stops the tab's call: a connect is aborted and its entry removed; an open call is sent
//! `Cancel` (its entry stays until its task ends). False when the tab has no call or its
//! task no longer reads.
bool cancel_grpc_call(GrpcCallRegistry& registry, const std::string& session_id);

//! Removes the tab's entry only while it carries `call_id`.
void remove_grpc_call_if_current(GrpcCallRegistry& registry, const std::string& session_id, std::uint64_t call_id);

//! The tabs with an entry, connecting or open, in byte order.
std::vector<std::string> grpc_call_session_ids(GrpcCallRegistry& registry);

//! A call task starts (it counts as running until `grpc_call_task_ended`); `task` is set
//! once it is spawned.
void grpc_call_task_started(GrpcCallRegistry& registry, std::uint64_t call_id);
void grpc_call_task_spawned(GrpcCallRegistry& registry, std::uint64_t call_id, std::shared_ptr<LiveAbortHandle> task);
void grpc_call_task_ended(GrpcCallRegistry& registry, std::uint64_t call_id);

//! The engine's end: every connect is aborted, every open call's queue closed (the call
//! ends as with a closed tab) and its task awaited; tasks still running after a grace
//! period are aborted and awaited (bounded).
void end_grpc_calls(GrpcCallRegistry& registry);

}  // namespace corvanite
