#pragma once
// Settings switched from inheriting to custom start as a copy of the settings inherited,
// keychain references included: those name the entries of the level they were copied
// from. At the save each becomes an entry of the saving owner's own, so the owner sends
// the same values and the level it copied from keeps its entries to itself.

#include "core/error.h"
#include "core/models/network_settings.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Network settings one level above an owner and the owner of their references.
struct InheritedNetworkSettings {
  NetworkSettings value;
  SecretOwner owner;
};

//! The settings `owner` (of `collection`) inherits as the collection is listed: the nearest
//! folder above it that has network settings (for a request its own folder first, for a
//! folder its parent), else the collection's, else the global settings.
Result<InheritedNetworkSettings> network_settings_inherited_by(const Storage& storage,
                                                               const CollectionSummary& collection,
                                                               const SecretOwner& owner);

//! The passphrase and the proxy URL of `network`, about to be saved as `owner`'s, that name
//! another owner's entry and are exactly the values of the settings the owner inherits
//! (network_settings_inherited_by) are copied under the owner's own ids (copy_network_secrets,
//! which also refuses a reference the inherited level may not use itself). Every other
//! reference stays for move_network_secrets_of_owner to refuse: a proxy URL pointed at
//! another host never takes the inherited password there, and a crafted file gains nothing.
Status copy_inherited_network_secrets(const Storage& storage, const CollectionSummary& collection,
                                      NetworkSettings& network, const SecretOwner& owner);

}  // namespace corvanite
