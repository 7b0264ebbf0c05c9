#include "core/storage/collections_fs/disk_request_document.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<DiskRequestDocument>& describe_record(reader::tag<DiskRequestDocument>) {
  using D = DiskRequestDocument;
  using reader::field;
  using reader::Presence;
  static constexpr std::array kFields{
      field<&D::id>("id"),
      field<&D::name>("name", Presence::Required),
      field<&D::method>("method"),
      field<&D::url>("url", Presence::Required),
      field<&D::params>("params"),
      field<&D::headers>("headers"),
      field<&D::omit_default_headers>("omit_default_headers"),
      field<&D::body>("body"),
      field<&D::body_mode>("body_mode"),
      field<&D::raw_language>("raw_language"),
      field<&D::form_data>("form_data"),
      field<&D::url_encoded>("url_encoded"),
      field<&D::graphql_variables>("graphql_variables"),
      field<&D::disabled_json_paths>("disabled_json_paths"),
      field<&D::disabled_variable_paths>("disabled_variable_paths"),
      field<&D::network>("network"),
      field<&D::auth>("auth"),
      field<&D::pre_request_script>("pre_request_script"),
      field<&D::test_script>("test_script"),
      field<&D::protocol>("protocol"),
      field<&D::websocket>("websocket"),
      field<&D::grpc>("grpc"),
      field<&D::graphql>("graphql"),
      field<&D::mqtt>("mqtt"),
      field<&D::socketio>("socketio"),
  };
  static constexpr reader::RecordSpec<DiskRequestDocument> kSpec{"DiskRequestDocument", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiskRequestDocument)

}  // namespace corvanite
