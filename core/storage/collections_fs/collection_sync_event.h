#pragma once
// What a reload of the collection folders reports: pushed to every subscriber after an
// edit made outside the program, and the answer of an explicit reload. It carries the
// whole collection list after the reload, so the interface can redraw at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reader/record_reader.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

inline constexpr std::string_view kSyncUpdated = "updated";
inline constexpr std::string_view kSyncSelfWrite = "self_write";
inline constexpr std::string_view kSyncParseError = "parse_error";

struct CollectionSyncEvent {
  std::string kind;
  std::string collection_id;  //!< empty when there is none
  std::string file_path;      //!< `/`-separated; empty when there is none
  std::string message;
  std::optional<std::uint32_t> line;    //!< 1-based, a syntax error's only
  std::optional<std::uint32_t> column;  //!< 1-based, a syntax error's only
  std::vector<CollectionSummary> collections;  //!< the whole cache after the reload

  bool operator==(const CollectionSyncEvent&) const = default;
};

CORV_DECLARE_RECORD(CollectionSyncEvent);

//! The compact JSON object, keys in declared order, `collections` as in the list reply.
std::string serialize_collection_sync_event(const CollectionSyncEvent& event);

//! Turns an "updated" event into the program's own save ("Saved by Corvanite").
void mark_as_self_write(CollectionSyncEvent& event);

}  // namespace corvanite
