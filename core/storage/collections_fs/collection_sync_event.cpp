#include "core/storage/collections_fs/collection_sync_event.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<CollectionSyncEvent>& describe_record(reader::tag<CollectionSyncEvent>) {
  using E = CollectionSyncEvent;
  using reader::field;
  using reader::Presence;
  static constexpr std::array kFields{
      field<&E::kind>("kind", Presence::Required,
                      "`\"updated\"` when valid YAML/TOML changes were synced, `\"self_write\"` when the change was\n"
                      "Corvanite's own save, `\"parse_error\"` when syntax is corrupted."),
      field<&E::collection_id>("collection_id", Presence::Required),
      field<&E::file_path>("file_path", Presence::Required),
      field<&E::message>("message", Presence::Required),
      field<&E::line>("line", Presence::Required),
      field<&E::column>("column", Presence::Required),
      field<&E::collections>("collections", Presence::Required),
  };
  static constexpr reader::RecordSpec<CollectionSyncEvent> kSpec{
      "CollectionSyncEvent", kFields,
      "Emitted when the collection folder watcher detects external edits or syntax errors in a collection folder."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionSyncEvent)

std::string serialize_collection_sync_event(const CollectionSyncEvent& event) { return reader::to_json_text(event); }

void mark_as_self_write(CollectionSyncEvent& event) {
  if (event.kind != kSyncUpdated) return;
  event.kind = std::string(kSyncSelfWrite);
  event.message = "Saved by Corvanite";
}

}  // namespace corvanite
