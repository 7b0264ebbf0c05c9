#pragma once
// The messages between the engine and its script host process, over one stream socket:
// each frame is a 4-byte little-endian length (of what follows), a 1-byte message type,
// and a JSON payload written from the record's field table. A RunScript payload has the
// response body after its JSON, as it is (write_run_script_frame).
//
//   engine -> host  RunScript   ScriptInput + body   run one phase
//   host -> engine  ScriptDone  ScriptHostReply      its outcome; the host then waits for the next run
//   host -> engine  HostCall    ScriptHostCall       the script asks the engine to do something
//   engine -> host  HostReply   ScriptHostCallReply  the answer to one HostCall
//   engine -> host  RunRouteScript   RouteScriptRun        run one mock route script
//   host -> engine  RouteScriptDone  RouteScriptHostReply  what it collected; the host then waits

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/scripting/script_outcome.h"

namespace corvanite {

enum class ScriptHostMessage : std::uint8_t {
  RunScript = 1,
  ScriptDone = 2,
  HostCall = 3,
  HostReply = 4,
  RunRouteScript = 5,
  RouteScriptDone = 6,
};

//! Frames above this size are refused: a script's input is bounded by the 10 MiB body.
inline constexpr std::uint32_t kMaxScriptHostFrameBytes = 256u << 20;

struct ScriptHostReply {
  ScriptOutcome outcome;
  //! False when the run left the host unfit for another (its memory limit was reached):
  //! the host exits after this reply.
  bool host_reusable = true;
  std::uint64_t peak_rss_bytes = 0;  //!< the host process's peak resident size so far
};

//! A request from the running script to the engine, answered by one HostReply of the same id.
struct ScriptHostCall {
  std::uint32_t id = 0;
  std::string name;       //!< what to do
  std::string arguments;  //!< JSON text
};

struct ScriptHostCallReply {
  std::uint32_t id = 0;
  std::optional<std::string> result;  //!< JSON text
  std::optional<std::string> error;
};

//! The answer to a "sendRequest" call (the result of its HostReply), as compact JSON:
//! {"error": text}, or {"response": the ScriptResponse, "body": its body text}.
std::string script_send_error_answer(std::string_view error);
std::string script_send_response_answer(const ScriptResponse& response, std::string_view body);

//! One run of a mock route script: a fresh global without `pm`, timers or sends, the
//! route prelude, then the wrapped script, under its own limits.
struct RouteScriptRun {
  std::string code;   //!< the wrapped script, evaluated as "route-script.js"
  std::string input;  //!< stored as the global `__mock_input` before the prelude runs
  std::uint64_t time_limit_ms = 1000;            //!< from the start of the run
  std::uint64_t memory_limit_bytes = 32u << 20;  //!< every allocation of the run
  std::uint64_t stack_limit_bytes = 512u << 10;  //!< native stack for script code
};

struct RouteScriptHostReply {
  //! `JSON.stringify(globalThis.__mock_out)` after the script, when it could be taken.
  std::optional<std::string> collected;
  std::optional<ScriptErrorInfo> error;
  std::uint32_t duration_ms = 0;  //!< from the start of the run to the end of the collection
  bool host_reusable = true;
  std::uint64_t peak_rss_bytes = 0;
};

CORV_DECLARE_RECORD(ScriptHostReply);
CORV_DECLARE_RECORD(RouteScriptRun);
CORV_DECLARE_RECORD(RouteScriptHostReply);
CORV_DECLARE_RECORD(ScriptHostCall);
CORV_DECLARE_RECORD(ScriptHostCallReply);

struct ScriptHostFrame {
  ScriptHostMessage type;
  std::string payload;
};

//! Writes one frame to a blocking stream descriptor (no SIGPIPE); an error names errno.
Status write_script_host_frame(int fd, ScriptHostMessage type, std::string_view payload);

//! Writes the RunScript frame of `input`: a 4-byte little-endian length of the input's
//! JSON form, that form (which leaves the response body out), then the body's bytes as
//! they are, so that a body the script may never read is neither escaped nor parsed.
Status write_run_script_frame(int fd, const ScriptInput& input);

//! A RunScript payload read back: the input (its `response_body` empty) and a view of the
//! body inside the payload.
struct RunScriptMessage {
  ScriptInput input;
  std::string_view response_body;
};
Result<RunScriptMessage> read_run_script_payload(std::string_view payload);

//! One frame as bytes, for a writer that sends it in pieces.
Result<std::string> script_host_frame_bytes(ScriptHostMessage type, std::string_view payload);

//! Reads one frame from a blocking stream descriptor. A clean end of stream before the
//! frame starts is the error "end of stream".
Result<ScriptHostFrame> read_script_host_frame(int fd);

}  // namespace corvanite
