#include "core/storage/collections_fs/collection_secrets.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite {

namespace {


std::string reference_text(std::string_view id) { return fmt::format("{}{}", kKeychainPrefix, id); }

//! The folder at `path` and every folder above it, nearest first ("a/b", "a").
std::vector<std::string> folder_chain(std::string_view path) {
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
      scopes.push_back(auth_secret_scope(owner));
      if (owner.folder_path) folder = *owner.folder_path;
      break;
    case SecretOwner::Kind::Folder: folder = owner.id; break;
    case SecretOwner::Kind::Collection: break;
    case SecretOwner::Kind::Global: return scopes;
  }
  if (owner.collection_id.empty()) return scopes;
  if (folder) {
    for (const std::string& path : folder_chain(*folder)) {
      scopes.push_back(auth_secret_scope(SecretOwner::folder(owner.collection_id, path)));
    }
  }
  scopes.push_back(auth_secret_scope(SecretOwner::collection(owner.collection_id)));
  return scopes;
}

//! A value that is nothing but one `{{variable}}`: a pointer to a variable, not a secret.
bool is_single_template(std::string_view value) {
  const std::string_view t = trim_unicode_whitespace(value);
  if (t.size() < 2 || !t.starts_with("{{") || !t.ends_with("}}")) return false;
  return t.find("{{", 1) == std::string_view::npos;
}

std::string_view reference_id(std::string_view value) { return value.substr(kKeychainPrefix.size()); }

std::string auth_field_label(std::string_view slot) { return fmt::format("Auth field '{}'", slot); }

}  // namespace

std::string auth_secret_scope(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("req:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("collection:{}", owner.collection_id);
    case SecretOwner::Kind::Global: return "global";
  }
  return {};
}

std::string auth_secret_id(std::string_view scope, std::string_view slot) {
  return fmt::format("auth:{}:{}", scope, slot);
}

std::string network_passphrase_id(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("reqcert:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("netcert:folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("netcert:collection:{}", owner.collection_id);
    case SecretOwner::Kind::Global: return "netcert:global";
  }
  return {};
}

std::string network_proxy_password_id(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("reqproxy:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("netproxy:folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("netproxy:collection:{}", owner.collection_id);
    case SecretOwner::Kind::Global: return "netproxy:global";
  }
  return {};
}

std::array<std::string*, 9> auth_secret_fields(AuthConfig& auth) {
  return {&auth.basic.password,    &auth.bearer.token,         &auth.api_key.value,
          &auth.digest.password,   &auth.jwt.secret,           &auth.aws.secret_key,
          &auth.aws.session_token, &auth.oauth2.client_secret, &auth.oauth2.password};
}

std::array<const std::string*, 9> auth_secret_fields(const AuthConfig& auth) {
  return {&auth.basic.password,    &auth.bearer.token,         &auth.api_key.value,
          &auth.digest.password,   &auth.jwt.secret,           &auth.aws.secret_key,
          &auth.aws.session_token, &auth.oauth2.client_secret, &auth.oauth2.password};
}

CoreError foreign_secret_error(std::string_view field, std::string_view reference) {
  return CoreError{CoreErrorKind::SecretVaultError,
                   fmt::format("{} refers to a secret that belongs to another owner: '{}'", field,
                               shortened_for_message(reference, 2 * kMessageQuoteBytes))};
}

Status check_auth_secret_owner(const AuthConfig& auth, const SecretOwner& owner) {
  const auto fields = auth_secret_fields(auth);
  std::optional<std::vector<std::string>> scopes;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& value = *fields[i];
    if (!is_secret_reference(value)) continue;
    if (!scopes) scopes = usable_auth_scopes(owner);
    const std::string_view id = reference_id(value);
    const bool own = std::any_of(scopes->begin(), scopes->end(), [&](const std::string& scope) {
      return id == auth_secret_id(scope, kAuthSecretSlots[i]);
    });
    if (!own) return std::unexpected(foreign_secret_error(auth_field_label(kAuthSecretSlots[i]), value));
  }
  return {};
}

Status externalize_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner) {
  CORV_TRY(check_auth_secret_owner(auth, owner));
  const std::string scope = auth_secret_scope(owner);
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& value = *fields[i];
    if (value.empty() || is_single_template(value) || is_secret_reference(value)) continue;
    value = CORV_TRY(set_secret(vault, auth_secret_id(scope, kAuthSecretSlots[i]), value));
  }
  return {};
}

Status resolve_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner) {
  static constexpr std::array<std::size_t, 9> kEverySlot{0, 1, 2, 3, 4, 5, 6, 7, 8};
  return resolve_auth_secret_slots(vault, auth, owner, kEverySlot);
}

namespace {

//! The reference `reference` copied under `new_id`; `field` names it in a refusal.
Result<std::string> copy_reference(const SecretVault& vault, std::string_view reference, std::string_view new_id,
                                   std::string_view field) {
  const std::string_view source = reference_id(reference);
  auto secret = get_secret(vault, source);
  if (secret) return set_secret(vault, new_id, *secret);
  // Not readable here: the copy names its own entry, which the keychain that holds the
  // source fills (secret_slots.h), rather than go empty on every keychain.
  if (!vault.defer_copy) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("{} is stored in the OS keychain but could not be read ({}), so it was not copied.",
                                  field, secret.error().display()));
  }
  CORV_TRY((*vault.defer_copy)(new_id, source));
  return reference_text(new_id);
}

}  // namespace

Result<std::string> copy_keychain_ref(const SecretVault& vault, std::string_view value, std::string_view new_id) {
  if (!is_secret_reference(value)) return std::string(value);
  return copy_reference(vault, value, new_id, "Network field 'client_cert_passphrase'");
}

Status copy_keychain_refs(const SecretVault& vault, AuthConfig& auth, const SecretOwner& from, const SecretOwner& to) {
  CORV_TRY(check_auth_secret_owner(auth, from));
  const std::string scope = auth_secret_scope(to);
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& value = *fields[i];
    if (!is_secret_reference(value)) continue;
    value = CORV_TRY(copy_reference(vault, value, auth_secret_id(scope, kAuthSecretSlots[i]),
                                    auth_field_label(kAuthSecretSlots[i])));
  }
  return {};
}

void delete_auth_secrets(const SecretVault& vault, const SecretOwner& owner) {
  const std::string scope = auth_secret_scope(owner);
  for (auto slot : kAuthSecretSlots) delete_secret(vault, auth_secret_id(scope, slot));
}

Status move_network_secrets_of_owner(const SecretVault& vault, NetworkSettings& network, const SecretOwner& owner) {
  CORV_TRY(check_network_secret_owner(network, owner));
  std::string& passphrase = network.client_cert_passphrase;
  if (!passphrase.empty() && !is_secret_reference(passphrase)) {
    passphrase = CORV_TRY(set_secret(vault, network_passphrase_id(owner), passphrase));
  }
  network.proxy_url =
      CORV_TRY(move_proxy_password_to_vault(vault, network_proxy_password_id(owner), network.proxy_url));
  return {};
}

void delete_unused_network_secrets(const SecretVault& vault, const std::optional<NetworkSettings>& network,
                                   const SecretOwner& owner) {
  const std::string passphrase_id = network_passphrase_id(owner);
  if (!network || network->client_cert_passphrase != reference_text(passphrase_id)) {
    delete_secret(vault, passphrase_id);
  }
  const std::string proxy_id = network_proxy_password_id(owner);
  if (!network || proxy_url_password_reference(network->proxy_url) != proxy_id) delete_secret(vault, proxy_id);
}

std::vector<std::size_t> selected_auth_secret_slots(AuthType type) {
  switch (type) {
    case AuthType::Basic: return {0};
    case AuthType::Bearer: return {1};
    case AuthType::ApiKey: return {2};
    case AuthType::Digest: return {3};
    case AuthType::Jwt: return {4};
    case AuthType::AwsSigV4: return {5, 6};
    case AuthType::OAuth2: return {7, 8};
    case AuthType::Inherit:
    case AuthType::None: return {};
  }
  return {};
}

Status resolve_auth_secret_slots(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner,
                                 std::span<const std::size_t> slots, std::vector<std::string>* read_values) {
  CORV_TRY(check_auth_secret_owner(auth, owner));
  const auto fields = auth_secret_fields(auth);
  for (const std::size_t i : slots) {
    std::string& value = *fields.at(i);
    if (!is_secret_reference(value)) continue;
    const std::string id(reference_id(value));
    auto secret = get_secret(vault, id);
    if (!secret) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("Auth field '{}' is stored in the OS keychain but could not be read ({}). "
                                    "Enter it again and save.",
                                    kAuthSecretSlots[i], secret.error().display()));
    }
    value = std::move(*secret);
    if (read_values && !value.empty()) read_values->push_back(value);
  }
  return {};
}

Status check_network_secret_owner(const NetworkSettings& network, const SecretOwner& owner) {
  const std::string& passphrase = network.client_cert_passphrase;
  if (is_secret_reference(passphrase) && reference_id(passphrase) != network_passphrase_id(owner)) {
    return std::unexpected(foreign_secret_error("Network field 'client_cert_passphrase'", passphrase));
  }
  if (auto proxy_password = proxy_url_password_reference(network.proxy_url);
      proxy_password && *proxy_password != network_proxy_password_id(owner)) {
    return std::unexpected(foreign_secret_error("Network field 'proxy_url'", reference_text(*proxy_password)));
  }
  return {};
}

Status copy_network_secrets(const SecretVault& vault, NetworkSettings& network, const SecretOwner& from,
                            const SecretOwner& to) {
  CORV_TRY(check_network_secret_owner(network, from));
  network.client_cert_passphrase =
      CORV_TRY(copy_keychain_ref(vault, network.client_cert_passphrase, network_passphrase_id(to)));
  if (auto source = proxy_url_password_reference(network.proxy_url)) {
    // The password is read into the URL only here, in memory, to be stored again at once.
    auto readable = resolve_proxy_password(vault, network.proxy_url);
    if (readable) {
      network.proxy_url = CORV_TRY(move_proxy_password_to_vault(vault, network_proxy_password_id(to), *readable));
    } else {
      const std::string copied = CORV_TRY(copy_reference(vault, reference_text(*source), network_proxy_password_id(to),
                                                         "Network field 'proxy_url'"));
      network.proxy_url = url::replace_url_password(network.proxy_url, copied);
    }
  }
  return {};
}

void delete_network_secrets(const SecretVault& vault, const SecretOwner& owner) {
  delete_secret(vault, network_passphrase_id(owner));
  delete_secret(vault, network_proxy_password_id(owner));
}

}  // namespace corvanite
