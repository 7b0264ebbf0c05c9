#pragma once
// Collection files are shared and kept in version control, so no secret value is written
// into them: the nine secret fields of an authentication section, the client-certificate
// passphrase and a password inside a proxy URL go to the keychain, and the file keeps a
// `$keychain:<id>` reference in their place.
//
// A reference is only trusted when it names a secret of its own owner. An auth field may
// name its own slot of its owner's scope, or of a scope the owner inherits from (for a
// request, the folders above it and its collection; for a folder, the folders above it
// and its collection); a passphrase or a proxy password only its own level's entry
// ("reqcert:<id>" / "reqproxy:<id>" of the request itself, the folder's, the
// collection's, "netcert:global" / "netproxy:global" in the global settings alone). A
// collection cloned from elsewhere could otherwise point its own URL at an environment
// secret, an OAuth 2.0 token, another request's token or the global proxy password, and
// the engine would send it there. Such references are refused when the file is read and
// again when a tab is sent, and nothing is read behind them.
//
// The ids name an owner only by its request id, folder path or collection id, which repeat
// (two repositories with a request of one name, two data folders on one keychain, a copy of
// a file beside it). So the keychain records each entry's owner beside its id
// (secret_vault.h): the data folder, the collection and the file it was stored for. Every
// owner here reads, writes and deletes its own entries under the id; a namesake in another
// collection, another file or another data folder has its own.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/storage/collection_secret_ids.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

//! The vault through which the owner's entries are read and written: its collection's, for
//! the file the owner's sections are written to when the owner names one.
SecretVault owner_vault(const SecretVault& vault, const SecretOwner& owner);

//! The nine secret fields of `auth`, in slot order.
std::array<std::string*, 9> auth_secret_fields(AuthConfig& auth);
std::array<const std::string*, 9> auth_secret_fields(const AuthConfig& auth);

//! "Auth field '<slot>'": how a refusal names an auth secret's field.
std::string auth_field_label(std::string_view slot);

//! SecretVaultError "<field> refers to a secret that belongs to another owner: '<reference>'"
//! for a reference the owner may not use; `field` is "Auth field 'bearer.token'" or
//! "Network field 'proxy_url'".
CoreError foreign_secret_error(std::string_view field, std::string_view reference);

//! SecretVaultError "<field> is not read here: two files hold the id of its owner, '<a>' and
//! '<b>'; give one of them an id of its own".
CoreError two_files_secret_error(std::string_view field, std::span<const std::string> holders);

//! The value behind `reference` ("$keychain:<id>"), read through `own` (the owner's vault):
//! an entry the keychain holds for another owner only fails with foreign_secret_error, one
//! whose owner's id two files hold with two_files_secret_error; for an entry that is not
//! there, or a keychain that cannot be read (and nothing in the map), `unreadable` turns the
//! vault's error into the caller's.
Result<std::string> read_referenced_secret(const SecretVault& own, std::string_view field, std::string_view reference,
                                           const std::function<CoreError(const CoreError&)>& unreadable);

//! Whether every reference in the nine secret fields names a secret the owner may use
//! (see the top of this file; a free id "<id>#<16 hex digits>" counts as its id); the first
//! that does not fails with foreign_secret_error. Plain values pass. Nothing is read.
//! With `vault`, a field of a file that holds another file's id, with nothing to tell which
//! keeps it, and names that id's secret, fails with two_files_secret_error instead.
Status check_auth_secret_owner(const AuthConfig& auth, const SecretOwner& owner, const SecretVault* vault = nullptr);

//! The files that hold the id whose secret `reference` names, when two or more of them do
//! with nothing to tell which keeps it and the owner's own file is one of them (a file
//! listed under an id of its own that names the shared id's secret); none otherwise.
std::optional<std::vector<std::string>> files_holding_named_id(const SecretVault& vault, const SecretOwner& owner,
                                                               std::string_view reference);

//! The fields of the sections that name a secret the owner may not use, in slot order:
//! "auth.<slot>", then "network.client_cert_passphrase", "network.proxy_url".
std::vector<std::string> other_owner_secret_fields(const std::optional<AuthConfig>& auth,
                                                   const std::optional<NetworkSettings>& network,
                                                   const SecretOwner& owner);

//! "Auth field '<slot>'", "Network field 'client_cert_passphrase'" or "Network field
//! 'proxy_url'" for a field other_owner_secret_fields names.
std::string secret_field_label(std::string_view field);

//! The entries the sections name by the owner's own ids (not those it inherits), a free id
//! counting as its own: what the owner's collection names (collection_secret_namers.h).
std::vector<std::string> own_named_secrets(const std::optional<AuthConfig>& auth,
                                           const std::optional<NetworkSettings>& network, const SecretOwner& owner);

//! The same with the field that names each, as other_owner_secret_fields names fields.
struct NamedSecret {
  std::string field;
  std::string id;
};
std::vector<NamedSecret> own_named_secret_fields(const std::optional<AuthConfig>& auth,
                                                 const std::optional<NetworkSettings>& network,
                                                 const SecretOwner& owner);

//! Stores `value` under `natural_id` (one of the owner's own ids) as the owner's entry and
//! returns the reference.
Result<std::string> store_owned_secret(const SecretVault& vault, const SecretOwner& owner,
                                       std::string_view natural_id, std::string_view value);

//! Moves every plain secret value into the keychain under "auth:<scope>:<slot>" and
//! puts the reference in its place. Empty values and single `{{variable}}` values stay.
//! References are checked first (check_auth_secret_owner); one the owner may not use
//! fails the whole operation before anything is stored. A keychain failure ends the
//! operation (the earlier slots may already hold references).
Status externalize_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner);

//! Replaces every reference by its value, each read as the owner's entry. References are
//! checked first, as by externalize_auth_secrets, and none is read when one is refused; the
//! others read as read_referenced_secret reads them, an unreadable one failing with "Auth
//! field '<slot>' is stored in the OS keychain but could not be read (<error>). Enter it
//! again and save."
Status resolve_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner);

//! One value copied under a new id: empty and plain values come back as they are; a
//! readable reference is stored under `new_id` and the new reference returned. One that
//! does not read on this keychain also gives the new reference, its copy noted for the
//! keychain that holds the source (`SecretVault::defer_copy`, secret_slots.h); without
//! that hook it is refused, SecretVaultError naming the field. The copy never shares the
//! source's entry and never goes empty.
Result<std::string> copy_keychain_ref(const SecretVault& vault, std::string_view value, std::string_view new_id);

//! Every reference of `auth` (owned by `from`) copied under the scope of `to`, each as
//! copy_keychain_ref copies it. References `from` may not use are refused as by
//! resolve_auth_secrets.
Status copy_keychain_refs(const SecretVault& vault, AuthConfig& auth, const SecretOwner& from, const SecretOwner& to);

//! Deletes the owner's nine "auth:<scope>:<slot>" entries. Never fails.
void delete_auth_secrets(const SecretVault& vault, const SecretOwner& owner);

//! After the owner's auth was written as `saved` over `before`: an entry of the owner's own
//! that a slot of `before` named, where the slot of `saved` names another entry (a value
//! stored under a free id by an earlier save, replaced since), is deleted. Entries of slots
//! left empty stay. Never fails.
void delete_superseded_auth_secrets(const SecretVault& vault, const std::optional<AuthConfig>& before,
                                    const AuthConfig& saved, const SecretOwner& owner);

//! The passphrase and a password in `proxy_url` moved into the keychain under the
//! owner's network ids. Existing references stay when they name the owner's own entries;
//! others are refused (check_network_secret_owner) before anything is stored.
Status move_network_secrets_of_owner(const SecretVault& vault, NetworkSettings& network, const SecretOwner& owner);

//! After the owner's settings were written as `network` (none: no network section any
//! more): the owner's passphrase and proxy password entries that the settings no longer
//! refer to are deleted, so that a cleared proxy URL leaves no password behind. Never fails.
void delete_unused_network_secrets(const SecretVault& vault, const std::optional<NetworkSettings>& network,
                                   const SecretOwner& owner);

//! The positions in kAuthSecretSlots of the secret fields of the scheme `type` selects
//! (none for `inherit` and `none`).
std::vector<std::size_t> selected_auth_secret_slots(AuthType type);

//! resolve_auth_secrets on the given slots only (positions in kAuthSecretSlots), with the
//! same checks and messages. Each value read from the keychain is appended to
//! `read_values` when it is given.
Status resolve_auth_secret_slots(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner,
                                 std::span<const std::size_t> slots, std::vector<std::string>* read_values = nullptr);

//! Whether the references in `network` name the owner's own network entries: the
//! passphrase network_passphrase_id(owner), the password in the proxy URL
//! network_proxy_password_id(owner) (or a free id of them). Otherwise foreign_secret_error
//! naming the field. Plain values pass. Nothing is read.
//! With `vault`, refused as check_auth_secret_owner refuses with one.
Status check_network_secret_owner(const NetworkSettings& network, const SecretOwner& owner,
                                  const SecretVault* vault = nullptr);

//! The passphrase and the proxy password of `network` (owned by `from`) copied under the
//! network ids of `to`. A reference `from` may not use is refused as by
//! move_network_secrets_of_owner; unreadable ones are copied as copy_keychain_ref copies
//! them, plain values stay as they are.
Status copy_network_secrets(const SecretVault& vault, NetworkSettings& network, const SecretOwner& from,
                            const SecretOwner& to);

//! Deletes the owner's passphrase and proxy password entries; never fails.
void delete_network_secrets(const SecretVault& vault, const SecretOwner& owner);

//! For a folder renamed outside the engine (`owner.gone_folder_path`): each reference of the
//! sections to an entry of the path it had is copied under the folder's own id and names
//! that from now on. The entries of the path it had stay (a branch that still has the folder
//! there reads them); other references are left as they are.
Status take_gone_folder_secrets(const SecretVault& vault, std::optional<AuthConfig>& auth,
                                std::optional<NetworkSettings>& network, const SecretOwner& owner);

}  // namespace corvanite
