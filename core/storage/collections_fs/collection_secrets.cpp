#include "core/storage/collections_fs/collection_secrets.h"

#include <fmt/format.h>

#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::string_view owner_noun(SecretOwner::Kind kind) {
  switch (kind) {
    case SecretOwner::Kind::Request: return "request";
    case SecretOwner::Kind::Folder: return "folder";
    case SecretOwner::Kind::Collection: return "collection";
  }
  return "owner";
}

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

//! Whether a keychain id is an auth secret of the owner's kind for this slot.
bool auth_reference_allowed(const SecretOwner& owner, std::string_view slot, std::string_view id) {
  const std::string tail = fmt::format(":{}", slot);
  std::string head;
  switch (owner.kind) {
    case SecretOwner::Kind::Request: head = "auth:req:"; break;
    case SecretOwner::Kind::Folder: head = fmt::format("auth:folder:{}:", owner.collection_id); break;
    case SecretOwner::Kind::Collection:
      return id == auth_secret_id(fmt::format("collection:{}", owner.collection_id), slot);
  }
  return id.size() > head.size() + tail.size() && starts_with(id, head) && ends_with(id, tail);
}

CoreError foreign_reference(std::string_view field, std::string_view id, const SecretOwner& owner) {
  return CoreError{CoreErrorKind::SecretVaultError,
                   fmt::format("Auth field '{}' refers to keychain entry '{}', which does not belong to this {}", field,
                               id, owner_noun(owner.kind))};
}

//! A value that is nothing but one `{{variable}}`: a pointer to a variable, not a secret.
bool is_single_template(std::string_view value) {
  const std::string_view t = trim_unicode_whitespace(value);
  if (t.size() < 2 || !starts_with(t, "{{") || !ends_with(t, "}}")) return false;
  return t.find("{{", 1) == std::string_view::npos;
}

std::string_view reference_id(std::string_view value) { return value.substr(kKeychainPrefix.size()); }

}  // namespace

std::string auth_secret_scope(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("req:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("collection:{}", owner.collection_id);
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
  }
  return {};
}

std::string network_proxy_password_id(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request: return fmt::format("reqproxy:{}", owner.id);
    case SecretOwner::Kind::Folder: return fmt::format("netproxy:folder:{}:{}", owner.collection_id, owner.id);
    case SecretOwner::Kind::Collection: return fmt::format("netproxy:collection:{}", owner.collection_id);
  }
  return {};
}

std::array<std::string*, 9> auth_secret_fields(AuthConfig& auth) {
  return {&auth.basic.password,    &auth.bearer.token,         &auth.api_key.value,
          &auth.digest.password,   &auth.jwt.secret,           &auth.aws.secret_key,
          &auth.aws.session_token, &auth.oauth2.client_secret, &auth.oauth2.password};
}

Status externalize_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner) {
  const std::string scope = auth_secret_scope(owner);
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& value = *fields[i];
    if (value.empty() || is_single_template(value)) continue;
    if (is_secret_reference(value)) {
      if (!auth_reference_allowed(owner, kAuthSecretSlots[i], reference_id(value))) {
        return std::unexpected(foreign_reference(kAuthSecretSlots[i], reference_id(value), owner));
      }
      continue;
    }
    value = CORV_TRY(set_secret(vault, auth_secret_id(scope, kAuthSecretSlots[i]), value));
  }
  return {};
}

Status resolve_auth_secrets(const SecretVault& vault, AuthConfig& auth, const SecretOwner& owner) {
  static constexpr std::array<std::size_t, 9> kEverySlot{0, 1, 2, 3, 4, 5, 6, 7, 8};
  return resolve_auth_secret_slots(vault, auth, owner, kEverySlot);
}

Result<std::string> copy_keychain_ref(const SecretVault& vault, std::string_view value, std::string_view new_id) {
  if (!is_secret_reference(value)) return std::string(value);
  auto secret = get_secret(vault, reference_id(value));
  if (!secret) return std::string(value);
  return set_secret(vault, new_id, *secret);
}

Status copy_keychain_refs(const SecretVault& vault, AuthConfig& auth, const SecretOwner& from, const SecretOwner& to) {
  const std::string scope = auth_secret_scope(to);
  const auto fields = auth_secret_fields(auth);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& value = *fields[i];
    if (!is_secret_reference(value)) continue;
    const std::string id(reference_id(value));
    if (!auth_reference_allowed(from, kAuthSecretSlots[i], id)) {
      return std::unexpected(foreign_reference(kAuthSecretSlots[i], id, from));
    }
    auto secret = get_secret(vault, id);
    if (!secret) continue;
    value = CORV_TRY(set_secret(vault, auth_secret_id(scope, kAuthSecretSlots[i]), *secret));
  }
  return {};
}

void delete_auth_secrets(const SecretVault& vault, const SecretOwner& owner) {
  const std::string scope = auth_secret_scope(owner);
  for (auto slot : kAuthSecretSlots) delete_secret(vault, auth_secret_id(scope, slot));
}

Status move_network_secrets_of_owner(const SecretVault& vault, NetworkSettings& network, const SecretOwner& owner) {
  CORV_TRY(check_network_secret_references(network));
  std::string& passphrase = network.client_cert_passphrase;
  if (!passphrase.empty() && !is_secret_reference(passphrase)) {
    passphrase = CORV_TRY(set_secret(vault, network_passphrase_id(owner), passphrase));
  }
  network.proxy_url =
      CORV_TRY(move_proxy_password_to_vault(vault, network_proxy_password_id(owner), network.proxy_url));
  return {};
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
  const auto fields = auth_secret_fields(auth);
  for (const std::size_t i : slots) {
    std::string& value = *fields.at(i);
    if (!is_secret_reference(value)) continue;
    const std::string id(reference_id(value));
    if (!auth_reference_allowed(owner, kAuthSecretSlots[i], id)) {
      return std::unexpected(foreign_reference(kAuthSecretSlots[i], id, owner));
    }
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

Status check_network_secret_references(const NetworkSettings& network) {
  const std::string& passphrase = network.client_cert_passphrase;
  if (is_secret_reference(passphrase)) {
    const std::string_view id = reference_id(passphrase);
    if (!starts_with(id, "reqcert:") && !starts_with(id, "netcert:")) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("Network field 'client_cert_passphrase' refers to keychain entry '{}', which is "
                                    "not a client-certificate passphrase",
                                    id));
    }
  }
  auto proxy_password = proxy_url_password_reference(network.proxy_url);
  if (proxy_password && !starts_with(*proxy_password, "reqproxy:") && !starts_with(*proxy_password, "netproxy:")) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("Network field 'proxy_url' refers to keychain entry '{}', which is not a proxy "
                                  "password",
                                  *proxy_password));
  }
  return {};
}

}  // namespace corvanite
