/*
 * Holds the field table that ties each key of a request file to its DiskRequestDocument member,
 * and generates the record codecs from it. The table and its spec are static, so the returned
 * reference stays valid.
 */
#include "core/storage/collections_fs/disk_request_document.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<DiskRequestDocument>& describe_record(reader::tag<DiskRequestDocument>) {
  using D = DiskRequestDocument;
  using reader::Presence;
  // A member added to the struct needs an entry here too, at its place in the file's key order.
  // Only `name` and `url` are marked Required: a file with just these two reads as a Get request
  // with no body.
  static constexpr std::array kFields{
      CORV_FIELD(D, id),
      CORV_FIELD(D, name, Presence::Required),
      CORV_FIELD(D, method),
      CORV_FIELD(D, url, Presence::Required),
      CORV_FIELD(D, params),
      CORV_FIELD(D, headers),
      CORV_FIELD(D, omit_default_headers),
      CORV_FIELD(D, body),
      CORV_FIELD(D, body_mode),
      CORV_FIELD(D, raw_language),
      CORV_FIELD(D, form_data),
      CORV_FIELD(D, url_encoded),
      CORV_FIELD(D, graphql_variables),
      CORV_FIELD(D, disabled_json_paths),
      CORV_FIELD(D, disabled_variable_paths),
      CORV_FIELD(D, network),
      CORV_FIELD(D, auth),
      CORV_FIELD(D, pre_request_script),
      CORV_FIELD(D, test_script),
      CORV_FIELD(D, protocol),
      CORV_FIELD(D, websocket),
      CORV_FIELD(D, grpc),
      CORV_FIELD(D, graphql),
      CORV_FIELD(D, mqtt),
      CORV_FIELD(D, socketio),
  };
  static constexpr reader::RecordSpec<DiskRequestDocument> kSpec{"DiskRequestDocument", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DiskRequestDocument)

}  // namespace corvanite
