#pragma once
// Edits of a whole registered collection: take it off the list, rename it, and set or
// clear the authentication and network settings that its folders and requests inherit.
// Each returns every registered collection after the change. The bodies do file,
// keychain and database work inline: callers run them on the blocking pool.

#include <optional>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/error.h"
#include "core/models/network_settings.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! Takes the collection off the list (forget_collection: everything this data folder keeps
//! of it, or nothing when the database refuses); its folder, files and keychain entries
//! stay. NotFound "Collection '<id>' not found".
Result<std::vector<CollectionSummary>> remove_collection(const Storage& storage, CollectionStore& store,
                                                         std::string_view collection_id);

//! Writes the trimmed name into the manifest, the registry row and the registry entry.
//! A blank name fails with InvalidConfig "Collection name cannot be empty" before the
//! lookup. The directory keeps its name.
Result<std::vector<CollectionSummary>> rename_collection(const Storage& storage, CollectionStore& store,
                                                         std::string_view collection_id,
                                                         std::string_view new_name);

//! Sets the collection's auth (secrets moved into the keychain under "collection:<id>"),
//! or clears it for none or `inherit`: the manifest loses its `auth` section, and only
//! once the manifest is written are the scope's nine keychain entries deleted.
Result<std::vector<CollectionSummary>> set_collection_auth(const Storage& storage, CollectionStore& store,
                                                           std::string_view collection_id,
                                                           std::optional<AuthConfig> auth);

//! Sets the collection's network settings (a passphrase goes to "netcert:collection:<id>",
//! a proxy password to "netproxy:collection:<id>"), or clears them for none, so that the
//! global settings apply.
Result<std::vector<CollectionSummary>> set_collection_network(const Storage& storage, CollectionStore& store,
                                                              std::string_view collection_id,
                                                              std::optional<NetworkSettings> network);

}  // namespace corvanite
