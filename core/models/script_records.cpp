#include "core/models/script_records.h"

#include <array>

#include "core/reader/json_parser.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

std::string_view script_file_name(ScriptPhase phase) {
  return phase == ScriptPhase::Test ? "tests.js" : "pre-request.js";
}

const reader::RecordSpec<ScriptKv>& describe_record(reader::tag<ScriptKv>) {
  static constexpr std::array kFields{
      field<&ScriptKv::key>("key", Presence::Required),
      field<&ScriptKv::value>("value"),
      field<&ScriptKv::disabled>("disabled"),
  };
  static constexpr reader::RecordSpec<ScriptKv> kSpec{"ScriptKv", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptKv)

const reader::RecordSpec<ScriptRequest>& describe_record(reader::tag<ScriptRequest>) {
  using R = ScriptRequest;
  static constexpr std::array kFields{
      field<&R::method>("method", Presence::Required),
      field<&R::url>("url", Presence::Required),
      field<&R::headers>("headers"),
      field<&R::body_mode>("body_mode"),
      field<&R::body>("body"),
      field<&R::urlencoded>("urlencoded"),
      field<&R::formdata>("formdata"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptRequest", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptRequest)

const reader::RecordSpec<ScriptCookie>& describe_record(reader::tag<ScriptCookie>) {
  static constexpr std::array kFields{
      field<&ScriptCookie::name>("name", Presence::Required),
      field<&ScriptCookie::value>("value", Presence::Required),
  };
  static constexpr reader::RecordSpec<ScriptCookie> kSpec{"ScriptCookie", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptCookie)

const reader::RecordSpec<ScriptResponse>& describe_record(reader::tag<ScriptResponse>) {
  using R = ScriptResponse;
  static constexpr std::array kFields{
      field<&R::code>("code", Presence::Required),
      field<&R::status>("status", Presence::Required),
      field<&R::headers>("headers"),
      field<&R::response_time_ms>("response_time_ms"),
      field<&R::size_bytes>("size_bytes"),
      field<&R::body_truncated>("body_truncated"),
      field<&R::cookies>("cookies"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptResponse", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptResponse)

const reader::RecordSpec<ScriptVars>& describe_record(reader::tag<ScriptVars>) {
  using R = ScriptVars;
  static constexpr std::array kFields{
      field<&R::globals>("globals"),         field<&R::environment>("environment"),
      field<&R::collection>("collection"),   field<&R::data>("data"),
      field<&R::local>("local"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptVars", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptVars)

const reader::RecordSpec<ScriptInput>& describe_record(reader::tag<ScriptInput>) {
  using R = ScriptInput;
  static constexpr std::array kFields{
      field<&R::code>("code"),
      field<&R::phase>("phase", Presence::Required),
      field<&R::request>("request", Presence::Required),
      field<&R::response>("response"),
      // No row for the response body: it travels after this form as it is
      // (write_run_script_frame), neither escaped nor parsed on its way.
      field<&R::request_name>("request_name"),
      field<&R::request_id>("request_id"),
      field<&R::environment_name>("environment_name"),
      field<&R::collection_name>("collection_name"),
      field<&R::vars>("vars"),
      field<&R::iteration>("iteration"),
      field<&R::iteration_count>("iteration_count"),
      field<&R::time_limit_ms>("time_limit_ms"),
      field<&R::memory_limit_bytes>("memory_limit_bytes"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptInput", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptInput)

const reader::RecordSpec<CollectedConsole>& describe_record(reader::tag<CollectedConsole>) {
  static constexpr std::array kFields{
      field<&CollectedConsole::level>("level", Presence::Required),
      field<&CollectedConsole::message>("message", Presence::Required),
  };
  static constexpr reader::RecordSpec<CollectedConsole> kSpec{"CollectedConsole", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectedConsole)

const reader::RecordSpec<ScriptTestResult>& describe_record(reader::tag<ScriptTestResult>) {
  static constexpr std::array kFields{
      field<&ScriptTestResult::name>("name", Presence::Required),
      field<&ScriptTestResult::status>("status", Presence::Required, "`passed`, `failed` or `skipped`."),
      field<&ScriptTestResult::error>("error"),
  };
  static constexpr reader::RecordSpec<ScriptTestResult> kSpec{"ScriptTestResult", kFields,
                                                              "Result of one `pm.test(...)`."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptTestResult)

const reader::RecordSpec<ScriptErrorInfo>& describe_record(reader::tag<ScriptErrorInfo>) {
  static constexpr std::array kFields{
      field<&ScriptErrorInfo::message>("message", Presence::Required),
      field<&ScriptErrorInfo::line>("line"),
  };
  static constexpr reader::RecordSpec<ScriptErrorInfo> kSpec{"ScriptErrorInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptErrorInfo)

const reader::RecordSpec<Collected>& describe_record(reader::tag<Collected>) {
  using R = Collected;
  static constexpr std::array kFields{
      field<&R::request>("request", Presence::Required),
      field<&R::vars>("vars", Presence::Required),
      field<&R::console>("console"),
      field<&R::tests>("tests"),
      field<&R::error>("error"),
      field<&R::main_done>("main_done"),
      field<&R::skip_request>("skip_request"),
      field<&R::next_request_set>("next_request_set"),
      field<&R::next_request>("next_request"),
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
  std::uint32_t iteration = 0;
  std::uint32_t iteration_count = 1;
};

//! The input document: the input without its code, body and limits.
struct ScriptInputDocument {
  ScriptPhase phase = ScriptPhase::PreRequest;
  ScriptRequest request;
  std::optional<ScriptResponse> response;
  ScriptVars vars;
  std::optional<std::string> environment_name;
  std::optional<std::string> collection_name;
  ScriptInfo info;
};

const reader::RecordSpec<ScriptInfo>& describe_record(reader::tag<ScriptInfo>) {
  static constexpr std::array kFields{
      field<&ScriptInfo::request_name>("request_name"),
      field<&ScriptInfo::request_id>("request_id"),
      field<&ScriptInfo::iteration>("iteration"),
      field<&ScriptInfo::iteration_count>("iteration_count"),
  };
  static constexpr reader::RecordSpec<ScriptInfo> kSpec{"ScriptInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptInfo)

const reader::RecordSpec<ScriptInputDocument>& describe_record(reader::tag<ScriptInputDocument>) {
  using R = ScriptInputDocument;
  static constexpr std::array kFields{
      field<&R::phase>("phase"),
      field<&R::request>("request"),
      field<&R::response>("response"),
      field<&R::vars>("vars"),
      field<&R::environment_name>("environment_name"),
      field<&R::collection_name>("collection_name"),
      field<&R::info>("info"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScriptInputDocument", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScriptInputDocument)

}  // namespace

std::string script_input_document(const ScriptInput& input) {
  ScriptInputDocument doc{input.phase,
                          input.request,
                          input.response,
                          input.vars,
                          input.environment_name,
                          input.collection_name,
                          {input.request_name, input.request_id, input.iteration, input.iteration_count}};
  return reader::to_json_text(doc);
}

reader::Read<ScriptVariableMap> read_script_vars_map(const reader::Value& v) {
  using reader::ValueKind;
  if (v.kind != ValueKind::Object) return reader::fail(v, reader::msg::invalid_type(v, "a map"));
  ScriptVariableMap out;
  for (const auto& member : v.members) {
    const reader::Value& value = member.value;
    if (value.kind == ValueKind::Null) {
      out.erase(member.key);
    } else if (value.kind == ValueKind::String) {
      out[member.key] = value.text;
    } else {
      out[member.key] = reader::value_to_json(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
  }
  return out;
}

Result<Collected> read_collected(std::string_view text) {
  return reader::read_json_text<Collected>(text, reader::ReadMode::Stored);
}

Result<std::vector<ScriptTestResult>> deserialize_script_test_results(std::string_view text) {
  return reader::read_json_text<std::vector<ScriptTestResult>>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite

namespace corvanite::reader {

void Codec<ScriptVariableMap>::write(JsonWriter& w, const ScriptVariableMap& map) {
  w.begin_object();
  for (const auto& [name, value] : map) {
    w.key(name);
    w.text(value);
  }
  w.end_object();
}

}  // namespace corvanite::reader
