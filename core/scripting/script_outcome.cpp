/*
 * Defines the JSON field table of a phase's outcome, builds the outcomes used when a phase yields
 * none of its own, and words its errors. A failure starts from a fallback holding the input's
 * request and variables, to which the error is then added.
 */
#include "core/scripting/script_outcome.h"

#include <array>

#include <fmt/format.h>

#include "core/reader/record_table.h"

namespace corvanite {


const reader::RecordSpec<ScriptOutcome>& describe_record(reader::tag<ScriptOutcome>) {
  using R = ScriptOutcome;
  static constexpr std::array kFields{
      CORV_FIELD(R, request),
      CORV_FIELD(R, console),
      CORV_FIELD(R, tests),
      CORV_FIELD(R, error),
      CORV_FIELD(R, next_request_set),
      CORV_FIELD(R, next_request),
      CORV_FIELD(R, vars),
      CORV_FIELD(R, duration_ms),
      CORV_FIELD(R, timed_out),
      CORV_FIELD(R, skip_request),
      CORV_FIELD(R, environment_read),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptOutcome", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptOutcome)

ScriptOutcome fallback_outcome(const ScriptInput& input) {
  // Everything else keeps its default, so the result reports no tests, console lines or error.
  ScriptOutcome outcome;
  outcome.request = input.request;
  outcome.vars = input.vars;
  return outcome;
}

ScriptOutcome script_failure_outcome(ScriptOutcome fallback, std::string_view text) {
  // Only the error is replaced; whatever request and variables the caller passed in survive. The
  // nullopt leaves the error without a line.
  fallback.error = ScriptErrorInfo{std::string(kScriptEngineStoppedPrefix) + std::string(text), std::nullopt};
  return fallback;
}

std::string annotate_script_error(std::string_view text, std::uint64_t memory_limit_bytes) {
  if (text.find("out of memory") != std::string_view::npos) {
    // Integer division rounds down: 33,554,432 bytes reads as 32 MB. This test comes first, so a
    // text containing both phrases gets only the memory hint.
    return fmt::format("{} (scripts may use up to {} MB)", text, memory_limit_bytes / 1'048'576);
  }
  if (text.find("stack overflow") != std::string_view::npos) return fmt::format("{} (too much recursion)", text);
  return std::string(text);
}

std::string script_timeout_message(std::uint64_t limit_ms) {
  return fmt::format(
      "Script timed out after {} ms. Time spent waiting for pm.sendRequest responses does not count.", limit_ms);
}

std::string script_run_bound_message(std::uint64_t bound_ms) {
  return fmt::format(
      "Script stopped after {} ms in all, the longest a script may run (time spent waiting for pm.sendRequest "
      "responses included).",
      bound_ms);
}

}  // namespace corvanite
