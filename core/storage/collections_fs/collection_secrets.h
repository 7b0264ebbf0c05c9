#pragma once
// Collection files are shared and kept in version control, so no secret value is written
// into them: the nine secret fields of an authentication section, the client-certificate
// passphrase and a password inside a proxy URL go to the keychain, and the file keeps a
// `$keychain:<id>` reference in their place.
//
// A reference in a file is only trusted when it names an entry of its own owner's kind
// ("auth:<scope>:<that slot>" for auth fields, a network secret id for the passphrase and
// the proxy password). A collection cloned from elsewhere could otherwise point its own
// URL at an environment secret, an OAuth 2.0 token or another collection's secret, and
// the engine would send it there.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/auth_config.h"
#include "core/models/network_settings.h"

namespace corvanite {

struct SecretVault;

//! The slot names of the nine secret fields, in the order they are processed.
inline constexpr std::array<std::string_view, 9> kAuthSecretSlots{
    "basic.password", "bearer.token",      "api_key.value",        "digest.password", "jwt.secret",
    "aws.secret_key", "aws.session_token", "oauth2.client_secret", "oauth2.password"};

//! The owner of an authentication section or of network settings.
struct SecretOwner {
  enum class Kind { Request, Folder, Collection };
  Kind kind;
  std::string collection_id;  //!< the collection that holds the owner
  std::string id;             //!< request id, folder path (`/`-separated) or collection id

  static SecretOwner request(std::string collection_id, std::string request_id) {
    return {Kind::Request, std::move(collection_id), std::move(request_id)};
  }
  static SecretOwner folder(std::string collection_id, std::string folder_path) {
    return {Kind::Folder, collection_id, std::move(folder_path)};
  }
  static SecretOwner collection(std::string collection_id) { return {Kind::Collection, collection_id, collection_id}; }
};

//! "req:<request id>", "folder:<collection id>:<folder path>" or "collection:<collection id>".
std::string auth_secret_scope(const SecretOwner& owner);
//! "auth:<scope>:<slot>".
std::string auth_secret_id(std::string_view scope, std::string_view slot);
//! "reqcert:<id>" / "reqproxy:<id>" for a request; "netcert:…" / "netproxy:…" otherwise.
std::string network_passphrase_id(const SecretOwner& owner);
std::string network_proxy_password_id(const SecretOwner& owner);

//! The nine secret fields of `auth`, in slot order.
std::array<std::string*, 9> auth_secret_fields(AuthConfig& auth);

//! Moves every plain secret value into the keychain under "auth:<scope>:<slot>" and
//! puts the reference in its place. Empty values and single `{{variable}}` values stay.
//! A value that already is a reference stays only when it names an entry of the owner's
//! kind; any other reference fails with SecretVaultError naming the field. The first
//! failure ends the operation (the earlier slots may already hold references).
Status externalize_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner);

//! Replaces every reference by its value. A reference of another owner's kind is refused
//! (SecretVaultError naming the field) and never read; an unreadable one fails with
//! "Auth field '<slot>' is stored in the OS keychain but could not be read (<error>). Enter
//! it again and save."
Status resolve_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner);

//! One value copied under a new id: empty and plain values come back as they are; a
//! readable reference is stored under `new_id` and the new reference returned; an
//! unreadable one comes back unchanged.
Result<std::string> copy_keychain_ref(const SecretVault& vault, std::string_view value, std::string_view new_id);

//! Every reference of `auth` (owned by `from`) copied under the scope of `to`. References
//! of another owner's kind are refused as by resolve_auth_secrets; unreadable ones stay.
Status copy_keychain_refs(const SecretVault& vault, AuthConfig& auth, const SecretOwner& from, const SecretOwner& to);

//! Deletes the nine "auth:<scope>:<slot>" entries of the owner; never fails.
void delete_auth_secrets(const SecretVault& vault, const SecretOwner& owner);

//! The passphrase and a password in `proxy_url` moved into the keychain under the
//! owner's network ids. Existing references stay when they are network secret ids;
//! others are refused with SecretVaultError naming the field.
Status move_network_secrets_of_owner(const SecretVault& vault, NetworkSettings& network, const SecretOwner& owner);

//! The positions in kAuthSecretSlots of the secret fields of the scheme `type` selects
//! (none for `inherit` and `none`).
std::vector<std::size_t> selected_auth_secret_slots(AuthType type);

//! resolve_auth_secrets on the given slots only (positions in kAuthSecretSlots), with the
//! same checks and messages. Each value read from the keychain is appended to
//! `read_values` when it is given.
Status resolve_auth_secret_slots(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner,
                                 std::span<const std::size_t> slots, std::vector<std::string>* read_values = nullptr);

//! Whether the references in `network` name network secrets: the passphrase a
//! client-certificate passphrase id ("reqcert:…", "netcert:…"), the password in the proxy
//! URL a proxy password id ("reqproxy:…", "netproxy:…"). Otherwise SecretVaultError naming
//! the field. Plain values pass.
Status check_network_secret_references(const NetworkSettings& network);

//! The passphrase and the proxy password of `network` copied under the network ids of
//! `to`. A reference that is no network secret id is refused as by
//! move_network_secrets_of_owner; unreadable ones and plain values stay as they are.
Status copy_network_secrets(const SecretVault& vault, NetworkSettings& network, const SecretOwner& to);

//! Deletes the owner's passphrase and proxy password entries; never fails.
void delete_network_secrets(const SecretVault& vault, const SecretOwner& owner);

}  // namespace corvanite
