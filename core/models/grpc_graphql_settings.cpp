#include "core/models/grpc_graphql_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<GrpcSettings>& describe_record(reader::tag<GrpcSettings>) {
  using G = GrpcSettings;
  constexpr auto absent = reader::Presence::MayBeAbsent;
  static constexpr std::array kFields{
      CORV_FIELD(G, source, absent),
      CORV_FIELD(G, proto_files, absent, "`.proto` files to compile (absolute paths)."),
      CORV_FIELD(G, import_paths, absent,
                 "Import search paths (`-I`) for the `.proto` files' `import` statements."),
      CORV_FIELD(G, service, absent, "Full service name, e.g. `hello.HelloService`."),
      CORV_FIELD(G, method, absent, "Method name, e.g. `SayHello`."),
      CORV_FIELD(G, message, absent, "The JSON request message in the composer."),
      CORV_FIELD(G, deadline_ms, absent,
                 "Call deadline sent as `grpc-timeout` and enforced locally. `0` = none."),
      omitted_when_empty_field<&G::disabled_message_paths>(
          "disabled_message_paths", "JSON pointers unticked in the message editor; kept in `message`, not sent."),
  };
  static constexpr reader::RecordSpec<GrpcSettings> kSpec{"GrpcSettings", kFields,
                                                          "gRPC-only settings of a request (QRX-502)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcSettings)

const reader::RecordSpec<GraphqlSettings>& describe_record(reader::tag<GraphqlSettings>) {
  using G = GraphqlSettings;
  constexpr auto absent = reader::Presence::MayBeAbsent;
  static constexpr std::array kFields{
      field<&G::operation_name>(
          "operation_name", absent,
          "`operationName` to run when the document has several operations. Empty = the only one."),
      CORV_FIELD(G, subscription_url, absent,
                 "WebSocket URL for subscriptions. Empty = the endpoint URL with `ws(s)://`."),
      field<&G::connection_params>(
          "connection_params", absent,
          "JSON payload of the subscription `connection_init` (often where servers expect auth,\n"
          "e.g. `{\"authorization\": \"Bearer {{token}}\"}`). Empty = no payload."),
      CORV_FIELD(G, schema_source, absent),
      CORV_FIELD(G, schema_file, absent, "SDL file used when `schema_source` is `sdl_file`."),
      omitted_when_empty_field<&G::disabled_connection_paths>(
          "disabled_connection_paths", "JSON pointers unticked in the connection params editor; kept, not sent."),
  };
  static constexpr reader::RecordSpec<GraphqlSettings> kSpec{
      "GraphqlSettings", kFields,
      "GraphQL-only settings of a request (QRX-503). The query is the request `body` and the\n"
      "variables are `graphql_variables`."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlSettings)

std::size_t match_grpc_settings_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<GrpcSettings>{}), key);
}

std::size_t match_graphql_settings_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<GraphqlSettings>{}), key);
}

}  // namespace corvanite
