#pragma once
// The requests a script sends with `pm.sendRequest`: the description the prelude hands
// over (SendSpec), the request tab built from it, and the sender that runs each tab along
// the ordinary send road on the engine's runtime and answers with a JSON document:
// {"response": {...}, "body": "..."} or {"error": "..."}.
//
// A script's sends are bounded: they carry the chain of the request whose script runs
// (a send that re-enters it, or nests deeper than kMaxScriptSendDepth, fails with the
// chaining loop error), a timeout of 0 becomes kScriptSendTimeoutMs, at most
// kMaxScriptSendsInFlight of one phase are in flight (later ones wait their turn, at most
// kMaxScriptSendsWaiting of them), their `{{$chain(...)}}` values come only from requests
// of the script's own collection, and they end with their phase (ScriptRequestSender::
// stop_sends). The time they take does not count toward the phase's limit: each is
// bounded by its timeout, and the phase by its run bound (run_in_script_host).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/context/send_context.h"
#include "core/models/exec_scope.h"
#include "core/models/request_tab.h"
#include "core/pipeline/script_handoff.h"
#include "core/scripting/script_host_protocol.h"
#include "core/scripting/script_sender.h"
#include "core/models/script_records.h"

namespace corvanite {

inline constexpr std::size_t kMaxScriptSendsInFlight = 8;
inline constexpr std::size_t kMaxScriptSendsWaiting = 1024;
inline constexpr std::size_t kMaxScriptSendDepth = 8;
inline constexpr std::uint32_t kScriptSendTimeoutMs = 30000;
inline constexpr std::string_view kScriptSendTabName = "pm.sendRequest";

//! The request description a script's `pm.sendRequest` hands to the host.
struct SendSpec {
  std::string url;
  std::string method;
  std::vector<ScriptKv> headers;
  std::string body_mode;  //!< "raw", "url_encoded", anything else: no body
  std::string body;
  std::vector<ScriptKv> urlencoded;
  //! The environment variables whose values the script had read when it sent this.
  std::vector<std::string> environment_read;
};

CORV_DECLARE_RECORD(SendSpec);

//! The tab a description is sent as: "script-" + a new UUID, named "pm.sendRequest", the
//! method through parse_http_method, rows with a blank key dropped, auth `none`, a raw
//! body's language json when the whole body is one JSON value (else text).
RequestTabState script_send_tab(const SendSpec& spec);

//! The network settings a script's send goes with: the global ones, a timeout of 0 (none)
//! bounded to `timeout_when_none`. The timeout covers a streamed body too, as no stream
//! sink takes the body of a script's send.
NetworkSettings script_send_network(NetworkSettings global, std::uint32_t timeout_when_none = kScriptSendTimeoutMs);

//! Sends the tab through the chaining run with the given chain, its chained values only
//! from `collection_id`'s requests (none when it has none), and no event sink, its stored
//! copies masking `read_secrets` (the secrets the script had read) wherever the tab holds
//! them; answers with the response (the result's own body, its first 10 MiB as text) or
//! the failure's display text.
boost::asio::awaitable<std::string> script_send_request(SendContext engine, ExecScope scope, RequestTabState tab,
                                                        std::vector<std::string> chain,
                                                        std::optional<std::string> collection_id,
                                                        std::vector<std::string> read_secrets = {});

//! The sender of one script phase. Thread-safe: it is made where the phase starts and
//! called from the thread that serves the script.
class ScriptRequestSender : public std::enable_shared_from_this<ScriptRequestSender> {
 public:
  using Done = std::function<void(std::string answer)>;

  //! `scope` is the running send's, `chain` the running request's chain path ending with
  //! its own id, `collection_id` the collection of the request whose script runs,
  //! `secrets` the environment's secrets as that script sees them: those among them that
  //! the script had read when it sent a request are masked in that request's copies, and
  //! so is each of `read_before` (what an earlier phase of the same send read, which may
  //! reach this one through its variables).
  static std::shared_ptr<ScriptRequestSender> create(SendContext engine, ExecScope scope, std::vector<std::string> chain,
                                                     std::optional<std::string> collection_id,
                                                     ScriptSecretValues secrets = {},
                                                     std::vector<std::string> read_before = {});

  //! Reads the description and sends it in its turn on the engine's runtime; `done` is
  //! called once with the answer document, on a thread of that runtime or, for a
  //! description that does not read or a send refused, at once. A send that stop_sends
  //! dropped before it began, or that came after it, is never answered.
  void send(std::string_view spec_text, Done done);

  //! The phase whose sends these are has ended: the sends in flight are stopped where they
  //! are (their waits cancelled; their answers dropped), the waiting ones dropped, and
  //! later ones refused. Thread-safe; idempotent.
  void stop_sends();

  //! This sender as the sandbox takes it (run_script, run_in_script_host): each call goes
  //! to `send`, and the function keeps the sender alive.
  ScriptSendFunction as_send_function();

 private:
  ScriptRequestSender(SendContext engine, ExecScope scope, std::vector<std::string> chain, std::string collection_id,
                      ScriptSecretValues secrets, std::vector<std::string> read_before);
  //! The secrets to mask in the copies of a request sent after reading `environment_read`.
  std::vector<std::string> read_secrets(const std::vector<std::string>& environment_read) const;
  struct Waiting {
    RequestTabState tab;
    std::vector<std::string> read_secrets;
    Done done;
  };
  struct Running;
  void start(Waiting job);
  void finished(const std::shared_ptr<Running>& ended);

  SendContext engine_;
  ExecScope scope_;
  std::vector<std::string> chain_;
  std::string collection_id_;
  ScriptSecretValues secrets_;
  std::vector<std::string> read_before_;
  std::mutex mutex_;
  std::size_t in_flight_ = 0;
  std::deque<Waiting> waiting_;
  std::vector<std::shared_ptr<Running>> running_;
  bool stopped_ = false;
};

}  // namespace corvanite
