#include "core/models/request_tab.h"

#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<RequestTabState>& describe_record(reader::tag<RequestTabState>) {
  using T = RequestTabState;
  constexpr auto absent = Presence::MayBeAbsent;
  static constexpr std::array kFields{
      field<&T::id>("id", Presence::Required),
      field<&T::name>("name", Presence::Required),
      field<&T::method>("method", Presence::Required),
      field<&T::url>("url", Presence::Required),
      field<&T::params>("params", absent),
      field<&T::headers>("headers", absent),
      field<&T::body>("body", absent),
      field<&T::body_mode>("body_mode", absent),
      field<&T::raw_language>("raw_language", absent),
      field<&T::form_data>("form_data", absent),
      field<&T::url_encoded>("url_encoded", absent),
      field<&T::network>("network", absent),
      field<&T::network_inherit>("network_inherit", absent,
                                 "`true`: ignore `network` and use the nearest folder / collection / global settings."),
      field<&T::disabled_json_paths>(
          "disabled_json_paths", absent,
          "Paths unticked in the raw body editor: JSON / YAML pointers (`/user/debug`, `/tags/1`) or\n"
          "XML / HTML element paths (`/order[1]/item[2]`). They stay in `body` but are removed from\n"
          "what is sent."),
      field<&T::graphql_variables>("graphql_variables", absent, "JSON variables for `BodyMode::Graphql`."),
      field<&T::disabled_variable_paths>("disabled_variable_paths", absent,
                                         "JSON pointers unticked in the GraphQL variables editor; kept, not sent."),
      field<&T::auth>("auth", absent,
                      "Authentication (QRX-301). Default `inherit` = nearest folder / collection auth."),
      field<&T::pre_request_script>("pre_request_script", absent,
                                    "JavaScript run before the request is sent (QRX-302)."),
      field<&T::test_script>("test_script", absent,
                             "JavaScript run after the response arrives: `pm.test` assertions (QRX-302)."),
      field<&T::protocol>("protocol", absent,
                          "`websocket`: the tab is a WebSocket client (QRX-501); `method` and the body are unused."),
      field<&T::websocket>("websocket", absent),
      field<&T::grpc>("grpc", absent, "Descriptor source, service / method and message of a gRPC request (QRX-502)."),
      field<&T::graphql>("graphql", absent,
                         "Operation name, subscription URL and schema source of a GraphQL request (QRX-503)."),
      field<&T::mqtt>("mqtt", absent,
                      "Client id, subscriptions, Last Will and publish composer of an MQTT request (QRX-503)."),
      field<&T::socketio>("socketio", absent,
                          "Path, namespace, listeners and emit composer of a Socket.IO request (QRX-503)."),
      field<&T::dirty>("dirty", absent),
      field<&T::collection_id>("collection_id", absent),
      reader::field_omitted_at_default<&T::omit_default_headers>(
          "omit_default_headers",
          "`true`: no `User-Agent`, `Accept`, `Accept-Encoding` or jar cookie is added to the tab's\n"
          "own header rows; the body's `Content-Type` still is when no row names one."),
  };
  static constexpr reader::RecordSpec<RequestTabState> kSpec{
      "RequestTabState", kFields, "State of an open request tab in the multi-tab workbench."};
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
