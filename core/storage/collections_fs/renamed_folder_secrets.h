#pragma once
// A folder renamed outside the engine (`git mv`, while it runs or while it is stopped)
// keeps its folder secrets. Their keychain ids carry the folder's path
// ("auth:folder:<collection>:<path>:<slot>", "netcert:folder:…", "netproxy:folder:…"), so
// the renamed folder's manifest names the ids of a path the collection no longer lists. By
// the rule request ids follow (collection_identity.h): the ids of a folder that is gone,
// named by one folder only, are that folder's; its next save of those settings stores each
// under its own path's id. Where two folders name them (the folder copied as well as
// renamed), neither takes them: both are marked as naming another owner's secret. A rename
// made in the app moves the entries itself (folder_edits.h).

#include <map>
#include <string>
#include <string_view>

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

//! Of the collection as read: each folder (by path) that takes the entries of a folder gone
//! from it (listed by no folder and not on disk), and the path that one had.
std::map<std::string, std::string> folders_taking_gone_folder_secrets(const CollectionSummary& collection);

//! The owner of the secrets of the collection's folder `folder_path`: SecretOwner::folder,
//! with the path it had when it took a gone folder's entries. Every reader and writer of a
//! listed folder's secrets takes its owner from here.
SecretOwner folder_secret_owner(const CollectionSummary& collection, std::string_view folder_path);

}  // namespace corvanite
