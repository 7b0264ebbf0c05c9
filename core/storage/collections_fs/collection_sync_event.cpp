/*
 * Describes the sync event to the record reader through one static field table, which also gives
 * serialize_collection_sync_event its JSON, and relabels an event as the program's own save once a
 * reload has built it.
 */
#include "core/storage/collections_fs/collection_sync_event.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<CollectionSyncEvent>& describe_record(reader::tag<CollectionSyncEvent>) {
  using E = CollectionSyncEvent;
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(E, kind, Presence::Required,
                 "`\"updated\"` when valid YAML/TOML changes were synced, `\"self_write\"` when the change was\n"
                 "Corvanite's own save, `\"parse_error\"` when syntax is corrupted."),
      CORV_FIELD(E, collection_id, Presence::Required),
      CORV_FIELD(E, file_path, Presence::Required),
      CORV_FIELD(E, message, Presence::Required),
      CORV_FIELD(E, line, Presence::Required),
      CORV_FIELD(E, column, Presence::Required),
      CORV_FIELD(E, collections, Presence::Required),
  };
  // Static like kFields, since the function hands out a reference that callers use after it has
  // returned.
  static constexpr reader::RecordSpec<CollectionSyncEvent> kSpec{
      "CollectionSyncEvent", kFields,
      "Emitted when the collection folder watcher detects external edits or syntax errors in a collection folder."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CollectionSyncEvent)

std::string serialize_collection_sync_event(const CollectionSyncEvent& event) { return reader::to_json_text(event); }

void mark_as_self_write(CollectionSyncEvent& event) {
  // Only an "updated" event is relabelled. A "parse_error" raised just after the program's own
  // save keeps its kind, message and position, so subscribers still learn of the broken file.
  if (event.kind != kSyncUpdated) return;
  event.kind = std::string(kSyncSelfWrite);
  event.message = "Saved by Corvanite";
}

}  // namespace corvanite
