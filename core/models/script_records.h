#pragma once
// The records that cross between a send and its script sandbox: the request, response
// summary and variables a phase is given (written as the input document the prelude reads
// as `__input_json`), and the collect document `__corvanite_collect()` hands back. Each
// record is described once by a field table; its reader, writers and type come from it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! When a script runs.
enum class ScriptPhase : std::uint8_t { PreRequest, Test };
inline constexpr std::array<std::string_view, 2> kScriptPhaseNames{"pre_request", "test"};
inline constexpr std::array<std::string_view, 2> kScriptPhaseDocs{
    "Before the request is sent; may change it and set variables.",
    "After the response arrived; runs `pm.test` assertions."};
constexpr reader::EnumSpec describe_enum(reader::tag<ScriptPhase>) {
  return {"ScriptPhase", kScriptPhaseNames, "When a script runs.", kScriptPhaseDocs};
}

//! The name the engine gives the user's code in stack traces: "pre-request.js" or "tests.js".
std::string_view script_file_name(ScriptPhase phase);

//! One scope of script variables: name to text value, ordered by name (bytewise).
using ScriptVariableMap = std::map<std::string, std::string>;

//! One header, URL-encoded or form row as a script sees it.
struct ScriptKv {
  std::string key;
  std::string value;
  bool disabled = false;

  bool operator==(const ScriptKv&) const = default;
};

//! The request as a script sees and changes it.
struct ScriptRequest {
  std::string method;
  std::string url;
  std::vector<ScriptKv> headers;
  std::string body_mode;  //!< "none", "raw", "form_data", "url_encoded", "binary" or "graphql"
  std::string body;
  std::vector<ScriptKv> urlencoded;
  std::vector<ScriptKv> formdata;  //!< a file field's value is the file's path

  bool operator==(const ScriptRequest&) const = default;
};

//! A cookie the response set, as a script sees it.
struct ScriptCookie {
  std::string name;
  std::string value;

  bool operator==(const ScriptCookie&) const = default;
};

//! The response summary of a test phase; the body travels beside it as its own text.
struct ScriptResponse {
  std::uint16_t code = 0;
  std::string status;
  std::vector<ScriptKv> headers;  //!< in the order received
  std::uint64_t response_time_ms = 0;
  std::uint64_t size_bytes = 0;
  bool body_truncated = false;  //!< the body text handed over is shorter than the body
  std::vector<ScriptCookie> cookies;  //!< in the order set

  bool operator==(const ScriptResponse&) const = default;
};

//! The five variable scopes of a phase.
struct ScriptVars {
  ScriptVariableMap globals;
  ScriptVariableMap environment;  //!< enabled variables of the active environment, secrets in plain
  ScriptVariableMap collection;
  ScriptVariableMap data;   //!< the current row of a data-driven run
  ScriptVariableMap local;  //!< carried from the pre-request phase to the test phase

  bool operator==(const ScriptVars&) const = default;
};

//! Everything one phase is given.
struct ScriptInput {
  std::string code;
  ScriptPhase phase = ScriptPhase::PreRequest;
  ScriptRequest request;
  std::optional<ScriptResponse> response;  //!< test phase only
  //! Already capped by the caller; not in the record's JSON form (see its field table).
  std::string response_body;
  std::string request_name;
  std::string request_id;
  std::optional<std::string> environment_name;
  std::optional<std::string> collection_name;
  ScriptVars vars;
  std::uint32_t iteration = 0;
  std::uint32_t iteration_count = 1;
  std::uint64_t time_limit_ms = 5000;
  std::uint64_t memory_limit_bytes = 67'108'864;
};

//! The send path's limits.
inline constexpr std::uint64_t kSendScriptTimeLimitMs = 5000;
inline constexpr std::uint64_t kSendScriptMemoryLimitBytes = 67'108'864;

//! One console line as the prelude captured it.
struct CollectedConsole {
  std::string level;  //!< "log", "info", "warn", "error" or "debug"
  std::string message;

  bool operator==(const CollectedConsole&) const = default;
};

//! Result of one `pm.test(...)`.
struct ScriptTestResult {
  std::string name;
  std::string status;  //!< "passed", "failed" or "skipped"
  std::optional<std::string> error;

  bool operator==(const ScriptTestResult&) const = default;
};

//! An error of a phase, with the line of the user's script where it happened when known.
struct ScriptErrorInfo {
  std::string message;
  std::optional<std::uint32_t> line;

  bool operator==(const ScriptErrorInfo&) const = default;
};

//! The collect document: what the sandbox state was when the user's code ended.
struct Collected {
  ScriptRequest request;
  ScriptVars vars;
  std::vector<CollectedConsole> console;
  std::vector<ScriptTestResult> tests;
  std::optional<ScriptErrorInfo> error;
  bool main_done = false;      //!< the user's code settled normally
  bool skip_request = false;   //!< `pm.execution.skipRequest()` was called
  bool next_request_set = false;  //!< `setNextRequest` was called
  std::optional<std::string> next_request;  //!< its last target; null ends the iteration
  std::vector<std::string> environment_read;  //!< environment variables whose values it read
};

CORV_DECLARE_RECORD(ScriptKv);
CORV_DECLARE_RECORD(ScriptRequest);
CORV_DECLARE_RECORD(ScriptCookie);
CORV_DECLARE_RECORD(ScriptResponse);
CORV_DECLARE_RECORD(ScriptVars);
CORV_DECLARE_RECORD(ScriptInput);
CORV_DECLARE_RECORD(CollectedConsole);
CORV_DECLARE_RECORD(ScriptTestResult);
CORV_DECLARE_RECORD(ScriptErrorInfo);
CORV_DECLARE_RECORD(Collected);

//! The input document (`__input_json`): phase, request, response (null before the
//! send), variables, environment and collection names, and the request information, as
//! compact JSON. The code, the body and the limits are not part of it.
std::string script_input_document(const ScriptInput& input);

//! One scope of variables from a JSON value: it must be an object; a null entry is
//! dropped (removed), a string kept, any other value kept as its compact JSON text; a
//! repeated name keeps the later value.
reader::Read<ScriptVariableMap> read_script_vars_map(const reader::Value& v);

//! The collect document from its text; failures end " at line L column C".
Result<Collected> read_collected(std::string_view text);

//! Stored test results (a JSON array), read by the same rules as the collect document's.
Result<std::vector<ScriptTestResult>> deserialize_script_test_results(std::string_view text);

}  // namespace corvanite

namespace corvanite::reader {

//! A variable scope: read by read_script_vars_map, written as an object of texts.
template <>
struct Codec<ScriptVariableMap> {
  static Read<ScriptVariableMap> read(const Value& v, ReadMode) { return read_script_vars_map(v); }
  static void write(JsonWriter& w, const ScriptVariableMap& map);
  static TypeInfo type() { return {TypeKind::Record, "ScriptVariableMap", nullptr, {}, nullptr}; }
};

}  // namespace corvanite::reader
