#pragma once
// Which file of each collection holds each of its request ids, remembered across starts:
// the `request_id_files` table, held in memory. Request ids are made from names and copied
// with their files (a backup copy in the shell, two saves that raced, a branch), so one
// collection's folder can hold two files with one id. The file the engine saw holding it
// first keeps it (collection_identity.h), whatever the file names' order says; a read only
// remembers, it never changes a file.
//
// A change is made in memory at once and written to the table in one try without waiting
// (remembered_rows_write.h); what a held database refused is written with the next change.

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

  //! The file remembered for the id (`/`-separated, relative to the collection's folder).
  std::optional<std::string> file_of(std::string_view collection_id, std::string_view request_id) const;
  //! Remembers each (request id, file) of the collection, replacing what was remembered.
  void remember(std::string_view collection_id, const std::vector<std::pair<std::string, std::string>>& files);

  //! Writes what the table still lacks, in one try without waiting; false while it lacks some.
  bool write_pending();

 private:
  explicit RequestIdFiles(std::shared_ptr<DbHandle> db) : db_(std::move(db)) {}
  using Key = std::pair<std::string, std::string>;  //!< collection id, request id

  std::shared_ptr<DbHandle> db_;
  mutable std::mutex mutex_;
  std::map<Key, std::string> files_;
  std::map<Key, std::string> pending_;  //!< what the table lacks
  std::mutex write_mutex_;              //!< one writer of the table at a time
};

}  // namespace corvanite
