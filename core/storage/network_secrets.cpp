#include "core/storage/network_secrets.h"

#include <fmt/format.h>

#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

NetworkSecretIds global_network_secret_ids() { return {"netcert:global", "netproxy:global"}; }

NetworkSecretIds collection_network_secret_ids(std::string_view collection_id) {
  return {fmt::format("netcert:collection:{}", collection_id), fmt::format("netproxy:collection:{}", collection_id)};
}

NetworkSecretIds folder_network_secret_ids(std::string_view collection_id, std::string_view folder_path) {
  return {fmt::format("netcert:folder:{}:{}", collection_id, folder_path),
          fmt::format("netproxy:folder:{}:{}", collection_id, folder_path)};
}

NetworkSecretIds request_network_secret_ids(std::string_view request_id) {
  return {fmt::format("netcert:request:{}", request_id), fmt::format("netproxy:request:{}", request_id)};
}

Result<NetworkSettings> move_network_secrets_to_keychain(const SecretVault& vault, NetworkSettings settings,
                                                         const NetworkSecretIds& ids) {
  if (!settings.client_cert_passphrase.empty()) {
    settings.client_cert_passphrase =
        CORV_TRY(set_secret(vault, ids.client_cert_passphrase, settings.client_cert_passphrase));
  }
  settings.proxy_url = CORV_TRY(move_proxy_password_to_vault(vault, ids.proxy_password, settings.proxy_url));
  return settings;
}

}  // namespace corvanite
