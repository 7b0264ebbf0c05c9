#pragma once
// What one script phase gives back (`ScriptOutcome`), the fallback a phase falls back on
// when it produced no outcome of its own, and the hint appended to a phase's error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/record_reader.h"
#include "core/models/script_records.h"

namespace corvanite {

struct ScriptOutcome {
  ScriptRequest request;  //!< as the script left it
  std::vector<CollectedConsole> console;
  std::vector<ScriptTestResult> tests;
  std::optional<ScriptErrorInfo> error;
  //! The next-request choice: not called, called with null (end the iteration), or a target.
  bool next_request_set = false;
  std::optional<std::string> next_request;
  ScriptVars vars;  //!< as the script left them
  std::uint32_t duration_ms = 0;  //!< wall time of the phase, waits included
  bool timed_out = false;
  bool skip_request = false;
  //! The environment variables whose values the script read, each once.
  std::vector<std::string> environment_read;
};

CORV_DECLARE_RECORD(ScriptOutcome);

//! The outcome of a phase that did nothing: the input's request and variables.
ScriptOutcome fallback_outcome(const ScriptInput& input);

//! The fallback with the error "The script engine stopped unexpectedly: " + `text`, no line.
ScriptOutcome script_failure_outcome(ScriptOutcome fallback, std::string_view text);

//! The phase error with its hint: the memory limit in whole MiB after "out of memory",
//! else " (too much recursion)" after "stack overflow", else unchanged.
std::string annotate_script_error(std::string_view text, std::uint64_t memory_limit_bytes);

inline constexpr std::string_view kScriptEngineStoppedPrefix = "The script engine stopped unexpectedly: ";
inline constexpr std::string_view kScriptDidNotFinish =
    "The script did not finish: it is waiting for a promise that never settles.";

//! "Script timed out after <limit> ms. Time spent waiting for pm.sendRequest responses does not count."
std::string script_timeout_message(std::uint64_t limit_ms);

//! The error of a run stopped by its wall-clock bound: "Script stopped after <bound> ms in
//! all, the longest a script may run (time spent waiting for pm.sendRequest responses
//! included)."
std::string script_run_bound_message(std::uint64_t bound_ms);

}  // namespace corvanite
