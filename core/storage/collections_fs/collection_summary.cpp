#include "core/storage/collections_fs/collection_summary.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<SavedRequestItem>& describe_record(reader::tag<SavedRequestItem>) {
  using T = SavedRequestItem;
  static constexpr std::array kFields{
      field<&T::id>("id", Presence::Required),
      field<&T::collection_id>("collection_id", Presence::Required),
      field<&T::folder_path>("folder_path", Presence::Required),
      field<&T::file_name>("file_name", Presence::Required),
      field<&T::file_path>("file_path", Presence::Required),
      field<&T::name>("name", Presence::Required),
      field<&T::method>("method", Presence::Required),
      field<&T::url>("url", Presence::Required),
      field<&T::params>("params", Presence::Required),
      field<&T::headers>("headers", Presence::Required),
      field<&T::body>("body", Presence::Required),
      field<&T::body_mode>("body_mode", Presence::Required),
      field<&T::raw_language>("raw_language", Presence::Required),
      field<&T::form_data>("form_data", Presence::Required),
      field<&T::url_encoded>("url_encoded", Presence::Required),
      field<&T::network>("network", Presence::Required),
      field<&T::network_inherit>("network_inherit", Presence::Required),
      field<&T::disabled_json_paths>("disabled_json_paths", Presence::Required),
      field<&T::graphql_variables>("graphql_variables", Presence::Required),
      field<&T::disabled_variable_paths>("disabled_variable_paths", Presence::Required),
      field<&T::auth>("auth", Presence::Required, "Secrets appear as `$keychain:<id>` references."),
      field<&T::pre_request_script>("pre_request_script", Presence::Required),
      field<&T::test_script>("test_script", Presence::Required),
      field<&T::protocol>("protocol", Presence::Required),
      field<&T::websocket>("websocket", Presence::Required),
      field<&T::grpc>("grpc", Presence::Required),
      field<&T::graphql>("graphql", Presence::Required),
      field<&T::mqtt>("mqtt", Presence::Required),
      field<&T::socketio>("socketio", Presence::Required),
      reader::field_omitted_at_default<&T::omit_default_headers>(
          "omit_default_headers", "`true`: no default header and no jar cookie is added to the request's rows."),
  };
  static constexpr reader::RecordSpec<SavedRequestItem> kSpec{
      "SavedRequestItem", kFields,
      "A saved request serialized as a clean, deterministic `.yaml` or `.toml` file on disk."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(SavedRequestItem)

const reader::RecordSpec<CollectionSummary>& describe_record(reader::tag<CollectionSummary>) {
  using T = CollectionSummary;
  static constexpr std::array kFields{
      field<&T::id>("id", Presence::Required),
      field<&T::workspace_id>("workspace_id", Presence::Required),
      field<&T::name>("name", Presence::Required),
      field<&T::directory_path>("directory_path", Presence::Required),
      field<&T::format>("format", Presence::Required),
      field<&T::folders>("folders", Presence::Required),
      field<&T::requests>("requests", Presence::Required),
      field<&T::network>("network", Presence::Required,
                         "Collection-level network settings; `None` inherits the global settings."),
      field<&T::auth>("auth", Presence::Required, "Collection-level auth; `None` = no auth for requests that inherit."),
      reader::field_omitted_at_default<&T::unreadable_files>(
          "unreadable_files",
          "Files the last read left out and why; the collection lists everything else. A "
                                  "folder whose manifest is listed here is left out with its contents."),
  };
  static constexpr reader::RecordSpec<CollectionSummary> kSpec{
      "CollectionSummary", kFields,
      "A Git-friendly collection stored on disk (one folder of YAML/TOML files), watched for edits made outside "
      "Corvanite."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionSummary)

std::string serialize_collections_reply(const std::vector<CollectionSummary>& collections) {
  return reader::to_json_text(collections);
}

std::string serialize_collection_summary_reply(const CollectionSummary& summary) {
  return reader::to_json_text(summary);
}

}  // namespace corvanite
