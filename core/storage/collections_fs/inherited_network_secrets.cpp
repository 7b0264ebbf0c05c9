/*
 * Decides whose keychain entries an owner's network settings refer to, and stops an inherited
 * proxy password from going to a different address. The settings of the nearest level above are
 * found first, then the passphrase and the proxy password are classified separately against them.
 * The check before a send turns that classification into errors, while the save uses it to choose
 * which entries to copy under the owner's ids. Both rest on the same classification, so changing
 * it changes what can be saved as well as what can be sent.
 */
#include "core/storage/collections_fs/inherited_network_secrets.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/models/proxy_destination.h"
#include "core/storage/global_network_settings.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"

namespace corvanite {

namespace {

//! The folder path the walk upwards starts at: a request's own folder, a folder's parent.
std::optional<std::string_view> first_folder_above(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request:
      // The view borrows the owner's string, so the owner must outlive the result.
      if (owner.folder_path) return std::string_view(*owner.folder_path);
      return std::nullopt;
    case SecretOwner::Kind::Folder: {
      const std::string_view path = owner.id;
      // A folder never inherits from itself: `auth/oauth` starts the walk at `auth`, while `auth`
      // has no slash and goes straight on to the collection's settings.
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) return std::nullopt;
      return path.substr(0, slash);
    }
    case SecretOwner::Kind::Collection:
    case SecretOwner::Kind::Global: return std::nullopt;
  }
  return std::nullopt;
}

// Leaves every other field at its default, so that an ownership check or a copy made on the result
// cannot be swayed by the proxy URL's reference.
NetworkSettings passphrase_only(const NetworkSettings& network) {
  NetworkSettings only;
  only.client_cert_passphrase = network.client_cert_passphrase;
  return only;
}

NetworkSettings proxy_url_only(const NetworkSettings& network) {
  NetworkSettings only;
  only.proxy_url = network.proxy_url;
  return only;
}

//! Whose the one reference of `field` (settings holding that field alone) is: the owner's,
//! else the inherited level's where `same_as_inherited` (the field as the inherited settings
//! hold it), else another's.
NetworkSecretUse use_of(const NetworkSettings& field, bool referenced, bool same_as_inherited, const SecretOwner& owner,
                        const SecretOwner& inherited_owner) {
  if (!referenced) return NetworkSecretUse::None;
  if (check_network_secret_owner(field, owner)) return NetworkSecretUse::Own;
  // Naming the inherited entry is not enough, the whole field must be equal. A proxy URL that
  // keeps the inherited reference but changes its host therefore ends up as Foreign.
  if (same_as_inherited && check_network_secret_owner(field, inherited_owner)) return NetworkSecretUse::Inherited;
  return NetworkSecretUse::Foreign;
}

//! The password of a proxy URL as it is sent: the keychain's value behind a reference (read
//! as `owner`'s entry), else the text typed in place; none when there is none or it does not read.
std::optional<std::string> proxy_password_value(const SecretVault& vault, const SecretOwner& owner,
                                                std::string_view proxy_url) {
  if (auto reference = proxy_url_password_reference(proxy_url)) {
    auto value = get_secret(owner_vault(vault, owner), *reference);
    // A failed keychain read is folded into "no password" here, so callers cannot tell the two
    // apart.
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  return url::url_password(proxy_url);
}

//! "host:port" of the inherited proxy, read as `as_mode` when its own mode is none.
std::string proxy_address_text(const NetworkSettings& inherited, ProxyMode as_mode) {
  const ProxyMode mode = inherited.proxy_mode == ProxyMode::None ? as_mode : inherited.proxy_mode;
  // The enum's numeric value indexes the name table, so the order of ProxyMode and that of
  // kProxyModeNames must stay in step.
  auto endpoint = proxy_endpoint(kProxyModeNames[static_cast<std::size_t>(mode)], inherited.proxy_url);
  // Both a failed parse and a missing endpoint fall back to the masked URL, since this text ends
  // up in an error message.
  if (!endpoint || !*endpoint) return mask_proxy_url(inherited.proxy_url);
  const ProxyEndpoint& proxy = **endpoint;
  // A colon in the host marks an IPv6 address, which needs brackets to keep the port apart: host
  // `::1` with port 3128 becomes `[::1]:3128`.
  if (proxy.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", proxy.host, proxy.port);
  return fmt::format("{}:{}", proxy.host, proxy.port);
}

}  // namespace

Result<InheritedNetworkSettings> network_settings_inherited_by(const Storage& storage,
                                                               const CollectionSummary& collection,
                                                               const SecretOwner& owner) {
  // A collection inherits straight from the global settings, and the global owner gets the global
  // settings themselves.
  if (owner.kind != SecretOwner::Kind::Collection && owner.kind != SecretOwner::Kind::Global) {
    if (const std::optional<std::string_view> start = first_folder_above(owner)) {
      for (const CollectionFolder* folder : folders_upward(collection, *start)) {
        // The first folder with settings supplies all of them; nothing is merged field by field
        // with the levels above. The owner returned beside them must be that same folder, because
        // references are later checked and read as its entries.
        if (folder->network) {
          return InheritedNetworkSettings{*folder->network, folder_secret_owner(collection, folder->relative_path)};
        }
      }
    }
    if (collection.network) return InheritedNetworkSettings{*collection.network, SecretOwner::collection(collection.id)};
  }
  return InheritedNetworkSettings{CORV_TRY(load_global_network_settings(storage)), SecretOwner::global()};
}

bool names_network_secret(const NetworkSettings& network) {
  return is_secret_reference(network.client_cert_passphrase) || proxy_url_password_reference(network.proxy_url);
}

CustomNetworkSecrets custom_network_secrets(const SecretVault& vault, const NetworkSettings& network,
                                            const SecretOwner& owner, const InheritedNetworkSettings& inherited) {
  CustomNetworkSecrets uses;
  uses.passphrase = use_of(passphrase_only(network), is_secret_reference(network.client_cert_passphrase),
                           network.client_cert_passphrase == inherited.value.client_cert_passphrase, owner,
                           inherited.owner);
  uses.proxy_password =
      use_of(proxy_url_only(network), proxy_url_password_reference(network.proxy_url).has_value(),
             network.proxy_url == inherited.value.proxy_url, owner, inherited.owner);
  // With no reference, or with a foreign one, the destination is not compared. From here on the
  // password is either the owner's own or the inherited one.
  if (uses.proxy_password != NetworkSecretUse::Own && uses.proxy_password != NetworkSecretUse::Inherited) return uses;
  const std::optional<std::string_view> difference = proxy_destination_difference(network, inherited.value);
  if (!difference) return uses;
  bool carries_inherited = uses.proxy_password == NetworkSecretUse::Inherited;
  // An inherited reference carries the password by definition. For an own entry the values have to
  // be compared, which is pointless when the inherited URL has no password part.
  if (!carries_inherited && url::url_password(inherited.value.proxy_url)) {
    // An own entry bound elsewhere may still hold the inherited password: a copy saved as
    // its own, its file edited since. Both are read only to tell.
    const auto inherited_password = proxy_password_value(vault, inherited.owner, inherited.value.proxy_url);
    // Without this test, two passwords that both failed to read would compare equal and count as
    // carried.
    if (inherited_password && !inherited_password->empty()) {
      carries_inherited = proxy_password_value(vault, owner, network.proxy_url) == inherited_password;
    }
  }
  // An own password with a different value may go to another address, so `elsewhere` stays empty
  // and the settings pass.
  if (!carries_inherited) return uses;
  uses.elsewhere = std::string(*difference);
  uses.inherited_proxy = proxy_address_text(inherited.value, network.proxy_mode);
  return uses;
}

CoreError inherited_proxy_elsewhere_error(const CustomNetworkSecrets& uses) {
  const std::string setting = uses.elsewhere.value_or("proxy_url");
  return CoreError{CoreErrorKind::SecretVaultError,
                   fmt::format("Network field '{}' would send the inherited proxy password to another address than "
                               "the inherited proxy '{}'. Set '{}' as the inherited settings have it, or give these "
                               "settings a proxy password of their own.",
                               setting, uses.inherited_proxy, setting)};
}

Status check_custom_network_secrets(const SecretVault& vault, const NetworkSettings& network, const SecretOwner& owner,
                                    const InheritedNetworkSettings& inherited) {
  // Only the first problem is reported: a foreign passphrase, then a foreign proxy password, then
  // a changed destination. The last two cannot occur together, as a foreign proxy password ends
  // the classification before destinations are compared.
  const CustomNetworkSecrets uses = custom_network_secrets(vault, network, owner, inherited);
  if (uses.passphrase == NetworkSecretUse::Foreign) {
    return std::unexpected(foreign_secret_error("Network field 'client_cert_passphrase'", network.client_cert_passphrase));
  }
  if (uses.proxy_password == NetworkSecretUse::Foreign) {
    // The reference can be dereferenced because Foreign is given only to a field that holds one.
    return std::unexpected(
        foreign_secret_error("Network field 'proxy_url'", secret_reference(*proxy_url_password_reference(network.proxy_url))));
  }
  if (uses.elsewhere) return std::unexpected(inherited_proxy_elsewhere_error(uses));
  return {};
}

Status copy_inherited_network_secrets(const Storage& storage, const CollectionSummary& collection,
                                      NetworkSettings& network, const SecretOwner& owner) {
  // Nothing lies above the global settings, and settings without references have nothing to copy,
  // so both return before the inherited level is loaded.
  if (owner.kind == SecretOwner::Kind::Global || !names_network_secret(network)) return {};
  const InheritedNetworkSettings inherited = CORV_TRY(network_settings_inherited_by(storage, collection, owner));
  const CustomNetworkSecrets uses = custom_network_secrets(storage.vault, network, owner, inherited);
  // Must stay ahead of both copies, so that a refusal leaves the keychain and `network` as they
  // were.
  if (uses.elsewhere) return std::unexpected(inherited_proxy_elsewhere_error(uses));
  // Each field is copied on its own, so that one the inherited level holds differently is
  // left as it is (and refused) without holding back the other.
  if (uses.passphrase == NetworkSecretUse::Inherited) {
    NetworkSettings copy = passphrase_only(network);
    // Works on a scratch copy, so the caller's field takes its new reference only once the entry
    // has been copied from the inherited owner to this one.
    CORV_TRY(copy_network_secrets(storage.vault, copy, inherited.owner, owner));
    network.client_cert_passphrase = std::move(copy.client_cert_passphrase);
  }
  if (uses.proxy_password == NetworkSecretUse::Inherited) {
    NetworkSettings copy = proxy_url_only(network);
    CORV_TRY(copy_network_secrets(storage.vault, copy, inherited.owner, owner));
    network.proxy_url = std::move(copy.proxy_url);
  }
  return {};
}

}  // namespace corvanite
