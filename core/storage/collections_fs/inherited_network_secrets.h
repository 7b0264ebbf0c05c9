#pragma once
// Settings switched from inheriting to custom start as a copy of the settings inherited,
// keychain references included: those name the entries of the level they were copied
// from. Unsaved, the copy sends them as the inherited level would; at the save each becomes
// an entry of the saving owner's own, so the owner sends the same values and the level it
// copied from keeps its entries to itself.
//
// An inherited proxy password goes only to the inherited proxy: a copy whose own DNS
// settings (`resolve_overrides`, `dns_servers`) or proxy mode would reach the proxy's host
// and port elsewhere than the inherited settings do is refused at the save and at the send,
// and so is an owner's own proxy password that holds the inherited one's value (a saved
// copy whose file was edited since). The comparison is proxy_destination_difference's.

#include <optional>
#include <string>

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

//! Whose a keychain reference of an owner's own network settings names.
enum class NetworkSecretUse {
  None,       //!< no reference: empty, or a value typed in place
  Own,        //!< the owner's own entry
  Inherited,  //!< the inherited level's entry, in a field exactly as the inherited settings hold it
  Foreign,    //!< any other entry: refused
};

//! What the passphrase and the proxy password of an owner's own settings use.
struct CustomNetworkSecrets {
  NetworkSecretUse passphrase = NetworkSecretUse::None;
  NetworkSecretUse proxy_password = NetworkSecretUse::None;
  //! The setting by which the proxy connection would carry the inherited proxy password
  //! (as the inherited entry, or as an own entry of the same value) to another address than
  //! the inherited proxy's; the settings are then neither saved nor sent.
  std::optional<std::string> elsewhere;
  //! The inherited proxy as "host:port", for the refusal.
  std::string inherited_proxy;
};

//! Whether the passphrase or the proxy URL of the settings names a keychain entry: only
//! then is there anything for custom_network_secrets to decide.
bool names_network_secret(const NetworkSettings& network);

//! The one rule for the secrets of `network`, `owner`'s own settings, against `inherited`,
//! the settings the owner inherits (the save and the send ask it). The keychain is read only
//! where an own proxy password meets another address than the inherited proxy's, to tell
//! whether it holds the inherited password's value.
CustomNetworkSecrets custom_network_secrets(const SecretVault& vault, const NetworkSettings& network,
                                            const SecretOwner& owner, const InheritedNetworkSettings& inherited);

//! SecretVaultError "Network field '<setting>' would send the inherited proxy password to
//! another address than the inherited proxy '<host:port>'. …" for `uses.elsewhere`.
CoreError inherited_proxy_elsewhere_error(const CustomNetworkSecrets& uses);

//! For a send of `owner`'s own settings: a reference that is neither the owner's nor the
//! inherited level's (as custom_network_secrets reads them) fails with foreign_secret_error
//! naming its field, and an inherited proxy password bound elsewhere with
//! inherited_proxy_elsewhere_error. The inherited level's references are read as that
//! level's entries, which lie in the owner's collection or in this data folder.
Status check_custom_network_secrets(const SecretVault& vault, const NetworkSettings& network, const SecretOwner& owner,
                                    const InheritedNetworkSettings& inherited);

//! The passphrase and the proxy URL of `network`, about to be saved as `owner`'s, that name
//! the inherited level's entry (custom_network_secrets) are copied under the owner's own ids
//! (copy_network_secrets). Settings that would take the inherited proxy password elsewhere
//! are refused (inherited_proxy_elsewhere_error) before anything is stored. Every other
//! reference stays for move_network_secrets_of_owner to refuse: a proxy URL pointed at
//! another host never takes the inherited password there, and a crafted file gains nothing.
Status copy_inherited_network_secrets(const Storage& storage, const CollectionSummary& collection,
                                      NetworkSettings& network, const SecretOwner& owner);

}  // namespace corvanite
