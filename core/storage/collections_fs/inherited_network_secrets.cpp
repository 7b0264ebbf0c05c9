#include "core/storage/collections_fs/inherited_network_secrets.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/storage/global_network_settings.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

namespace {

//! The folder path the walk upwards starts at: a request's own folder, a folder's parent.
std::optional<std::string_view> first_folder_above(const SecretOwner& owner) {
  switch (owner.kind) {
    case SecretOwner::Kind::Request:
      if (owner.folder_path) return std::string_view(*owner.folder_path);
      return std::nullopt;
    case SecretOwner::Kind::Folder: {
      const std::string_view path = owner.id;
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) return std::nullopt;
      return path.substr(0, slash);
    }
    case SecretOwner::Kind::Collection:
    case SecretOwner::Kind::Global: return std::nullopt;
  }
  return std::nullopt;
}

bool names_field(const std::vector<std::string>& fields, std::string_view field) {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

Result<InheritedNetworkSettings> network_settings_inherited_by(const Storage& storage,
                                                               const CollectionSummary& collection,
                                                               const SecretOwner& owner) {
  if (owner.kind != SecretOwner::Kind::Collection && owner.kind != SecretOwner::Kind::Global) {
    if (const std::optional<std::string_view> start = first_folder_above(owner)) {
      for (const CollectionFolder* folder : folders_upward(collection, *start)) {
        if (folder->network) {
          return InheritedNetworkSettings{*folder->network, folder_secret_owner(collection, folder->relative_path)};
        }
      }
    }
    if (collection.network) return InheritedNetworkSettings{*collection.network, SecretOwner::collection(collection.id)};
  }
  return InheritedNetworkSettings{CORV_TRY(load_global_network_settings(storage)), SecretOwner::global()};
}

Status copy_inherited_network_secrets(const Storage& storage, const CollectionSummary& collection,
                                      NetworkSettings& network, const SecretOwner& owner) {
  if (owner.kind == SecretOwner::Kind::Global) return {};
  const std::vector<std::string> foreign =
      other_owner_secret_fields(std::nullopt, network, owner);
  const bool passphrase = names_field(foreign, "network.client_cert_passphrase");
  const bool proxy = names_field(foreign, "network.proxy_url");
  if (!passphrase && !proxy) return {};
  const InheritedNetworkSettings inherited = CORV_TRY(network_settings_inherited_by(storage, collection, owner));
  // Each field is copied on its own, so that one the inherited level holds differently is
  // left as it is (and refused) without holding back the other.
  if (passphrase && network.client_cert_passphrase == inherited.value.client_cert_passphrase) {
    NetworkSettings copy;
    copy.client_cert_passphrase = network.client_cert_passphrase;
    CORV_TRY(copy_network_secrets(storage.vault, copy, inherited.owner, owner));
    network.client_cert_passphrase = std::move(copy.client_cert_passphrase);
  }
  if (proxy && network.proxy_url == inherited.value.proxy_url) {
    NetworkSettings copy;
    copy.proxy_url = network.proxy_url;
    CORV_TRY(copy_network_secrets(storage.vault, copy, inherited.owner, owner));
    network.proxy_url = std::move(copy.proxy_url);
  }
  return {};
}

}  // namespace corvanite
