/*
 * Defines the serialized shape of what goes into a script run and what comes back from it. On the
 * way in, script_input_document rearranges a ScriptInput into a smaller document and writes it as
 * JSON. On the way back, read_collected parses the outcome, with its request, variables, console
 * lines and test results. Variable maps have their own codec, which reduces whatever JSON value a
 * variable has to text. The remaining records are plain field tables returned by describe_record
 * overloads.
 */
#include "core/models/script_records.h"

#include <array>

#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

// Any phase other than Test gets the pre-request name. The view points at a string literal, so it
// stays valid for the whole run.
std::string_view script_file_name(ScriptPhase phase) {
  return phase == ScriptPhase::Test ? "tests.js" : "pre-request.js";
}

const reader::RecordSpec<ScriptKv>& describe_record(reader::tag<ScriptKv>) {
  // Only `key` is marked Required; rows without a presence argument take the default of
  // CORV_FIELD. The same convention holds in the tables below.
  static constexpr std::array kFields{
      CORV_FIELD(ScriptKv, key, Presence::Required),
      CORV_FIELD(ScriptKv, value),
      CORV_FIELD(ScriptKv, disabled),
  };
  static constexpr reader::RecordSpec<ScriptKv> kSpec{"ScriptKv", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptKv)

const reader::RecordSpec<ScriptRequest>& describe_record(reader::tag<ScriptRequest>) {
  using R = ScriptRequest;
  // Only `method` and `url` are Required, so a request without headers or body needs no
  // placeholders for them.
  static constexpr std::array kFields{
      CORV_FIELD(R, method, Presence::Required),
      CORV_FIELD(R, url, Presence::Required),
      CORV_FIELD(R, headers),
      CORV_FIELD(R, body_mode),
      CORV_FIELD(R, body),
      CORV_FIELD(R, urlencoded),
      CORV_FIELD(R, formdata),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptRequest", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptRequest)

const reader::RecordSpec<ScriptCookie>& describe_record(reader::tag<ScriptCookie>) {
  static constexpr std::array kFields{
      CORV_FIELD(ScriptCookie, name, Presence::Required),
      CORV_FIELD(ScriptCookie, value, Presence::Required),
  };
  static constexpr reader::RecordSpec<ScriptCookie> kSpec{"ScriptCookie", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptCookie)

const reader::RecordSpec<ScriptResponse>& describe_record(reader::tag<ScriptResponse>) {
  using R = ScriptResponse;
  // The response body has no row here; the table carries `body_truncated` and `size_bytes` about
  // it, but not the bytes.
  static constexpr std::array kFields{
      CORV_FIELD(R, code, Presence::Required),
      CORV_FIELD(R, status, Presence::Required),
      CORV_FIELD(R, headers),
      CORV_FIELD(R, response_time_ms),
      CORV_FIELD(R, size_bytes),
      CORV_FIELD(R, body_truncated),
      CORV_FIELD(R, cookies),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptResponse", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptResponse)

const reader::RecordSpec<ScriptVars>& describe_record(reader::tag<ScriptVars>) {
  using R = ScriptVars;
  // No scope is marked Required. The five scopes remain separate fields, so this record does not
  // decide which one wins when a name occurs in several.
  static constexpr std::array kFields{
      CORV_FIELD(R, globals),         CORV_FIELD(R, environment),
      CORV_FIELD(R, collection),   CORV_FIELD(R, data),
      CORV_FIELD(R, local),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptVars", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptVars)

const reader::RecordSpec<ScriptInput>& describe_record(reader::tag<ScriptInput>) {
  using R = ScriptInput;
  // `phase` and `request` are Required, while `response` is not, since a pre-request script runs
  // before there is one. This form also carries the code and both limits, which the document built
  // by script_input_document leaves out.
  static constexpr std::array kFields{
      CORV_FIELD(R, code),
      CORV_FIELD(R, phase, Presence::Required),
      CORV_FIELD(R, request, Presence::Required),
      CORV_FIELD(R, response),
      // No row for the response body: it travels after this form as it is
      // (write_run_script_frame), neither escaped nor parsed on its way.
      CORV_FIELD(R, request_name),
      CORV_FIELD(R, request_id),
      CORV_FIELD(R, environment_name),
      CORV_FIELD(R, collection_name),
      CORV_FIELD(R, vars),
      CORV_FIELD(R, iteration),
      CORV_FIELD(R, iteration_count),
      CORV_FIELD(R, time_limit_ms),
      CORV_FIELD(R, memory_limit_bytes),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptInput", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptInput)

const reader::RecordSpec<CollectedConsole>& describe_record(reader::tag<CollectedConsole>) {
  static constexpr std::array kFields{
      CORV_FIELD(CollectedConsole, level, Presence::Required),
      CORV_FIELD(CollectedConsole, message, Presence::Required),
  };
  static constexpr reader::RecordSpec<CollectedConsole> kSpec{"CollectedConsole", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectedConsole)

const reader::RecordSpec<ScriptTestResult>& describe_record(reader::tag<ScriptTestResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(ScriptTestResult, name, Presence::Required),
      CORV_FIELD(ScriptTestResult, status, Presence::Required, "`passed`, `failed` or `skipped`."),
      CORV_FIELD(ScriptTestResult, error),
  };
  static constexpr reader::RecordSpec<ScriptTestResult> kSpec{"ScriptTestResult", kFields,
                                                              "Result of one `pm.test(...)`."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptTestResult)

const reader::RecordSpec<ScriptErrorInfo>& describe_record(reader::tag<ScriptErrorInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(ScriptErrorInfo, message, Presence::Required),
      CORV_FIELD(ScriptErrorInfo, line),
  };
  static constexpr reader::RecordSpec<ScriptErrorInfo> kSpec{"ScriptErrorInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptErrorInfo)

const reader::RecordSpec<Collected>& describe_record(reader::tag<Collected>) {
  using R = Collected;
  // `request` and `vars` are Required even when `error` is present, so a failed run must still
  // report both or read_collected rejects its result. `next_request_set` is a field of its own
  // beside `next_request`, so setting the next request to nothing can be told apart from not
  // setting it.
  static constexpr std::array kFields{
      CORV_FIELD(R, request, Presence::Required),
      CORV_FIELD(R, vars, Presence::Required),
      CORV_FIELD(R, console),
      CORV_FIELD(R, tests),
      CORV_FIELD(R, error),
      CORV_FIELD(R, main_done),
      CORV_FIELD(R, skip_request),
      CORV_FIELD(R, next_request_set),
      CORV_FIELD(R, next_request),
      CORV_FIELD(R, environment_read),
  };
  static constexpr reader::RecordSpec<R> kSpec{"Collected", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Collected)

namespace {

//! The request information of the input document.
struct ScriptInfo {
  std::string request_name;
  std::string request_id;
  // The defaults describe a single run: iteration 0 of 1. script_input_document overwrites both
  // with the input's values.
  std::uint32_t iteration = 0;
  std::uint32_t iteration_count = 1;
};

//! The input document: the input without its code, body and limits.
struct ScriptInputDocument {
  // The member order matters: script_input_document fills this struct by position.
  // `environment_name` and `collection_name` have the same type, so swapping them here would still
  // compile and would exchange their values.
  ScriptPhase phase = ScriptPhase::PreRequest;
  ScriptRequest request;
  std::optional<ScriptResponse> response;
  ScriptVars vars;
  std::optional<std::string> environment_name;
  std::optional<std::string> collection_name;
  ScriptInfo info;
};

// This overload and the one for ScriptInputDocument sit in the unnamed namespace with their types,
// so neither record can be named from another source file.
const reader::RecordSpec<ScriptInfo>& describe_record(reader::tag<ScriptInfo>) {
  static constexpr std::array kFields{
      CORV_FIELD(ScriptInfo, request_name),
      CORV_FIELD(ScriptInfo, request_id),
      CORV_FIELD(ScriptInfo, iteration),
      CORV_FIELD(ScriptInfo, iteration_count),
  };
  static constexpr reader::RecordSpec<ScriptInfo> kSpec{"ScriptInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptInfo)

const reader::RecordSpec<ScriptInputDocument>& describe_record(reader::tag<ScriptInputDocument>) {
  using R = ScriptInputDocument;
  // The rows decide the field names in the JSON. `request_name`, `request_id` and the two
  // iteration numbers appear under `info` rather than at the top level as in ScriptInput.
  static constexpr std::array kFields{
      CORV_FIELD(R, phase),
      CORV_FIELD(R, request),
      CORV_FIELD(R, response),
      CORV_FIELD(R, vars),
      CORV_FIELD(R, environment_name),
      CORV_FIELD(R, collection_name),
      CORV_FIELD(R, info),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptInputDocument", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptInputDocument)

}  // namespace

// Copies the parts it needs, the request, response and variables included, and leaves the input
// unchanged. A new ScriptInput field does not reach the document by itself: it needs a member, a
// table row and a place in the initializer below.
std::string script_input_document(const ScriptInput& input) {
  // Aggregate initialization by position; the inner braces build ScriptInfo, whose two strings and
  // two counters could also be swapped without a compile error.
  ScriptInputDocument doc{input.phase,
                          input.request,
                          input.response,
                          input.vars,
                          input.environment_name,
                          input.collection_name,
                          {input.request_name, input.request_id, input.iteration, input.iteration_count}};
  return reader::to_json_text(doc);
}

// Reads an object into name and text pairs. For example {"a": null, "b": "x", "c": [1,2], "d": 5}
// gives b = x, c = [1,2] and d = 5, with no entry for a. The original type is not kept: the number
// 5 and the string "5" end up the same.
reader::Read<ScriptVariableMap> read_script_vars_map(const reader::Value& v) {
  using reader::ValueKind;
  // An array, a string or even null in place of the object is an error, not an empty map.
  if (v.kind != ValueKind::Object) return reader::fail(v, reader::msg::invalid_type(v, "a map"));
  ScriptVariableMap out;
  for (const auto& member : v.members) {
    const reader::Value& value = member.value;
    if (value.kind == ValueKind::Null) {
      // Null means the variable is absent. Erasing rather than skipping matters when a name occurs
      // twice among the members: a later null removes the earlier value, just as a later value
      // replaces it.
      out.erase(member.key);
    } else if (value.kind == ValueKind::String) {
      // Strings are taken as they are; dumping them like the other kinds would add quotes and
      // escapes to the value.
      out[member.key] = value.text;
    } else {
      // Indent -1 gives compact text on one line, and `false` keeps non-ASCII characters
      // unescaped. The `replace` handler puts U+FFFD in place of invalid UTF-8, where the default
      // handler would throw.
      out[member.key] = reader::value_to_json(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
  }
  return out;
}

// Expects one complete Collected object as JSON text; malformed JSON and a missing Required field
// both come back as an error in the Result.
Result<Collected> read_collected(std::string_view text) {
  return reader::read_json_text<Collected>(text, reader::ReadMode::Stored);
}

// Expects a JSON array, in which every entry needs `name` and `status`.
Result<std::vector<ScriptTestResult>> deserialize_script_test_results(std::string_view text) {
  return reader::read_json_text<std::vector<ScriptTestResult>>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite

namespace corvanite::reader {

// Writes each value as a JSON string, including those that read_script_vars_map made from numbers
// or arrays: c = [1,2] goes out as the string "[1,2]" and reads back as the same text. Removed
// variables leave no trace, since the map has no entry for them. Members appear in the map's
// iteration order.
void Codec<ScriptVariableMap>::write(JsonWriter& w, const ScriptVariableMap& map) {
  w.begin_object();
  for (const auto& [name, value] : map) {
    w.key(name);
    w.text(value);
  }
  w.end_object();
}

}  // namespace corvanite::reader
