#pragma once
// What this data folder saw of each collection's files at its last whole read: the
// `request_id_files` table, held in memory, one row per listed file (its listed id, its
// path below the collection's folder). The identity rule (collection_identity.h) takes the
// keeper of an id two files hold from it: the file of the id's row, followed through a
// move the engine made (`follow`) and through a rename a read saw (the next listing
// remembers the renamed file). It never hands an id to a file it saw as a copy, and a read
// that left a file out remembers nothing. (The table's `ranks_as` column, where an older
// version kept the path a renamed file was weighed at, is no longer read.)
//
// A change is made in memory at once and written to the table in one try without waiting
// (remembered_rows_write.h); what a held database refused is written with the next change.
// A row lost at a stop costs at most what a rename followed meanwhile decided: the older
// rows still name the file that is gone, so the next read follows it again, unless a second
// new file holds its id (then nothing this data folder saw decides, as on a fresh one).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace corvanite {

class DbHandle;

class RequestIdFiles {
 public:
  //! The table's rows; an empty memory that writes nowhere without a database.
  static Result<std::shared_ptr<RequestIdFiles>> load(std::shared_ptr<DbHandle> db);

  //! The collection's rows: listed id -> file (`/`-separated, below the collection's folder).
  std::map<std::string, std::string> files_of(std::string_view collection_id) const;
  //! The file remembered for the id (`/`-separated, relative to the collection's folder).
  std::optional<std::string> file_of(std::string_view collection_id, std::string_view request_id) const;

  //! The collection's rows become `files`: rows of ids not in it go.
  void remember_listing(std::string_view collection_id, const std::map<std::string, std::string>& files);
  //! The engine moved the request `request_id` to `file`: its row names that file now.
  void follow(std::string_view collection_id, std::string_view request_id, std::string_view file);
  //! Every row of the collection goes (it was taken off the list).
  void forget_collection(std::string_view collection_id);

  //! Writes what the table still lacks, in one try without waiting; false while it lacks some.
  bool write_pending();

 private:
  explicit RequestIdFiles(std::shared_ptr<DbHandle> db) : db_(std::move(db)) {}
  using Key = std::pair<std::string, std::string>;  //!< collection id, request id

  //! Sets or (none) removes a row and notes it for the table; the caller holds mutex_.
  bool set_row(Key key, std::optional<std::string> file);

  std::shared_ptr<DbHandle> db_;
  mutable std::mutex mutex_;
  std::map<Key, std::string> files_;
  std::map<Key, std::optional<std::string>> pending_;  //!< what the table lacks; none: a row to delete
  std::mutex write_mutex_;                                 //!< one writer of the table at a time
};

}  // namespace corvanite
