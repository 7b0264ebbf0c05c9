#include "core/models/grpc_graphql_settings.h"

#include "core/models/omitted_list_field.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;

const reader::RecordSpec<GrpcSettings>& describe_record(reader::tag<GrpcSettings>) {
  using G = GrpcSettings;
  static constexpr std::array kFields{
      field<&G::source>("source"),
      field<&G::proto_files>("proto_files"),
      field<&G::import_paths>("import_paths"),
      field<&G::service>("service"),
      field<&G::method>("method"),
      field<&G::message>("message"),
      field<&G::deadline_ms>("deadline_ms"),
      omitted_when_empty_field<&G::disabled_message_paths>("disabled_message_paths"),
  };
  static constexpr reader::RecordSpec<GrpcSettings> kSpec{"GrpcSettings", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GrpcSettings)

const reader::RecordSpec<GraphqlSettings>& describe_record(reader::tag<GraphqlSettings>) {
  using G = GraphqlSettings;
  static constexpr std::array kFields{
      field<&G::operation_name>("operation_name"),
      field<&G::subscription_url>("subscription_url"),
      field<&G::connection_params>("connection_params"),
      field<&G::schema_source>("schema_source"),
      field<&G::schema_file>("schema_file"),
      omitted_when_empty_field<&G::disabled_connection_paths>("disabled_connection_paths"),
  };
  static constexpr reader::RecordSpec<GraphqlSettings> kSpec{"GraphqlSettings", kFields};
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
