/*
 * Ties the secret references in auth and network settings to the owners that may name them, and
 * stores, reads, copies and deletes the entries behind them. Ids are derived from an owner's scope
 * and a slot, and a reference is accepted when its id, less any revision, equals a derived one.
 * Resolving, storing and copying for an owner start with that check and then reach the keychain
 * through owner_vault. The auth functions share one index over auth_secret_fields,
 * kAuthSecretSlots and selected_auth_secret_slots. Fields are rewritten one at a time, so an error
 * can leave earlier ones already changed.
 */
#include "core/storage/collections_fs/collection_secrets.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "core/storage/proxy_password.h"
#include "core/storage/secret_keepers.h"
#include "core/storage/secret_slots.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite {

namespace {


//! The folder at `path` and every folder above it, nearest first ("a/b", "a").
std::vector<std::string> folder_chain(std::string_view path) {
  // "a/b/c" gives "a/b/c", "a/b" and "a". An empty path gives an empty chain.
  std::vector<std::string> chain;
  while (!path.empty()) {
    chain.emplace_back(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return chain;
}

//! The scopes whose auth secrets `owner` may name: its own, then those it inherits from
//! (the folders above it and its collection). The global settings have none.
std::vector<std::string> usable_auth_scopes(const SecretOwner& owner) {
  std::vector<std::string> scopes;
  std::optional<std::string_view> folder;
  switch (owner.kind) {
    case SecretOwner::Kind::Request:
      // Added before the collection id is looked at, so a request outside any collection can still
      // name its own secrets.
      scopes.push_back(auth_secret_scope(owner));
      if (owner.folder_path) folder = *owner.folder_path;
      break;
    case SecretOwner::Kind::Folder:
      // A folder's id is its path. Its own scope is not added here, since folder_chain starts with
      // the folder itself.
      folder = owner.id;
      // Only the former path itself is added, not the folders that were above it.
      if (owner.gone_folder_path && !owner.collection_id.empty()) {
        scopes.push_back(auth_secret_scope(SecretOwner::folder(owner.collection_id, *owner.gone_folder_path)));
      }
      break;
    case SecretOwner::Kind::Collection: break;
    // With no scopes, whatever reference stands in global auth settings fails the owner check.
    case SecretOwner::Kind::Global: return scopes;
  }
  // Folder and collection scopes are built from the collection id, so without one the list ends
  // here.
  if (owner.collection_id.empty()) return scopes;
  if (folder) {
    for (const std::string& path : folder_chain(*folder)) {
      scopes.push_back(auth_secret_scope(SecretOwner::folder(owner.collection_id, path)));
    }
  }
  // For a collection this is its own scope; for requests and folders it is the last one they
  // inherit from.
  scopes.push_back(auth_secret_scope(SecretOwner::collection(owner.collection_id)));
  return scopes;
}

//! A value that is nothing but one `{{variable}}`: a pointer to a variable, not a secret.
bool is_single_template(std::string_view value) {
  const std::string_view t = trim_unicode_whitespace(value);
  if (t.size() < 2 || !t.starts_with("{{") || !t.ends_with("}}")) return false;
  // Looks for a second opening after the first: "{{a}}" has none and passes, while in "{{a}}{{b}}"
  // one is found at position 5, so that value is treated as a secret.
  return t.find("{{", 1) == std::string_view::npos;
}

// The value must already have passed is_secret_reference, because substr throws on one shorter
// than the prefix. The result is a view into `value`, so it must not outlive it.
std::string_view reference_id(std::string_view value) { return value.substr(kKeychainPrefix.size()); }

//! One id an owner's field may name: the scope it is of, and the id itself.
struct UsableSecret {
  std::string scope;
  std::string id;
};

//! Whether a reference to `id` names one of `usable` (a free id "<id>#<16 hex digits>"
//! counting as its id).
bool names_usable_secret(std::string_view id, const std::vector<UsableSecret>& usable) {
  // Taking the revision off first lets "x#0123456789abcdef" match the usable id "x".
  const std::string_view base = secret_id_without_revision(id);
  return std::any_of(usable.begin(), usable.end(), [&](const UsableSecret& one) { return base == one.id; });
}

//! The ids an auth field of slot `slot` may name for `owner`.
std::vector<UsableSecret> usable_auth_secrets(const SecretOwner& owner, std::string_view slot) {
  // Holds one id per scope, all of the same slot, so a reference to another slot's entry is
  // refused even when it belongs to the same owner.
  std::vector<UsableSecret> usable;
  for (std::string& scope : usable_auth_scopes(owner)) {
    // The id is made before the scope is moved away on the next line.
    std::string id = auth_secret_id(scope, slot);
    usable.push_back({std::move(scope), std::move(id)});
  }
  return usable;
}

//! The owner a folder renamed outside the engine was at the path it had; none for others.
std::optional<SecretOwner> gone_folder_owner(const SecretOwner& owner) {
  if (owner.kind != SecretOwner::Kind::Folder || !owner.gone_folder_path || owner.collection_id.empty()) {
    return std::nullopt;
  }
  return SecretOwner::folder(owner.collection_id, *owner.gone_folder_path);
}

//! The owner's own network id of one kind (network_passphrase_id, network_proxy_password_id),
//! and that of the path a renamed folder had.
std::vector<UsableSecret> usable_network_secret(const SecretOwner& owner, std::string (*id_of)(const SecretOwner&)) {
  // Network secrets are not inherited: unlike the auth scopes, no parent folder and no collection
  // is added here.
  std::vector<UsableSecret> usable{{auth_secret_scope(owner), id_of(owner)}};
  if (auto gone = gone_folder_owner(owner)) usable.push_back({auth_secret_scope(*gone), id_of(*gone)});
  return usable;
}

//! Whether `id` is one of the owner's own ids, not one it inherits.
bool is_own_secret_id(std::string_view id, std::string_view own_id) { return secret_id_without_revision(id) == own_id; }

}  // namespace

std::string auth_field_label(std::string_view slot) { return fmt::format("Auth field '{}'", slot); }

// Narrows the vault to the owner's collection. A file known to the owner replaces the one
// collection_vault gave, which otherwise stays.
SecretVault owner_vault(const SecretVault& vault, const SecretOwner& owner) {
  SecretVault out = collection_vault(vault, owner.collection_id);
  if (owner.file) out.file = owner.file;
  return out;
}

// The order is a contract: position i here is slot i of kAuthSecretSlots and of the numbers in
// selected_auth_secret_slots. For example, 7 is the OAuth2 client secret and 8 the OAuth2
// password. The pointers lead into `auth` and are valid only as long as it is.
std::array<std::string*, 9> auth_secret_fields(AuthConfig& auth) {
  return {&auth.basic.password,    &auth.bearer.token,         &auth.api_key.value,
          &auth.digest.password,   &auth.jwt.secret,           &auth.aws.secret_key,
          &auth.aws.session_token, &auth.oauth2.client_secret, &auth.oauth2.password};
}

// Must list the same fields in the same order as the overload above, since callers of either one
// pair the result with kAuthSecretSlots.
std::array<const std::string*, 9> auth_secret_fields(const AuthConfig& auth) {
  return {&auth.basic.password,    &auth.bearer.token,         &auth.api_key.value,
          &auth.digest.password,   &auth.jwt.secret,           &auth.aws.secret_key,
          &auth.aws.session_token, &auth.oauth2.client_secret, &auth.oauth2.password};
}

CoreError foreign_secret_error(std::string_view field, std::string_view reference) {
  // The message quotes the reference, cut to a bounded length, because the text in the field can
  // be of any size.
  return CoreError{CoreErrorKind::SecretVaultError,
                   fmt::format("{} refers to a secret that belongs to another owner: '{}'", field,
                               shortened_for_message(reference, 2 * kMessageQuoteBytes))};
}

CoreError two_files_secret_error(std::string_view field, std::span<const std::string> holders) {
  return CoreError{CoreErrorKind::SecretVaultError,
                   fmt::format("{} is not read here: two files hold the id of its owner, {}; give one of them an id "
                               "of its own",
                               field, holders_text(holders))};
}

Result<std::string> read_referenced_secret(const SecretVault& own, std::string_view field, std::string_view reference,
                                           const std::function<CoreError(const CoreError&)>& unreadable) {
  const std::string id(reference_id(reference));
  SecretRead read = read_secret(own, id);
  switch (read.outcome) {
    case EntryReading::Read: return std::move(read.value);
    // This refusal and the next return at once, so get_secret below is never asked for an entry
    // that is held for someone else or whose owner is in doubt.
    case EntryReading::AnotherOwner: return std::unexpected(foreign_secret_error(field, reference));
    case EntryReading::TwoFilesHold: return std::unexpected(two_files_secret_error(field, read.holders));
    case EntryReading::NotFound:
    case EntryReading::KeychainFailed: break;
  }
  // The vault's own answer: the map where the keychain could not be read, else its error.
  auto secret = get_secret(own, id);
  if (secret) return std::move(*secret);
  // The caller's function words the failure, so the message can name the field and say what to do.
  return std::unexpected(unreadable(secret.error()));
}

std::optional<std::vector<std::string>> files_holding_named_id(const SecretVault& vault, const SecretOwner& owner,
                                                               std::string_view reference) {
  if (owner.collection_id.empty() || !vault.keepers || !is_secret_reference(reference)) return std::nullopt;
  const auto named = collection_secret_owner(owner.collection_id, reference_id(reference));
  // The id does not lead to an owner in this collection, so there are no files to name.
  if (!named) return std::nullopt;
  const SecretKeeper named_keeper = vault.keepers->keeper_of(owner.collection_id, *named);
  if (named_keeper.kind != SecretKeeper::Kind::Shared) return std::nullopt;
  const SecretKeeper own = vault.keepers->keeper_of(owner.collection_id, owner);
  // This owner must itself be kept by one file, and that file must be among the holders.
  if (own.kind != SecretKeeper::Kind::Kept ||
      std::find(named_keeper.holders.begin(), named_keeper.holders.end(), own.file) == named_keeper.holders.end()) {
    return std::nullopt;
  }
  return named_keeper.holders;
}

namespace {

//! foreign_secret_error, or with `vault` the reason two files give.
CoreError foreign_reference_error(const SecretVault* vault, const SecretOwner& owner, std::string_view field,
                                  std::string_view reference) {
  if (vault) {
    if (auto holders = files_holding_named_id(*vault, owner, reference)) return two_files_secret_error(field, *holders);
  }
  return foreign_secret_error(field, reference);
}

}  // namespace

// Stops at the first foreign reference and passes plain values. Slots of auth types that are not
// selected are checked as well. The vault decides only which reason is given: a foreign reference
// is refused with or without one.
Status check_auth_secret_owner(const AuthConfig& auth, const SecretOwner& owner, const SecretVault* vault) {
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& value = *fields[i];
    if (!is_secret_reference(value)) continue;
    if (!names_usable_secret(reference_id(value), usable_auth_secrets(owner, kAuthSecretSlots[i]))) {
      return std::unexpected(foreign_reference_error(vault, owner, auth_field_label(kAuthSecretSlots[i]), value));
    }
  }
  return {};
}

// Applies the rule of check_auth_secret_owner and check_network_secret_owner, but gathers the
// names instead of stopping at the first. A change to the rule has to be made in both places, or
// the marks will differ from what a send refuses.
std::vector<std::string> other_owner_secret_fields(const std::optional<AuthConfig>& auth,
                                                   const std::optional<NetworkSettings>& network,
                                                   const SecretOwner& owner) {
  std::vector<std::string> fields;
  if (auth) {
    const auto values = auth_secret_fields(*auth);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!is_secret_reference(*values[i])) continue;
      if (!names_usable_secret(reference_id(*values[i]), usable_auth_secrets(owner, kAuthSecretSlots[i]))) {
        fields.push_back(fmt::format("auth.{}", kAuthSecretSlots[i]));
      }
    }
  }
  if (network) {
    const std::string& passphrase = network->client_cert_passphrase;
    if (is_secret_reference(passphrase) &&
        !names_usable_secret(reference_id(passphrase),
                             usable_network_secret(owner, network_passphrase_id))) {
      fields.emplace_back("network.client_cert_passphrase");
    }
    // The id comes out of the URL without its prefix, so it is compared directly.
    if (auto proxy = proxy_url_password_reference(network->proxy_url);
        proxy && !names_usable_secret(*proxy, usable_network_secret(owner, network_proxy_password_id))) {
      fields.emplace_back("network.proxy_url");
    }
  }
  return fields;
}

// Takes off the section name: "network.proxy_url" becomes "Network field 'proxy_url'". A name of
// neither section is returned as it is.
std::string secret_field_label(std::string_view field) {
  if (field.starts_with("auth.")) return auth_field_label(field.substr(5));
  if (field.starts_with("network.")) return fmt::format("Network field '{}'", field.substr(8));
  return std::string(field);
}

// Leaves out inherited ids: a request that names its collection's secret adds nothing here, as
// that entry is the collection's own.
std::vector<NamedSecret> own_named_secret_fields(const std::optional<AuthConfig>& auth,
                                                 const std::optional<NetworkSettings>& network,
                                                 const SecretOwner& owner) {
  std::vector<NamedSecret> named;
  if (owner.kind == SecretOwner::Kind::Global) return named;
  // A renamed folder's entries of the path it had are its own too.
  std::vector<SecretOwner> owners{owner};
  if (auto gone = gone_folder_owner(owner)) owners.push_back(std::move(*gone));
  // Adds the field once, at the first owner whose id matches. `own_id_of` is asked for each owner
  // in turn, because the former path of a folder gives a different id.
  auto add_if_own = [&](std::string field, std::string_view id, auto own_id_of) {
    for (const SecretOwner& own : owners) {
      if (!is_own_secret_id(id, own_id_of(own))) continue;
      // The id is kept with its revision, exactly as the field names it.
      named.push_back({std::move(field), std::string(id)});
      return;
    }
  };
  if (auth) {
    const auto values = auth_secret_fields(*auth);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (is_secret_reference(*values[i])) {
        add_if_own(fmt::format("auth.{}", kAuthSecretSlots[i]), reference_id(*values[i]),
                   [i](const SecretOwner& own) { return auth_secret_id(auth_secret_scope(own), kAuthSecretSlots[i]); });
      }
    }
  }
  if (network) {
    if (is_secret_reference(network->client_cert_passphrase)) {
      add_if_own("network.client_cert_passphrase", reference_id(network->client_cert_passphrase),
                 network_passphrase_id);
    }
    if (auto proxy = proxy_url_password_reference(network->proxy_url)) {
      add_if_own("network.proxy_url", *proxy, network_proxy_password_id);
    }
  }
  return named;
}

std::vector<std::string> own_named_secrets(const std::optional<AuthConfig>& auth,
                                           const std::optional<NetworkSettings>& network, const SecretOwner& owner) {
  std::vector<std::string> ids;
  for (NamedSecret& one : own_named_secret_fields(auth, network, owner)) ids.push_back(std::move(one.id));
  return ids;
}

// The string returned is what the caller has to put in the field in place of the value.
Result<std::string> store_owned_secret(const SecretVault& vault, const SecretOwner& owner,
                                       std::string_view natural_id, std::string_view value) {
  return set_secret(owner_vault(vault, owner), natural_id, value);
}

Status externalize_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner) {
  // Comes before the first store, so settings with a foreign reference are refused without an
  // entry having been written.
  CORV_TRY(check_auth_secret_owner(auth, owner));
  const std::string scope = auth_secret_scope(owner);
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& value = *fields[i];
    // Empty values, a lone variable and existing references stay as they are. A mix such as
    // "key-{{name}}" is not a lone variable, so it is stored as a secret.
    if (value.empty() || is_single_template(value) || is_secret_reference(value)) continue;
    value = CORV_TRY(store_owned_secret(vault, owner, auth_secret_id(scope, kAuthSecretSlots[i]), value));
  }
  return {};
}

Status resolve_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner) {
  // Has to cover each position of auth_secret_fields; a slot left out here would keep its
  // reference unread.
  static constexpr std::array<std::size_t, 9> kEverySlot{0, 1, 2, 3, 4, 5, 6, 7, 8};
  return resolve_auth_secret_slots(vault, auth, owner, kEverySlot);
}

namespace {

//! The reference `reference` (read as `from`'s) copied under `new_id` (the `to` owner's
//! own id); `field` names it in a refusal. Without owners, read and stored through `vault`
//! as it is.
Result<std::string> copy_reference(const SecretVault& vault, std::string_view reference, const SecretOwner* from,
                                   const SecretOwner* to, std::string_view new_id, std::string_view field) {
  const std::string_view source = reference_id(reference);
  // Read through the source owner's vault and stored through the target's, as the two may belong
  // to different collections or files.
  auto secret = get_secret(from ? owner_vault(vault, *from) : vault, source);
  const SecretVault target = to ? owner_vault(vault, *to) : vault;
  if (secret) return set_secret(target, new_id, *secret);
  // Not readable here: the copy names its own entry, which the keychain that holds the
  // source fills (secret_slots.h), rather than go empty on every keychain.
  if (!vault.defer_copy) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("{} is stored in the OS keychain but could not be read ({}), so it was not copied.",
                                  field, secret.error().display()));
  }
  // The source as it is stored: for the file that keeps its owner here.
  std::string source_file;
  if (from && vault.keepers) {
    const SecretKeeper keeper = vault.keepers->keeper_of(from->collection_id, *from);
    // Stays empty unless exactly one keeper is settled; a shared or unknown owner names no source
    // file.
    if (keeper.kind == SecretKeeper::Kind::Kept) source_file = keeper.file;
  }
  SecretVault::DeferredCopy copy{new_id, source};
  if (from) copy.source_collection = from->collection_id;
  if (to) copy.copy_collection = to->collection_id;
  copy.source_file = source_file;
  if (to && to->file) copy.copy_file = *to->file;
  // The reference is returned only once the deferred copy has been accepted; an error here leaves
  // the caller's field unchanged.
  CORV_TRY((*vault.defer_copy)(copy));
  return secret_reference(new_id);
}

}  // namespace

Result<std::string> copy_keychain_ref(const SecretVault& vault, std::string_view value, std::string_view new_id) {
  // A value that is not a reference, an empty one included, comes back unchanged.
  if (!is_secret_reference(value)) return std::string(value);
  // No owners are given, so there is no owner check and the caller must pass a vault that already
  // fits. A refusal speaks of the passphrase whatever value was passed.
  return copy_reference(vault, value, nullptr, nullptr, new_id, "Network field 'client_cert_passphrase'");
}

Status copy_keychain_refs(const SecretVault& vault, AuthConfig& auth, const SecretOwner& from, const SecretOwner& to) {
  // All references are checked as the source owner's before the first copy is made.
  CORV_TRY(check_auth_secret_owner(auth, from));
  const std::string scope = auth_secret_scope(to);
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& value = *fields[i];
    if (!is_secret_reference(value)) continue;
    // The copy goes under the target's own id even if the source inherited the secret. A request
    // that named its collection's entry thus gives a copy with an entry of its own.
    value = CORV_TRY(copy_reference(vault, value, &from, &to, auth_secret_id(scope, kAuthSecretSlots[i]),
                                    auth_field_label(kAuthSecretSlots[i])));
  }
  return {};
}

void delete_auth_secrets(const SecretVault& vault, const SecretOwner& owner) {
  const SecretVault own = owner_vault(vault, owner);
  const std::string scope = auth_secret_scope(owner);
  // Goes through all slots, whichever auth type is in use, by ids derived from the owner and
  // without a revision.
  for (auto slot : kAuthSecretSlots) delete_secret(own, auth_secret_id(scope, slot));
}

// Deletes entries that the former settings named and the saved ones no longer do. It belongs after
// the save, since until then the stored settings still name the old entries.
void delete_superseded_auth_secrets(const SecretVault& vault, const std::optional<AuthConfig>& before,
                                    const AuthConfig& saved, const SecretOwner& owner) {
  if (!before) return;
  const SecretVault own = owner_vault(vault, owner);
  const std::string scope = auth_secret_scope(owner);
  const auto old_fields = auth_secret_fields(*before);
  const auto new_fields = auth_secret_fields(saved);
  for (std::size_t i = 0; i < old_fields.size(); ++i) {
    // If either side is not a reference, the old entry is left alone.
    if (!is_secret_reference(*old_fields[i]) || !is_secret_reference(*new_fields[i])) continue;
    const std::string_view old_id = reference_id(*old_fields[i]);
    // The ids are compared with their revisions: "x" and "x#0123456789abcdef" are different
    // entries, while an equal id is still in use.
    if (old_id == reference_id(*new_fields[i])) continue;
    // An inherited id is another owner's entry, which others may still name, so only an own one is
    // deleted.
    if (is_own_secret_id(old_id, auth_secret_id(scope, kAuthSecretSlots[i]))) delete_secret(own, old_id);
  }
}

Status move_network_secrets_of_owner(const SecretVault& vault, NetworkSettings& network, const SecretOwner& owner) {
  CORV_TRY(check_network_secret_owner(network, owner));
  std::string& passphrase = network.client_cert_passphrase;
  // A value that is already a reference passed the check above and needs no second entry.
  if (!passphrase.empty() && !is_secret_reference(passphrase)) {
    passphrase = CORV_TRY(store_owned_secret(vault, owner, network_passphrase_id(owner), passphrase));
  }
  // Only the password part of the URL goes into the vault; a URL without a password, or with a
  // reference in its place, is left alone.
  if (auto password = url::url_password(network.proxy_url); password && !is_secret_reference(*password)) {
    network.proxy_url = CORV_TRY(
        move_proxy_password_to_vault(owner_vault(vault, owner), network_proxy_password_id(owner), network.proxy_url));
  }
  return {};
}

void delete_unused_network_secrets(const SecretVault& vault, const std::optional<NetworkSettings>& network,
                                   const SecretOwner& owner) {
  const SecretVault own = owner_vault(vault, owner);
  const std::string passphrase_id = network_passphrase_id(owner);
  const std::string proxy_id = network_proxy_password_id(owner);
  // The whole reference is compared, revision included. With P as the derived id, a field holding
  // "$keychain:P#0123456789abcdef" does not name P itself, so P is deleted.
  if (!network || network->client_cert_passphrase != secret_reference(passphrase_id)) {
    delete_secret(own, passphrase_id);
  }
  // A URL without a password reference gives no value, which differs from any id, so the entry is
  // deleted in that case too.
  if (!network || proxy_url_password_reference(network->proxy_url) != proxy_id) delete_secret(own, proxy_id);
}

// The numbers are positions in auth_secret_fields and must change with it. Two types have two
// secrets each: AWS signing uses 5 and 6, OAuth2 uses 7 and 8.
std::vector<std::size_t> selected_auth_secret_slots(AuthType type) {
  switch (type) {
    case AuthType::Basic: return {0};
    case AuthType::Bearer: return {1};
    case AuthType::ApiKey: return {2};
    case AuthType::Digest: return {3};
    case AuthType::Jwt: return {4};
    case AuthType::AwsSigV4: return {5, 6};
    case AuthType::OAuth2: return {7, 8};
    // Neither has a secret field of its own, so there is nothing to read.
    case AuthType::Inherit:
    case AuthType::None: return {};
  }
  return {};
}

Status resolve_auth_secret_slots(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner,
                                 std::span<const std::size_t> slots, std::vector<std::string>* read_values) {
  // Checks all slots, not just those asked for, so a foreign reference in an unselected one also
  // refuses the call. Passing the vault lets the error name the two files where that is the
  // reason.
  CORV_TRY(check_auth_secret_owner(auth, owner, &vault));
  const SecretVault own = owner_vault(vault, owner);
  const auto fields = auth_secret_fields(auth);
  for (const std::size_t i : slots) {
    // at() throws on a position out of range before the unchecked kAuthSecretSlots[i] below is
    // reached.
    std::string& value = *fields.at(i);
    if (!is_secret_reference(value)) continue;
    const std::string_view slot = kAuthSecretSlots[i];
    // From here on the field holds the secret itself instead of its reference.
    value = CORV_TRY(read_referenced_secret(own, auth_field_label(slot), value, [slot](const CoreError& error) {
      return CoreError{CoreErrorKind::SecretVaultError,
                       fmt::format("Auth field '{}' is stored in the OS keychain but could not be read ({}). "
                                   "Enter it again and save.",
                                   slot, error.display())};
    }));
    // Lists just the values that came from a reference; plain ones were skipped above, and empty
    // ones are left out.
    if (read_values && !value.empty()) read_values->push_back(value);
  }
  return {};
}

Status check_network_secret_owner(const NetworkSettings& network, const SecretOwner& owner, const SecretVault* vault) {
  const std::string& passphrase = network.client_cert_passphrase;
  if (is_secret_reference(passphrase) &&
      !names_usable_secret(reference_id(passphrase), usable_network_secret(owner, network_passphrase_id))) {
    return std::unexpected(
        foreign_reference_error(vault, owner, "Network field 'client_cert_passphrase'", passphrase));
  }
  if (auto proxy_password = proxy_url_password_reference(network.proxy_url);
      proxy_password && !names_usable_secret(*proxy_password,
                                             usable_network_secret(owner, network_proxy_password_id))) {
    // The bare id is made a reference again, since foreign_reference_error expects the prefix.
    return std::unexpected(
        foreign_reference_error(vault, owner, "Network field 'proxy_url'", secret_reference(*proxy_password)));
  }
  return {};
}

Status copy_network_secrets(const SecretVault& vault, NetworkSettings& network, const SecretOwner& from,
                            const SecretOwner& to) {
  // Both network fields are checked before either is copied.
  CORV_TRY(check_network_secret_owner(network, from));
  if (is_secret_reference(network.client_cert_passphrase)) {
    network.client_cert_passphrase = CORV_TRY(copy_reference(vault, network.client_cert_passphrase, &from, &to,
                                                             network_passphrase_id(to),
                                                             "Network field 'client_cert_passphrase'"));
  }
  if (auto source = proxy_url_password_reference(network.proxy_url)) {
    // The password is read into the URL only here, in memory, to be stored again at once.
    auto readable = resolve_proxy_password(owner_vault(vault, from), network.proxy_url);
    // A readable password is stored for the new owner directly. Otherwise copy_reference takes
    // over, which can leave the copy to be filled later.
    if (readable) {
      network.proxy_url = CORV_TRY(
          move_proxy_password_to_vault(owner_vault(vault, to), network_proxy_password_id(to), *readable));
    } else {
      const std::string copied = CORV_TRY(copy_reference(vault, secret_reference(*source), &from, &to,
                                                         network_proxy_password_id(to), "Network field 'proxy_url'"));
      // Only the password part changes; the rest of the URL stays as it was.
      network.proxy_url = url::replace_url_password(network.proxy_url, copied);
    }
  }
  return {};
}

// Deletes by the derived ids, whether or not any settings still name them, so it suits an owner
// that is going away.
void delete_network_secrets(const SecretVault& vault, const SecretOwner& owner) {
  const SecretVault own = owner_vault(vault, owner);
  delete_secret(own, network_passphrase_id(owner));
  delete_secret(own, network_proxy_password_id(owner));
}

// Brings a renamed folder's references over to its present path. If the folder was "a" and is now
// "b", a field naming the id derived from "a" gets a copy under the id derived from "b". The old
// entries are not deleted here.
Status take_gone_folder_secrets(const SecretVault& vault, std::optional<AuthConfig>& auth,
                                std::optional<NetworkSettings>& network, const SecretOwner& owner) {
  const std::optional<SecretOwner> gone = gone_folder_owner(owner);
  // Owners that are not a folder with a former path have nothing to take over, and that is no
  // error.
  if (!gone) return {};
  if (auth) {
    const std::string gone_scope = auth_secret_scope(*gone);
    const std::string scope = auth_secret_scope(owner);
    const auto fields = auth_secret_fields(*auth);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string& value = *fields[i];
      // References to inherited secrets, or to ids already of the new path, fail this test and
      // stay as they are.
      if (!is_secret_reference(value) ||
          !is_own_secret_id(reference_id(value), auth_secret_id(gone_scope, kAuthSecretSlots[i]))) {
        continue;
      }
      value = CORV_TRY(copy_reference(vault, value, &*gone, &owner, auth_secret_id(scope, kAuthSecretSlots[i]),
                                      auth_field_label(kAuthSecretSlots[i])));
    }
  }
  if (network) {
    std::string& passphrase = network->client_cert_passphrase;
    if (is_secret_reference(passphrase) && is_own_secret_id(reference_id(passphrase), network_passphrase_id(*gone))) {
      passphrase = CORV_TRY(copy_reference(vault, passphrase, &*gone, &owner, network_passphrase_id(owner),
                                           "Network field 'client_cert_passphrase'"));
    }
    if (auto source = proxy_url_password_reference(network->proxy_url);
        source && is_own_secret_id(*source, network_proxy_password_id(*gone))) {
      // The URL is left untouched until the copy has succeeded, so an error keeps the old
      // reference in place.
      const std::string copied = CORV_TRY(copy_reference(vault, secret_reference(*source), &*gone, &owner,
                                                         network_proxy_password_id(owner), "Network field 'proxy_url'"));
      network->proxy_url = url::replace_url_password(network->proxy_url, copied);
    }
  }
  return {};
}

}  // namespace corvanite
