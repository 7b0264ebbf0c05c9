#pragma once
// A request's keychain entries follow its file: an entry is read only for the file it was
// stored for (secret_vault.h), so when a request's file moves (the engine moves it, or a
// listing sees it renamed: the request listed at another file while the file it was listed
// at is gone) the entries of the request stored for the old file are stored for the new
// one. Only this data folder's entries of the request's collection move; nothing is read
// or written for an entry the new file has already.

#include <string>
#include <vector>

#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;
struct SecretVault;

//! A request listed at a new file whose old file is gone, and the entries it names.
struct FollowedRequestFile {
  std::string collection_id;
  std::string from;              //!< below the collection's folder
  std::string to;                //!< below the collection's folder
  std::vector<std::string> ids;  //!< the entries its sections name by its own ids
};

//! The requests `after` lists at another file than `before` did, where that file is gone.
std::vector<FollowedRequestFile> followed_request_files(const CollectionSummary& before, const CollectionSummary& after);

//! Each request's entries stored for its old file, stored for its new one, through `vault`;
//! then, when one moved, every listing of `store` marked again (refresh_secret_marks), as
//! the listings marked them from where they stood. Never fails: an entry that does not move
//! stays where it was (the keeper still reads it while no other file holds its id). True
//! when an entry moved: the list taken before is marked from where they stood.
bool follow_request_entries(const SecretVault& vault, CollectionStore& store,
                            const std::vector<FollowedRequestFile>& followed);

}  // namespace corvanite
