/*
 * Stores which collection may read another's answers, and checks a pair of collections against
 * that list. The list is one JSON value in the settings table: it is parsed as a whole, extended
 * by at most one grant and written back. Allowing a pair first looks at the copy in the collection
 * store, then writes to the database, and last puts the resulting list into the store.
 */
#include "core/storage/collections_fs/chain_grants.h"

#include <algorithm>
#include <mutex>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/reader/record_table.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/database.h"
#include "core/storage/kept_settings.h"
#include "core/storage/settings.h"
#include "core/util/time_format.h"

namespace corvanite {

const reader::RecordSpec<ChainGrant>& describe_record(reader::tag<ChainGrant>) {
  using reader::Presence;
  using G = ChainGrant;
  static constexpr std::array kFields{
      CORV_FIELD(G, from_collection_id, Presence::Required),
      CORV_FIELD(G, from_directory, Presence::Required),
      CORV_FIELD(G, to_collection_id, Presence::Required),
      CORV_FIELD(G, to_directory, Presence::Required),
      CORV_FIELD(G, allowed_at, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<G> kSpec{
      "ChainGrant", kFields, "The chained values of one collection may read the answers of another."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChainGrant)

namespace {

Result<ChainGrants> parse_chain_grants(std::string_view text) {
  return reader::read_json_text<ChainGrants>(text, reader::ReadMode::Stored);
}

//! Whether `grant` is the one of these two collections: both ids and both folders.
bool grants_pair(const ChainGrant& grant, std::string_view from_id, std::string_view from_directory,
                 std::string_view to_id, std::string_view to_directory) {
  // The direction counts: a grant from A to B does not allow B to A. The folders count too, so a
  // collection with the same id in another folder is not covered; the time of the grant plays no
  // part.
  return grant.from_collection_id == from_id && grant.from_directory == from_directory &&
         grant.to_collection_id == to_id && grant.to_directory == to_directory;
}

}  // namespace

ChainGrant chain_grant_between(const CollectionSummary& from, const CollectionSummary& to) {
  return ChainGrant{from.id, from.directory_path, to.id, to.directory_path, now_rfc3339_utc()};
}

bool allows_chain(const ChainGrants& grants, const CollectionSummary& from, const CollectionSummary& to) {
  return std::any_of(grants.begin(), grants.end(), [&](const ChainGrant& grant) {
    return grants_pair(grant, from.id, from.directory_path, to.id, to.directory_path);
  });
}

Result<ChainGrants> load_chain_grants(const Storage& storage) {
  auto stored = CORV_TRY(read_setting_kept<ChainGrants>(storage, kChainGrantsKey, parse_chain_grants));
  // No stored setting means an empty list, not an error.
  return stored ? std::move(*stored) : ChainGrants{};
}

Result<ChainGrants> add_chain_grant(const Storage& storage, const ChainGrant& grant) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    // Reading and writing belong to one transaction because the whole list is rewritten: a grant
    // added between the two would be lost.
    WriteTransaction transaction(db);
    ChainGrants grants;
    SQLite::Statement query(db, "SELECT value_json FROM app_settings WHERE key = ?1");
    query.bind(1, std::string(kChainGrantsKey));
    if (query.executeStep()) {
      auto parsed = parse_chain_grants(query.getColumn(0).getString());
      // An unreadable list is returned as an error and left as it is; going on with an empty one
      // would overwrite the grants it holds.
      if (!parsed) {
        return make_error(CoreErrorKind::SerializationError,
                          "Setting '" + std::string(kChainGrantsKey) + "': " + parsed.error().message);
      }
      grants = std::move(*parsed);
    }
    // Ends the SELECT before the same row is written.
    query.reset();
    // A pair already stored keeps its first entry and time, and nothing is written; the full list
    // is returned either way.
    if (std::none_of(grants.begin(), grants.end(), [&](const ChainGrant& kept) {
          return grants_pair(kept, grant.from_collection_id, grant.from_directory, grant.to_collection_id,
                             grant.to_directory);
        })) {
      grants.push_back(grant);
      upsert_setting_text(db, kChainGrantsKey, reader::to_json_text(grants));
      transaction.commit();
    }
    return grants;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Status allow_chain_reads(const Storage& storage, CollectionStore& store, std::string_view from_collection_id,
                         std::string_view to_collection_id) {
  const CollectionSummary from = CORV_TRY(find_collection(store, from_collection_id));
  const CollectionSummary to = CORV_TRY(find_collection(store, to_collection_id));
  // A collection needs no grant to read its own answers.
  if (from.id == to.id) return {};
  // A pair already allowed is settled from the store's copy, without touching the database.
  if (allows_chain(*share_chain_grants(store), from, to)) return {};
  // One choice at a time from the database to the store: two made at once would otherwise
  // let the list of the earlier write replace the later one's in the store.
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  ChainGrants grants = CORV_TRY(add_chain_grant(storage, chain_grant_between(from, to)));
  // Reached only after the database call succeeded, so a failed one leaves the store's list as it
  // was.
  set_chain_grants(store, std::move(grants));
  return {};
}

}  // namespace corvanite
