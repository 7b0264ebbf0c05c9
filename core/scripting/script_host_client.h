#pragma once
// The engine's side of the script host: the host processes (started on first use, kept
// idle for the next run while they stay fit), and one phase run in one of them under a
// watchdog. A host that dies, is killed or does not answer in time becomes the outcome
// "The script engine stopped unexpectedly: …"; the next run starts a fresh host. The
// requests a script sends are served while its run goes on; the time they are in flight
// does not count against the watchdog, as it does not against the script's limit. A run's
// wall time is bounded all the same, waits included (kScriptRunBound).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/scripting/script_host_protocol.h"
#include "core/scripting/script_outcome.h"
#include "core/scripting/script_sender.h"

namespace corvanite {

//! Lets the caller stop a run from another thread; the run then kills its host.
class ScriptRunStop {
 public:
  ScriptRunStop();
  ~ScriptRunStop();
  ScriptRunStop(const ScriptRunStop&) = delete;
  ScriptRunStop& operator=(const ScriptRunStop&) = delete;

  void request();  //!< thread-safe; idempotent
  bool requested() const;
  int fd() const { return fd_; }  //!< readable once requested

 private:
  int fd_ = -1;
};

struct ScriptHostRun {
  ScriptOutcome outcome;
  std::optional<std::uint64_t> host_peak_rss_bytes;  //!< when the host answered
};

//! Where the host executable is: $CORVANITE_SCRIPT_HOST when set, else
//! "corvanite-script-host" beside the running executable.
std::filesystem::path script_host_path();

//! The wall time one phase may take in all, its waits on `pm.sendRequest` included: far
//! above the script's own limit (5000 ms on the send path) and a send's default timeout
//! (30 s), so that only a script that keeps sending (a loop, or sends of its own long
//! timeouts one after another) meets it.
inline constexpr std::chrono::milliseconds kScriptRunBound{600'000};

//! Runs one phase in a script host and waits for it (blocking; call it from a blocking
//! worker), handing the script's `pm.sendRequest` calls to `sender` (none: each answers
//! "pm.sendRequest is not available here"). Always gives an outcome: at the latest a
//! short grace after the run's time limit, not counting the time its sends were in flight,
//! and at the latest once `run_bound` of wall time has passed (the host is then killed and
//! the outcome is timed out with script_run_bound_message). Sends still in flight when it
//! returns are the sender's to end; their answers are dropped.
ScriptHostRun run_in_script_host(const ScriptInput& input, const ScriptRunStop* stop = nullptr,
                                 ScriptSendFunction sender = {},
                                 std::chrono::milliseconds run_bound = kScriptRunBound);

struct RouteScriptHostRun {
  //! The host's reply; when the host could not run it, died or was killed, only the error
  //! "The script engine stopped unexpectedly: …".
  RouteScriptHostReply reply;
  std::optional<std::uint64_t> host_peak_rss_bytes;  //!< when the host answered
};

//! Runs one mock route script in a script host (an idle one when there is one) and waits
//! for it (blocking; call it from a blocking worker). The host has no calls to make: the
//! script cannot send. Always answers, at the latest a short grace after the run's limit.
RouteScriptHostRun run_route_script_in_host(const RouteScriptRun& run, const ScriptRunStop* stop = nullptr);

//! Ends every idle host (they are started again on demand).
void stop_idle_script_hosts();

}  // namespace corvanite
