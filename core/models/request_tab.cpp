#include "core/models/request_tab.h"

#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<RequestTabState>& describe_record(reader::tag<RequestTabState>) {
  using T = RequestTabState;
  static constexpr std::array kFields{
      field<&T::id>("id", Presence::Required),
      field<&T::name>("name", Presence::Required),
      field<&T::method>("method", Presence::Required),
      field<&T::url>("url", Presence::Required),
      field<&T::params>("params"),
      field<&T::headers>("headers"),
      field<&T::body>("body"),
      field<&T::body_mode>("body_mode"),
      field<&T::raw_language>("raw_language"),
      field<&T::form_data>("form_data"),
      field<&T::url_encoded>("url_encoded"),
      field<&T::network>("network"),
      field<&T::network_inherit>("network_inherit"),
      field<&T::disabled_json_paths>("disabled_json_paths"),
      field<&T::graphql_variables>("graphql_variables"),
      field<&T::disabled_variable_paths>("disabled_variable_paths"),
      field<&T::auth>("auth"),
      field<&T::pre_request_script>("pre_request_script"),
      field<&T::test_script>("test_script"),
      field<&T::protocol>("protocol"),
      field<&T::websocket>("websocket"),
      field<&T::grpc>("grpc"),
      field<&T::graphql>("graphql"),
      field<&T::mqtt>("mqtt"),
      field<&T::socketio>("socketio"),
      field<&T::dirty>("dirty"),
      field<&T::collection_id>("collection_id"),
  };
  static constexpr reader::RecordSpec<RequestTabState> kSpec{"RequestTabState", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(RequestTabState)

RequestTabState new_request_tab(std::string id, std::string name) {
  RequestTabState tab;
  tab.id = std::move(id);
  tab.name = std::move(name);
  return tab;
}

HttpMethod parse_http_method(std::string_view text) {
  std::string name(trim_unicode_whitespace(text));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto method = reader::variant_of<HttpMethod>(name);
  return method ? *method : HttpMethod::Get;
}

Result<RequestTabState> deserialize_request_tab_content(const reader::Value& v) {
  return reader::read_as<RequestTabState>(v, reader::ReadMode::Stored);
}

Result<RequestTabState> deserialize_request_tab(const reader::Value& v) {
  return reader::read_as<RequestTabState>(v, reader::ReadMode::Command);
}

std::size_t match_request_tab_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<RequestTabState>{}), key);
}

}  // namespace corvanite
