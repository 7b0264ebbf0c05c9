/*
 * Ties RequestTabState to the generic record reader through one table that pairs each member with
 * its field name and presence rule. The stored reader, the command reader and the key matcher all
 * work from that description, so a changed row affects them together. The blank tab and the
 * lenient method-name reading stand beside it and do not use the table.
 */
#include "core/models/request_tab.h"

#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

using reader::field;
using reader::Presence;

// The result refers to function-local static constexpr data, so callers may keep the reference for
// the whole run.
const reader::RecordSpec<RequestTabState>& describe_record(reader::tag<RequestTabState>) {
  using T = RequestTabState;
  constexpr auto absent = Presence::MayBeAbsent;
  // The array's length is deduced from its rows. A new member needs a row here and, when saved
  // requests have it too, a copy line in saved_request_to_tab, which today fills 26 of the 28 from
  // the saved request and sets `dirty` and `collection_id` itself.
  static constexpr std::array kFields{
      CORV_FIELD(T, id, Presence::Required),
      CORV_FIELD(T, name, Presence::Required),
      CORV_FIELD(T, method, Presence::Required),
      CORV_FIELD(T, url, Presence::Required),
      CORV_FIELD(T, params, absent),
      CORV_FIELD(T, headers, absent),
      CORV_FIELD(T, body, absent),
      CORV_FIELD(T, body_mode, absent),
      CORV_FIELD(T, raw_language, absent),
      CORV_FIELD(T, form_data, absent),
      CORV_FIELD(T, url_encoded, absent),
      CORV_FIELD(T, network, absent),
      CORV_FIELD(T, network_inherit, absent,
                 "`true`: ignore `network` and use the nearest folder / collection / global settings."),
      field<&T::disabled_json_paths>(
          "disabled_json_paths", absent,
          "Paths unticked in the raw body editor: JSON / YAML pointers (`/user/debug`, `/tags/1`) or\n"
          "XML / HTML element paths (`/order[1]/item[2]`). They stay in `body` but are removed from\n"
          "what is sent."),
      CORV_FIELD(T, graphql_variables, absent, "JSON variables for `BodyMode::Graphql`."),
      CORV_FIELD(T, disabled_variable_paths, absent,
                 "JSON pointers unticked in the GraphQL variables editor; kept, not sent."),
      CORV_FIELD(T, auth, absent,
                 "Authentication (QRX-301). Default `inherit` = nearest folder / collection auth."),
      CORV_FIELD(T, pre_request_script, absent,
                 "JavaScript run before the request is sent (QRX-302)."),
      CORV_FIELD(T, test_script, absent,
                 "JavaScript run after the response arrives: `pm.test` assertions (QRX-302)."),
      CORV_FIELD(T, protocol, absent,
                 "`websocket`: the tab is a WebSocket client (QRX-501); `method` and the body are unused."),
      CORV_FIELD(T, websocket, absent),
      CORV_FIELD(T, grpc, absent, "Descriptor source, service / method and message of a gRPC request (QRX-502)."),
      CORV_FIELD(T, graphql, absent,
                 "Operation name, subscription URL and schema source of a GraphQL request (QRX-503)."),
      CORV_FIELD(T, mqtt, absent,
                 "Client id, subscriptions, Last Will and publish composer of an MQTT request (QRX-503)."),
      CORV_FIELD(T, socketio, absent,
                 "Path, namespace, listeners and emit composer of a Socket.IO request (QRX-503)."),
      CORV_FIELD(T, dirty, absent),
      CORV_FIELD(T, collection_id, absent),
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
  // Only the two arguments are set; everything else comes from the member initializers of
  // RequestTabState, so changing a default there changes new tabs as well.
  RequestTabState tab;
  tab.id = std::move(id);
  tab.name = std::move(name);
  return tab;
}

// Never fails: " post " becomes "POST" and gives Post, while "TRACE" or an empty text gives Get.
// Callers that must notice an unknown name need match_http_method instead.
HttpMethod parse_http_method(std::string_view text) {
  std::string name(trim_unicode_whitespace(text));
  for (char& c : name) {
    // The explicit range keeps this independent of the locale and leaves the bytes of non-ASCII
    // characters alone; 'p' (112) becomes 112 - 97 + 65 = 80, 'P'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto method = reader::variant_of<HttpMethod>(name);
  return method ? *method : HttpMethod::Get;
}

// Differs from deserialize_request_tab only in the read mode; both fill the same record from the
// same value type.
Result<RequestTabState> deserialize_request_tab_content(const reader::Value& v) {
  return reader::read_as<RequestTabState>(v, reader::ReadMode::Stored);
}

Result<RequestTabState> deserialize_request_tab(const reader::Value& v) {
  return reader::read_as<RequestTabState>(v, reader::ReadMode::Command);
}

// The answer is a position in kFields, so it shifts when rows are inserted or reordered: "id" is 0
// and "url" is 3.
std::size_t match_request_tab_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<RequestTabState>{}), key);
}

}  // namespace corvanite
